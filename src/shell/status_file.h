// status.json in the program directory: the ServiceStatus as JSON, replaced
// atomically (temporary file in the same directory, fsync, rename over the
// old one) so that a reader sees either the previous status or the new one,
// never a partial file.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "shell/service_status.h"

namespace shell {

inline constexpr const char* kStatusFileName = "status.json";

// ISO 8601 local time with the UTC offset, to the second:
// "2024-05-31T14:03:07+02:00".
std::string FormatStatusTime(StatusClock::time_point when);

// The status as a JSON document (two-space indented, one final newline). Text
// that is not valid UTF-8 (a driver's message in another encoding) is written
// with U+FFFD in place of the bad bytes rather than failing.
std::string SerializeStatus(const ServiceStatus& status);

// The status file of one process, replaced whole (config::ReplaceFileAtomically,
// mode 0640: the group reads it, others do not) at every write. A failure to write is reported on `errors`
// once, when writing starts to fail, and once more when it works again; the
// caller goes on either way.
class StatusFile {
 public:
  StatusFile(std::filesystem::path path, std::ostream& errors);

  // True when the file now holds `status`.
  bool Write(const ServiceStatus& status);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::ostream& errors_;
  bool failing_ = false;
};

}  // namespace shell
