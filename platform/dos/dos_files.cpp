// DOS text and record files on a Linux disk. Every descriptor has one owner (UniqueFd): on
// the way out of a failure it closes without a word, the failure being what is reported; a
// file written is closed with a checked close once its bytes are in.
#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/base/fd_write.h"
#include "platform/base/file_owner.h"
#include "platform/base/runtime_error.h"
#include "platform/base/signals.h"
#include "platform/base/system_calls.h"
#include "platform/base/unique_fd.h"
#include "platform/dos/dos_disk.h"

namespace platform {

namespace {

constexpr char kCtrlZ = 26;  // DOS's end-of-file mark in text files
constexpr size_t kReadChunk = 64 * 1024;
// Bounds on what a text file may hand the door: no drop file or configuration has lines or
// lengths near these, and an endless or huge input must not run the door out of memory.
constexpr size_t kLongestLine = 64 * 1024;
constexpr size_t kLongestTextFile = 16 * 1024 * 1024;
// Every open of a file: a FIFO nobody writes (or reads) must not block the door, and a
// terminal device must not become its controlling terminal. O_NONBLOCK has no effect on
// the regular files that are all that is kept open.
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// What the sysop reads: the program's path and where it led on the disk.
std::string Where(std::string_view dos_path, const std::string& host) {
  std::string text;
  text.reserve(dos_path.size() + host.size() + 3);
  text += dos_path;
  if (host != dos_path) text.append(" (").append(host).append(")");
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

// A FIFO, a device or a socket is no file for DOS.
[[noreturn]] void ThrowNotAFile(std::string_view call, std::string_view dos_path,
                                const std::string& host) {
  throw RuntimeError(error::kFileNotFound, CallText(call, dos_path, host) + ": not a regular file");
}

// A missing file and a missing folder both come back as ENOENT; DOS tells them apart
// ("File not found" against "Path not found").
[[noreturn]] void ThrowOpenFailure(std::string_view call, std::string_view dos_path,
                                   const std::string& host, int os_errno) {
  const std::string text = CallText(call, dos_path, host);
  // A FIFO opened for writing with no reader, or a socket, refuses the open itself.
  if (os_errno == ENXIO || os_errno == EOPNOTSUPP) {
    struct stat info;
    if (::stat(host.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      ThrowNotAFile(call, dos_path, host);
    }
  }
  if (os_errno == ENOENT) {
    struct stat info;
    const std::string parent = ParentFolder(host);
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      throw RuntimeError(error::kPathNotFound, text, os_errno);
    }
  }
  ThrowErrno(text, os_errno);
}

UniqueFd OpenOrThrow(std::string_view call, std::string_view dos_path, const std::string& host,
                     int flags, mode_t mode = 0666) {
  Result<UniqueFd> fd = Open(host, flags | kOpenFlags, mode);
  if (!fd) ThrowOpenFailure(call, dos_path, host, fd.failure().os_errno);
  return std::move(*fd);
}

// Opens a file that may not exist yet; one this open makes is its folder owner's when run as
// root (file_owner.h).
UniqueFd CreateOrThrow(std::string_view call, std::string_view dos_path, const std::string& host,
                       int flags) {
  Result<UniqueFd> opened = OpenOrCreate(host, flags | kOpenFlags, 0666);
  if (opened) return std::move(*opened);
  const Failure& failure = opened.failure();
  if (IsOwnerFailure(failure)) {
    ThrowErrno(CallText(failure.call, dos_path, host), failure.os_errno);
  }
  ThrowOpenFailure(call, dos_path, host, failure.os_errno);
}

// Only regular files are files here. A folder opens for reading on Linux; DOS refuses it
// ("Path/File access error"). A FIFO, a device or a socket in a file's place would hold the
// door or feed it without end: for DOS there is no such file. The descriptor's owner closes
// it as the failure leaves.
struct stat RefuseNonFile(int fd, std::string_view dos_path, const std::string& host) {
  struct stat info;
  if (::fstat(fd, &info) != 0) ThrowErrno(CallText("fstat", dos_path, host), errno);
  if (S_ISDIR(info.st_mode)) {
    throw RuntimeError(error::kPathFileAccessError, CallText("open", dos_path, host), EISDIR);
  }
  if (!S_ISREG(info.st_mode)) ThrowNotAFile("open", dos_path, host);
  return info;
}

// Writes all of `bytes`; a write that stops short is followed by one that says why.
void WriteAll(int fd, std::string_view bytes, const std::string& call) {
  if (const Status written = WriteFully(fd, bytes, call); !written) {
    ThrowErrno(call, written.failure().os_errno);
  }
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

// The checked close of a file written: a file system may report there a write it did not
// take. The failure names "close " and `what`.
void CloseOrThrow(UniqueFd& fd, std::string_view what) {
  if (const Status closed = fd.Close(); !closed) {
    ThrowErrno("close " + std::string(what), closed.failure().os_errno);
  }
}

class FileTextReader final : public TextReader {
 public:
  // Read only: its close, when the reader goes, has nothing of ours to lose.
  FileTextReader(UniqueFd fd, std::string call) : fd_(std::move(fd)), call_(std::move(call)) {}

  std::optional<std::string> ReadLine() override {
    if (ended_) return std::nullopt;
    std::string line;
    bool cut = false;  // past kLongestLine: the rest of the line is read and dropped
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
      if (!cut) {
        const size_t room = kLongestLine - line.size();
        cut = next_ - start > room;
        line.append(buffer_, start, std::min(next_ - start, room));
      }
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
    const Result<size_t> got = Read(fd_.get(), buffer_.data(), buffer_.size());
    if (!got) {
      buffer_.clear();
      ThrowErrno(call_, got.failure().os_errno);
    }
    buffer_.resize(*got);
    next_ = 0;
    total_ += *got;
    if (total_ > kLongestTextFile) {
      buffer_.clear();
      throw RuntimeError(error::kOutOfMemory, call_ + ": longer than 16 MiB");
    }
    return *got > 0;
  }

  UniqueFd fd_;
  std::string call_;
  std::string buffer_;
  size_t total_ = 0;
  size_t next_ = 0;
  bool skip_lf_ = false;
  bool ended_ = false;
};

class FileTextWriter final : public TextWriter {
 public:
  // Only a writer abandoned by a failure goes with its file open; that failure is the one
  // reported.
  FileTextWriter(UniqueFd fd, std::string call) : fd_(std::move(fd)), call_(std::move(call)) {}

  void WriteLine(std::string_view line) override {
    if (!fd_) throw RuntimeError(error::kBadFileNumber, call_ + " after close");
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line);
    bytes.append("\r\n");
    const off_t start = FileLength(fd_.get(), call_);
    try {
      WriteAll(fd_.get(), bytes, "write " + call_);
    } catch (const RuntimeError&) {
      CutBackTo(fd_.get(), start, start + static_cast<off_t>(bytes.size()));
      throw;
    }
  }

  void Close() override {
    if (fd_) CloseOrThrow(fd_, call_);
  }

 private:
  UniqueFd fd_;
  std::string call_;
};

class FileRecords final : public RecordFile {
 public:
  // Every record is synced as it is written; Close reports, and a file that goes without it
  // is on the way out of a failure.
  FileRecords(UniqueFd fd, size_t record_length, bool writable, std::string call)
      : fd_(std::move(fd)),
        record_length_(record_length),
        writable_(writable),
        call_(std::move(call)) {}

  size_t Read(int64_t first, size_t count, std::span<uint8_t> out) override {
    const off_t offset = Offset(first);
    const size_t wanted = count * record_length_;
    if (out.size() < wanted) throw RuntimeError(error::kIllegalFunctionCall, call_ + ": buffer");
    size_t got = 0;
    while (got < wanted) {
      const Result<size_t> part =
          ReadAt(fd_.get(), out.data() + got, wanted - got, offset + static_cast<off_t>(got));
      if (!part) ThrowErrno("pread " + call_, part.failure().os_errno);
      if (*part == 0) break;  // the file ends early: the caller decides
      got += *part;
    }
    return got;
  }

  void Write(int64_t record, std::span<const uint8_t> bytes,
             std::span<const uint8_t> held) override {
    const off_t offset = Offset(record);
    // Anything but a whole record would tear this one or its neighbour.
    if (bytes.size() != record_length_) {
      throw RuntimeError(error::kIllegalFunctionCall, "pwrite " + call_ + ": record length");
    }
    const off_t end = offset + static_cast<off_t>(bytes.size());
    // The old bytes, to put back should the write stop part way (a file-size limit stops
    // even a rewrite in place): the record is then old or new, never torn. A whole record
    // held by the program also says the file reaches past it.
    const bool whole = held.size() == record_length_;
    const off_t length = whole ? end : FileLength(fd_.get(), call_);
    std::vector<uint8_t> old(held.begin(), held.end());
    if (!whole) {
      old.resize(offset < length ? std::min<size_t>(bytes.size(), length - offset) : 0);
    }
    if (!whole && !old.empty()) {
      const Result<size_t> got = ReadAt(fd_.get(), old.data(), old.size(), offset);
      if (!got) ThrowErrno("pread " + call_, got.failure().os_errno);
      old.resize(*got);
    }
    size_t done = 0;
    while (done < bytes.size()) {
      const Result<size_t> part = WriteAt(fd_.get(), bytes.data() + done, bytes.size() - done,
                                          offset + static_cast<off_t>(done));
      if (!part || *part == 0) {
        const int failure = part ? ENOSPC : part.failure().os_errno;
        if (done > 0 && !old.empty()) {
          // Where the part landed the disk already had room, so this write goes through; the
          // failure reported is the first write's.
          (void)WriteAt(fd_.get(), old.data(), std::min(done, old.size()), offset);
        }
        if (end > length) CutBackTo(fd_.get(), length, end);
        ThrowErrno("pwrite " + call_, failure);
      }
      done += *part;
    }
    // The record is on the disk before the write returns, so nothing the door does after
    // it (a log entry, success reported to the BBS) can outlive it in a power cut.
    if (::fdatasync(fd_.get()) != 0) ThrowErrno("fdatasync " + call_, errno);
  }

  bool writable() const override { return writable_; }

  void Close() override {
    if (fd_) CloseOrThrow(fd_, call_);
  }

 private:
  off_t Offset(int64_t record) const {
    if (!fd_) throw RuntimeError(error::kBadFileNumber, call_ + " after close");
    if (record < 1) {
      throw RuntimeError(error::kBadRecordNumber, call_ + ": record " + std::to_string(record));
    }
    return static_cast<off_t>((record - 1) * static_cast<int64_t>(record_length_));
  }

  UniqueFd fd_;
  size_t record_length_;
  bool writable_;
  std::string call_;
};

// Reads until `size` bytes are in or the file ends; gives the bytes read.
size_t ReadFull(int fd, char* data, size_t size, const std::string& call) {
  size_t got = 0;
  while (got < size) {
    const Result<size_t> part = Read(fd, data + got, size - got);
    if (!part) ThrowErrno(call, part.failure().os_errno);
    if (*part == 0) break;
    got += *part;
  }
  return got;
}

[[noreturn]] void ThrowTooLong(std::string_view dos_path, const std::string& host) {
  throw RuntimeError(error::kOutOfMemory, CallText("read", dos_path, host) + ": longer than " +
                                              std::to_string(kLongestCopiedFile / (1024 * 1024)) +
                                              " MiB");
}

// The whole file, within kLongestCopiedFile also when it grows while it is read.
std::string ReadWhole(int fd, std::string_view dos_path, const std::string& host,
                      const struct stat& info) {
  if (info.st_size > kLongestCopiedFile) ThrowTooLong(dos_path, host);
  const std::string call = CallText("read", dos_path, host);
  std::string bytes;
  // One byte more than the length, so that a file that grew meanwhile is read to its end.
  bytes.resize(static_cast<size_t>(info.st_size) + 1);
  size_t length = ReadFull(fd, bytes.data(), bytes.size(), call);
  while (length == bytes.size()) {
    if (static_cast<int64_t>(length) > kLongestCopiedFile) ThrowTooLong(dos_path, host);
    bytes.resize(std::min<size_t>(2 * length, static_cast<size_t>(kLongestCopiedFile) + 1));
    length += ReadFull(fd, bytes.data() + length, bytes.size() - length, call);
  }
  bytes.resize(length);
  return bytes;
}

// A regular file opened for reading, closed (read only: nothing of ours to lose) at the end
// of its scope.
struct OpenedForReading {
  OpenedForReading(const DosFiles& files, std::string_view dos_path)
      : host(files.HostPath(dos_path)),
        call(CallText("read", dos_path, host)),
        fd(OpenOrThrow("open", dos_path, host, O_RDONLY)),
        info(RefuseNonFile(fd.get(), dos_path, host)) {}

  std::string host;
  std::string call;
  UniqueFd fd;
  struct stat info;
};

size_t ReadSome(const OpenedForReading& file, std::string& buffer) {
  return ReadFull(file.fd.get(), buffer.data(), buffer.size(), file.call);
}

// Gives the file the modification time of the file it is a copy of (its access time is
// left as the write made it).
void KeepModified(int fd, const struct timespec* modified, const std::string& call) {
  if (modified == nullptr) return;
  const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
  if (::futimens(fd, times) != 0) ThrowErrno("futimens " + call, errno);
}

// The whole new text over the old from its start, then the file cut to its length. Should
// a write stop part way, the old text is put back as far as the disk lets it (and `fd`
// closes with the write's failure, the one reported).
void RewriteInPlace(UniqueFd fd, std::string_view bytes, const std::string& call,
                    const struct timespec* modified) {
  const off_t length = FileLength(fd.get(), call);
  std::string old(static_cast<size_t>(std::min<off_t>(length, kLongestCopiedFile)), '\0');
  const Result<size_t> got = ReadAt(fd.get(), old.data(), old.size(), 0);
  if (!got) ThrowErrno("pread " + call, got.failure().os_errno);
  old.resize(*got);
  size_t done = 0;
  while (done < bytes.size()) {
    const Result<size_t> part =
        WriteAt(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (!part || *part == 0) {
      const int failure = part ? ENOSPC : part.failure().os_errno;
      // The bytes are put back where the new ones landed, so these writes find room; the
      // failure reported is the first write's.
      (void)WriteAt(fd.get(), old.data(), std::min(done, old.size()), 0);
      CutBackTo(fd.get(), length, static_cast<off_t>(std::max<size_t>(done, length)));
      ThrowErrno("pwrite " + call, failure);
    }
    done += *part;
  }
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0)
    ThrowErrno("ftruncate " + call, errno);
  KeepModified(fd.get(), modified, call);
  if (::fsync(fd.get()) != 0) ThrowErrno("fsync " + call, errno);
  CloseOrThrow(fd, call);
}

// A name beside the target that no other writer picks: the process id and a counter.
std::string TemporaryBeside(const std::string& host, unsigned attempt) {
  const std::string folder = ParentFolder(host);
  const size_t slash = host.find_last_of('/');
  const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  const std::string prefix = (slash == std::string::npos) ? std::string() : folder + "/";
  return prefix + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) +
         ".tmp";
}

// The whole of `bytes` as the file `host`, written beside it, synced and renamed over it,
// so that a failure leaves the old file whole; `modified`, when given, is the time the new
// file keeps.
void ReplaceWhole(std::string_view dos_path, std::string host, std::string_view bytes,
                  const struct timespec* modified) {
  // A BBS that links each node's drop file somewhere keeps its link: the file it points to
  // is the one replaced.
  if (char* real = ::realpath(host.c_str(), nullptr)) {
    host = real;
    std::free(real);
  }

  // The target is opened for writing first, as the in-place writers open theirs: a file the
  // door may not write (read-only, not its own) is refused and stays as it is, instead of
  // being replaced behind the BBS's back.
  // Read as well: a write in place that fails puts the old text back.
  Result<UniqueFd> target = Open(host, O_RDWR | kOpenFlags);
  if (!target && target.failure().os_errno != ENOENT) {
    ThrowOpenFailure("open", dos_path, host, target.failure().os_errno);
  }
  std::optional<struct stat> old_file;
  if (target) old_file = RefuseNonFile(target->get(), dos_path, host);
  // Another name for the same file (a hard link the BBS made) must see the new contents:
  // such a file is rewritten where it is.
  if (old_file && old_file->st_nlink > 1) {
    RewriteInPlace(std::move(*target), bytes, CallText("write", dos_path, host), modified);
    return;
  }
  // Opened to prove it may be written and to learn its mode; the new text goes beside it.
  if (target) target->reset();

  std::string temporary;
  UniqueFd fd;
  for (unsigned attempt = 0; !fd; ++attempt) {
    temporary = TemporaryBeside(host, attempt);
    // Named before it exists, so that a signal that ends the program from here on takes it
    // with it, even one that comes while the open is under way; the name carries this
    // process's id, so no other writer's file goes.
    TemporaryFileMade(temporary);
    Result<UniqueFd> made = Open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (made) {
      fd = std::move(*made);
    } else {
      TemporaryFileGone();
      if (made.failure().os_errno != EEXIST || attempt > 100) {
        ThrowOpenFailure("create", dos_path, temporary, made.failure().os_errno);
      }
    }
  }
  try {
    const std::string call = CallText("write", dos_path, temporary);
    if (old_file) {
      // The BBS keeps the drop file's owner (a door run as root must not hand it back a file
      // it can no longer write) and its permissions; the owner first, since a change of
      // owner clears the set-user and set-group bits.
      if (::geteuid() == 0 && ::fchown(fd.get(), old_file->st_uid, old_file->st_gid) != 0) {
        ThrowErrno("fchown " + call, errno);
      }
      if (::fchmod(fd.get(), old_file->st_mode & 07777) != 0) ThrowErrno("fchmod " + call, errno);
    } else if (const Status owned = GiveFolderOwner(fd.get(), temporary); !owned) {
      // A new file is the folder owner's, as every file the program creates.
      ThrowErrno(CallText(owned.failure().call, dos_path, temporary), owned.failure().os_errno);
    }
    WriteAll(fd.get(), bytes, call);
    KeepModified(fd.get(), modified, call);
    if (::fsync(fd.get()) != 0) ThrowErrno("fsync " + call, errno);
    CloseOrThrow(fd, call);
    if (::rename(temporary.c_str(), host.c_str()) != 0) {
      ThrowErrno(CallText("rename", dos_path, temporary + " to " + host), errno);
    }
  } catch (const RuntimeError&) {
    // The old file stays as it was; the failure travels on (and the descriptor, should it
    // still be open, closes with it).
    ::unlink(temporary.c_str());
    TemporaryFileGone();
    throw;
  }
  TemporaryFileGone();
  // The rename is durable only once the folder that holds the name is on the disk.
  SyncFolder(ParentFolder(host), CallText("rename", dos_path, host));
}

}  // namespace

bool DosFiles::FileExists(std::string_view dos_path) const noexcept {
  std::string host;
  try {
    host = HostPath(dos_path);
  } catch (const RuntimeError&) {
    return false;  // an unmapped drive counts as an absent file, as DOS's critical error did
  }
  // The raw retry: the wrapper's Failure text could throw where nothing may.
  const UniqueFd fd(RetryInterrupted([&] { return ::open(host.c_str(), O_RDONLY | kOpenFlags); }));
  struct stat info;
  // Opened only to be looked at.
  return fd && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

std::unique_ptr<TextReader> DosFiles::OpenText(std::string_view dos_path) const {
  const std::string host = HostPath(dos_path);
  UniqueFd fd = OpenOrThrow("open", dos_path, host, O_RDONLY);
  RefuseNonFile(fd.get(), dos_path, host);
  return std::make_unique<FileTextReader>(std::move(fd), "read " + Where(dos_path, host));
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
  UniqueFd fd = CreateOrThrow("create", dos_path, host, O_WRONLY | O_TRUNC);
  RefuseNonFile(fd.get(), dos_path, host);
  return std::make_unique<FileTextWriter>(std::move(fd), Where(dos_path, host));
}

void DosFiles::ReplaceText(std::string_view dos_path, const std::vector<std::string>& lines) const {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  ReplaceWhole(dos_path, HostPath(dos_path), bytes, nullptr);
}

int64_t DosFiles::CopyFile(std::string_view from, std::string_view to) const {
  const std::string host = HostPath(from);
  std::string bytes;
  struct stat info;
  {
    // Read only: its close, before the copy is written, has nothing of ours to lose.
    const UniqueFd fd = OpenOrThrow("open", from, host, O_RDONLY);
    info = RefuseNonFile(fd.get(), from, host);
    bytes = ReadWhole(fd.get(), from, host, info);
  }
  ReplaceWhole(to, HostPath(to), bytes, &info.st_mtim);
  return static_cast<int64_t>(bytes.size());
}

bool DosFiles::SameBytes(std::string_view first, std::string_view second) const {
  const OpenedForReading one(*this, first);
  const OpenedForReading other(*this, second);
  if (one.info.st_size != other.info.st_size) return false;
  std::string these(kReadChunk, '\0');
  std::string those(kReadChunk, '\0');
  for (;;) {
    const size_t got = ReadSome(one, these);
    if (got != ReadSome(other, those) || these.compare(0, got, those, 0, got) != 0) return false;
    // A piece cut short is the end of both (ReadSome reads on until its piece is full).
    if (got < these.size()) return true;
  }
}

void DosFiles::AppendText(std::string_view dos_path, std::string_view text) const {
  const std::string host = HostPath(dos_path);
  UniqueFd fd = CreateOrThrow("open", dos_path, host, O_WRONLY | O_APPEND);
  RefuseNonFile(fd.get(), dos_path, host);
  const std::string call = CallText("append", dos_path, host);
  // One write, so that entries of two nodes never interleave; a short one is a full disk.
  const Result<size_t> written = Write(fd.get(), text.data(), text.size());
  if (!written || *written != text.size()) {
    const int failure = written ? ENOSPC : written.failure().os_errno;
    if (written && *written > 0) {
      // O_APPEND put the part at the end: the file ends where it stopped.
      const auto part = static_cast<off_t>(*written);
      const off_t reached = ::lseek(fd.get(), 0, SEEK_CUR);
      if (reached >= part) CutBackTo(fd.get(), reached - part, reached);
    }
    // The write's failure is the one reported; the descriptor closes with it.
    ThrowErrno(call, failure);
  }
  CloseOrThrow(fd, call);
}

std::unique_ptr<RecordFile> DosFiles::OpenRecords(std::string_view dos_path, size_t record_length,
                                                  RecordAccess access) const {
  if (record_length == 0) {
    throw RuntimeError(error::kIllegalFunctionCall,
                       CallText("open", dos_path, HostPath(dos_path)) + ": length 0");
  }
  // The descriptor, or none with `failure` saying why (the walk in between asks the disk too).
  int failure = 0;
  const auto open = [&failure](const std::string& path, int flags) {
    Result<UniqueFd> opened = Open(path, flags | kOpenFlags, 0666);
    failure = opened ? 0 : opened.failure().os_errno;
    return opened ? std::move(*opened) : UniqueFd();
  };
  int flags = access == RecordAccess::kRead ? O_RDONLY : O_RDWR;
  // A door opens the same few files run after run: where the remembered spelling finds the
  // file, the walk would have found the same one.
  std::string host = RememberedHostPath(dos_path);
  UniqueFd fd = open(host, flags);
  if (WalkAfterMiss(dos_path, failure, host)) fd = open(host, flags);
  if (!fd && failure != ENOENT && access == RecordAccess::kWriteIfAllowed) {
    // Whatever keeps it from being written, reading decides as a read-only open would.
    flags = O_RDONLY;
    fd = open(host, flags);
  }
  if (failure == ENOENT && access == RecordAccess::kReadWrite) {
    Result<UniqueFd> created = OpenOrCreate(host, flags | kOpenFlags, 0666);
    if (created) {
      fd = std::move(*created);
      failure = 0;
      // A new file's records are durable only once its name is (a failed sync is the one
      // reported, the descriptor closing with it).
      SyncFolder(ParentFolder(host), CallText("create", dos_path, host));
    } else if (IsOwnerFailure(created.failure())) {
      ThrowErrno(CallText(created.failure().call, dos_path, host), created.failure().os_errno);
    } else {
      failure = created.failure().os_errno;
    }
  }
  if (!fd) {
    if (access != RecordAccess::kReadWrite && failure == ENOENT) {
      struct stat info;
      // A missing file holds no records; a missing folder is a wrong path and is reported.
      if (::stat(ParentFolder(host).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;
    }
    ThrowOpenFailure("open", dos_path, host, failure);
  }
  RefuseNonFile(fd.get(), dos_path, host);
  return std::make_unique<FileRecords>(std::move(fd), record_length, (flags & O_ACCMODE) == O_RDWR,
                                       Where(dos_path, host));
}

void DosFiles::CheckWritable(std::string_view dos_path) const {
  const std::string host = HostPath(dos_path);
  // Opened only to be checked: nothing written, nothing to lose by its close.
  const Result<UniqueFd> fd = Open(host, O_RDWR | kOpenFlags);
  if (!fd) {
    const int failure = fd.failure().os_errno;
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
  RefuseNonFile(fd->get(), dos_path, host);
}

}  // namespace platform
