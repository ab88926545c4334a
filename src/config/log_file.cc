#include "config/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/codepage.h"
#include "config/private_file.h"
#include "config/text.h"

namespace config {
namespace {

// Log.txt opened for appending, created when missing; -1 when it cannot be.
int OpenForAppend(const std::string& path, std::string* error) {
  // O_APPEND: every write lands at the current end, also when another opening
  // of the same file has written since.
  // O_NOFOLLOW: a symbolic link planted in its place is refused, never
  // followed to a file of someone else's. Only the owner reads the log.
  return OpenPrivateFile(path, O_WRONLY | O_APPEND | O_CREAT, error);
}

}  // namespace

std::string LogStamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &local);
  return buffer;
}

std::string FormatLogLine(const std::string& text, std::time_t when) {
  // A value with a line break (a DSN, a login, a server's message) must not
  // write a line of its own: control characters are shown escaped.
  return ToCp1252Lossy(EscapeControlCharacters(text) + LogStamp(when)) + "\r\n";
}

LogFile::~LogFile() { Close(); }

bool LogFile::Open(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  CloseHeld();
  path_ = path;
  error_.clear();
  fd_ = OpenForAppend(path_, &error_);
  return fd_ >= 0;
}

void LogFile::FollowRename() {
  struct stat open_file {};
  struct stat named {};
  if (::fstat(fd_, &open_file) != 0) return;
  // The path names the open file still: nothing to do. Missing (renamed away
  // and not recreated) or another file (recreated by the rotation): the
  // lines from now on go to the file the path names.
  if (::stat(path_.c_str(), &named) == 0 && named.st_dev == open_file.st_dev &&
      named.st_ino == open_file.st_ino) {
    return;
  }
  std::string error;
  const int reopened = OpenForAppend(path_, &error);
  // Cannot be opened again (a full or read-only directory): the old opening
  // stays, so that lines are not lost while it lasts.
  if (reopened < 0) return;
  ::close(fd_);
  fd_ = reopened;
}

void LogFile::Write(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  if (fd_ < 0) return;
  FollowRename();
  const std::string line = FormatLogLine(text, std::time(nullptr));
  // One write per line; a short write (full disk) just loses the rest.
  ssize_t n;
  do {
    n = ::write(fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
}

void LogFile::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  CloseHeld();
}

void LogFile::CloseHeld() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void AppendLogLine(const std::string& path, const std::string& text) {
  LogFile log;
  if (log.Open(path)) log.Write(text);
}

}  // namespace config
