// Secrets outside the configuration file: systemd credentials. When the
// service runs with LoadCredential=/LoadCredentialEncrypted=, systemd hands
// each secret as a file in $CREDENTIALS_DIRECTORY; a credential named here
// stands in for the file's value, so the INI file may hold no password.
// Values are never shown: only where each one came from.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace config {

class TInicio;

// The environment variable systemd sets for a service with credentials.
inline constexpr const char* kCredentialsDirectoryVariable = "CREDENTIALS_DIRECTORY";

// The credentials read, and the configuration key each stands in for.
// `correo-clave` is the SMTP password ("Clave correo"); a mail command, a
// child process, still inherits $CREDENTIALS_DIRECTORY and may read it too.
struct CredentialName {
  const char* name;     // file name in the credentials directory
  const char* section;  // INI section and key whose value it replaces ("" for none)
  const char* key;
  bool secret;          // a password: written by --configure --credentials
};
inline constexpr CredentialName kCredentialNames[] = {
    {"origen-usuario", "ODBC_ORIGEN", "USR", false},
    {"origen-clave", "ODBC_ORIGEN", "PSW", true},
    {"destino-usuario", "ODBC_DESTINO", "USR", false},
    {"destino-clave", "ODBC_DESTINO", "PSW", true},
    {"correo-clave", "OTROS", "Clave correo", true},
};

// The field of TInicio a credential stands in for.
std::string TInicio::*CredentialField(const CredentialName& credential);

// The credentials directory of this process: $CREDENTIALS_DIRECTORY, or empty.
std::filesystem::path CredentialsDirectoryFromEnvironment();

// Reads credential `name` from `dir`. True with `value` set when the file
// exists and was read whole (a final line end, as `echo` or an editor leaves
// it, is not part of the value). False with `error` empty when there is no
// such file (or no directory), false with `error` set when it exists but
// cannot be read or holds a NUL byte: a secret is never taken in part.
bool ReadCredential(const std::filesystem::path& dir, const std::string& name, std::string& value,
                    std::string& error);

// Writes `value` as credential `name` in `dir` (created 0700 when missing),
// mode 0600, replacing the file whole. False with `error` set when it failed.
bool WriteCredential(const std::filesystem::path& dir, const std::string& name,
                     const std::string& value, std::string& error);

// Where each value a credential can replace comes from, for --check: per
// credential name, "credential" or "file", and the problem of a credential that exists but
// cannot be read. Never a value.
struct SecretOrigin {
  std::string name;
  std::string origin;
  std::string problem;
};
std::vector<SecretOrigin> SecretOrigins(const std::filesystem::path& dir);

}  // namespace config
