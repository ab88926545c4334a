// Collation names, as the configuration holds them and as every export and
// order statement splices them after COLLATE. A name is letters (ASCII),
// digits and underscores only ("Modern_Spanish_CI_AS"): anything else (a
// quote, ";", "--", a blank inside) would break or change every statement.
#pragma once

#include <string>

namespace config {

// True when `text`, without the blanks around it, is empty or a collation
// name. Empty means "no collation clause".
bool IsCollationName(const std::string& text);

// Empty when `value` is a collation name (or empty); otherwise the text that
// names the bad value for `label`, for a stop box, a check line or a problem
// line: Intercalación <label> no válida: "<value>" (solo letras, dígitos y _).
std::string CollationProblem(const std::string& label, const std::string& value);

}  // namespace config
