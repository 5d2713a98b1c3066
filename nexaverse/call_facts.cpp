#include "nexaverse/call_facts.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lintel/config_file.h"
#include "lintel/door.h"
#include "lintel/errors.h"
#include "lintel/getsys.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/runtime_error.h"
#include "platform/screen.h"
#include "platform/serial_ports.h"

namespace nexaverse {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The node directory: the folder named, or the one that holds the drop file named.
std::string NodeFolder(const std::string& drop) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(drop, error);
  if (error) return {};
  if (!std::filesystem::is_directory(path, error)) path = path.parent_path();
  return path.lexically_normal().string();
}

std::optional<lintel::CallRecord> ReadCallFacts(const platform::Environment& environment,
                                                const std::string& config, std::string& why) {
  platform::SystemClock clock;
  platform::DosFiles files(environment);
  platform::SystemLinePorts ports(environment);
  platform::NoKeyboard keyboard(clock);
  platform::Screen screen;
  lintel::DoorHost host{files, clock, ports, keyboard, screen, config};
  lintel::Door door(host);
  try {
    lintel::ReadKitConfig(door, config);
    lintel::ReadDropFile(door);
  } catch (const platform::RuntimeError& failure) {
    why = failure.what();
    return std::nullopt;
  } catch (const lintel::ProgramEnd&) {
    why = "the drop file could not be read";
    return std::nullopt;
  }
  door.call.LocalMode = door.call.ConnectSpeed == "LOCAL" ? 1 : 0;
  return door.call;
}

}  // namespace nexaverse
