// Records that would otherwise pile up in the working directory: the
// monitoring trace files (monitoreo_NNN.TXT, about 600 KB each) and the
// problem pages (BodyHTML_*.html). Once a day, at the scheduler's first tick
// after midnight, those older than "Dias de registros" days are removed.
// Log.txt is rotated from outside (logrotate); status.json and Error.log are
// rewritten in place and do not grow.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace shell {

// Whether `name` is a record the housekeeping may remove: "monitoreo_" +
// digits + ".TXT", or "BodyHTML_" ... ".html" (letters' case aside, as files
// copied from a Windows installation may have it).
bool IsHousekeptRecord(const std::string& name);

struct HousekeepingResult {
  std::size_t removed = 0;
  std::vector<std::string> failures;  // "name: reason", one per file not removed
};

// Removes from `directory` the records (IsHousekeptRecord) that are regular
// files last written more than `days` days before `now`; `days` 0 removes
// nothing. Symbolic links and folders are left alone.
HousekeepingResult RemoveOldRecords(const std::filesystem::path& directory, int days,
                                    std::filesystem::file_time_type now);

}  // namespace shell
