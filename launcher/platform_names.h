// The platform's base types the launcher's interfaces are written in, by their short names.
#pragma once

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"
#include "platform/dos/dos_files.h"
#include "platform/line/line.h"

namespace launcher {

using platform::Charset;
using platform::Environment;
using platform::Failure;
using platform::Line;
using platform::LineProgress;
using platform::LineState;
using platform::Result;
using platform::Status;
using platform::UniqueFd;

}  // namespace launcher
