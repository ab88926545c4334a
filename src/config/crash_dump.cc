#include "config/crash_dump.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/current_statement.h"

extern char** environ;

namespace config {

namespace {

constexpr size_t kPathBytes = 4096;
constexpr int kMaxFrames = 128;
constexpr int kMaxThreads = 512;
// How long one thread may take to answer, and all of them together: the
// answer is polled every millisecond, and the report must be done well
// before the handler's own alarm.
constexpr int kAnswerPolls = 2000;
constexpr int kAllAnswersPolls = 8000;

char g_executable[kPathBytes];
// Two slots, so that a new directory is written while the handler may read
// the other; the index is switched once the slot is complete.
char g_dump_path[2][kPathBytes];
std::atomic<int> g_dump_slot{-1};
long long g_started = -1;  // seconds since the epoch when the process started
int g_thread_signal = 0;

// Where the answering threads write, and which thread may write now: its id
// while it is asked, minus its id while it writes, 0 when it is done.
std::atomic<int> g_dump_fd{-1};
std::atomic<pid_t> g_asked{0};

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Formatted output through a fixed buffer, with no allocation.
class RawOut {
 public:
  explicit RawOut(int fd) : fd_(fd) {}
  ~RawOut() { Flush(); }
  RawOut(const RawOut&) = delete;
  RawOut& operator=(const RawOut&) = delete;

  RawOut& Text(const char* text, size_t size) {
    while (size > 0) {
      if (used_ == sizeof buffer_) Flush();
      size_t n = sizeof buffer_ - used_;
      if (n > size) n = size;
      std::memcpy(buffer_ + used_, text, n);
      used_ += n;
      text += n;
      size -= n;
    }
    return *this;
  }
  RawOut& Text(const char* text) { return Text(text, std::strlen(text)); }
  RawOut& Dec(long long value) {
    char digits[24];
    size_t n = 0;
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    while (n > 0) Text(&digits[--n], 1);
    return *this;
  }
  RawOut& Hex(std::uintptr_t value) {
    char digits[2 + 2 * sizeof value];
    size_t n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    Text("0x");
    while (n > 0) Text(&digits[--n], 1);
    return *this;
  }
  void Flush() {
    WriteAll(fd_, buffer_, used_);
    used_ = 0;
  }

 private:
  int fd_;
  char buffer_[1024];
  size_t used_ = 0;
};

// Reads up to `size` bytes of a /proc file; 0 when it cannot.
size_t ReadSmallFile(const char* path, char* out, size_t size) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done;
}

// "/proc/self/task/<tid>/comm" into `out`.
void TaskFilePath(pid_t tid, const char* leaf, char* out, size_t size) {
  const char* prefix = "/proc/self/task/";
  size_t n = std::strlen(prefix);
  std::memcpy(out, prefix, n);
  char digits[16];
  size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + tid % 10);
    tid /= 10;
  } while (tid > 0 && d < sizeof digits);
  while (d > 0 && n + 1 < size) out[n++] = digits[--d];
  size_t leaf_size = std::strlen(leaf);
  if (n + leaf_size + 1 > size) leaf_size = size - n - 1;
  std::memcpy(out + n, leaf, leaf_size);
  out[n + leaf_size] = '\0';
}

std::uintptr_t InterruptedInstruction(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (uc == nullptr) return 0;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  return 0;
#endif
}

// One thread's entry, written by that thread: its id and name, its statement
// in progress, then its calls innermost first. "pc" is the interrupted
// instruction itself; "frame" lines are return addresses.
__attribute__((noinline)) void WriteThisThread(RawOut& out, bool faulted,
                                               std::uintptr_t pc) {
  const pid_t tid = ThreadId();
  out.Text("thread ").Dec(tid).Text(faulted ? " fault\n" : "\n");
  char path[64];
  TaskFilePath(tid, "/comm", path, sizeof path);
  char name[64];
  size_t size = ReadSmallFile(path, name, sizeof name);
  while (size > 0 && (name[size - 1] == '\n' || name[size - 1] == '\0')) --size;
  out.Text("name ").Text(name, size).Text("\n");

  char statement[kCurrentStatementBytes];
  size = CurrentStatement(statement, sizeof statement);
  if (size > 0) out.Text("statement ").Dec(static_cast<long long>(size)).Text("\n")
                    .Text(statement, size).Text("\n");

  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  // The frames up to the interrupted one are this handler's own; when the
  // unwinder did not come through the signal frame, all are listed.
  int start = 0;
  for (int i = 0; i < n; ++i) {
    if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) {
      start = i + 1;
      break;
    }
  }
  if (pc != 0) out.Text("pc ").Hex(pc).Text("\n");
  for (int i = start; i < n; ++i) {
    out.Text("frame ").Hex(reinterpret_cast<std::uintptr_t>(frames[i])).Text("\n");
  }
  out.Text("end\n");
}

