/*
 * Gives each test a temporary folder, helpers that read and write files byte for byte, and a door
 * built over that folder. The folder serves both as drive C: and as the current directory handed
 * to the door's files. MakeDoor has to come before Run, which dereferences the door made last.
 * Environment entries stay set from one MakeDoor to the next.
 */
#include "tests/support/door_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "lintel/lintel.h"

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nexaverse-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so `pattern` must be writable and holds
  // the real path only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;  // a test that made a folder read-only still gets cleaned up
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                const std::string& line_end) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + line_end;
  WriteBytes(path, bytes);
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// "a\r\n\r\nb" gives "a", "" and "b"; empty text gives no lines, and a lone LF stays inside its
// line.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

DoorFixture::DoorFixture(platform::LocalTime start) : clock(start) {
  env_["LINTEL_DRIVE_C"] = dir_.path().string();
}

lintel::Door& DoorFixture::MakeDoor(const std::string& command_tail) {
  // The old door goes before the host it was built on, and both go before their files are
  // replaced.
  door_.reset();
  host_.reset();
  files_ = std::make_unique<platform::DosFiles>(env_, dir_.path().string());
  host_ = std::unique_ptr<lintel::DoorHost>(
      new lintel::DoorHost{*files_, clock, ports, keyboard, screen, command_tail});
  host_->sysop_note = [this](std::string_view note) { sysop_notes.emplace_back(note); };
  door_ = std::make_unique<lintel::Door>(*host_);
  return *door_;
}

int DoorFixture::Run(const std::function<void(lintel::Door&)>& flow) {
  return lintel::RunDoor(*door_, flow);
}

}  // namespace testing_support
