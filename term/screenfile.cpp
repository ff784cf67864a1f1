/*
 * Sends text files to the local screen and the caller, line by line through one shared reader. The
 * title path prints raw bytes with their escapes and then holds the screen; the document path
 * prints in given colours and stops for a key after each full page. Both treat a short read as the
 * normal end of the file, not as an error.
 */
#include "term/screenfile.h"

#include <string>

#include "dosfile/dosfile.h"
#include "platform/pc_colour.h"
#include "term/fossil.h"
#include "term/input.h"
#include "term/output.h"

namespace brixo {
namespace {

constexpr size_t kScreenLineSize = 1000;
constexpr size_t kDocumentLineSize = 180;
constexpr int16_t kTitleWaitSeconds = 45;
constexpr int kPageLines = 23;
constexpr int16_t kPromptSeconds = 180;

// One line into a blank-filled buffer of the given size; the text read, even
// on the end-of-file read, comes back in `text`.
FileError ReadLine(int handle, size_t size, std::string& text) {
  std::string buffer(size, ' ');
  size_t length = 0;
  const FileError code = FileReadLine(handle, buffer, length);
  // The count is held to the buffer's size, and blanks beyond the text read are dropped.
  text.assign(buffer, 0, length < size ? length : size);
  return code;
}

// Holds the title until Enter from either side, a lost carrier (1) or the
// time-out; any other key is taken and ignored.
int16_t WaitAfterTitle(Context& ctx, int16_t result) {
  const bool remote = ctx.session.LocalMode == 0;
  const int32_t start = ctx.io.SteadySecond();
  for (;;) {
    int16_t caller_key = -1;
    if (remote) {
      caller_key = ReceiveKey(ctx);
      // The carrier is judged from the recorded word, so it must be refreshed on each pass or a
      // hang-up would go unseen.
      FossilStatus(ctx);
      if (DecodeLineStatus(ctx.LineStatus).carrier == 0)
        return 1;
    }
    if (ctx.io.PollKeyboard() == kEnter)
      return result;
    if (caller_key == kEnter || ElapsedSeconds(ctx, start) >= kTitleWaitSeconds)
      return result;
    ctx.io.DueAt(start + kTitleWaitSeconds);
    ctx.io.WaitIdle();
  }
}

}  // namespace

int16_t ShowScreenFile(Context& ctx, std::string_view name) {
  int handle = -1;
  FileError result = FileOpen(name, kRead, kShareDenyNone, handle);
  if (result != kFileOk)
    return result.code;
  {
    // The guard's block ends before the wait, so the file is not held through it.
    FileGuard file(handle);
    std::string text;
    do {
      // Printed before the result is tested, because the last line may arrive with the end-of-file
      // code.
      result = ReadLine(file.get(), kScreenLineSize, text);
      text += "\r\n";
      FossilPrint(ctx, text);
    } while (result == kFileOk);
    if (result == kFileShort)
      result = kFileOk;
  }
  return WaitAfterTitle(ctx, result.code);
}

int16_t PageDocument(Context& ctx, std::string_view name, int16_t fg, int16_t bg) {
  ClearScreen(ctx, fg, bg);
  int handle = -1;
  int16_t result = FileOpen(name, kRead, kShareDenyNone, handle).code;
  if (result != kFileOk)
    return result;
  FileGuard file(handle);
  const bool remote = ctx.session.LocalMode == 0;
  int lines = 0;
  std::string text;
  for (;;) {
    ++lines;
    result = ReadLine(file.get(), kDocumentLineSize, text).code;
    if (result != kFileOk && result != kFileShort)
      break;
    DualPrint(ctx, fg, bg, text, true);
    if (lines == kPageLines) {
      lines = 0;
      // Set afresh for each page, since GetInput cuts it down to the key pressed; Enter goes on
      // like Y.
      std::string keys = "YyNn\r";
      result = GetInput(ctx, kWhite, bg, "Continue? (Y/n):", keys, kPromptSeconds, 1);
      if (result != kAnswered || keys == "N" || keys == "n")
        break;
    }
    // GetInput watches the carrier only while it prompts; this covers the lines between.
    if (CallUpdateStatus(ctx) == 0 && remote)
      break;
    if (result == kFileShort) {
      std::string keys = "\r";
      result =
          GetInput(ctx, kWhite, bg,
                   std::string(15, ' ') + "===> End of Document. Press ENTER, please. <===", keys,
                   kPromptSeconds, 1);
      break;
    }
  }
  return result;
}

}  // namespace brixo