// A thread asked by the crashing one writes its own entry.
void OnThreadDumpRequest(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  pid_t self = ThreadId();
  pid_t expected = self;
  if (g_asked.compare_exchange_strong(expected, -self)) {
    int fd = g_dump_fd.load();
    if (fd >= 0) {
      RawOut out(fd);
      WriteThisThread(out, false, InterruptedInstruction(context));
    }
    g_asked.store(0);
  }
  errno = saved_errno;
}

void Pause() {
  timespec millisecond{0, 1000 * 1000};
  while (nanosleep(&millisecond, &millisecond) != 0 && errno == EINTR) {
  }
}

// The process's threads but the calling one, read with getdents64.
int OtherThreads(pid_t* tids, int max) {
  int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const pid_t self = ThreadId();
  int count = 0;
  alignas(8) char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2),
      // type (1), name.
      unsigned short length;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      const char* name = buffer + at + 19;
      pid_t tid = 0;
      bool digits = *name != '\0';
      for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') digits = false;
        else tid = tid * 10 + (*c - '0');
      }
      if (digits && tid != self && count < max) tids[count++] = tid;
      if (length == 0) break;
      at += length;
    }
  }
  ::close(fd);
  return count;
}

// Whether thread `tid` blocks `sig` ("SigBlk:" of its status, in hex).
bool BlocksSignal(pid_t tid, int sig) {
  char path[64];
  TaskFilePath(tid, "/status", path, sizeof path);
  char status[4096];
  const size_t size = ReadSmallFile(path, status, sizeof status);
  const char* key = "SigBlk:";
  const size_t key_size = std::strlen(key);
  for (size_t at = 0; at + key_size <= size;) {
    if (std::memcmp(status + at, key, key_size) == 0) {
      unsigned long long mask = 0;
      for (size_t i = at + key_size; i < size && status[i] != '\n'; ++i) {
        const char c = status[i];
        if (c >= '0' && c <= '9') mask = mask << 4 | static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') mask = mask << 4 | static_cast<unsigned>(c - 'a' + 10);
      }
      return sig >= 1 && sig <= 64 && (mask >> (sig - 1) & 1) != 0;
    }
    while (at < size && status[at] != '\n') ++at;
    ++at;
  }
  return false;
}

// Asks each other thread for its entry, one at a time so that entries do not
// mix; one that blocks the request or does not answer in time is listed as
// silent.
void DumpOtherThreads(int fd) {
  if (g_thread_signal == 0) return;
  pid_t tids[kMaxThreads];
  const int count = OtherThreads(tids, kMaxThreads);
  const pid_t pid = getpid();
  int budget = kAllAnswersPolls;
  g_dump_fd.store(fd);
  for (int i = 0; i < count; ++i) {
    const pid_t tid = tids[i];
    if (budget <= 0 || BlocksSignal(tid, g_thread_signal)) {
      RawOut out(fd);
      out.Text("thread ").Dec(tid).Text(" silent\nend\n");
      continue;
    }
    g_asked.store(tid);
    if (syscall(SYS_tgkill, pid, tid, g_thread_signal) != 0) {
      g_asked.store(0);
      continue;  // the thread has ended
    }
    int polls = 0;
    for (; polls < kAnswerPolls && polls < budget && g_asked.load() == tid; ++polls) Pause();
    budget -= polls;
    pid_t expected = tid;
    if (g_asked.compare_exchange_strong(expected, 0)) {
      RawOut out(fd);
      out.Text("thread ").Dec(tid).Text(" silent\nend\n");
      continue;
    }
    // It is writing: let it finish.
    for (polls = 0; polls < kAnswerPolls && g_asked.load() != 0; ++polls) Pause();
    budget -= polls;
  }
  g_dump_fd.store(-1);
}

// "VmRSS:    1234 kB" -> 1234; -1 when the key is not there.
long long StatusKilobytes(const char* status, size_t size, const char* key) {
  const size_t key_size = std::strlen(key);
  for (size_t at = 0; at + key_size <= size;) {
    if (std::memcmp(status + at, key, key_size) == 0) {
      long long value = 0;
      bool any = false;
      for (size_t i = at + key_size; i < size && status[i] != '\n'; ++i) {
        if (status[i] >= '0' && status[i] <= '9') {
          value = value * 10 + (status[i] - '0');
          any = true;
        }
      }
      return any ? value : -1;
    }
    while (at < size && status[at] != '\n') ++at;
    ++at;
  }
  return -1;
}

void CopyFile(const char* path, int fd) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    WriteAll(fd, buffer, static_cast<size_t>(n));
  }
  ::close(in);
}

void SayOnStderr(const char* what, const char* path) {
  RawOut err(STDERR_FILENO);
  err.Text("quorix-velmora: ").Text(what).Text(path).Text("\n");
}

