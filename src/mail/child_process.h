// The one place that runs another program for the mail (sendmail, the mail
// command, java). The child:
//   - is found by absolute path, or by name in /usr/bin:/bin only, never
//     through the working directory or the service's PATH;
//   - gets standard input from a given text, and its standard output and
//     error captured (the first kOutputLimit bytes of each);
//   - inherits no other descriptor (all closed in the child) and a minimal
//     environment: PATH=/usr/bin:/bin, and LANG, HOME and
//     CREDENTIALS_DIRECTORY when the service has them;
//   - runs in a process group (a session) of its own, in `directory`;
//   - is stopped when its time limit passes: SIGTERM to its whole group,
//     SIGKILL after kKillGrace, and always reaped.
// RunChild blocks until the child has ended; callers run it on a worker
// thread. It is safe to call from several threads at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace mail {

inline constexpr size_t kOutputLimit = 64 * 1024;
inline constexpr std::chrono::milliseconds kKillGrace{2000};

struct ChildRequest {
  std::vector<std::string> argv;          // argv[0]: absolute path, or a name
  std::string input;                      // standard input, then end of file
  std::filesystem::path directory;        // working directory; empty: "/"
  std::chrono::milliseconds time_limit{60000};
};

struct ChildResult {
  bool started = false;
  std::string start_error;  // why it did not start, for a person
  bool timed_out = false;   // stopped because its time limit passed
  bool stopped = false;     // stopped by StopAllChildren
  int exit_code = -1;       // when it exited; -1 also when its status is unknown
  int signal = 0;           // when a signal ended it
  std::string out;          // standard output, at most kOutputLimit bytes
  std::string err;          // standard error, at most kOutputLimit bytes

  bool ok() const {
    return started && !timed_out && !stopped && signal == 0 && exit_code == 0;
  }
};

// `name` as an absolute path: itself when it is absolute, else the first
// executable /usr/bin/<name> or /bin/<name>. A relative path with a '/' is
// refused (it would follow the working directory). Empty with `error` set
// when there is none.
std::filesystem::path FindProgram(const std::string& name, std::string& error);

ChildResult RunChild(const ChildRequest& request);

// How it went, for a person, in one line: "<program> terminó con estado 1:
// <first lines of standard error>", "... no terminó en 60 s y se detuvo", ...
// Empty when ok().
std::string DescribeChildResult(const std::string& program, const ChildResult& result);

// For the service's stop: no new child starts, and every running one gets
// SIGTERM to its group (SIGKILL after kKillGrace). Returns once all are
// reaped, or after twice kKillGrace at most.
void StopAllChildren();
// Lets children start again after StopAllChildren (a stop that was taken
// back in the same process, and tests).
void AllowChildren();

}  // namespace mail
