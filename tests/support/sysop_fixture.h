// The maintenance program run in-process, in a door directory of its own
// that holds this month's BRIXO.DAT.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/player_files.h"
#include "sysop/checkup.h"
#include "sysop/cli.h"
#include "sysop/text.h"

namespace brixo::test {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline Outcome Sysop(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = sysop::RunSysop(args, out, err);
  return {status, out.str(), err.str()};
}

// Run on the given clock: a fake one sets the date and the time.
inline Outcome Sysop(std::vector<std::string> args, Clock& clock) {
  std::ostringstream out, err;
  const int status = sysop::RunSysop(args, out, err, clock);
  return {status, out.str(), err.str()};
}

// The real clock, for the tests that work out today as the tool does.
inline Clock& Wall() {
  static RealClock clock;
  return clock;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A directory's entries by name, in byte order.
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string ThisMonth() {
  const int month = sysop::CurrentMonth(Wall());
  return std::string{static_cast<char>(month), '\0'};
}

class SysopTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    WriteFile("brixo.dat", ThisMonth());
  }
};

}  // namespace brixo::test
