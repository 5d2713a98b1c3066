// A fresh door in a temporary directory, with the fake line and clock. Drive C: stands
// for the temporary directory, which is also the door's current directory.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lintel/door.h"
#include "platform/base/clock.h"
#include "platform/console/keyboard.h"
#include "platform/console/screen.h"
#include "tests/support/fake_line.h"

namespace testing_support {

// A temporary directory removed again at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `lines`, each followed by `line_end`, to `path` (parent folders created).
void WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                const std::string& line_end = "\r\n");
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& path);
// Splits CR LF lines (the last line end optional).
std::vector<std::string> SplitCrLf(const std::string& text);

class DoorFixture {
 public:
  explicit DoorFixture(platform::LocalTime start = {1993, 12, 20, 3, 20, 5});

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path Path(const std::string& relative) const { return root() / relative; }

  // Extra environment for the next MakeDoor (PCBDIR, NEXAVERSE_SEED, drive maps ...).
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }

  // A door whose DOS command tail is `command_tail`.
  lintel::Door& MakeDoor(const std::string& command_tail);
  lintel::Door& door() { return *door_; }

  // Runs `flow` on the door made last and gives the exit code.
  int Run(const std::function<void(lintel::Door&)>& flow);

  platform::FakeClock clock;
  FakeLine line{clock};
  FakePorts ports{line};
  platform::NoKeyboard keyboard{clock};
  platform::Screen screen;
  std::vector<std::string> sysop_notes;

 private:
  TempDir dir_;
  platform::Environment env_;
  std::unique_ptr<platform::DosFiles> files_;
  std::unique_ptr<lintel::DoorHost> host_;
  std::unique_ptr<lintel::Door> door_;
};

}  // namespace testing_support
