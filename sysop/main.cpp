// brixo-sysop: the sysop's maintenance program for the door's data files.
#include <iostream>
#include <string>
#include <vector>

#include "platform/sysop_stderr.h"
#include "sysop/cli.h"
#include "sysop/stderr_stream.h"

int main(int argc, char** argv) {
  brixo::GuardStderr();
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  brixo::sysop::SysopStderrBuf err_buf;
  std::ostream err(&err_buf);
  const int status = brixo::sysop::RunSysop(args, std::cout, err);
  // Flushed before the stream's state is read, so that output lost in the last write, as on a full
  // disk, turns even a successful status into kExitFault.
  std::cout.flush();
  return std::cout.good() ? status : brixo::sysop::kExitFault;
}
