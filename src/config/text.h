// Small text helpers shared by every layer. "Blank" means blanks, tabs, CR and
// LF, the characters an INI value, a dialog field or a typed line may carry
// around its value.
#pragma once

#include <string>
#include <vector>

namespace config {

inline constexpr const char* kBlankCharacters = " \t\r\n";

// `text` without blanks at either end.
inline std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlankCharacters);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlankCharacters);
  return text.substr(first, last - first + 1);
}

inline constexpr bool IsBlankCharacter(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when `text` is empty or holds only blanks. A plain loop: the priced
// lines ask this of every formula column, most of them long and all blank.
inline bool IsBlank(const std::string& text) {
  for (const char c : text) {
    if (!IsBlankCharacter(c)) return false;
  }
  return true;
}

// `parts` joined with `separator` between them.
inline std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// `text` with its control characters (below 0x20, and DEL) written out: CR,
// LF and tab as \r, \n, \t, the others as \xHH. A value written this way
// into a line-oriented log can never start a line of its own, nor move the
// cursor of a terminal that shows it. Other bytes (UTF-8 included) are kept.
inline std::string EscapeControlCharacters(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace config
