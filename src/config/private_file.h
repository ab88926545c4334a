// Opening a file the service writes in its program directory. The directory
// may be writable by the service account while a run is made by root (or
// another account), so a name is never followed through a symbolic link, and
// what the service creates is readable by its owner only.
#pragma once

#include <string>

namespace config {

// Mode of the files the service creates, and of its folders.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateFolderMode = 0700;

// Opens `path` with `flags` (O_WRONLY, O_APPEND, O_CREAT...) plus O_NOFOLLOW
// and O_CLOEXEC; a file it creates gets `mode`. An existing regular file of
// this user with more permission bits than `mode` is narrowed to `mode`.
// Returns the descriptor, or -1 with `error` (when given) saying why: a
// symbolic link is named as such.
int OpenPrivateFile(const std::string& path, int flags, std::string* error,
                    unsigned mode = kPrivateFileMode);

}  // namespace config
