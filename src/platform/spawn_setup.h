// posix_spawn's attribute and file-action objects for a child process,
// destroyed on every path. The child gets a session of its own (so that its
// group can be signalled as one), default signal dispositions and no blocked
// signal, its three standard descriptors from the given ones, every other
// descriptor closed (none of the service's connections or files leaks into
// it), and a working directory of the caller's choosing.
#pragma once

#include <signal.h>
#include <spawn.h>

#include <filesystem>

namespace ui {

class SpawnSetup {
 public:
  SpawnSetup() {
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // `in`, `out` and `err` become the child's 0, 1 and 2; `directory` its
  // working directory ("/" when empty). False when any step was refused.
  bool Prepare(int in, int out, int err, const std::filesystem::path& directory) {
    if (!attr_ok_ || !actions_ok_) return false;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    return posix_spawnattr_setflags(&attr_, flags) == 0 &&
           posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, in, 0) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, out, 1) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, err, 2) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0 &&
           posix_spawn_file_actions_addchdir_np(
               &actions_, directory.empty() ? "/" : directory.c_str()) == 0;
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

}  // namespace ui
