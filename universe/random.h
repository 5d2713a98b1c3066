// The doors' random draws: each one independent of the others and uniform over its range.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "platform/dos/dos_files.h"

namespace universe {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A value from 0 up to, but not including, `count` (at least 1), all equally likely.
  virtual int Draw(int count) = 0;
};

// A 64-bit Mersenne Twister seeded once; draws by rejection, so every value of a range
// is exactly as likely as every other and a seed gives the same draws on every machine.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(uint64_t seed) : engine_(seed) {}
  explicit SeededRandom(std::seed_seq& seeds) : engine_(seeds) {}
  int Draw(int count) override;

 private:
  std::mt19937_64 engine_;
};

inline constexpr const char* kSeedVariable = "NEXAVERSE_SEED";

// Seeded from NEXAVERSE_SEED when the environment sets it (a number; any other text is
// used as seed material as it stands, so it too repeats), else from the system's entropy
// and a high-resolution clock (also when the setting is empty).
std::unique_ptr<RandomSource> MakeRandomSource(const platform::Environment& environment);

}  // namespace universe
