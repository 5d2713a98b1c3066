// Every byte of a universe tree's game files, so that a target can say whether a run
// changed any of them.
#pragma once

#include <string>

#include "tests/support/universe_tree.h"

namespace fuzzing {

// Each line's TWDATA.DAT and SHIPFILE.DAT, a missing file as empty, in the lines' order.
std::string UniverseBytes(const testing_support::UniverseTree& tree);

}  // namespace fuzzing
