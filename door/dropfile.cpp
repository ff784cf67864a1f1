#include "door/dropfile.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "dosfile/dosfile.h"
#include "platform/posix/ascii.h"
#include "term/fossil.h"

namespace brixo {

namespace {

constexpr size_t kLineWidth = 75;
constexpr int16_t kMissing = 1;

// Reads drop-file lines of at most 75 characters. A line ends at LF, with a
// CR right before it not part of the text, so files written on either kind
// of system read alike; a longer line is split after its 75th character and
// the rest counts as the next line. The file's last line may lack its line
// end; reading past the end is a short read (-1). Each line is taken from a
// window of 77 bytes where the line before ended.
class LineReader {
 public:
  // `bytes` holds the file's start, at least as far as the lines asked for
  // can reach.
  explicit LineReader(std::string_view bytes) : bytes_(bytes) {}

  FileError Next(std::string& text) {
    // Room for a full line and its CR LF, so a line of exactly 75 characters
    // is not mistaken for a longer one.
    const std::string_view bytes =
        bytes_.substr(std::min(position_, bytes_.size()), kLineWidth + 2);
    const size_t got = bytes.size();
    if (const size_t lf = bytes.find('\n'); lf != std::string_view::npos) {
      size_t end = lf;
      if (end > 0 && bytes[end - 1] == '\r')
        --end;
      if (end <= kLineWidth) {
        text.assign(bytes.substr(0, end));
        position_ += lf + 1;
        return kFileOk;
      }
    }
    if (got == 0)
      return kFileShort;
    if (got <= kLineWidth) {
      // The last line, its line end missing (an editor that writes none).
      const size_t end = bytes.back() == '\r' ? got - 1 : got;
      text.assign(bytes.substr(0, end));
      position_ += got;
      return kFileOk;
    }
    text.assign(bytes.substr(0, kLineWidth));
    position_ += kLineWidth;
    return kFileOk;
  }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
};

// Reads the first `count` lines of a drop file; the reader's error code. The
// file is read once, as far as `count` lines can reach.
int16_t ReadLines(std::string_view path, size_t count, std::vector<std::string>& lines) {
  // Cut to what the file layer keeps, the name would be another file's.
  if (path.size() > kMaxNameLength)
    return kMissing;
  int handle = -1;
  // Whatever keeps the file from opening for reading counts as missing.
  if (FileOpen(path, kRead, kShareDenyNone, handle) != kFileOk)
    return kMissing;
  FileGuard guard(handle);
  std::string bytes(count * (kLineWidth + 2), '\0');
  size_t got = 0;
  if (const FileError err = FileRead(handle, bytes.data(), bytes.size(), got); err > 0)
    return err.code;
  bytes.resize(got);
  LineReader reader(bytes);
  lines.assign(count, {});
  for (auto& line : lines) {
    if (const FileError err = reader.Next(line); err != kFileOk)
      return err.code;
  }
  return 0;
}

// The number at the start of a text: blanks skipped, an optional sign, digits
// and a fraction, rounded half away from zero; 0 when the text does not begin
// with a number. Held to the 32-bit range.
int32_t NumberOf(std::string_view text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos)
    return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-')
    negative = text[i++] == '-';
  auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t value = 0;
  for (; digit(i); ++i)
    value = std::min(kLimit, value * 10 + (text[i] - '0'));
  if (i < text.size() && text[i] == '.' && digit(i + 1) && text[i + 1] >= '5')
    ++value;
  if (negative)
    value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int16_t Clamp16(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

int16_t Number16(std::string_view text) {
  return Clamp16(NumberOf(text));
}

// The character at a 1-based position, empty past the end.
std::string_view CharAt(std::string_view text, size_t position) {
  return position >= 1 && position <= text.size() ? text.substr(position - 1, 1)
                                                  : std::string_view{};
}

// A local session (nobody on the line) runs at the 19200 code on port 1 when
// the drop file named port 0.
void AdjustForLocal(SessionInfo& s, bool local) {
  if (!local)
    return;
  s.LocalMode = 1;
  s.BaudRate = 19;
  if (s.ComPort == 0)
    s.ComPort = 1;
}

}  // namespace

int16_t ReadDorinfo(Context& ctx, std::string_view path) {
  std::vector<std::string> l;
  if (const int16_t err = ReadLines(path, 12, l); err != 0)
    return err;
  SessionInfo s;
  s.ComPort = Number16(CharAt(l[3], 4));
  const std::string_view rate = l[4];
  s.BaudRate = NumberOf(rate.substr(0, rate.find(' ')));
  // Some packages write the rate alone ("57600"): a line without a comma
  // names no framing, and the usual N, 8, 1 is taken.
  if (const size_t comma = rate.find(','); comma == std::string_view::npos) {
    s.Parity = "N";
    s.DataBits = 8;
    s.StopBitValue = 0;
  } else {
    s.Parity = std::string(CharAt(rate, comma + 2));
    s.DataBits = Number16(CharAt(rate, comma + 4));
    s.StopBitValue = Clamp16(NumberOf(CharAt(rate, comma + 6)) - 1);
  }
  s.CallerName = l[6] + " " + l[7];
  s.AnsiEnabled = Number16(l[9]);
  if (s.AnsiEnabled == 2)
    s.AnsiEnabled = 0;
  s.MinutesLeft = Number16(l[11]);
  AdjustForLocal(s, s.BaudRate == 0);
  ctx.session = std::move(s);
  return 0;
}

int16_t ReadInfoBbs(Context& ctx, std::string_view path) {
  std::vector<std::string> l;
  if (const int16_t err = ReadLines(path, 9, l); err != 0)
    return err;
  SessionInfo s;
  s.CallerName = l[0];
  s.BaudRate = NumberOf(l[1]);
  s.ComPort = Number16(l[2]);
  s.LocalMode = l[4] == "TRUE" ? 1 : 0;
  s.MinutesLeft = Number16(l[6]);
  s.AnsiEnabled = l[7] == "TRUE" ? 1 : 0;
  s.Parity = l[8];
  s.DataBits = s.Parity == "N" ? 8 : 7;
  s.StopBitValue = 1;
  ctx.session = std::move(s);
  return 0;
}

int16_t ReadDoorSys(Context& ctx, std::string_view path) {
  std::vector<std::string> l;
  if (const int16_t err = ReadLines(path, 20, l); err != 0)
    return err;
  SessionInfo s;
  s.ComPort = Number16(CharAt(l[0], 4));
  s.BaudRate = NumberOf(l[1]);
  s.DataBits = Number16(l[2]);
  s.Parity.assign(1, s.DataBits == 7 ? 'E' : 'N');
  s.StopBitValue = 0;
  s.CallerName = l[9];
  s.MinutesLeft = Number16(l[18]);
  s.AnsiEnabled = AsciiUpper(l[19]) == "GR" ? 1 : 0;
  AdjustForLocal(s, s.ComPort == 0);
  ctx.session = std::move(s);
  return 0;
}

int16_t ReadDoor32Sys(Context& ctx, std::string_view path) {
  std::vector<std::string> l;
  if (const int16_t err = ReadLines(path, 11, l); err != 0)
    return err;
  SessionInfo s;
  s.CommType = Number16(l[0]);
  s.CommHandle = NumberOf(l[1]);
  s.BaudRate = NumberOf(l[2]);
  s.CallerName = l[5];
  s.MinutesLeft = Number16(l[8]);
  // Packages write the emulation as a number; some write its name.
  const bool ansi_named = AsciiUpper(l[9]).find("ANSI") != std::string::npos;
  s.AnsiEnabled = ansi_named || NumberOf(l[9]) >= 1 ? 1 : 0;
  s.LocalMode = s.CommType == 0 ? 1 : 0;
  s.Parity.assign(1, 'N');
  s.DataBits = 8;
  s.StopBitValue = 0;
  s.ComPort = 1;
  ctx.session = std::move(s);
  return 0;
}

DropFileReader ReaderFor(std::string_view path) {
  const std::string upper = AsciiUpper(path);
  if (upper.find("DORINFO") != std::string::npos)
    return ReadDorinfo;
  if (upper.find("INFO.BBS") != std::string::npos &&
      upper.find("CALLINFO.BBS") == std::string::npos) {
    return ReadInfoBbs;
  }
  if (upper.find("DOOR.SYS") != std::string::npos)
    return ReadDoorSys;
  if (upper.find("DOOR32.SYS") != std::string::npos)
    return ReadDoor32Sys;
  return nullptr;
}

std::optional<SessionInfo> PeekDropFile(std::string_view path) {
  const DropFileReader reader = ReaderFor(path);
  Context scratch;
  if (reader == nullptr || reader(scratch, path) != 0)
    return std::nullopt;
  return scratch.session;
}

int LineParameterByte(const SessionInfo& session) {
  int byte = 0x00;  // 19200, also for every rate the table lacks
  switch (session.BaudRate) {
    case 300:
      byte = 0x40;
      break;
    case 600:
      byte = 0x60;
      break;
    case 1200:
      byte = 0x80;
      break;
    case 2400:
      byte = 0xA0;
      break;
    case 4800:
      byte = 0xC0;
      break;
    case 9600:
      byte = 0xE0;
      break;
    case 38:
    case 38400:
      byte = 0x20;
      break;
    default:
      break;
  }
  const std::string parity = AsciiUpper(session.Parity);
  if (parity == "ODD" || parity == "O")
    byte |= 0x08;
  else if (parity == "EVEN" || parity == "E")
    byte |= 0x18;
  else if (parity != "NO" && parity != "N")
    return -1;
  if (session.StopBitValue > 1)
    byte |= 0x04;
  if (session.DataBits >= 5 && session.DataBits <= 8)
    byte |= session.DataBits - 5;
  return byte;
}

void SetLineParameters(Context& ctx) {
  const int byte = LineParameterByte(ctx.session);
  if (byte >= 0)
    FossilSetLine(ctx, static_cast<uint8_t>(byte));
}

}  // namespace brixo
