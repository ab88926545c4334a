// Log.txt: the few failures that stop start-up or a connection, one line each,
// "text dd/mm/yyyy hh:mm:ss" CR LF, in Windows-1252. Opened for appending in a
// mode that lets a second writer append at the same time. Rotated from
// outside (logrotate renames it): a held opening notices and reopens.
#pragma once

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace config {

// Date and time as Log.txt writes them: "dd/mm/yyyy hh:mm:ss".
std::string LogStamp(std::time_t when);

// "text" + stamp + CR LF, converted to Windows-1252. Control characters of
// `text` are written escaped ("\n", "\x1b"), so a line is always one line.
std::string FormatLogLine(const std::string& text, std::time_t when);

// An opening of Log.txt held for a while (start-up keeps one for the life of
// the process). Each line is written with one append so that two openings never
// interleave within a line.
//
// Rotation: before each line the opening compares its file with the one the
// path names now (device and inode); when the file was renamed away or
// replaced, it opens the path again, so that no line goes into a rotated
// file once the rename is seen. A rename between that look and the write
// can still put one line at the end of the renamed file, which keeps it
// (the rotation postpones compressing it by one round). Thread-safe.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens (creating when missing, mode 0600) for appending. False when it
  // cannot be opened, a symbolic link included; error() says why.
  bool Open(const std::string& path);
  std::string error() const {
    std::lock_guard<std::mutex> hold(lock_);
    return error_;
  }
  bool IsOpen() const {
    std::lock_guard<std::mutex> hold(lock_);
    return fd_ >= 0;
  }
  // Appends "text" + the current date and time + CR LF. Failures are silent.
  void Write(const std::string& text);
  void Close();

 private:
  // Opens path_ again when it no longer names the open file. `lock_` held.
  void FollowRename();
  void CloseHeld();  // `lock_` held

  int fd_ = -1;
  std::string error_;
  std::string path_;
  mutable std::mutex lock_;  // fd_, path_ and error_
};

// Opens Log.txt at `path`, appends one line and closes it again.
void AppendLogLine(const std::string& path, const std::string& text);

// The text shown in place of a password in Log.txt lines and messages.
inline constexpr const char* kMaskedPassword = "****";

}  // namespace config
