/*
 * Hands out the fuzzer's bytes through one span that each read shortens from the front, so the
 * order of calls decides which bytes a value gets. Separately, it passes bytes through a scratch
 * file to read them back as DOS lines, and aborts the process on a failure whose number has no
 * text.
 */
#include "fuzz/support/fuzz_input.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>

#include "lintel/error_text.h"
#include "platform/base/runtime_error.h"
#include "platform/dos/dos_files.h"

namespace fuzzing {

uint8_t FuzzInput::Byte() {
  if (bytes_.empty()) return 0;
  const uint8_t byte = bytes_.front();
  bytes_ = bytes_.subspan(1);
  return byte;
}

// Low byte first: 34 12 gives 0x1234.
int16_t FuzzInput::Int16() {
  const uint16_t low = Byte();
  const uint16_t high = Byte();
  return static_cast<int16_t>(low | (high << 8));
}

std::string FuzzInput::Text(size_t max) {
  // Braces evaluate left to right, so size() no longer counts the length byte. With max 4, a byte
  // of 7 asks for 7 % 5 = 2 characters.
  const size_t length = std::min<size_t>({Byte() % (max + 1), bytes_.size()});
  std::string text(reinterpret_cast<const char*>(bytes_.data()), length);
  bytes_ = bytes_.subspan(length);
  return text;
}

std::string FuzzInput::Rest() {
  std::string text(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  bytes_ = {};
  return text;
}

// A view into the fuzzer's own buffer, not a copy, so it must not outlive that input.
std::span<const uint8_t> FuzzInput::RestBytes() {
  const std::span<const uint8_t> rest = bytes_;
  bytes_ = {};
  return rest;
}

namespace {

struct Scratch {
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nexaverse-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;  // the fuzzer is ending; nothing to report to
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& ScratchFolder() {
  static const Scratch scratch;
  return scratch.path;
}

std::vector<std::string> DosLines(std::string_view bytes, size_t max_lines) {
  const std::filesystem::path file = ScratchFolder() / "input.txt";
  {
    // The inner block closes the stream, so buffered bytes reach the file before ReadLines reads
    // it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
  }
  const platform::DosFiles files({}, ScratchFolder().string());
  return files.ReadLines(file.string(), max_lines);
}

// Exceptions of other types pass through to the caller.
void DefinedFailuresOnly(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::RuntimeError& failure) {
    // Every number a failure carries must have its text in the kit's table.
    if (lintel::ErrorText(failure.number()) == "Undefined error") {
      std::fprintf(stderr, "error %d has no text\n", failure.number());
      std::abort();
    }
  }
}

}  // namespace fuzzing
