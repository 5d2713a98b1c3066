// nexstat CONFIG: a plain tool for the sysop, not a door.
#include <iostream>
#include <string>
#include <vector>

#include "nexstat/status.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const platform::DosFiles files(platform::ProcessEnvironment());
  return nexstat::RunNexstat(arguments, files, std::cout, std::cerr);
}
