// The Windows-1252 conversions over any bytes. Properties: every byte string
// read as Windows-1252 gives valid UTF-8 that converts back to the same bytes;
// a UTF-8 text that converts comes back unchanged, one byte per character,
// and the lossy conversion agrees with it.
#include <optional>
#include <string>

#include "config/codepage.h"
#include "fuzz_check.h"

namespace {

// The number of characters of valid UTF-8 (shortest forms, no surrogates,
// at most U+10FFFF), or nullopt.
std::optional<size_t> Utf8Characters(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length;
    unsigned long point;
    if (c < 0x80) {
      length = 1, point = c;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, point = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, point = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, point = c & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) return std::nullopt;
      point = point << 6 | (n & 0x3F);
    }
    static constexpr unsigned long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return std::nullopt;
    }
    i += length;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = qvfuzz::Bytes(data, size);

  // Windows-1252 bytes to UTF-8 and back.
  const std::string utf8 = config::FromCp1252(bytes);
  const std::optional<size_t> characters = Utf8Characters(utf8);
  QV_FUZZ_CHECK(characters && *characters == bytes.size(), "%s read as %s",
                qvfuzz::Shown(bytes).c_str(), qvfuzz::Shown(utf8).c_str());
  const std::optional<std::string> back = config::ToCp1252(utf8);
  QV_FUZZ_CHECK(back && *back == bytes, "%s did not come back",
                qvfuzz::Shown(bytes).c_str());

  // The input as UTF-8 text.
  const std::optional<std::string> cp = config::ToCp1252(bytes);
  const std::string lossy = config::ToCp1252Lossy(bytes);
  const std::optional<size_t> input_characters = Utf8Characters(bytes);
  if (cp) {
    QV_FUZZ_CHECK(input_characters && cp->size() == *input_characters,
                  "%s converted to %s", qvfuzz::Shown(bytes).c_str(),
                  qvfuzz::Shown(*cp).c_str());
    QV_FUZZ_CHECK(config::FromCp1252(*cp) == bytes, "%s did not come back",
                  qvfuzz::Shown(bytes).c_str());
    QV_FUZZ_CHECK(lossy == *cp, "lossy %s differs", qvfuzz::Shown(bytes).c_str());
  } else if (input_characters) {
    // Valid text with a character outside the code page: one "?" per
    // character that has no form, so one byte per character still.
    QV_FUZZ_CHECK(lossy.size() == *input_characters, "lossy %s gave %s",
                  qvfuzz::Shown(bytes).c_str(), qvfuzz::Shown(lossy).c_str());
  }
  return 0;
}
