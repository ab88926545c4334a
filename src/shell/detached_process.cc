#include "shell/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/spawn_setup.h"

extern char** environ;

namespace shell {

namespace {

// /dev/null, opened close-on-exec for the child's standard descriptors.
class DevNull {
 public:
  explicit DevNull(int mode) : fd_(::open("/dev/null", mode | O_CLOEXEC)) {}
  ~DevNull() {
    if (fd_ >= 0) ::close(fd_);
  }
  DevNull(const DevNull&) = delete;
  DevNull& operator=(const DevNull&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

DetachedProcesses::~DetachedProcesses() { Reap(); }

bool DetachedProcesses::Launch(const std::vector<std::string>& argv,
                               const std::filesystem::path& directory) {
  Reap();
  if (argv.empty() || argv[0].empty()) return false;
  const DevNull in(O_RDONLY);
  const DevNull out(O_WRONLY);
  if (in.get() < 0 || out.get() < 0) return false;
  ui::SpawnSetup setup;
  if (!setup.Prepare(in.get(), out.get(), out.get(), directory)) return false;

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // glibc reports a failed exec as the return value (and collects that
  // child itself), so a missing program is a plain false here.
  if (posix_spawnp(&pid, args[0], setup.actions(), setup.attr(), args.data(),
                   environ) != 0) {
    return false;
  }
  pids_.push_back(pid);
  return true;
}

void DetachedProcesses::Reap() {
  // Only our own children are collected: waitpid(-1) would take statuses
  // that belong to other parts of the process.
  pids_.erase(std::remove_if(pids_.begin(), pids_.end(),
                             [](pid_t pid) {
                               int status = 0;
                               pid_t r = waitpid(pid, &status, WNOHANG);
                               return r == pid || (r < 0 && errno == ECHILD);
                             }),
              pids_.end());
}

}  // namespace shell
