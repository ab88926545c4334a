/*
 * Works out which file names are the service's own records and removes those older than a number
 * of days from one directory. IsHousekeptRecord is the name filter that RemoveOldRecords applies
 * to each entry before it looks at the entry's type and time. Failures are collected as lines and
 * do not stop the pass.
 */
#include "shell/housekeeping.h"

#include <cctype>
#include <chrono>
#include <system_error>

namespace shell {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool IsHousekeptRecord(const std::string& name) {
  // Names are compared in lowercase, so "Monitoreo_001.TXT" and "monitoreo_001.txt" both match.
  const std::string lower = Lower(name);
  if (StartsWith(lower, "monitoreo_") && EndsWith(lower, ".txt")) {
    // These are the characters between the 10-character prefix and the 4-character suffix:
    // "monitoreo_042.txt" (17 characters) gives substr(10, 3), which is "042".
    const std::string number = lower.substr(10, lower.size() - 14);
    return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
  }
  // 14 is the prefix (9) plus ".html" (5), so "bodyhtml_.html" alone is refused and one character
  // between them is enough.
  return StartsWith(lower, "bodyhtml_") && EndsWith(lower, ".html") && lower.size() > 14;
}

HousekeepingResult RemoveOldRecords(const std::filesystem::path& directory, int days,
                                    std::filesystem::file_time_type now) {
  HousekeepingResult result;
  if (days <= 0) return result;
  // With days 7, any record written before now minus 168 hours is removed.
  const auto oldest = now - std::chrono::hours(24) * days;
  std::error_code error;
  std::filesystem::directory_iterator it(directory, error), end;
  if (error) {
    result.failures.push_back(directory.string() + ": " + error.message());
    return result;
  }
  for (; it != end; it.increment(error)) {
    if (error) {
      result.failures.push_back(directory.string() + ": " + error.message());
      break;
    }
    const std::string name = it->path().filename().string();
    if (!IsHousekeptRecord(name)) continue;
    std::error_code file_error;
    // Not followed: a link is not the service's record, whatever it names.
    if (!it->is_regular_file(file_error) || it->is_symlink(file_error)) continue;
    const auto written = std::filesystem::last_write_time(it->path(), file_error);
    // A file whose time cannot be read is kept.
    if (file_error || written >= oldest) continue;
    if (std::filesystem::remove(it->path(), file_error)) {
      ++result.removed;
    } else if (file_error && file_error != std::errc::no_such_file_or_directory) {
      result.failures.push_back(name + ": " + file_error.message());
    }
  }
  return result;
}

}  // namespace shell
