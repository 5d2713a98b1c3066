#include "universe/random.h"

#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "platform/base/runtime_error.h"

namespace universe {

int SeededRandom::Draw(int count) {
  if (count < 1) throw platform::RuntimeError(platform::error::kIllegalFunctionCall, "Draw");
  const uint64_t range = static_cast<uint64_t>(count);
  // The largest multiple of the range that the engine can give; values above it would
  // favour the low end.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % range + 1) % range;
  uint64_t value;
  do {
    value = engine_();
  } while (value > limit);
  return static_cast<int>(value % range);
}

std::unique_ptr<RandomSource> MakeRandomSource(const platform::Environment& environment) {
  const auto seed_setting = environment.find(kSeedVariable);
  // An empty setting (a script exporting an unset variable) gives no seed.
  if (seed_setting != environment.end() && !seed_setting->second.empty()) {
    const std::string& text = seed_setting->second;
    uint64_t seed = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (failure == std::errc() && end == text.data() + text.size()) {
      return std::make_unique<SeededRandom>(seed);
    }
    std::seed_seq seeds(text.begin(), text.end());
    return std::make_unique<SeededRandom>(seeds);
  }
  std::random_device entropy;
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::seed_seq seeds{entropy(),
                      entropy(),
                      entropy(),
                      entropy(),
                      static_cast<uint32_t>(now),
                      static_cast<uint32_t>(now >> 32)};
  return std::make_unique<SeededRandom>(seeds);
}

}  // namespace universe
