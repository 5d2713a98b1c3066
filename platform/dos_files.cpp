// DOS text and record files on a Linux disk.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fd_write.h"
#include "platform/runtime_error.h"

namespace platform {

namespace {

constexpr char kCtrlZ = 26;  // DOS's end-of-file mark in text files
constexpr size_t kReadChunk = 64 * 1024;

// What the sysop reads: the program's path and where it led on the disk.
std::string Where(std::string_view dos_path, const std::string& host) {
  std::string text(dos_path);
  if (host != dos_path) text += " (" + host + ")";
  return text;
}

std::string CallText(std::string_view call, std::string_view dos_path, const std::string& host) {
  return std::string(call) + " " + Where(dos_path, host);
}

std::string ParentFolder(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

// A missing file and a missing folder both come back as ENOENT; DOS tells them apart
// ("File not found" against "Path not found").
[[noreturn]] void ThrowOpenFailure(std::string_view call, std::string_view dos_path,
                                   const std::string& host, int os_errno) {
  const std::string text = CallText(call, dos_path, host);
  if (os_errno == ENOENT) {
    struct stat info;
    const std::string parent = ParentFolder(host);
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      throw RuntimeError(error::kPathNotFound, text, os_errno);
    }
  }
  ThrowErrno(text, os_errno);
}

int OpenOrThrow(std::string_view call, std::string_view dos_path, const std::string& host,
                int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(host.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowOpenFailure(call, dos_path, host, errno);
  return fd;
}

// A folder opens for reading on Linux; DOS refuses it ("Path/File access error").
void RefuseFolder(int fd, std::string_view dos_path, const std::string& host) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int saved = errno;
    ::close(fd);
    ThrowErrno(CallText("fstat", dos_path, host), saved);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw RuntimeError(error::kPathFileAccessError, CallText("open", dos_path, host), EISDIR);
  }
}

// Writes all of `bytes`; a write that stops short is followed by one that says why.
void WriteAll(int fd, std::string_view bytes, const std::string& call) {
  if (const int failure = WriteFully(fd, bytes); failure != 0) ThrowErrno(call, failure);
}

// A write that stopped part way (a full disk, a file-size limit) leaves the file as long as
// it was before, so that no torn line, entry or record stays behind. Only what the failed
// write added is cut; a file that has grown further meanwhile (another node's append) is
// left alone.
void CutBackTo(int fd, off_t length, off_t reached) {
  struct stat info;
  if (::fstat(fd, &info) == 0 && info.st_size > length && info.st_size <= reached) {
    // The failure being reported is the write's; a cut that fails changes nothing more.
    (void)::ftruncate(fd, length);
  }
}

off_t FileLength(int fd, const std::string& call) {
  struct stat info;
  if (::fstat(fd, &info) != 0) ThrowErrno("fstat " + call, errno);
  return info.st_size;
}

void CloseOrThrow(int& fd, const std::string& call) {
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0 && errno != EINTR) ThrowErrno(call, errno);
}

class FileTextReader final : public TextReader {
 public:
  FileTextReader(int fd, std::string call) : fd_(fd), call_(std::move(call)) {}
  ~FileTextReader() override { ::close(fd_); }

  std::optional<std::string> ReadLine() override {
    if (ended_) return std::nullopt;
    std::string line;
    for (;;) {
      if (next_ == buffer_.size() && !Fill()) {
        ended_ = true;
        // The last line needs no line end; nothing after the last line end is no line.
        if (line.empty()) return std::nullopt;
        return line;
      }
      if (skip_lf_) {
        skip_lf_ = false;
        if (buffer_[next_] == '\n') {
          ++next_;
          continue;
        }
      }
      const size_t start = next_;
      while (next_ < buffer_.size()) {
        const char c = buffer_[next_];
        if (c == '\r' || c == '\n' || c == kCtrlZ) break;
        ++next_;
      }
      line.append(buffer_, start, next_ - start);
      if (next_ == buffer_.size()) continue;
      const char end = buffer_[next_++];
      if (end == kCtrlZ) {
        ended_ = true;
        if (line.empty()) return std::nullopt;
        return line;
      }
      skip_lf_ = end == '\r';  // CR LF is one line end, a lone CR another
      return line;
    }
  }

 private:
  bool Fill() {
    buffer_.resize(kReadChunk);
    ssize_t got;
    do {
      got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      buffer_.clear();
      ThrowErrno(call_, errno);
    }
    buffer_.resize(static_cast<size_t>(got));
    next_ = 0;
    return got > 0;
  }

  int fd_;
  std::string call_;
  std::string buffer_;
  size_t next_ = 0;
  bool skip_lf_ = false;
  bool ended_ = false;
};

