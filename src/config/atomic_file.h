// Replacing a file whole: the content goes to a temporary file beside it,
// which is flushed and renamed over the file, so that a reader (or a crash)
// sees either the old file or the new one, never a partial one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace config {

// Replaces `path` with `content`: a temporary file ".<name>.XXXXXX" in the
// same directory with `mode`, written whole and fsynced, renamed over `path`,
// then the directory fsynced. False with `error` set (what failed and the
// system's reason) when any step fails; the temporary file is removed then
// and `path` is left as it was.
bool ReplaceFileAtomically(const std::filesystem::path& path, const std::string& content,
                           mode_t mode, std::string& error);

}  // namespace config
