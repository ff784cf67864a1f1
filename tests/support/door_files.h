// The files a whole in-process visit needs in its working directory.
#pragma once

#include <string>

#include "support/scratch_dir.h"

namespace brixo::test {

// A DOOR.SYS for a caller on the given port with the given minutes left.
inline std::string DoorSys(const std::string& name,
                           const std::string& com = "COM1:", const std::string& minutes = "60") {
  const char* lines[] = {com.c_str(),     "2400", "8", "1", "Y", "Y",  "Y", "Y",          "Here",
                         name.c_str(),    "Here", "1", "1", "",  "10", "1", "01-01-2026", "3600",
                         minutes.c_str(), "GR"};
  std::string s;
  for (const char* l : lines)
    s += std::string(l) + "\r\n";
  return s;
}

// Small title screens and instructions.
inline void WriteScreenFiles() {
  WriteFile("brixoin.ans", "\x1b[1;33mBRIXO\r\nPress ENTER\r\n");
  WriteFile("brixoin.asc", "BRIXO\r\nPress ENTER\r\n");
  WriteFile("brplayer.doc", "How to play.\r\n");
}

}  // namespace brixo::test
