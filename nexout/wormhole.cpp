/*
 * Turns random draws into a wormhole outcome; RollWormhole does not check the sector itself, so
 * callers ask RollsForWormhole first.
 */
#include "nexout/wormhole.h"

#include "universe/records.h"

namespace nexout {

namespace {
constexpr int kDieFaces = 6;
constexpr int kHitAbove = 5;
}  // namespace

bool RollsForWormhole(int16_t sector) {
  return sector < universe::kAbsentSector || sector > universe::kCloakOffset;
}

WormholeRoll RollWormhole(universe::RandomSource& random, int16_t sector, int universes) {
  WormholeRoll roll;
  const int d = random.Draw(kDieFaces) + 1;
  // A miss uses one draw, a hit five; seeded runs depend on this order.
  if (d <= kHitAbove) return roll;
  roll.hit = true;
  roll.target = random.Draw(universes) + 1;
  const bool cloaked = sector > universe::kCloakOffset;
  const int hundreds = random.Draw(10);
  const int tens = random.Draw(10);
  const int units = random.Draw(10);
  // Digits 0, 4, 2 land on 43, or 2043 when cloaked; 9, 9, 9 on 1000.
  int landing = hundreds * 100 + tens * 10 + units + 1;
  if (cloaked) landing += universe::kCloakOffset;
  roll.sector = static_cast<int16_t>(landing);
  return roll;
}

}  // namespace nexout
