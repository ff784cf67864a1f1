// What the sysop set for a program outside its command line, read once at its
// start and passed down: no layer below the entry reads the environment.
#pragma once

#include <optional>
#include <string>

namespace brixo {

struct Settings {
  // BRIXO_LINE: the caller's line ("", "stdio", "fd:N", "telnet:N" or a device).
  std::string line;
  // BRIXO_CONSOLE: the terminal device for the local screen when the caller
  // has standard input and output; empty for none.
  std::string console;
  // BRIXO_LOG: the visit log's path; empty: no log.
  std::string log_path;
  // BRIXO_CHARSET as given; unset: the default.
  std::optional<std::string> charset;
  // TMPDIR: where temporary files go when the door directory cannot take them.
  std::string temp_dir;
};

// The settings from the program's environment.
Settings ReadSettings();

}  // namespace brixo
