/*
 * Joins the files' bytes with a "|" after each, so bytes moved from one file's end to the next
 * still show.
 */
#include "fuzz/support/universe_bytes.h"

#include "tests/support/door_fixture.h"

namespace fuzzing {

std::string UniverseBytes(const testing_support::UniverseTree& tree) {
  std::string bytes;
  for (int u = 1; u <= static_cast<int>(tree.universe_dirs.size()); ++u) {
    bytes += testing_support::ReadBytes(tree.Players(u)) + "|" +
             testing_support::ReadBytes(tree.Ships(u)) + "|";
  }
  return bytes;
}

}  // namespace fuzzing
