// The door's entry: the caller's drop file is the whole command tail.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dosfile/doordir.h"
#include "platform/cp437.h"
#include "platform/line_factory.h"
#include "platform/settings.h"
#include "session/entry.h"
#include "session/session.h"
#include "session/visit_log.h"
#include "term/visit_end.h"

namespace {

// Texts the sysop was meant to read when no local screen was ever shown (the
// visit ended before the drop file told where the caller is). Returns them.
// Those of a visit that went well are not worth the journal.
std::string ReportToStderr(const brixo::Console& console, bool failed) {
  std::string out;
  for (int row = 1; row <= brixo::kTextRows; ++row) {
    std::string text;
    for (int col = 1; col <= brixo::kColumns; ++col) {
      text += brixo::Cp437ToUtf8(console.At(row, col).ch);
    }
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
    if (!text.empty())
      out += text + '\n';
  }
  brixo::WriteSysopStderr(out, failed);
  return out;
}

std::string WorkingDirectory() {
  std::string path(4096, '\0');
  if (::getcwd(path.data(), path.size()) == nullptr)
    return ".";
  path.resize(std::strlen(path.c_str()));
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  brixo::GuardStderr();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const std::optional<std::string> info = brixo::InformationAsked(args)) {
    std::fputs(info->c_str(), stdout);
    return 0;
  }
  // Nothing meant for the sysop goes out before the drop file has told
  // whether standard error is the caller's line.
  brixo::HoldSysopStderr();
  brixo::SetWarningOutput([](std::string_view text) { brixo::TellStderr(text); });
  brixo::InstallSignalHandlers();
  brixo::RealClock clock;
  brixo::NoKeyboard no_keyboard;
  auto ctx = std::make_unique<brixo::Context>();
  ctx->io.clock = &clock;
  ctx->io.keyboard = &no_keyboard;
  ctx->command_tail = brixo::CommandTail(args);
  // Every name the door opens lies beneath this one directory, checked once.
  const std::string working = WorkingDirectory();
  const brixo::DoorDirectory door_dir = brixo::DoorDirectory::OpenWorking(working);
  // By its full path, so that every complaint about it says which file.
  ctx->settings = brixo::ReadSettings(working + "/" + brixo::kConfFile);
  // The node is the drop file the BBS wrote for it.
  const std::string drop_file(ctx->DropFilePath());
  brixo::SetJournal(
      {.ident = "brixo",
       .place = "door directory " + working + (drop_file.empty() ? "" : ", node " + drop_file),
       .use = ctx->settings.syslog,
       .socket = ctx->settings.syslog_socket});
  brixo::SetSysopStderr(brixo::SysopStderrFor(*ctx, STDERR_FILENO));
  if (!door_dir) {
    brixo::TellStderr(door_dir.error());
    return 1;
  }
  for (const std::string& problem : ctx->settings.problems)
    brixo::TellStderr(problem);
  const std::optional<std::string>& charset = ctx->settings.charset;
  if (const auto parsed = brixo::ParseCharset(charset ? charset->c_str() : nullptr)) {
    ctx->charset = *parsed;
  } else {
    // Only the environment's value can be unknown here: the file's reader
    // refused any other.
    brixo::TellStderr("BRIXO_CHARSET=" + *charset + " is not known (cp437 or utf8); using cp437");
  }
  ctx->handlers.open_line = [&ctx](int port) {
    return brixo::MakeLine(ctx->settings.line, port, ctx->session.LocalMode != 0,
                           ctx->session.CommType, ctx->session.CommHandle);
  };

  std::unique_ptr<brixo::LocalConsole> local;
  ctx->handlers.attach_console = [&] {
    const bool local_mode = ctx->session.LocalMode != 0;
    const bool caller_on_stdio =
        !local_mode &&
        brixo::LineIsStdio(ctx->settings.line, ctx->session.CommType, ctx->session.CommHandle);
    local = brixo::LocalConsole::Open(local_mode, caller_on_stdio, ctx->settings.console);
    if (!local)
      return;
    if (local->device_error() != 0)
      brixo::TellStderr("console " +
                        brixo::FileErrorText(ctx->settings.console, local->device_error()) +
                        "; the local screen is not shown");
    ctx->io.mirror = local->mirror();
    if (local->keyboard() != nullptr)
      ctx->io.keyboard = local->keyboard();
    if (ctx->io.mirror != nullptr)
      ctx->io.mirror->Refresh(ctx->io.console);
  };

  const int status = brixo::RunVisit(*ctx);
  const std::string shown =
      ctx->io.mirror == nullptr ? ReportToStderr(ctx->io.console, status != 0) : "";
  // Why the program failed, naming the file, even when the screen that said
  // so was cleared; not again when the screen's texts above already said it.
  if (const std::string why = brixo::FailureReason(*ctx, status);
      !why.empty() && shown.find(why + '\n') == std::string::npos) {
    brixo::TellStderr(why);
  }
  ctx->io.mirror = nullptr;
  ctx->io.keyboard = &no_keyboard;
  ctx->io.line.reset();
  local.reset();
  return status;
}
