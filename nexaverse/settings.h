// nexaverse's settings: one KEY=VALUE file, each key also taken from the environment, which
// wins. Every value is checked before anything runs, so that a setting that is missing or
// wrong stops the call with one line that names its key.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/dos/dos_files.h"

namespace nexaverse {

inline constexpr char kDefaultSettingsFile[] = "/etc/nexaverse/nexaverse.conf";

enum class Emulator { kDosbox, kDosemu };

// What DOSBox's COM1 is (NEXAVERSE_COM1). The modem, dialled by our NEXADIAL before the
// game, drops DCD when the relay closes the link; the nullmodem never does.
enum class Com1 { kModem, kNullModem };

struct Settings {
  // LINTEL_DRIVE_<X>: the drive map the doors and the emulator share, node drive included.
  std::map<char, std::string> drives;
  std::string doors_config;  // NEXAVERSE_CONFIG, a DOS or host path
  char node_drive = 'N';
  Emulator emulator = Emulator::kDosbox;
  std::string emulator_path;  // found on PATH when it has no slash
  std::vector<std::string> emulator_options;
  Com1 com1 = Com1::kModem;  // DOSBox only: DOSEMU2's COM1 is a pseudo-terminal
  // DOSBox only: the letter of nexaverse's own drive (the dial program and the batch's
  // marks), free of every LINTEL_DRIVE_<X>; 0 for DOSEMU2.
  char own_drive = 0;
  std::string dos_shell;  // a DOS path; empty: the emulator's own shell
  std::string log = "syslog";
  int busy_wait_seconds = 30;
  // What the doors get: the process environment with every setting of the file added
  // (LINTEL_COM1, LINTEL_CHARSET, NEXAVERSE_SEED ... pass through).
  platform::Environment environment;
};

// The settings file's text as KEY=VALUE pairs: blank lines and lines starting with # are
// skipped. A line that is no such pair is the Failure, which names the line.
platform::Result<std::map<std::string, std::string>> ParseSettingsText(const std::string& text);

// NEXAVERSE_LOG on its own, found before anything is checked so that every other settings
// error reaches the log: the environment's, else the file's (however wrong its other lines
// are), else "syslog". An empty value is the default, as in ResolveSettings.
std::string FindLogSetting(const std::optional<std::string>& file_text,
                           const platform::Environment& environment);

// Why a log setting cannot be used, naming its key; nullopt for syslog or an absolute path.
std::optional<std::string> LogSettingError(const std::string& setting);

// The settings from `file` (its text; nullopt when there is no file) and the environment,
// checked. `node` is the node directory (a host folder). A setting that is missing or wrong
// is the Failure, which names the key. For DOSBox every folder it mounts (the drives and
// the node directory) is checked against what DOSBox 0.74 takes.
platform::Result<Settings> ResolveSettings(const std::optional<std::string>& file_text,
                                           const platform::Environment& environment,
                                           const std::string& node);

}  // namespace nexaverse
