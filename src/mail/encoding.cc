/*
 * Encodes mail bodies and headers as 7-bit text. Base64 turns each three bytes into four digits
 * and pads the end with "="; FromBase64 reverses it and skips whitespace. QuotedPrintable cuts the
 * text at its line breaks and hands each line to QuoteLine, which escapes bytes and inserts soft
 * breaks. EncodedWords cuts UTF-8 text at whole-character boundaries found by CharLength and
 * base64-encodes each piece into one word.
 */
#include "mail/encoding.h"

namespace mail {

namespace {

// Indexed by a 6-bit value, 0 to 63.
constexpr char kBase64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";
// The longest line allowed, not counting CRLF.
constexpr size_t kQpLine = 76;

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The length of the UTF-8 character that starts at `text[i]`: a byte that
// does not start a well-formed character counts as one, so a word never
// splits a character and still takes every byte.
size_t CharLength(const std::string& text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  // 110xxxxx starts 2 bytes, 1110xxxx 3, 11110xxx 4. A continuation byte or any other lead counts
  // as 1. For example, 0xC3 0xA9 gives 2, but 0xC3 followed by 'A' gives 1.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                  : (lead >> 3) == 0x1E ? 4 : 1;
  // A character cut short by the end of the text counts as 1.
  if (i + length > text.size()) return 1;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// One line of text (no line breaks) quoted-printable, soft-broken at 76.
void QuoteLine(const std::string& line, std::string& out) {
  size_t width = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    // A space is literal only when it is not the last byte; a tab is never literal. For example,
    // "a b " gives "a b=20".
    const bool literal = (c >= 33 && c <= 126 && c != '=' && !(c == '.' && width == 0)) ||
                         (c == ' ' && !last);
    std::string piece;
    if (literal) {
      piece.push_back(static_cast<char>(c));
    } else {
      piece = {'=', kHex[c >> 4], kHex[c & 0xF]};
    }
    // A soft break ("=") needs one byte of the line, except before the last
    // piece, which may end the line at 76 exactly.
    const size_t room = last ? kQpLine : kQpLine - 1;
    if (width + piece.size() > room) {
      out += "=\r\n";
      width = 0;
      // A literal "." at width > 0 that moves to a new line would begin it, so it is encoded
      // instead.
      if (c == '.') piece = "=2E";  // a line must not begin with a bare "."
    }
    out += piece;
    width += piece.size();
  }
}

}  // namespace

std::string Base64(const std::string& bytes) {
  std::string out;
  // The exact output size: every started triple becomes four characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kBase64Digits[v >> 18], kBase64Digits[(v >> 12) & 63], kBase64Digits[(v >> 6) & 63],
            kBase64Digits[v & 63]};
  }
  // One byte left: two digits and "==", so "M" gives "TQ==".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kBase64Digits[v >> 18], kBase64Digits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kBase64Digits[v >> 18], kBase64Digits[(v >> 12) & 63], kBase64Digits[(v >> 6) & 63],
            '='};
  }
  return out;
}

bool FromBase64(const std::string& text, std::string& bytes) {
  bytes.clear();
  unsigned buffer = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : text) {
    // Whitespace is skipped anywhere, including between the digits of one group.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    // An unknown character, or any digit after a "=", fails.
    if (value < 0 || padding > 0) return false;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits under 6 are padding from the last digit: "TQ" is 12 bits, which gives one byte
  // with 4 bits left. A lone digit leaves 6 and fails.
  return padding <= 2 && bits < 6;
}

// CRLF counts as one break, and a lone CR or LF as one each, so "a\r\nb\nc" gives "a\r\nb\r\nc".
// The text after the last break is also encoded, with no CRLF added.
std::string QuotedPrintable(const std::string& text) {
  std::string out;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      QuoteLine(line, out);
      out += "\r\n";
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  QuoteLine(line, out);
  return out;
}

std::vector<std::string> EncodedWords(const std::string& text, size_t max_bytes) {
  std::vector<std::string> words;
  // The floor of 4 lets any character fit, so each word takes at least one character and the loop
  // always moves forward.
  if (max_bytes < 4) max_bytes = 4;  // room for the longest character
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size()) {
      const size_t length = CharLength(text, end);
      // Example with max_bytes 4 and "aéé" (5 bytes): "a" and the first "é" reach 3, the second
      // "é" would make 5, so the words hold "aé" and "é".
      if (end + length - start > max_bytes) break;
      end += length;
    }
    words.push_back("=?UTF-8?B?" + Base64(text.substr(start, end - start)) + "?=");
    start = end;
  }
  return words;
}

}  // namespace mail
