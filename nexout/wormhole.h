// The wormhole roll: one chance in six, a target universe and a sector, three independent
// uniform draws.
#pragma once

#include <cstdint>

#include "universe/random.h"

namespace nexout {

struct WormholeRoll {
  bool hit = false;
  int target = 0;      // 1..N
  int16_t sector = 0;  // 1..1000, or 2001..3000 for a cloaked player
};

// Whether a player on `sector` rolls at all: not for 1001 to 2000.
bool RollsForWormhole(int16_t sector);

// d from 1 to 6 (a hit only on 6); on a hit, the target universe from 1 to `universes`
// and three sector digits; a cloaked player (above 2000) stays cloaked.
WormholeRoll RollWormhole(universe::RandomSource& random, int16_t sector, int universes);

}  // namespace nexout
