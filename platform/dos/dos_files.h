// DOS files on a Linux disk: drive letters through LINTEL_DRIVE_<X>, case-insensitive
// names, DOS text files (CR LF, lone LF or CR, Ctrl-Z ends the file), appends in one write
// and record files moved a whole record at a time. Only regular files are opened, never
// blocking: a FIFO, a device or a socket in a file's place is error 53 ("File not found"), a
// folder error 75. Run as root, a file the layer creates is given the owner and group of its
// folder before anything is written to it (file_owner.h), so that a door run as root leaves
// the BBS's user nothing it cannot write. Failures are RuntimeErrors carrying the kit's
// error number, the failing call and errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The process environment as the door saw it at start (tests pass their own).
using Environment = std::map<std::string, std::string>;
Environment ProcessEnvironment();

// A DOS path taken apart; no disk is looked at.
struct DosPath {
  char drive = 0;                       // 'A'..'Z' (upper case), or 0 for a host path
  bool absolute = false;                // starts at a root (drive root or '/')
  std::vector<std::string> components;  // empty components and "." removed
  bool trailing_separator = false;
};
DosPath ParseDosPath(std::string_view text);

// True when the name holds a control character (a NUL above all): no DOS name does, and
// HostPath refuses it with error 64.
bool HoldsControlCharacter(std::string_view name);

class TextReader {
 public:
  virtual ~TextReader() = default;
  // The next line without its line end; nullopt at the end of the file (or at a Ctrl-Z).
  // A line longer than 64 KiB is cut there; reading on past 16 MiB of a file is error 7
  // ("Out of Memory"), as DOS's string space would have run out long before.
  virtual std::optional<std::string> ReadLine() = 0;
};

class TextWriter {
 public:
  virtual ~TextWriter() = default;
  // Writes the line and CR LF to the disk at once (one write), so a failure keeps the
  // lines written before it.
  virtual void WriteLine(std::string_view line) = 0;
  virtual void Close() = 0;
};

// kRead and kWriteIfAllowed never create a file; kWriteIfAllowed opens for reading only
// when the file may not be written (the program's write check then says why).
enum class RecordAccess { kRead, kWriteIfAllowed, kReadWrite };

class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // Reads `count` records from record `first` (numbered from 1) in one positioned read.
  // Returns the bytes read: fewer than asked when the file ends early. A record number
  // below 1 is error 63.
  virtual size_t Read(int64_t first, size_t count, std::span<uint8_t> out) = 0;
  // Writes one whole record with one positioned write and syncs it to the disk before
  // returning, so that whatever the program does next cannot outlive the record. Should
  // the write stop part way, the old bytes are put back: `held` is the record as the
  // program last read it, which spares reading it again when it is whole; else the file is
  // asked.
  virtual void Write(int64_t record, std::span<const uint8_t> bytes,
                     std::span<const uint8_t> held) = 0;
  void Write(int64_t record, std::span<const uint8_t> bytes) { Write(record, bytes, {}); }
  virtual bool writable() const = 0;
  virtual void Close() = 0;
};

// No game file comes near this; a file past it is no game's, and copying it would only
// fill the disk.
inline constexpr int64_t kLongestCopiedFile = 64 * 1024 * 1024;

class DosFiles {
 public:
  // Relative paths are taken from `current_directory` (a host folder); empty means the
  // process's current directory. Tests give each door its own.
  explicit DosFiles(Environment environment, std::string current_directory = {});

  const Environment& environment() const { return environment_; }
  const std::string& current_directory() const { return current_directory_; }

  // The host path a DOS path stands for. Existing components are matched regardless of
  // letter case (an exact match first); a component that does not exist yet keeps the
  // program's spelling. An unmapped drive letter is error 68; a control character (a NUL
  // above all) anywhere in the path is error 64. ".." in a drive path never climbs above the
  // drive's folder: at the drive's root it stays there, as DOS does.
  std::string HostPath(std::string_view dos_path) const;
  // The host path from the folders matched so far and the program's own spelling of the
  // rest, asking the disk nothing. When something exists there, it is what HostPath gives
  // (an exact spelling is matched first), so an open of it that succeeds needs no walk.
  std::string RememberedHostPath(std::string_view dos_path) const;
  // When the remembered path found nothing (`failure` ENOENT or ENOTDIR): puts the walk's
  // path in `host` and says true if it differs, for one more try there.
  bool WalkAfterMiss(std::string_view dos_path, int failure, std::string& host) const;

  // True when the path names a regular file that can be opened for reading; never raises
  // anything.
  bool FileExists(std::string_view dos_path) const noexcept;

  // Streams a DOS text file.
  std::unique_ptr<TextReader> OpenText(std::string_view dos_path) const;
  // Reads at most max_lines lines (fewer when the file ends first).
  std::vector<std::string> ReadLines(std::string_view dos_path, size_t max_lines) const;

  // Creates the file anew (an old one is truncated) for line-by-line writing.
  std::unique_ptr<TextWriter> CreateText(std::string_view dos_path) const;
  // Writes the lines beside the target, syncs them and renames them over it (then syncs the
  // folder), so that a failure leaves the old file whole. The new file keeps the old one's
  // mode, and its owner and group when run as root. A target the program may not write is
  // refused (error 70) and stays as it is; one with several hard links is rewritten in
  // place, whole and then cut to length, so that every name sees the new text.
  void ReplaceText(std::string_view dos_path, const std::vector<std::string>& lines) const;
  // Appends the text with O_APPEND in one write (created when missing).
  void AppendText(std::string_view dos_path, std::string_view text) const;

  // COPY FROM TO /B: the file's bytes, whole, to `to` (a file path, not a folder), which is
  // replaced as ReplaceText replaces its target (beside and renamed over, synced, the old
  // file's mode kept; a failure leaves it whole) and given the modification time of `from`,
  // as DOS's COPY keeps the date and time of the file copied. Gives the number of bytes.
  // A missing `from` is error 53 (76 when its folder is missing); one longer than
  // kLongestCopiedFile is error 7.
  int64_t CopyFile(std::string_view from, std::string_view to) const;
  // True when the two files hold the same bytes (compared a piece at a time).
  bool SameBytes(std::string_view first, std::string_view second) const;

  // Opens a file of fixed-size records. kRead and kWriteIfAllowed on a missing file give
  // nullptr (nothing is created); kReadWrite creates it when missing. The remembered
  // spelling is tried before the path is walked.
  std::unique_ptr<RecordFile> OpenRecords(std::string_view dos_path, size_t record_length,
                                          RecordAccess access) const;

  // Fails as opening the file for writing would (kReadWrite), but creates and changes
  // nothing: a missing file passes when its folder exists and can be written.
  void CheckWritable(std::string_view dos_path) const;

 private:
  std::string Resolve(std::string_view dos_path, bool ask_disk) const;

  Environment environment_;
  std::string current_directory_;
  // The folders a lookup has matched, each host path as the program spelt it to the one
  // found: a door run resolves the same few universe folders over and over, and folders do
  // not come and go under it. Files are looked up every time, so one created in the run is
  // found.
  mutable std::map<std::string, std::string, std::less<>> folders_found_;
};

}  // namespace platform
