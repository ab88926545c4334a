// How a connection to the server is protected: the key "Cifrado" (and "CA")
// of "ODBC_ORIGEN" and "ODBC_DESTINO", kept in clear (they are no secret).
//   no        no encryption asked for (the server may still require it);
//   si        TLS required; the server's certificate is not verified, since
//             many servers run with a self-signed one;
//   estricto  TLS required, with the certificate and the host name verified
//             against "CA" (a file of authorities) or, without it, the
//             system's authorities.
// A file without the key keeps the data source's own setting (kUnset); a new
// configuration is written with kRequired.
#pragma once

#include <optional>
#include <string>

namespace config {

inline constexpr const char* kKeyCifrado = "Cifrado";
inline constexpr const char* kKeyCA = "CA";

enum class Encryption { kUnset, kNone, kRequired, kStrict };

struct ConnectionSecurity {
  Encryption encryption = Encryption::kUnset;
  std::string ca_file;  // "estricto" only; empty: the system's authorities
};

// "no", "si" or "estricto", any case, blanks around; blank is kUnset.
// Anything else is empty.
std::optional<Encryption> ParseEncryption(const std::string& text);

// The stored text of a mode: "no", "si", "estricto"; "" for kUnset.
const char* EncryptionText(Encryption mode);

// What the key holds as read: a value that is not one of the three is taken
// as "estricto" (never weaker than what was meant) and `problem` says so.
struct EncryptionSetting {
  Encryption encryption = Encryption::kUnset;
  std::string problem;  // empty when the stored value is sound
};
EncryptionSetting ReadEncryption(const std::string& section, const std::string& stored);

}  // namespace config
