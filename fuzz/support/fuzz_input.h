// What every fuzz target shares: the input taken apart into numbers and texts, a DOS text
// file's lines as the kit's reader gives them, and the failures that count as the defined
// way for an input to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "universe/random.h"

namespace fuzzing {

// Takes the fuzzer's bytes apart from the front; past the end every value is 0 or empty.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : bytes_(data, size) {}

  uint8_t Byte();
  int16_t Int16();
  // A value from 0 to `count` - 1.
  int Below(int count) { return count <= 1 ? 0 : Byte() % count; }
  // Up to `max` bytes, the length taken from the input first.
  std::string Text(size_t max);
  std::string Rest();
  std::span<const uint8_t> RestBytes();
  bool empty() const { return bytes_.empty(); }

 private:
  std::span<const uint8_t> bytes_;
};

// A folder of this process's own, kept for the whole run and removed at exit.
const std::filesystem::path& ScratchFolder();

// The lines of `bytes` read as a DOS text file (CR LF, lone LF or CR, Ctrl-Z), through the
// kit's own reader on a real file.
std::vector<std::string> DosLines(std::string_view bytes, size_t max_lines = 1000);

// Runs `body`; a RuntimeError is a defined end (the door would report it), but its error
// number must be one of the kit's table.
void DefinedFailuresOnly(const std::function<void()>& body);

// Draws taken from the input (value modulo the range), 0 once it runs out.
class InputRandom final : public universe::RandomSource {
 public:
  explicit InputRandom(FuzzInput& input) : input_(input) {}
  int Draw(int count) override { return input_.Below(count); }

 private:
  FuzzInput& input_;
};

}  // namespace fuzzing
