#include "config/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "config/codepage.h"
#include "config/private_file.h"
#include "config/text.h"

namespace config {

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
  Close();
  // O_APPEND: every write lands at the current end, also when another opening
  // of the same file has written since.
  // O_NOFOLLOW: a symbolic link planted in its place is refused, never
  // followed to a file of someone else's. Only the owner reads the log.
  error_.clear();
  fd_ = OpenPrivateFile(path, O_WRONLY | O_APPEND | O_CREAT, &error_);
  return fd_ >= 0;
}

void LogFile::Write(const std::string& text) {
  if (fd_ < 0) return;
  const std::string line = FormatLogLine(text, std::time(nullptr));
  // One write per line; a short write (full disk) just loses the rest.
  ssize_t n;
  do {
    n = ::write(fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
}

void LogFile::Close() {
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
