// Any bytes as a drop file of each kind. A reader either reports a short
// file or fills the session with values the rest of the program can take.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/dropfile.h"
#include "dosfile/dosfile.h"
#include "fuzz_support.h"

namespace {

using brixo::SessionInfo;
using brixo::fuzz::Check;

void CheckCommon(const SessionInfo& s, size_t name_limit) {
  Check(s.LocalMode == 0 || s.LocalMode == 1, "LocalMode is a flag");
  Check(s.CallerName.size() <= name_limit, "name longer than its lines", s.CallerName);
  const int byte = brixo::LineParameterByte(s);
  Check(byte >= -1 && byte <= 0xFF, "line parameter byte");
}

void CheckDorinfo(const SessionInfo& s) {
  CheckCommon(s, 2 * 75 + 1);
  Check(s.ComPort >= 0 && s.ComPort <= 9, "port from one character");
  Check(s.BaudRate != 0, "rate 0 means local");
  Check(s.LocalMode == 0 || (s.BaudRate == 19 && s.ComPort >= 1), "local adjustment");
  Check(s.AnsiEnabled != 2, "ANSI value 2 becomes 0");
  Check(s.Parity.size() <= 1, "parity is one character");
  Check(s.DataBits >= 0 && s.DataBits <= 9, "data bits from one character");
  Check(s.StopBitValue >= -1 && s.StopBitValue <= 8, "stop bits from one character");
}

void CheckInfoBbs(const SessionInfo& s) {
  CheckCommon(s, 75);
  Check(s.AnsiEnabled == 0 || s.AnsiEnabled == 1, "ANSI is a flag");
  Check(s.DataBits == (s.Parity == "N" ? 8 : 7), "data bits follow the parity");
  Check(s.StopBitValue == 1, "one stop bit");
  Check(s.Parity.size() <= 75, "parity is one line");
}

void CheckDoorSys(const SessionInfo& s) {
  CheckCommon(s, 75);
  Check(s.AnsiEnabled == 0 || s.AnsiEnabled == 1, "ANSI is a flag");
  Check(s.Parity == (s.DataBits == 7 ? "E" : "N"), "parity follows the data bits");
  Check(s.StopBitValue == 0, "stop bit value 0");
  Check(s.ComPort >= 1 && s.ComPort <= 9, "port from one character, 0 made 1");
  Check(s.LocalMode == 0 || s.BaudRate == 19, "local rate");
}

void CheckDoor32Sys(const SessionInfo& s) {
  CheckCommon(s, 75);
  Check(s.AnsiEnabled == 0 || s.AnsiEnabled == 1, "ANSI is a flag");
  Check(s.LocalMode == (s.CommType == 0 ? 1 : 0), "local from the comm type");
  Check(s.Parity == "N" && s.DataBits == 8 && s.StopBitValue == 0 && s.ComPort == 1,
        "fixed framing");
}

struct Reader {
  int16_t (*read)(brixo::Context&, std::string_view);
  void (*check)(const SessionInfo&);
  size_t lines;
};

// In the order of the lines each needs, so a short file fails from some
// reader on.
constexpr Reader kReaders[] = {
    {brixo::ReadInfoBbs, CheckInfoBbs, 9},
    {brixo::ReadDoor32Sys, CheckDoor32Sys, 11},
    {brixo::ReadDorinfo, CheckDorinfo, 12},
    {brixo::ReadDoorSys, CheckDoorSys, 20},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = (brixo::fuzz::ScratchDir() / "drop.fil").string();
  brixo::fuzz::WriteFile(path, bytes);
  bool short_before = false;
  for (const Reader& r : kReaders) {
    brixo::Context ctx;
    const int16_t error = r.read(ctx, path);
    Check(error == 0 || error == brixo::kFileShort, "reader error code", std::to_string(error));
    // All readers share one line rule: a file too short for fewer lines is
    // too short for more.
    Check(!short_before || error != 0, "reader needing more lines succeeded");
    short_before = error != 0;
    if (error == 0)
      r.check(ctx.session);
  }
  return 0;
}
