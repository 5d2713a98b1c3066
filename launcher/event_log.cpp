#include "launcher/event_log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/base/fd_write.h"
#include "platform/base/file_owner.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace launcher {
namespace {

constexpr char kIdentity[] = "nexaverse";
// The priority of every syslog line: facility user (1) times 8, plus severity info (6).
constexpr int kSyslogPriority = 1 * 8 + 6;
// Syslog's time stamp names the month in English, whatever the locale.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

tm LocalTime(time_t when) {
  tm local{};
  localtime_r(&when, &local);
  return local;
}

// One line of a log file: "2026-12-20 21:04:10 nexaverse[1234]: LINE\n".
std::string FileEntry(time_t when, std::string_view line) {
  char stamp[32];
  const tm local = LocalTime(when);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string entry;
  entry.reserve(line.size() + 48);
  entry.append(stamp).append(" ").append(kIdentity).append("[");
  entry.append(std::to_string(getpid())).append("]: ").append(line).append("\n");
  return entry;
}

// A file the lines are appended to; made by a program run as root, it is its folder owner's.
// Each line goes out in a write of its own, so the close, when the log goes, loses none.
Result<UniqueFd> OpenAppending(const std::string& path) {
  Result<UniqueFd> opened =
      platform::OpenOrCreate(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0640);
  if (!opened) return Failure{opened.failure().call + " " + path, opened.failure().os_errno};
  return opened;
}

class FileLog final : public EventLog {
 public:
  explicit FileLog(UniqueFd fd) : fd_(std::move(fd)) {}
  void Write(std::string_view line) override { Append(fd_.get(), FileEntry(time(nullptr), line)); }
  void SetDoorFolder(const std::string&) override {}

  static void Append(int fd, std::string_view entry) {
    // A log that cannot take a line must not end the caller's game: the line is lost.
    (void)platform::WriteFully(fd, entry, "write");
  }

 private:
  UniqueFd fd_;
};

// The log in a file of its own when its own place cannot take it: /var/log's, else the door
// directory's once that is known (the lines wait for it), else the early folder's.
class FallbackLog final : public EventLog {
 public:
  FallbackLog(std::string why, LogPlaces places, LogNotice notice)
      : why_(std::move(why)), places_(std::move(places)), notice_(std::move(notice)) {
    pending_.push_back(FileEntry(time(nullptr), why_ + ": logging here"));
    Result<UniqueFd> opened = OpenAppending(places_.system_file);
    if (opened) {
      Settle(std::move(*opened), places_.system_file);
    } else {
      refusals_ = opened.failure().text();
    }
  }
  ~FallbackLog() override {
    // A call stopped before its door directory was known.
    if (!fd_ && !given_up_) SettleIn({places_.early_folder});
  }
  FallbackLog(const FallbackLog&) = delete;
  FallbackLog& operator=(const FallbackLog&) = delete;

  void Write(std::string_view line) override {
    std::string entry = FileEntry(time(nullptr), line);
    if (fd_) {
      FileLog::Append(fd_.get(), entry);
    } else if (!given_up_) {
      pending_.push_back(std::move(entry));
    }
  }

  void SetDoorFolder(const std::string& folder) override {
    if (fd_ || given_up_) return;
    if (folder == places_.early_folder) {
      SettleIn({folder});
    } else {
      SettleIn({folder, places_.early_folder});
    }
  }

 private:
  void SettleIn(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
      std::string path = folder;
      if (!path.empty() && path.back() != '/') path += '/';
      path += kFallbackLogName;
      Result<UniqueFd> opened = OpenAppending(path);
      if (opened) {
        Settle(std::move(*opened), path);
        return;
      }
      refusals_ += "; " + opened.failure().text();
    }
    given_up_ = true;
    pending_.clear();
    if (notice_) {
      notice_(why_ + "; no log file can be opened either (" + refusals_ +
              "): the call's log lines are lost");
    }
  }

  void Settle(UniqueFd fd, const std::string& path) {
    fd_ = std::move(fd);
    if (notice_) notice_(why_ + ": logging to " + path);
    for (const std::string& entry : pending_) FileLog::Append(fd_.get(), entry);
    pending_.clear();
  }

  std::string why_;
  LogPlaces places_;
  LogNotice notice_;
  UniqueFd fd_;
  bool given_up_ = false;
  std::vector<std::string> pending_;  // whole entries, stamped when they were written
  std::string refusals_;              // what each place said, for the sysop
};

