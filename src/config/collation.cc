/*
 * Validates collation names character by character and builds the message that quotes a bad one.
 */
#include "config/collation.h"

#include "config/text.h"

namespace config {

bool IsCollationName(const std::string& text) {
  // Trim drops the blanks around the name, so "  Latin1_General  " passes, while a blank inside
  // fails.
  for (const char c : Trim(text)) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_') return false;
  }
  return true;
}

std::string CollationProblem(const std::string& label, const std::string& value) {
  if (IsCollationName(value)) return std::string();
  return "Intercalación " + label + " no válida: \"" + Trim(value) +
         "\" (solo letras, dígitos y _)";
}

}  // namespace config