// Starts the program again to turn the dump into Error.log and waits for it.
// vfork: no fork handlers run (they would take the allocator's locks, which
// the crashed thread may hold); the child only calls execve.
__attribute__((noinline)) void RunSymbolizer(const char* dump_path) {
  char flag[32];
  std::strncpy(flag, kSymbolizeCrashFlag, sizeof flag - 1);
  flag[sizeof flag - 1] = '\0';
  char* argv[] = {g_executable, flag, const_cast<char*>(dump_path), nullptr};
  pid_t child = vfork();
  if (child == 0) {
    execve("/proc/self/exe", argv, environ);
    _exit(127);
  }
  if (child < 0) return;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void PrepareCrashDump() {
  void* frames[2];
  backtrace(frames, 2);
  ssize_t n = readlink("/proc/self/exe", g_executable, sizeof g_executable - 1);
  g_executable[n > 0 ? n : 0] = '\0';

  // The start time: now less the time this process has run (field 22 of
  // /proc/self/stat, in clock ticks since boot, against /proc/uptime).
  char stat[1024];
  size_t size = ReadSmallFile("/proc/self/stat", stat, sizeof stat - 1);
  stat[size] = '\0';
  char uptime_text[64];
  size_t uptime_size = ReadSmallFile("/proc/uptime", uptime_text, sizeof uptime_text - 1);
  uptime_text[uptime_size] = '\0';
  const char* paren = std::strrchr(stat, ')');
  long ticks = sysconf(_SC_CLK_TCK);
  if (paren != nullptr && uptime_size > 0 && ticks > 0) {
    const char* field = paren + 2;  // field 3
    for (int i = 3; i < 22 && field != nullptr; ++i) {
      field = std::strchr(field, ' ');
      if (field != nullptr) ++field;
    }
    if (field != nullptr) {
      double started = std::strtod(field, nullptr) / static_cast<double>(ticks);
      double uptime = std::strtod(uptime_text, nullptr);
      g_started = static_cast<long long>(time(nullptr)) -
                  static_cast<long long>(uptime - started);
    }
  }

  if (g_thread_signal == 0) {
    struct sigaction sa {};
    sa.sa_sigaction = OnThreadDumpRequest;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    const int sig = SIGRTMIN + 4;
    if (sigaction(sig, &sa, nullptr) == 0) g_thread_signal = sig;
  }
}

void SetCrashDumpDirectory(const std::filesystem::path& directory) {
  const std::string path = (directory / kCrashDumpName).string();
  if (path.size() >= kPathBytes) return;
  const int next = g_dump_slot.load() == 0 ? 1 : 0;
  std::memcpy(g_dump_path[next], path.c_str(), path.size() + 1);
  g_dump_slot.store(next);
}

bool DumpCrash(int sig, const siginfo_t* info, const void* context) noexcept {
  const int slot = g_dump_slot.load();
  if (slot < 0) return false;
  const char* path = g_dump_path[slot];
  // Truncated only once it is known to be a plain file of its own; an older
  // file keeps its mode through the truncation, hence fchmod.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    SayOnStderr(errno == ELOOP ? "no crash report: a symbolic link is not followed: "
                               : "no crash report: cannot create ",
                path);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0) {
    ::close(fd);
    SayOnStderr("no crash report: not a plain file of its own: ", path);
    return false;
  }
  {
    RawOut out(fd);
    out.Text("QV-CRASH 1\n");
    out.Text("exe ").Text(g_executable).Text("\n");
    out.Text("signal ").Dec(sig).Text("\n");
    if (info != nullptr) {
      out.Text("code ").Dec(info->si_code).Text("\n");
      if (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL) {
        out.Text("sender ").Dec(info->si_pid).Text("\n");
      }
      if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) {
        out.Text("address ").Hex(reinterpret_cast<std::uintptr_t>(info->si_addr)).Text("\n");
      }
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    out.Text("time ").Dec(now.tv_sec).Text("\n");
    out.Text("pid ").Dec(getpid()).Text("\n");
    if (g_started >= 0) out.Text("started ").Dec(g_started).Text("\n");
    char status[8192];
    size_t size = ReadSmallFile("/proc/self/status", status, sizeof status);
    long long rss = StatusKilobytes(status, size, "VmRSS:");
    long long peak = StatusKilobytes(status, size, "VmHWM:");
    if (rss >= 0) out.Text("rss ").Dec(rss).Text("\n");
    if (peak >= 0) out.Text("peak ").Dec(peak).Text("\n");
    WriteThisThread(out, true, InterruptedInstruction(context));
  }
  DumpOtherThreads(fd);
  WriteAll(fd, "maps\n", 5);
  CopyFile("/proc/self/maps", fd);
  ::close(fd);
  RunSymbolizer(path);
  return true;
}

}  // namespace config
