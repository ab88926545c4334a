#include "config/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace config {

namespace {

std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Closes a descriptor once, on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // close(2) reports write-back errors some file systems keep until then.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& path, const std::string& content,
                           mode_t mode, std::string& error) {
  const std::filesystem::path directory = path.parent_path();
  std::string temp = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  Descriptor file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) {
    error = SystemError("cannot create a temporary file in " + directory.string(), errno);
    return false;
  }
  auto fail = [&](const char* what, const std::string& suffix = {}) {
    const int cause = errno;
    ::unlink(temp.c_str());
    error = SystemError(what + temp + suffix, cause);
    return false;
  };
  // mkostemp makes the file 0600, whatever the umask.
  if (::fchmod(file.get(), mode) != 0) return fail("cannot set the mode of ");
  if (!WriteAll(file.get(), content)) return fail("cannot write ");
  if (::fsync(file.get()) != 0) return fail("cannot flush ");
  if (!file.Close()) return fail("cannot close ");
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return fail("cannot rename ", " to " + path.string());
  }
  // The rename itself lasts across a crash once the directory is flushed;
  // the file is in place either way, so a failure here is not reported.
  Descriptor dir(::open(directory.empty() ? "." : directory.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

}  // namespace config
