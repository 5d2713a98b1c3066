#include "platform/event_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/fd_write.h"

namespace platform {
namespace {

constexpr char kIdentity[] = "nexaverse";

class SyslogLog final : public EventLog {
 public:
  SyslogLog() { openlog(kIdentity, LOG_PID, LOG_USER); }
  ~SyslogLog() override { closelog(); }
  void Write(std::string_view line) override {
    syslog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data());
  }
};

class FileLog final : public EventLog {
 public:
  explicit FileLog(int fd) : fd_(fd) {}
  // Each line went out in a write of its own: a failed close loses none of them.
  ~FileLog() override { (void)close(fd_); }
  void Write(std::string_view line) override {
    char stamp[32];
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string entry = std::string(stamp) + " " + kIdentity + "[" + std::to_string(getpid()) +
                        "]: " + std::string(line) + "\n";
    // A log that cannot take a line must not end the caller's game: the line is lost.
    (void)WriteFully(fd_, entry, "write");
  }

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<EventLog>> OpenEventLog(const std::string& setting) {
  if (setting.empty() || setting == "syslog") return std::make_unique<SyslogLog>();
  const int fd =
      open(setting.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0640);
  if (fd < 0) return Failure{"open " + setting, errno};
  return std::make_unique<FileLog>(fd);
}

}  // namespace platform
