#include "launcher/proc_sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"

namespace launcher {
namespace {

// A process that ended while we looked: its entries are gone, or answer ESRCH.
bool Vanished(int os_errno) {
  return os_errno == ENOENT || os_errno == ESRCH;
}

// Hands each line of the file to `line` (false stops), read a block at a time. Read only:
// the file's close loses nothing.
Status ForEachLine(const std::string& path, const std::function<bool(std::string_view)>& line) {
  const UniqueFd file = TRY(platform::Open(path, O_RDONLY | O_CLOEXEC));
  std::array<char, 16 * 1024> block;
  std::string partial;
  for (;;) {
    const Result<size_t> count = platform::Read(file.get(), block.data(), block.size());
    if (!count) return Failure{"read " + path, count.failure().os_errno};
    if (*count == 0) break;
    partial.append(block.data(), *count);
    size_t start = 0;
    for (size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
      if (!line(std::string_view(partial).substr(start, end - start))) return {};
    }
    partial.erase(0, start);
  }
  if (!partial.empty()) (void)line(partial);  // the last line: nothing after it to stop
  return {};
}

// The names in a folder, without "." and "..".
Result<std::vector<std::string>> Entries(const std::string& folder) {
  const UniqueFd directory = TRY(platform::Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> names;
  alignas(dirent64) std::array<char, 16 * 1024> block;
  for (;;) {
    const Result<size_t> count =
        platform::ReadFolderEntries(directory.get(), block.data(), block.size());
    if (!count) return Failure{"read " + folder, count.failure().os_errno};
    if (*count == 0) return names;
    for (size_t at = 0; at < *count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block.data() + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      at += entry->d_reclen;
    }
  }
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The fields of a line split at blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0; at < line.size();) {
    const size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return failure == std::errc{} && end == text.data() + text.size();
}

// "0100007F:1F90", as /proc/net/tcp prints an end: the address's bytes in memory read as
// a host-order number, then the port.
bool ParseEnd(std::string_view text, TcpEnd& end) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  return ParseNumber(text.substr(0, colon), end.address, 16) &&
         ParseNumber(text.substr(colon + 1), end.port, 16);
}

// The process group of a process, from the fields after its command's closing parenthesis
// (the command may hold blanks and parentheses of its own); -1 when it has ended.
Result<int> GroupOf(const std::string& pid) {
  std::string text;
  const Status read = ForEachLine("/proc/" + pid + "/stat", [&](std::string_view line) {
    text = line;
    return false;
  });
  if (!read) {
    if (Vanished(read.failure().os_errno)) return -1;
    return read.failure();
  }
  const size_t close_paren = text.rfind(')');
  const std::vector<std::string_view> fields =
      Fields(std::string_view(text).substr(close_paren == std::string::npos ? 0 : close_paren + 1));
  int group = -1;
  // state, parent, group
  if (close_paren == std::string::npos || fields.size() < 3 || !ParseNumber(fields[2], group)) {
    return Failure{"/proc/" + pid + "/stat: no process group in \"" + text + "\""};
  }
  return group;
}

// Adds the inodes of the sockets process `pid` has open.
Status AddSockets(const std::string& pid, std::set<uint64_t>& sockets) {
  const std::string folder = "/proc/" + pid + "/fd";
  const Result<std::vector<std::string>> fds = Entries(folder);
  // A process of the group on its way out may no longer be looked into (EACCES): what it
  // held is no longer there to find.
  if (!fds)
    return Vanished(fds.failure().os_errno) || fds.failure().os_errno == EACCES
               ? Status{}
               : Status{fds.failure()};
  constexpr std::string_view kSocket = "socket:[";
  for (const std::string& fd : *fds) {
    std::array<char, 64> target;
    const std::string path = folder + "/" + fd;
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      // A descriptor closed meanwhile, or the process gone.
      if (Vanished(errno)) continue;
      return Failure{"readlink " + path, errno};
    }
    const std::string_view link(target.data(), static_cast<size_t>(length));
    uint64_t inode = 0;
    if (link.starts_with(kSocket) && link.ends_with(']') &&
        ParseNumber(link.substr(kSocket.size(), link.size() - kSocket.size() - 1), inode)) {
      sockets.insert(inode);
    }
  }
  return {};
}

}  // namespace

Result<std::set<uint64_t>> SocketsOfGroup(int group) {
  const std::vector<std::string> processes = TRY(Entries("/proc"));
  std::set<uint64_t> sockets;
  for (const std::string& pid : processes) {
    if (!AllDigits(pid)) continue;
    const int group_of = TRY(GroupOf(pid));
    if (group_of != group) continue;
    TRY(AddSockets(pid, sockets));
  }
  return sockets;
}

Result<std::map<TcpEnd, uint64_t>> ConnectionsTo(int port) {
  const TcpEnd listening{htonl(INADDR_LOOPBACK), port};
  std::map<TcpEnd, uint64_t> connections;
  bool heading = true;
  const Status read = ForEachLine("/proc/net/tcp", [&](std::string_view line) {
    if (std::exchange(heading, false)) return true;
    // slot, local end, remote end, state, queues, timer, retransmits, uid, timeout, inode
    const std::vector<std::string_view> fields = Fields(line);
    TcpEnd local, remote;
    uint64_t inode = 0;
    if (fields.size() >= 10 && ParseEnd(fields[1], local) && ParseEnd(fields[2], remote) &&
        remote == listening && ParseNumber(fields[9], inode) && inode != 0) {
      connections[local] = inode;
    }
    return true;
  });
  TRY(read);
  return connections;
}

}  // namespace launcher
