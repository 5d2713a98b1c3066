#include "nexaverse/call_facts.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "lintel/config_file.h"
#include "lintel/drop_files/drop_files.h"
#include "platform/base/clock.h"
#include "platform/base/runtime_error.h"
#include "platform/line/serial_ports.h"

namespace nexaverse {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The node directory: the folder named, or the one that holds the drop file named.
std::string NodeFolder(const std::string& drop) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(drop, error);
  if (error) return {};
  if (!std::filesystem::is_directory(path, error)) path = path.parent_path();
  return path.lexically_normal().string();
}

platform::Result<lintel::CallRecord> ReadCallFacts(const platform::Environment& environment,
                                                   const std::string& config) {
  namespace drop_files = lintel::drop_files;
  const platform::DosFiles files(environment);
  platform::SystemClock clock;
  lintel::CallRecord call;
  // The kit's lines of the doors' configuration name the drop file; a GTUSER.BBS set-up
  // reads on there for the port and the node, as the doors do.
  const platform::Result<drop_files::ReadResult> read = platform::Attempt([&] {
    const std::unique_ptr<platform::TextReader> lines = files.OpenText(config);
    lintel::ReadKitLines(*lines, environment, call);
    return drop_files::ReadDropFile(call,
                                    {.files = files,
                                     .now = clock.Now(),
                                     .next_config_line = [&lines] { return lines->ReadLine(); },
                                     .is_open_socket = platform::IsOpenSocket});
  });
  if (!read) return read.failure();
  if (read->stop == drop_files::Stop::kAbsent)
    return platform::Failure{drop_files::AbsentFailure(*read).call()};
  if (read->stop != drop_files::Stop::kNone)
    return platform::Failure{"the drop file could not be read"};
  call.LocalMode = call.ConnectSpeed == "LOCAL" ? 1 : 0;
  return call;
}

}  // namespace nexaverse