class FileTextWriter final : public TextWriter {
 public:
  FileTextWriter(int fd, std::string call) : fd_(fd), call_(std::move(call)) {}
  // Only a writer abandoned by a failure gets here open; that failure is the one reported.
  ~FileTextWriter() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void WriteLine(std::string_view line) override {
    if (fd_ < 0) throw RuntimeError(error::kBadFileNumber, call_ + " after close");
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line);
    bytes.append("\r\n");
    const off_t start = FileLength(fd_, call_);
    try {
      WriteAll(fd_, bytes, "write " + call_);
    } catch (const RuntimeError&) {
      CutBackTo(fd_, start, start + static_cast<off_t>(bytes.size()));
      throw;
    }
  }

  void Close() override {
    if (fd_ >= 0) CloseOrThrow(fd_, "close " + call_);
  }

 private:
  int fd_;
  std::string call_;
};

class FileRecords final : public RecordFile {
 public:
  FileRecords(int fd, size_t record_length, std::string call)
      : fd_(fd), record_length_(record_length), call_(std::move(call)) {}
  ~FileRecords() override {
    if (fd_ >= 0) ::close(fd_);
  }

  size_t Read(int64_t first, size_t count, std::span<uint8_t> out) override {
    const off_t offset = Offset(first);
    const size_t wanted = count * record_length_;
    if (out.size() < wanted) throw RuntimeError(error::kIllegalFunctionCall, call_ + ": buffer");
    size_t got = 0;
    while (got < wanted) {
      const ssize_t part =
          ::pread(fd_, out.data() + got, wanted - got, offset + static_cast<off_t>(got));
      if (part < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("pread " + call_, errno);
      }
      if (part == 0) break;  // the file ends early: the caller decides
      got += static_cast<size_t>(part);
    }
    return got;
  }

  void Write(int64_t record, std::span<const uint8_t> bytes) override {
    const off_t offset = Offset(record);
    // Anything but a whole record would tear this one or its neighbour.
    if (bytes.size() != record_length_) {
      throw RuntimeError(error::kIllegalFunctionCall, "pwrite " + call_ + ": record length");
    }
    const off_t length = FileLength(fd_, call_);
    const off_t end = offset + static_cast<off_t>(bytes.size());
    // The old bytes, to put back should the write stop part way (a file-size limit stops
    // even a rewrite in place): the record is then old or new, never torn.
    std::vector<uint8_t> old(offset < length ? std::min<size_t>(bytes.size(), length - offset) : 0);
    if (!old.empty()) {
      ssize_t got;
      do {
        got = ::pread(fd_, old.data(), old.size(), offset);
      } while (got < 0 && errno == EINTR);
      if (got < 0) ThrowErrno("pread " + call_, errno);
      old.resize(static_cast<size_t>(got));
    }
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t part = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                    offset + static_cast<off_t>(done));
      const int failure = part < 0 ? errno : ENOSPC;
      if (part < 0 && failure == EINTR) continue;
      if (part <= 0) {
        if (done > 0 && !old.empty()) {
          // Where the part landed the disk already had room, so this write goes through.
          (void)::pwrite(fd_, old.data(), std::min(done, old.size()), offset);
        }
        if (end > length) CutBackTo(fd_, length, end);
        ThrowErrno("pwrite " + call_, failure);
      }
      done += static_cast<size_t>(part);
    }
  }

  void Close() override {
    if (fd_ >= 0) CloseOrThrow(fd_, "close " + call_);
  }

 private:
  off_t Offset(int64_t record) const {
    if (fd_ < 0) throw RuntimeError(error::kBadFileNumber, call_ + " after close");
    if (record < 1) {
      throw RuntimeError(error::kBadRecordNumber, call_ + ": record " + std::to_string(record));
    }
    return static_cast<off_t>((record - 1) * static_cast<int64_t>(record_length_));
  }

  int fd_;
  size_t record_length_;
  std::string call_;
};

// A name beside the target that no other writer picks: the process id and a counter.
std::string TemporaryBeside(const std::string& host, unsigned attempt) {
  const std::string folder = ParentFolder(host);
  const size_t slash = host.find_last_of('/');
  const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  const std::string prefix = (slash == std::string::npos) ? std::string() : folder + "/";
  return prefix + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) +
         ".tmp";
}

}  // namespace

bool DosFiles::FileExists(std::string_view dos_path) const noexcept {
  std::string host;
  try {
    host = HostPath(dos_path);
  } catch (const RuntimeError&) {
    return false;  // an unmapped drive counts as an absent file, as DOS's critical error did
  }
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  const bool file = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  ::close(fd);
  return file;
}

std::unique_ptr<TextReader> DosFiles::OpenText(std::string_view dos_path) const {
  const std::string host = HostPath(dos_path);
  const int fd = OpenOrThrow("open", dos_path, host, O_RDONLY);
  RefuseFolder(fd, dos_path, host);
  return std::make_unique<FileTextReader>(fd, "read " + Where(dos_path, host));
}

