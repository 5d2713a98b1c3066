// nexout CONFIG: run by the BBS after each game of TW2002.
#include "lintel/door_main.h"
#include "nexaverse_version.h"
#include "nexout/wormhole_door.h"
#include "universe/random.h"

int main(int argc, char** argv) {
  const lintel::DoorProgram program{
      "nexout", "nexout (Nexaverse) " NEXAVERSE_VERSION,
      "usage: nexout CONFIG [LOCAL] [FD] [/n | * | %IRQ%]\n"
      "Rolls the one-in-six wormhole, refreshes the player's copies in every universe\n"
      "and logs the outcome. NEXAVERSE_SEED=number makes the draws repeatable.\n"};
  // The random source is made inside this callback because its seed comes from the door's own
  // environment, which is at hand only once DoorMain passes the door in.
  return lintel::DoorMain(argc, argv, program, [](lintel::Door& door) {
    const std::unique_ptr<universe::RandomSource> random =
        universe::MakeRandomSource(door.files().environment());
    // Lent by reference: `random` stays owned here until the door's run ends.
    nexout::RunWormholeDoor(door, *random);
  });
}
