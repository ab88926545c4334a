/*
 * Converts the Cifrado key between stored text and the Encryption enum; ReadEncryption falls back
 * to the strictest mode for text it does not know.
 */
#include "config/encryption.h"

#include <cctype>

#include "config/text.h"

namespace config {

std::optional<Encryption> ParseEncryption(const std::string& text) {
  std::string word = Trim(text);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Blank text gives kUnset with no problem, so the data source's own setting stays.
  if (word.empty()) return Encryption::kUnset;
  if (word == "no") return Encryption::kNone;
  if (word == "si" || word == "sí") return Encryption::kRequired;
  if (word == "estricto") return Encryption::kStrict;
  return std::nullopt;
}

const char* EncryptionText(Encryption mode) {
  switch (mode) {
    case Encryption::kNone: return "no";
    case Encryption::kRequired: return "si";
    case Encryption::kStrict: return "estricto";
    case Encryption::kUnset: break;
  }
  return "";
}

EncryptionSetting ReadEncryption(const std::string& section, const std::string& stored) {
  // For example, stored "maybe" gives kStrict plus a problem naming the section, the key and that
  // text.
  if (const std::optional<Encryption> mode = ParseEncryption(stored)) return {*mode, {}};
  return {Encryption::kStrict, "[" + section + "] " + kKeyCifrado + " = \"" + stored +
                                   "\" no es no, si ni estricto; se usa estricto"};
}

}  // namespace config
