#include "config/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace config {

int OpenPrivateFile(const std::string& path, int flags, std::string* error, unsigned mode) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    const int cause = errno;
    if (error != nullptr) {
      *error = cause == ELOOP ? path + " is a symbolic link: refused, it is not written through"
                              : path + ": " + std::strerror(cause);
    }
    errno = cause;
    return -1;
  }
  // Files an older version left readable by others (0644) are narrowed when
  // they are this user's own; someone else's file is left as it is.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 07777 & ~static_cast<mode_t>(mode)) != 0) {
    ::fchmod(fd, st.st_mode & static_cast<mode_t>(mode));
  }
  return fd;
}

}  // namespace config
