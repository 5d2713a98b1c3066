#include "launcher/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/base/system_calls.h"

namespace launcher {
namespace {

// The start time is field 22 of /proc/PID/stat; the command (field 2) may hold blanks and
// parentheses, so the fields are counted from its last ')'.
std::optional<uint64_t> StartTicks(pid_t pid) {
  // Read only: its close loses nothing. A process that has gone has no such file, or one
  // that fails to read: it is not there.
  const Result<UniqueFd> fd =
      platform::Open("/proc/" + std::to_string(pid) + "/stat", O_RDONLY | O_CLOEXEC);
  if (!fd) return std::nullopt;
  char buffer[1024];
  const Result<size_t> got = platform::Read(fd->get(), buffer, sizeof buffer - 1);
  if (!got || *got == 0) return std::nullopt;  // the process ended while it was read
  const std::string_view text(buffer, *got);
  const size_t paren = text.rfind(')');
  if (paren == std::string_view::npos) return std::nullopt;
  size_t at = paren + 1;
  // Fields 3 to 21 come before the start time.
  for (int field = 3; field <= 22; ++field) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t end = std::min(text.find(' ', at), text.size());
    if (field == 22) {
      uint64_t ticks = 0;
      const auto [stop, failure] = std::from_chars(text.data() + at, text.data() + end, ticks);
      if (failure != std::errc{} || stop != text.data() + end) return std::nullopt;
      return ticks;
    }
    at = end;
  }
  return std::nullopt;
}

}  // namespace

ProcessIdentity OwnIdentity() {
  const pid_t self = ::getpid();
  return {self, StartTicks(self).value_or(0)};
}

std::optional<ProcessIdentity> IdentityOf(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::optional<uint64_t> ticks = StartTicks(pid);
  if (!ticks) return std::nullopt;
  return ProcessIdentity{pid, *ticks};
}

bool StillRunning(const ProcessIdentity& identity) {
  const std::optional<ProcessIdentity> now = IdentityOf(identity.pid);
  return now && *now == identity;
}

std::string IdentityText(const ProcessIdentity& identity) {
  return std::to_string(identity.pid) + "-" + std::to_string(identity.start_ticks);
}

std::optional<ProcessIdentity> ParseIdentity(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  ProcessIdentity identity;
  const char* begin = text.data();
  const char* middle = begin + dash;
  const char* end = begin + text.size();
  const auto pid = std::from_chars(begin, middle, identity.pid);
  const auto ticks = std::from_chars(middle + 1, end, identity.start_ticks);
  if (pid.ec != std::errc{} || pid.ptr != middle || ticks.ec != std::errc{} || ticks.ptr != end ||
      identity.pid <= 0)
    return std::nullopt;
  return identity;
}

std::string OwnProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

std::string ProgramIn(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  return !folder.empty() && access(path.c_str(), X_OK) == 0 ? path : name;
}

std::string ProgramBeside(const std::string& name) {
  return ProgramIn(OwnProgramFolder(), name);
}

}  // namespace launcher
