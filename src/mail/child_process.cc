/*
 * Runs one outside program per call and reports how it went. RunChild resolves the program to an
 * absolute path, gives it a socket pair for input and pipes for output and error, and spawns it
 * while holding the registry lock. It then polls in kTick steps: it feeds the input, drains the
 * output, and checks whether the child has ended, until it exits or is stopped. A process-wide
 * Registry holds each running child's pid and a stopping flag. StopAllChildren sets the flag and
 * signals every group; each RunChild erases its own entry and notifies, which lets that wait
 * return.
 */
#include "mail/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "mail/printable.h"
#include "platform/spawn_setup.h"

namespace mail {

namespace {

using Clock = std::chrono::steady_clock;

// Searched in this order, so a name present in both directories resolves to /usr/bin.
constexpr const char* kSearchPath[] = {"/usr/bin", "/bin"};
// The poll timeout, and so how often the deadline and the stopping flag are checked.
constexpr std::chrono::milliseconds kTick{20};

// The running children's process groups, so that the service's stop can
// end them; and whether children may start at all.
struct Registry {
  // Held across posix_spawn and the emplace, so StopAllChildren can never run between the stopping
  // check and the new pid being recorded.
  std::mutex mutex;
  // RunChild notifies this after erasing its entry; StopAllChildren waits on it until groups is
  // empty.
  std::condition_variable changed;
  // Keyed by the child's pid, which SignalGroup uses as the process-group id.
  std::map<pid_t, bool> groups;  // group -> told to stop by StopAllChildren
  // Set by StopAllChildren and cleared by AllowChildren; RunChild refuses to spawn while it is set
  // and reads it on every tick.
  bool stopping = false;
};

// A function-local static, built on first use; C++ makes that first initialization thread-safe.
Registry& Children() {
  static Registry registry;
  return registry;
}

// A descriptor closed on every path.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) { Close(); fd_ = fd; }
  // Setting -1 makes a second Close a no-op, and the poll loop's get() >= 0 tests rely on it.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Builds "NAME=value" strings: PATH is fixed, and the other three are copied from the service's
// environment only when set at call time.
std::vector<std::string> MinimalEnvironment() {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  for (const char* name : {"LANG", "HOME", "CREDENTIALS_DIRECTORY"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// stat follows symbolic links; the target must be a regular file that access() reports executable.
bool IsExecutableFile(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// If F_GETFL fails, the flags are left as they were. Non-blocking mode lets send and read in the
// poll loop return EAGAIN instead of stalling it.
void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Reads what `fd` has now into `into` (up to kOutputLimit; the rest is
// read and dropped). False at end of file or on an error.
bool ReadSome(int fd, std::string& into) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      // Example: into holds 65,000 bytes and the limit is 65,536, so room is 536. A 4096-byte read
      // keeps 536 and drops the rest. The min stops the subtraction from wrapping when into is
      // already longer.
      const size_t room = kOutputLimit - std::min(kOutputLimit, into.size());
      into.append(chunk, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing more to read now, but the stream is still open: the caller keeps the descriptor.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // n == 0 (end of file) or a real error; the caller closes the descriptor.
    return false;
  }
}

// A negative pid makes kill target the whole process group; a failure, such as the group already
// being gone, is ignored.
void SignalGroup(pid_t group, int sig) { ::kill(-group, sig); }

// Waits for `pid` without blocking; true once it has ended. `known` is
// false when its status cannot be had (someone else reaped it, or SIGCHLD is
// ignored): then nobody can say it went well.
bool Ended(pid_t pid, int& status, bool& known) {
  for (;;) {
    // With WNOHANG, 0 means still running, which falls through to return false.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    // Any other failure (for example, no such child) counts as ended, with the status unknown.
    if (r < 0) {
      known = false;
      return true;
    }
    return false;
  }
}

}  // namespace

std::filesystem::path FindProgram(const std::string& name, std::string& error) {
  if (name.empty()) {
    error = "no hay programa";
    return {};
  }
  const std::filesystem::path path(name);
  if (path.is_absolute()) {
    if (IsExecutableFile(path)) return path;
    error = "no se encuentra el programa " + OneLine(name);
    return {};
  }
  // A relative path with a slash would resolve against the working directory, so it is refused
  // rather than searched.
  if (name.find('/') != std::string::npos) {
    error = "el programa " + OneLine(name) +
            " debe nombrarse con su ruta completa o estar en /usr/bin o /bin";
    return {};
  }
  for (const char* dir : kSearchPath) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  error = "no se encuentra el programa " + OneLine(name) + " en /usr/bin ni en /bin";
  return {};
}

// Every early return leaves started false with start_error set. The Fd wrappers close whatever was
// already opened.
ChildResult RunChild(const ChildRequest& request) {
  ChildResult result;
  if (request.argv.empty()) {
    result.start_error = "no hay programa";
    return result;
  }
  const std::filesystem::path program = FindProgram(request.argv[0], result.start_error);
  if (program.empty()) return result;

  // Standard input is a socket pair rather than a pipe: send() with
  // MSG_NOSIGNAL cannot raise SIGPIPE when the child stops reading early.
  int in_pair[2];
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec on every parent end keeps them from leaking into this child or into children
  // spawned at the same time by other threads.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) {
    result.start_error = std::string("no se pudo crear la entrada: ") + std::strerror(errno);
    return result;
  }
  Fd in_parent(in_pair[0]), in_child(in_pair[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.start_error = std::string("no se pudo crear la salida: ") + std::strerror(errno);
    return result;
  }
  Fd out_parent(out_pipe[0]), out_child(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.start_error = std::string("no se pudo crear la salida: ") + std::strerror(errno);
    return result;
  }
  Fd err_parent(err_pipe[0]), err_child(err_pipe[1]);

  ui::SpawnSetup setup;
  // The child's ends and the directory go to setup; if it fails, nothing is spawned.
  if (!setup.Prepare(in_child.get(), out_child.get(), err_child.get(), request.directory)) {
    result.start_error = "no se pudo preparar el proceso";
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : request.argv) args.push_back(const_cast<char*>(a.c_str()));
  // The resolved path replaces argv[0]. The pointers point into request and program, which outlive
  // the spawn.
  args[0] = const_cast<char*>(program.c_str());
  args.push_back(nullptr);
  // env_text owns the strings that env points into, so it must live until posix_spawn returns.
  const std::vector<std::string> env_text = MinimalEnvironment();
  std::vector<char*> env;
  for (const std::string& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  Registry& registry = Children();
  pid_t pid = -1;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.stopping) {
      result.start_error = "el servicio se está deteniendo";
      return result;
    }
    const int rc = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(),
                                 args.data(), env.data());
    if (rc != 0) {
      result.start_error = "no se pudo iniciar " + program.string() + ": " + std::strerror(rc);
      return result;
    }
    // false: not yet told to stop by StopAllChildren.
    registry.groups.emplace(pid, false);
  }
  result.started = true;
  // With the parent's copies of the child's ends closed, the output pipes reach end of file once
  // the child and any descendants close theirs.
  in_child.Close();
  out_child.Close();
  err_child.Close();
  SetNonBlocking(in_parent.get());
  SetNonBlocking(out_parent.get());
  SetNonBlocking(err_parent.get());

  size_t written = 0;
  // With no input, the child reads end of file at once.
  if (request.input.empty()) in_parent.Close();
  const Clock::time_point deadline = Clock::now() + request.time_limit;
  Clock::time_point kill_at{};  // when SIGKILL follows the SIGTERM sent
  bool terminating = false;
  bool exited = false;
  bool known = true;
  int status = 0;

  while (!exited) {
    pollfd fds[3];
    nfds_t n = 0;
    // Only open descriptors are polled; once all are closed, n is 0 and poll just sleeps for one
    // tick.
    if (in_parent.get() >= 0) fds[n++] = {in_parent.get(), POLLOUT, 0};
    if (out_parent.get() >= 0) fds[n++] = {out_parent.get(), POLLIN, 0};
    if (err_parent.get() >= 0) fds[n++] = {err_parent.get(), POLLIN, 0};
    ::poll(fds, n, static_cast<int>(kTick.count()));

    if (in_parent.get() >= 0) {
      while (written < request.input.size()) {
        const ssize_t w = ::send(in_parent.get(), request.input.data() + written,
                                 request.input.size() - written, MSG_NOSIGNAL);
        if (w > 0) {
          written += static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
          continue;
        } else {
          // A hard error, such as the child closing its input, marks the input as fully written,
          // so the socket is closed and not retried.
          if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) written = request.input.size();
          break;
        }
      }
      if (written >= request.input.size()) in_parent.Close();
    }
    // Drained every tick whatever poll reported; ReadSome returns once the pipe is empty.
    if (out_parent.get() >= 0 && !ReadSome(out_parent.get(), result.out)) out_parent.Close();
    if (err_parent.get() >= 0 && !ReadSome(err_parent.get(), result.err)) err_parent.Close();

    // Checked after draining, so output written just before the exit is captured on this pass.
    exited = Ended(pid, status, known);
    if (exited) break;

    const Clock::time_point now = Clock::now();
    bool stop_now = false;
    {
      std::lock_guard<std::mutex> lock(registry.mutex);
      stop_now = registry.stopping;
    }
    // If the deadline and a stop arrive on the same tick, the stop wins: timed_out stays false.
    if (!terminating && (now >= deadline || stop_now)) {
      terminating = true;
      result.timed_out = !stop_now;
      result.stopped = stop_now;
      SignalGroup(pid, SIGTERM);
      kill_at = now + kKillGrace;
    } else if (terminating && now >= kill_at) {
      SignalGroup(pid, SIGKILL);
      pid_t r;
      while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      known = r == pid;
      exited = true;
    }
  }
  // What the child wrote just before it ended; a descendant that still
  // holds the pipes open is not waited for.
  if (out_parent.get() >= 0) ReadSome(out_parent.get(), result.out);
  if (err_parent.get() >= 0) ReadSome(err_parent.get(), result.err);
  // The child itself is already reaped; this reaches descendants still in its group.
  if (terminating) SignalGroup(pid, SIGKILL);  // what is left of its group

  // When known is false, exit_code stays -1 and signal stays 0, which DescribeChildResult reports
  // as an unknown end.
  if (known && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (known && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    // true when StopAllChildren signalled this group; that counts as stopped unless the child had
    // already timed out.
    if (registry.groups[pid] && !result.timed_out) result.stopped = true;
    registry.groups.erase(pid);
  }
  // Sent after unlocking, so StopAllChildren's wait can take the lock and find groups empty.
  registry.changed.notify_all();
  return result;
}

// The checks run in order: stopped before timed out, an unknown status before signal and exit
// code.
std::string DescribeChildResult(const std::string& program, const ChildResult& result) {
  if (result.ok()) return {};
  if (!result.started) return result.start_error;
  std::string text;
  const std::string shown = OneLine(program);
  if (result.stopped) {
    text = shown + " se detuvo al parar el servicio";
  } else if (result.timed_out) {
    text = shown + " no terminó a tiempo y se detuvo";
  } else if (result.exit_code < 0 && result.signal == 0) {
    text = shown + " terminó sin que se sepa cómo";
  } else if (result.signal != 0) {
    text = shown + " terminó por la señal " + std::to_string(result.signal);
  } else {
    text = shown + " terminó con estado " + std::to_string(result.exit_code);
  }
  // The first lines of its standard error, joined on one line, without
  // control characters: the reason as the program gives it.
  std::string said;
  std::string line;
  int lines = 0;
  // Trims spaces from both ends, skips lines that are blank, and joins the rest with " / ".
  const auto flush = [&] {
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) {
      if (!said.empty()) said += " / ";
      said += line.substr(first, line.find_last_not_of(' ') - first + 1);
      ++lines;
    }
    line.clear();
  };
  for (char c : result.err) {
    // Takes at most three non-blank lines, and stops taking characters once about 300 bytes are
    // collected.
    if (lines >= 3 || said.size() + line.size() >= 300) break;
    if (c == '\n') {
      flush();
      continue;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    // Tabs, CRs and other control bytes become spaces, so a CR before LF is trimmed away by flush.
    line += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  // Takes in a last line that has no trailing newline.
  if (lines < 3) flush();
  if (!said.empty()) text += ": " + said;
  return text;
}

// Signals while holding the lock. wait_for releases it while waiting and gives up after 2 ×
// kKillGrace, 4000 ms, even if some children remain. Each RunChild sends its own SIGKILL after the
// grace period.
void StopAllChildren() {
  Registry& registry = Children();
  std::unique_lock<std::mutex> lock(registry.mutex);
  registry.stopping = true;
  for (auto& [group, told] : registry.groups) {
    told = true;
    SignalGroup(group, SIGTERM);
  }
  registry.changed.wait_for(lock, 2 * kKillGrace, [&] { return registry.groups.empty(); });
}

// Only clears the flag; entries left in groups are untouched.
void AllowChildren() {
  Registry& registry = Children();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.stopping = false;
}

}  // namespace mail
