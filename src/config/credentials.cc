/*
 * Maps each credential name to the TInicio string it replaces, and reads, writes and surveys those
 * credential files. ReadCredential turns one file into a value or a reason, WriteCredential stores
 * one through ReplaceFileAtomically, and SecretOrigins runs ReadCredential over every entry of
 * kCredentialNames, keeping only where a value came from. An empty directory path means no
 * credentials: every read then finds none.
 */
#include "config/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "config/atomic_file.h"
#include "config/tinicio.h"

namespace config {

// Returns a pointer to member, so the caller can assign through any TInicio object; nullptr for a
// pair no field takes, such as a USR key under the other-settings section.
std::string TInicio::*CredentialField(const CredentialName& credential) {
  const std::string section = credential.section;
  const std::string key = credential.key;
  if (section == kSectionOther) {
    return key == kKeyClaveCorreo ? &TInicio::cClaveCorreo : nullptr;
  }
  const bool origin = section == kSectionOrigin;
  if (!origin && section != kSectionDestination) return nullptr;
  if (key == "USR") return origin ? &TInicio::cUser : &TInicio::cUserDestino;
  if (key == "PSW") return origin ? &TInicio::cPassword : &TInicio::cPasswordDestino;
  return nullptr;
}

std::filesystem::path CredentialsDirectoryFromEnvironment() {
  const char* dir = std::getenv(kCredentialsDirectoryVariable);
  // An unset variable and one set to an empty string both give the empty path, which
  // ReadCredential treats as no directory.
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path();
}

bool ReadCredential(const std::filesystem::path& dir, const std::string& name, std::string& value,
                    std::string& error) {
  error.clear();
  if (dir.empty()) return false;
  const std::filesystem::path path = dir / name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) error = path.string() + ": " + std::strerror(errno);
    return false;
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = path.string() + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (content.find('\0') != std::string::npos) {
    error = path.string() + ": holds a NUL byte";
    return false;
  }
  // One trailing line end is dropped, \n then \r: "abc\r\n" gives "abc", while "abc\n\n" keeps
  // "abc\n" and is refused as more than one line below.
  if (!content.empty() && content.back() == '\n') content.pop_back();
  if (!content.empty() && content.back() == '\r') content.pop_back();
  if (content.find_first_of("\r\n") != std::string::npos) {
    error = path.string() + ": more than one line";
    return false;
  }
  value = std::move(content);
  return true;
}

bool WriteCredential(const std::filesystem::path& dir, const std::string& name,
                     const std::string& value, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    // mkdir creates only the last component, so the parent must already exist; EEXIST is let
    // through and left to the replacement to succeed or fail.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      error = dir.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  return ReplaceFileAtomically(dir / name, value, 0600, error);
}

std::vector<SecretOrigin> SecretOrigins(const std::filesystem::path& dir) {
  std::vector<SecretOrigin> origins;
  for (const CredentialName& credential : kCredentialNames) {
    SecretOrigin origin{credential.name, {}, {}};
    std::string value, error;
    const bool held = ReadCredential(dir, credential.name, value, error);
    if (!error.empty()) {
      origin.problem = "the credential cannot be read (" + error + ")";
    } else {
      // With no readable credential the INI file supplies the value; the value read here is
      // discarded.
      origin.origin = held ? "credential" : "file";
    }
    origins.push_back(std::move(origin));
  }
  return origins;
}

}  // namespace config
