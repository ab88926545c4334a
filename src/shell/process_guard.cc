/*
 * Prepares a run before it uses its program directory: a private umask and a non-dumpable process,
 * narrowed permissions on what the service keeps there, and a refusal message when root would run
 * on another account's directory. RootRunRefusalHere reads the directory's owner and that owner's
 * account name from disk, then RootRunRefusal builds the message and a quoted runuser command.
 * NarrowProgramDirectory walks the top level, plus one level inside tmp/ and bases/, and passes
 * each chosen path to Narrow. Narrow works on an opened descriptor, so the path checked is the one
 * changed.
 */
#include "shell/process_guard.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

// `text` as a shell word: kept as it is when it needs no quoting.
std::string ShellWord(const std::string& text) {
  // An empty text is always quoted, so it still stands as a word ('').
  if (!text.empty() &&
      text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                             "0123456789_-./=:,+@%") == std::string::npos) {
    return text;
  }
  std::string out = "'";
  // Each single quote closes the quoted part, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Opens `path` without following a link and, when it is this user's regular
// file or folder, takes away the permission bits outside `keep`.
void Narrow(const std::filesystem::path& path, mode_t keep) {
  // O_NONBLOCK keeps a FIFO from blocking the open; O_NOFOLLOW makes the open fail on a link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  // Bits are only taken away, never added: 0644 with keep 0600 has 0044 outside it and becomes
  // 0600, while 0400 stays 0400.
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
      (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && (st.st_mode & 07777 & ~keep) != 0) {
    ::fchmod(fd, st.st_mode & keep);
  }
  ::close(fd);
}

bool KeptByTheService(const std::string& name) {
  auto has = [&](const char* prefix, const char* suffix) {
    const std::string p = prefix, s = suffix;
    return name.size() >= p.size() + s.size() && name.compare(0, p.size(), p) == 0 &&
           name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  return name == "Norvo2015.ini" || name == "Log.txt" || name == "Error.log" ||
         name == "odbc.ini" || has("monitoreo_", ".TXT") || has("BodyHTML_", ".html");
}

}  // namespace

void NarrowProgramDirectory(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    // Links are skipped before their name is looked at, so a link named tmp is never entered.
    if (entry.is_symlink(error)) continue;
    if (name == "status.json") {
      Narrow(entry.path(), 0640);
    } else if (name == "tmp" || name == "bases") {
      Narrow(entry.path(), 0700);
      // Only one level is visited: a folder inside tmp/ becomes 0700, but what it holds is left as
      // it is.
      for (const auto& inner : fs::directory_iterator(entry.path(), error)) {
        if (!inner.is_symlink(error)) Narrow(inner.path(), inner.is_directory(error) ? 0700 : 0600);
      }
    } else if (KeptByTheService(name)) {
      Narrow(entry.path(), 0600);
    }
  }
}

void HardenProcess() {
  ::umask(077);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::optional<std::string> RootRunRefusal(uid_t euid, uid_t owner, const std::string& owner_name,
                                          const std::filesystem::path& dir,
                                          const std::vector<std::string>& args) {
  if (euid != 0 || owner == 0) return std::nullopt;
  // When the uid has no account name, the number stands in the message and the runuser command.
  const std::string account = owner_name.empty() ? std::to_string(owner) : owner_name;
  std::string command = "runuser -u " + ShellWord(account) + " -- quorix-velmora";
  for (const std::string& arg : args) command += " " + ShellWord(arg);
  return "quorix-velmora: refusing to run as root on " + dir.string() + ", which belongs to " +
         account +
         ": root would trust files that account can change, and leave files it cannot. "
         "Run it as the directory's owner:\n  " +
         command + "\n";
}

std::optional<std::string> RootRunRefusalHere(const std::filesystem::path& dir,
                                              const std::vector<std::string>& args) {
  struct stat st {};
  // stat follows a link, so the owner checked is the owner of what dir points to.
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  std::string name;
  if (const passwd* entry = ::getpwuid(st.st_uid)) name = entry->pw_name;
  return RootRunRefusal(::geteuid(), st.st_uid, name, dir, args);
}

}  // namespace shell
