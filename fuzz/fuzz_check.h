// Helpers shared by the fuzz targets: a property check that reports and aborts
// (so libFuzzer keeps the input), and the input cut into text lines, which
// keeps every seed corpus readable and editable by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define QV_FUZZ_CHECK(condition, ...)                                        \
  do {                                                                       \
    if (!(condition)) {                                                      \
      std::fprintf(stderr, "%s:%d: property failed: %s\n  ", __FILE__,       \
                   __LINE__, #condition);                                    \
      std::fprintf(stderr, __VA_ARGS__);                                     \
      std::fprintf(stderr, "\n");                                            \
      std::abort();                                                          \
    }                                                                        \
  } while (false)

namespace qvfuzz {

inline std::string Bytes(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The input's lines ("\n" separated, the last one possibly empty); at least
// `minimum` lines, missing ones empty.
inline std::vector<std::string> Lines(const uint8_t* data, size_t size, size_t minimum = 0) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(static_cast<char>(data[i]));
    }
  }
  if (lines.size() < minimum) lines.resize(minimum);
  return lines;
}

// A printable rendering of `text` for failure messages.
inline std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace qvfuzz