std::vector<std::string> DosFiles::ReadLines(std::string_view dos_path, size_t max_lines) const {
  std::vector<std::string> lines;
  if (max_lines == 0) return lines;
  const std::unique_ptr<TextReader> reader = OpenText(dos_path);
  while (lines.size() < max_lines) {
    std::optional<std::string> line = reader->ReadLine();
    if (!line) break;
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::unique_ptr<TextWriter> DosFiles::CreateText(std::string_view dos_path) const {
  const std::string host = HostPath(dos_path);
  const int fd = OpenOrThrow("create", dos_path, host, O_WRONLY | O_CREAT | O_TRUNC);
  return std::make_unique<FileTextWriter>(fd, Where(dos_path, host));
}

void DosFiles::ReplaceText(std::string_view dos_path, const std::vector<std::string>& lines) const {
  std::string host = HostPath(dos_path);
  // A BBS that links each node's drop file somewhere keeps its link: the file it points to
  // is the one replaced.
  if (char* real = ::realpath(host.c_str(), nullptr)) {
    host = real;
    std::free(real);
  }
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }

  struct stat old_file;
  const bool replacing = ::stat(host.c_str(), &old_file) == 0;
  if (replacing && S_ISDIR(old_file.st_mode)) {
    throw RuntimeError(error::kPathFileAccessError, CallText("replace", dos_path, host), EISDIR);
  }

  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    temporary = TemporaryBeside(host, attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) {
      ThrowOpenFailure("create", dos_path, temporary, errno);
    }
  }
  try {
    const std::string call = CallText("write", dos_path, temporary);
    // The BBS keeps the drop file's permissions; the new file takes them over.
    if (replacing && ::fchmod(fd, old_file.st_mode & 07777) != 0)
      ThrowErrno("fchmod " + call, errno);
    WriteAll(fd, bytes, call);
    if (::fsync(fd) != 0) ThrowErrno("fsync " + call, errno);
    CloseOrThrow(fd, "close " + call);
    if (::rename(temporary.c_str(), host.c_str()) != 0) {
      ThrowErrno(CallText("rename", dos_path, temporary + " to " + host), errno);
    }
  } catch (const RuntimeError&) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());  // the old file stays as it was; the failure travels on
    throw;
  }
}

void DosFiles::AppendText(std::string_view dos_path, std::string_view text) const {
  const std::string host = HostPath(dos_path);
  int fd = OpenOrThrow("open", dos_path, host, O_WRONLY | O_CREAT | O_APPEND);
  const std::string call = CallText("append", dos_path, host);
  // One write, so that entries of two nodes never interleave; a short one is a full disk.
  ssize_t written;
  do {
    written = ::write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0 || static_cast<size_t>(written) != text.size()) {
    const int failure = written < 0 ? errno : ENOSPC;
    if (written > 0) {
      // O_APPEND put the part at the end: the file ends where it stopped.
      const off_t reached = ::lseek(fd, 0, SEEK_CUR);
      if (reached >= written) CutBackTo(fd, reached - written, reached);
    }
    ::close(fd);
    ThrowErrno(call, failure);
  }
  CloseOrThrow(fd, "close " + call);
}

std::unique_ptr<RecordFile> DosFiles::OpenRecords(std::string_view dos_path, size_t record_length,
                                                  RecordAccess access) const {
  const std::string host = HostPath(dos_path);
  if (record_length == 0) {
    throw RuntimeError(error::kIllegalFunctionCall,
                       CallText("open", dos_path, host) + ": length 0");
  }
  int flags = access == RecordAccess::kRead ? O_RDONLY : (O_RDWR | O_CREAT);
  int fd;
  do {
    fd = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int failure = errno;
    if (access == RecordAccess::kRead && failure == ENOENT) {
      struct stat info;
      // A missing file holds no records; a missing folder is a wrong path and is reported.
      if (::stat(ParentFolder(host).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;
    }
    ThrowOpenFailure("open", dos_path, host, failure);
  }
  RefuseFolder(fd, dos_path, host);
  return std::make_unique<FileRecords>(fd, record_length, Where(dos_path, host));
}

void DosFiles::CheckWritable(std::string_view dos_path) const {
  const std::string host = HostPath(dos_path);
  int fd;
  do {
    fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int failure = errno;
    if (failure != ENOENT) ThrowOpenFailure("open", dos_path, host, failure);
    const std::string parent = ParentFolder(host);
    struct stat info;
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      ThrowOpenFailure("open", dos_path, host, failure);
    }
    // The file would be created: its folder must take it.
    if (::access(parent.c_str(), W_OK) != 0) ThrowErrno(CallText("open", dos_path, host), errno);
    return;
  }
  RefuseFolder(fd, dos_path, host);
  ::close(fd);
}

}  // namespace platform
