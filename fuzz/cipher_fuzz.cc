// The value cipher of the INI file. Input: a first line used as the stored
// (hexadecimal) text and as a key, the rest as a clear text. Properties:
// DECRYPT undoes ENCRYPT for any bytes and key and both keep the length;
// deciphering any stored text gives valid UTF-8 that enciphers back to the
// canonical form of that text; enciphering a storable clear text and
// deciphering it gives the text back.
#include <optional>
#include <string>

#include "config/cipher.h"
#include "config/codepage.h"
#include "fuzz_check.h"

namespace {

// The stored form the cipher writes for the same bytes: pairs of upper-case
// digits. Only meaningful for an even number of hexadecimal digits.
bool IsCanonicalHex(const std::string& text) {
  if (text.size() % 2 != 0) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = qvfuzz::Lines(data, size, 2);
  const std::string& stored = lines[0];
  std::string clear = qvfuzz::Bytes(data, size).substr(std::min(size, stored.size() + 1));

  // The byte cipher with any key.
  const std::string enciphered = config::ENCRYPT(clear, stored);
  QV_FUZZ_CHECK(enciphered.size() == clear.size(), "ENCRYPT changed the length");
  QV_FUZZ_CHECK(config::DECRYPT(enciphered, stored) == clear, "DECRYPT(ENCRYPT(%s)) differs",
                qvfuzz::Shown(clear).c_str());
  QV_FUZZ_CHECK(config::DECRYPT(clear, stored).size() == clear.size(),
                "DECRYPT changed the length");

  // Any stored text deciphers (a hand-edited INI file); the result is text.
  const std::string deciphered = config::Encriptar(stored, 2);
  QV_FUZZ_CHECK(config::ToCp1252(deciphered).has_value(), "%s deciphered to %s",
                qvfuzz::Shown(stored).c_str(), qvfuzz::Shown(deciphered).c_str());
  if (IsCanonicalHex(stored)) {
    const std::optional<std::string> again = config::EncipherValue(deciphered);
    QV_FUZZ_CHECK(again && *again == stored, "%s deciphered to %s, enciphered to %s",
                  qvfuzz::Shown(stored).c_str(), qvfuzz::Shown(deciphered).c_str(),
                  again ? qvfuzz::Shown(*again).c_str() : "(refused)");
    QV_FUZZ_CHECK(config::Encriptar(deciphered, 1) == stored, "mode 1 differs for %s",
                  qvfuzz::Shown(stored).c_str());
  }

  // Clear text through the INI value form and back.
  const std::optional<std::string> value = config::EncipherValue(clear);
  QV_FUZZ_CHECK(value.has_value() == config::ToCp1252(clear).has_value(),
                "EncipherValue refused %s", qvfuzz::Shown(clear).c_str());
  if (value) {
    QV_FUZZ_CHECK(IsCanonicalHex(*value), "stored form %s", qvfuzz::Shown(*value).c_str());
    QV_FUZZ_CHECK(config::Encriptar(*value, 2) == clear, "%s came back as %s",
                  qvfuzz::Shown(clear).c_str(),
                  qvfuzz::Shown(config::Encriptar(*value, 2)).c_str());
  }

  // Digits: any text gives a number; DECTOHEX reads back.
  (void)config::HEXTODEC(stored);
  const unsigned n = static_cast<unsigned>(config::HEXTODEC(stored.substr(0, 8)));
  QV_FUZZ_CHECK(config::HEXTODEC(config::DECTOHEX(n)) == n, "DECTOHEX(%u)", n);
  return 0;
}
