// The registry's two entry points: a drop file chosen by its name and read by its entry, and
// a CallRecord written back by the entry of the format it was read from.
#include <string>
#include <string_view>

#include "lintel/boxit.h"
#include "lintel/drop_files/drop_files.h"
#include "lintel/drop_files/pcboard.h"

namespace lintel::drop_files {
namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool Last12Contain(std::string_view text, std::string_view part) {
  const std::string_view last = text.size() > 12 ? text.substr(text.size() - 12) : text;
  return last.find(part) != std::string_view::npos;
}

bool Matches(const NameMatch& name, std::string_view path) {
  return name.match == Match::kEnd ? EndsWith(path, name.name) : Last12Contain(path, name.name);
}

const Format& Named(std::string_view name, std::span<const Format> formats) {
  for (const Format& format : formats) {
    if (format.name.name == name) return format;
  }
  throw RuntimeError(error::kIllegalFunctionCall, "no drop-file format " + std::string(name));
}

// The file a format is read on top of lives beside it: the path with the format's own name
// (the path's end, as it was matched) replaced by the other's.
std::string BesidePath(std::string_view path, const Format& format) {
  const size_t own = format.name.name.size();
  return std::string(path.substr(0, path.size() > own ? path.size() - own : 0)) +
         std::string(format.on_top_of);
}

ReadResult ReadFormat(const Format& format, CallRecord& call, const Sources& sources,
                      std::span<const Format> formats) {
  if (!format.on_top_of.empty()) {
    const std::string own_path = call.DropFilePath;
    call.DropFilePath = BesidePath(own_path, format);
    ReadResult under = ReadFormat(Named(format.on_top_of, formats), call, sources, formats);
    if (under.stop != Stop::kNone) return under;
    call.DropFilePath = own_path;
  }
  if (format.before != nullptr) format.before(call, sources);
  call.DropFileType = format.type;
  return Trapped(format.location, [&]() -> ReadResult {
    if (format.records != nullptr) return ReadRecords(format, call, sources);
    if (!DropFileExists(sources.files, call.DropFilePath, format.location)) {
      return {Stop::kAbsent, call.DropFilePath, format.location};
    }
    ReadLines(format, call, sources.files.ReadLines(call.DropFilePath, format.lines->line_count),
              sources);
    return {};
  });
}

}  // namespace

RuntimeError AbsentFailure(const ReadResult& result) {
  RuntimeError failure(error::kFileNotFound, "drop file " + result.path + " not found");
  failure.ClaimLocation(result.location);
  return failure;
}

const Format* FormatOf(std::string_view path, std::span<const Format> formats) {
  for (const Format& format : formats) {
    if (Matches(format.name, path)) return &format;
  }
  return nullptr;
}

const Format* FormatOfType(int16_t type, std::span<const Format> formats) {
  for (const Format& format : formats) {
    if (format.type == type) return &format;
  }
  return nullptr;
}

ReadResult ReadDropFile(CallRecord& call, const Sources& sources, std::span<const Format> formats) {
  const Format* format = FormatOf(call.DropFilePath, formats);
  if (format == nullptr) return {Stop::kUnknownName, call.DropFilePath, 0};
  return ReadFormat(*format, call, sources, formats);
}

void WriteDropFile(const CallRecord& call, const platform::DosFiles& files,
                   const platform::LocalTime& now, std::span<const Format> formats) {
  const Format* format = FormatOfType(call.DropFileType, formats);
  if (format == nullptr) return;
  std::string path = call.DropFilePath;
  if (!format->on_top_of.empty()) {
    path = BesidePath(path, *format);
    format = &Named(format->on_top_of, formats);
  }
  if (format->write_location == 0) return;  // left as the BBS wrote it
  Trapped(format->write_location, [&] {
    if (format->records != nullptr) {
      WriteRecords(*format, call, files, now);
    } else {
      files.ReplaceText(path, WrittenLines(*format, call));
    }
  });
}

void ReadLines(const Format& format, CallRecord& call, const Lines& lines, const Sources& sources) {
  schema::ApplyLines(*format.lines, call, lines);
  if (format.after != nullptr) format.after(call, lines, sources);
}

Lines WrittenLines(const Format& format, const CallRecord& call, schema::Tail tail) {
  return schema::FormatLines(*format.lines, call, tail);
}

bool DropFileExists(const platform::DosFiles& files, std::string_view path, int location) {
  // A NUL in the configured name once cut it short and another file was read.
  if (platform::HoldsControlCharacter(path)) {
    RuntimeError failure(error::kBadFileName, "a control character in the drop file name");
    failure.ClaimLocation(location);
    throw failure;
  }
  // The kit's FileExists: never a critical-error prompt, a missing drive is an absent file.
  return FileExists(files, path) != 0;
}

bool SwitchesToLocal(int location) {
  for (const Format& format : KitFormats()) {
    if (format.failure == OnFailure::kLocalFirst && format.location == location) return true;
  }
  return false;
}

}  // namespace lintel::drop_files