// A syslog client of our own rather than glibc's syslog(), which drops a line it cannot
// deliver without a word: the same socket and message form, a known outcome per line.
class SyslogSocket {
 public:
  explicit SyslogSocket(std::string path) : path_(std::move(path)) {}
  SyslogSocket(const SyslogSocket&) = delete;
  SyslogSocket& operator=(const SyslogSocket&) = delete;

  // As glibc connects: a datagram socket, and a stream one where the daemon listens so.
  Status Connect() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path) return Failure{path_, ENAMETOOLONG};
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
      fd_.reset(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
      if (!fd_) return Failure{"socket for " + path_, errno};
      const Status connected =
          platform::Connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
      if (connected) {
        stream_ = type == SOCK_STREAM;
        return {};
      }
      const int failure = connected.failure().os_errno;
      Close();
      if (failure != EPROTOTYPE) return Failure{path_, failure};
    }
    return Failure{path_, EPROTOTYPE};
  }

  // "<14>Dec 20 21:04:10 nexaverse[1234]: LINE", as syslog(3) words it; a stream socket
  // takes a NUL after each message as its end.
  Status Send(std::string_view line) {
    if (!fd_) return Failure{path_, ENOTCONN};
    const tm local = LocalTime(time(nullptr));
    char head[64];
    std::snprintf(head, sizeof head, "<%d>%s %2d %02d:%02d:%02d %s[%d]: ", kSyslogPriority,
                  kMonths[static_cast<size_t>(local.tm_mon) % kMonths.size()], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, kIdentity, static_cast<int>(getpid()));
    std::string message(head);
    message.append(line);
    if (stream_) message.push_back('\0');
    std::string_view rest = message;
    while (!rest.empty()) {
      const Result<size_t> sent = platform::Send(fd_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
      if (!sent) return Failure{path_, sent.failure().os_errno};
      rest.remove_prefix(*sent);
    }
    return {};
  }

  // Nothing is buffered on our side of the socket: a failed close loses no line.
  void Close() { fd_.reset(); }

 private:
  std::string path_;
  UniqueFd fd_;
  bool stream_ = false;
};

std::string Unreachable(const Failure& failure) {
  return "syslog unreachable (" + failure.text() + ")";
}

class SyslogLog final : public EventLog {
 public:
  SyslogLog(std::unique_ptr<SyslogSocket> socket, LogPlaces places, LogNotice notice)
      : socket_(std::move(socket)), places_(std::move(places)), notice_(std::move(notice)) {}

  void Write(std::string_view line) override {
    if (!fallback_) {
      if (socket_->Send(line)) return;
      // The daemon restarted: once more on a new connection, as glibc does.
      socket_->Close();
      Status again = socket_->Connect();
      if (again) again = socket_->Send(line);
      if (again) return;
      socket_->Close();
      fallback_ = std::make_unique<FallbackLog>(Unreachable(again.failure()), places_, notice_);
      if (!door_folder_.empty()) fallback_->SetDoorFolder(door_folder_);
    }
    fallback_->Write(line);
  }

  void SetDoorFolder(const std::string& folder) override {
    door_folder_ = folder;
    if (fallback_) fallback_->SetDoorFolder(folder);
  }

 private:
  std::unique_ptr<SyslogSocket> socket_;
  LogPlaces places_;
  LogNotice notice_;
  std::string door_folder_;
  std::unique_ptr<FallbackLog> fallback_;
};

}  // namespace

Result<std::unique_ptr<EventLog>> OpenEventLog(const std::string& setting, const LogPlaces& places,
                                               LogNotice notice) {
  if (setting.empty() || setting == "syslog") {
    auto socket = std::make_unique<SyslogSocket>(places.syslog_socket);
    if (const Status connected = socket->Connect(); !connected) {
      return OpenFallbackLog(Unreachable(connected.failure()), places, std::move(notice));
    }
    return std::unique_ptr<EventLog>(
        std::make_unique<SyslogLog>(std::move(socket), places, std::move(notice)));
  }
  return std::unique_ptr<EventLog>(std::make_unique<FileLog>(TRY(OpenAppending(setting))));
}

std::unique_ptr<EventLog> OpenFallbackLog(const std::string& why, const LogPlaces& places,
                                          LogNotice notice) {
  return std::make_unique<FallbackLog>(why, places, std::move(notice));
}

}  // namespace launcher
