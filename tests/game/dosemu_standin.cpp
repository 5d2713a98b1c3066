// The end-to-end tests' DOSEMU2, which Debian 12 does not package: `dosemu` as nexaverse
// starts it. It takes its arguments as DOSEMU2 does and stops on one it does not know, finds
// the -E batch through the drives the sysop mapped (LINTEL_DRIVE_<X>, the same folders),
// follows its drive and cd lines to the batch it calls, then opens the -I serial device as
// COM1 a little late, as an emulator that boots first does, and plays a small game there:
// a greeting, every byte echoed, a farewell on Q, the end when the line hangs up. What it
// says to its screen (standard output, -dumb) is the sysop's, never the caller's.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// How long it "boots" before it opens COM1: the caller's first keys wait in the pty.
constexpr auto kBootTime = std::chrono::milliseconds(150);

[[noreturn]] void Fail(int code, const std::string& why) {
  std::fprintf(stderr, "dosemu: %s\n", why.c_str());
  std::exit(code);
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// "serial { com 1 device PATH }", as DOSEMU2's settings spell a serial line: the device.
std::optional<std::string> Com1Device(const std::string& settings) {
  const std::vector<std::string> w = Words(settings);
  if (w.size() != 7 || w[0] != "serial" || w[1] != "{" || w[2] != "com" || w[4] != "device" ||
      w[6] != "}")
    Fail(1, "cannot parse the settings: " + settings);
  if (w[3] != "1") return std::nullopt;
  return w[5];
}

// One name in a host folder, looked up without case, as DOS does.
std::optional<fs::path> Entry(const fs::path& folder, const std::string& name) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (Upper(entry.path().filename().string()) == Upper(name)) return entry.path();
  }
  return std::nullopt;
}

// A DOS drive's folder, as the sysop mapped it.
fs::path DriveFolder(char drive) {
  const std::string key = std::string("LINTEL_DRIVE_") + static_cast<char>(std::toupper(drive));
  const char* folder = std::getenv(key.c_str());
  if (folder == nullptr) Fail(1, std::string("drive ") + drive + ": is not mapped");
  return folder;
}

// A DOS folder path (from the drive's root, "\A\B") below the drive's folder.
std::optional<fs::path> HostFolder(const fs::path& root, const std::string& dos_folder) {
  fs::path host = root;
  std::istringstream parts(dos_folder);
  for (std::string part; std::getline(parts, part, '\\');) {
    if (part.empty()) continue;
    const std::optional<fs::path> found = Entry(host, part);
    if (!found || !fs::is_directory(*found)) return std::nullopt;
    host = *found;
  }
  return host;
}

std::vector<std::string> BatchLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Runs the -E batch as far as the batch it calls (through a DOS shell's /C or CALL),
// which must be in the folder its lines made current; returns that call's arguments.
std::string FollowBatch(const std::string& command) {
  if (command.size() < 4 || command[1] != ':' || command[2] != '\\')
    Fail(1, "-E needs a DOS path with its drive: " + command);
  char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(command[0])));
  const std::string dos_folder = command.substr(2, command.rfind('\\') - 1);
  const std::optional<fs::path> folder = HostFolder(DriveFolder(drive), dos_folder);
  const std::optional<fs::path> batch =
      folder ? Entry(*folder, command.substr(command.rfind('\\') + 1)) : std::nullopt;
  if (!batch || !fs::is_regular_file(*batch)) Fail(1, command + ": file not found");
  std::string current = "\\";
  for (const std::string& line : BatchLines(*batch)) {
    std::printf("%c:%s>%s\n", drive, current.c_str(), line.c_str());
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string first = Upper(w[0]);
    if (first.size() == 2 && first[1] == ':') {
      drive = first[0];
      current = "\\";
    } else if (first == "CD" && w.size() == 2) {
      current = w[1];
    } else if (first.rfind("CD\\", 0) == 0) {
      current = line.substr(line.find('\\'));
    } else {
      const size_t at = first == "CALL" ? 1 : (w.size() > 2 && Upper(w[1]) == "/C" ? 2 : 0);
      if (at == 0) Fail(1, "the stand-in runs no command " + w[0]);
      const std::optional<fs::path> here = HostFolder(DriveFolder(drive), current);
      std::string name = w[at];
      if (Upper(name).find('.') == std::string::npos) name += ".BAT";
      if (!here || !Entry(*here, name)) {
        std::printf("Bad command or file name - %s\n", w[at].c_str());
        std::exit(1);
      }
      std::string arguments;
      for (size_t i = at + 1; i < w.size(); ++i) arguments += (arguments.empty() ? "" : " ") + w[i];
      return arguments;
    }
  }
  Fail(1, command + " calls no batch");
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = write(fd, bytes.data(), bytes.size());
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// The game on COM1; its exit code is the emulator's.
int PlayOn(const std::string& device, const std::string& arguments) {
  std::this_thread::sleep_for(kBootTime);
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) Fail(1, "COM1: " + device + ": " + std::strerror(errno));
  termios raw{};
  if (tcgetattr(fd, &raw) == 0) {
    cfmakeraw(&raw);
    (void)tcsetattr(fd, TCSANOW, &raw);  // a pty nexaverse made raw already
  }
  std::printf("COM1 is %s\n", device.c_str());
  std::fflush(stdout);
  if (!WriteAll(fd, "DOSEMU stand-in game: " + arguments + "\r\n")) Fail(1, "COM1 write failed");
  char buffer[256];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || (got < 0 && errno == EIO)) {
      std::printf("COM1 hung up: the game ends\n");
      return 0;
    }
    if (got < 0) Fail(1, std::string("COM1 read: ") + std::strerror(errno));
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == 'Q' || buffer[i] == 'q') {
        (void)WriteAll(fd, "\r\nFarewell from the stand-in\r\n");  // ends either way
        std::printf("the game ended on Q\n");
        return 0;
      }
      if (!WriteAll(fd, std::string_view(&buffer[i], 1))) {
        std::printf("COM1 hung up: the game ends\n");
        return 0;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> device;
  std::optional<std::string> command;
  std::optional<std::string> debug_file;
  std::vector<std::string> given(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(2, "option " + option + " needs a value");
      return argv[++i];
    };
    if (option == "-dumb" || option == "-quiet") continue;
    if (option == "-I") {
      if (const auto com1 = Com1Device(value())) device = com1;
    } else if (option == "-E") {
      command = value();
    } else if (option == "-o") {
      debug_file = value();
    } else {
      Fail(2, "unknown option " + option);
    }
  }
  if (debug_file) {
    std::ofstream out(*debug_file);
    for (const std::string& argument : given) out << argument << '\n';
  }
  std::printf("DOSEMU2 stand-in\n");
  if (!command) Fail(1, "no -E command: the stand-in has no DOS prompt to offer");
  if (!device) Fail(1, "COM1 has no device");
  const std::string arguments = FollowBatch(*command);
  std::fflush(stdout);
  return PlayOn(*device, arguments);
}
