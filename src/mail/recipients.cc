/*
 * Checks mail addresses character by character and splits a configured recipient list into them.
 * ParseRecipients cuts the text at each ';' or ',', trims blanks and tabs, and runs IsAddress on
 * every non-empty entry, stopping at the first one that fails.
 */
#include "mail/recipients.h"

namespace mail {

bool IsAddress(const std::string& text) {
  if (text.empty() || text.front() == '-') return false;
  size_t at = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7f) return false;
    switch (c) {
      case '"': case '<': case '>': case ',': case ';': case '(': case ')':
      case '[': case ']': case '\\': case ':':
        return false;
      case '@':
        if (at != std::string::npos) return false;
        at = i;
        break;
      default:
        break;
    }
  }
  // Needs one '@' with text on both sides: "a@b" gives at 1, and 1 > 0 and 2 < 3 hold, so it is
  // true; "@b" and "a@" are false.
  return at != std::string::npos && at > 0 && at + 1 < text.size();
}

bool ParseRecipients(const std::string& text, std::vector<std::string>& addresses,
                     std::string& error) {
  addresses.clear();
  size_t start = 0;
  // The bound is <= so a text ending in a separator still finishes: for "a@b;" the second pass
  // reads the empty entry at 4, then start becomes 5 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find_first_of(";,", start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    const size_t first = entry.find_first_not_of(" \t");
    const size_t last = entry.find_last_not_of(" \t");
    entry = first == std::string::npos ? "" : entry.substr(first, last - first + 1);
    if (!entry.empty()) {
      if (!IsAddress(entry)) {
        error = "\"" + entry + "\" no es una dirección de correo";
        // A failure leaves no partial list behind.
        addresses.clear();
        return false;
      }
      addresses.push_back(entry);
    }
    start = end + 1;
  }
  if (addresses.empty()) {
    error = "no hay destinatario";
    return false;
  }
  return true;
}

}  // namespace mail
