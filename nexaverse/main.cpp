// nexaverse: the door command a BBS runs for a game of TW2002 across the universes.
#include <string>
#include <vector>

#include "nexaverse/call.h"

int main(int argc, char** argv) {
  return nexaverse::RunNexaverse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
