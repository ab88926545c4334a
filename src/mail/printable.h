// Text from a server, a program or the configuration, made safe for one line
// of a message to a person (standard error, the log, status.json): control
// characters are shown escaped ("\r", "\n", "\t", "\xNN"), so that no such
// text can start a line of its own, and the result is cut at `limit` bytes.
#pragma once

#include <cstdio>
#include <string>

namespace mail {

inline std::string OneLine(const std::string& text, size_t limit = 300) {
  std::string out;
  for (char c : text) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace mail
