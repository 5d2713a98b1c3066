// Placeholders until the DOS files land; the owner deletes this file.
#include "platform/dos_files.h"
#include "platform/runtime_error.h"

namespace platform {
// Throwing ends the function, so bodies with a return type need no return statement after it.
#define PENDING throw RuntimeError(5, "DOS files not built yet")
// Gives an empty environment; the process's real variables are not read.
Environment ProcessEnvironment() { return {}; }
DosPath ParseDosPath(std::string_view) { PENDING; }
// Only stores its arguments; neither is checked, so construction succeeds even though most calls
// on the object throw.
DosFiles::DosFiles(Environment environment, std::string current_directory)
    : environment_(std::move(environment)), current_directory_(std::move(current_directory)) {}
std::string DosFiles::HostPath(std::string_view) const { PENDING; }
// Declared noexcept, so a throw here would terminate the program; it answers that no file exists
// instead.
bool DosFiles::FileExists(std::string_view) const noexcept { return false; }
std::unique_ptr<TextReader> DosFiles::OpenText(std::string_view) const { PENDING; }
std::vector<std::string> DosFiles::ReadLines(std::string_view, size_t) const { PENDING; }
std::unique_ptr<TextWriter> DosFiles::CreateText(std::string_view) const { PENDING; }
void DosFiles::ReplaceText(std::string_view, const std::vector<std::string>&) const { PENDING; }
void DosFiles::AppendText(std::string_view, std::string_view) const { PENDING; }
std::unique_ptr<RecordFile> DosFiles::OpenRecords(std::string_view, size_t, RecordAccess) const {
  PENDING;
}
}  // namespace platform
