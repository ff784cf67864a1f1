// Prints the names of DoorDirectoryNames for the test that plants a link, a
// FIFO, a directory or a hard link at each: one a line, then a tab and what
// it is.
//   brixo_door_names MONTH SEQUENCE    (MONTH as 2027-01)
#include <cstdlib>
#include <iostream>
#include <string>

#include "sysop/door_names.h"
#include "players/core/month_standings.h"

int main(int argc, char** argv) {
  if (argc != 3 || !brixo::ParseMonth(argv[1])) {
    std::cerr << "usage: brixo_door_names YYYY-MM SEQUENCE\n";
    return 2;
  }
  char* end = nullptr;
  const unsigned long long sequence = std::strtoull(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0') {
    std::cerr << "brixo_door_names: the sequence is a number\n";
    return 2;
  }
  for (const brixo::DoorName& n : brixo::DoorDirectoryNames(argv[1], sequence))
    std::cout << n.name << '\t' << n.what << '\n';
  return 0;
}
