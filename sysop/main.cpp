// brixo-sysop: the sysop's maintenance program for the door's data files.
#include <iostream>
#include <string>
#include <vector>

#include "sysop/cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = brixo::sysop::RunSysop(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout.good() ? status : brixo::sysop::kExitFault;
}
