// The direct computation of formula expressions (ComputeArithmetic) over any
// text. Properties: a refused text yields 0; an accepted one a finite number;
// parentheses, surrounding blanks and a unary minus change the result only as
// arithmetic says.
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "orders/arithmetic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = qvfuzz::Bytes(data, size);
  double value = -1;
  const bool ok = orders::ComputeArithmetic(text, &value);
  if (!ok) {
    QV_FUZZ_CHECK(value == 0, "refused %s gave %g", qvfuzz::Shown(text).c_str(), value);
    return 0;
  }
  QV_FUZZ_CHECK(std::isfinite(value), "%s gave %g", qvfuzz::Shown(text).c_str(), value);

  // A plain number reads as the C library reads it.
  if (text.find_first_not_of("0123456789. ") == std::string::npos) {
    const double expected = std::strtod(text.c_str(), nullptr);
    QV_FUZZ_CHECK(std::fabs(value - expected) <= 1e-300 + 1e-15 * std::fabs(expected),
                  "number %s read as %.17g, not %.17g", qvfuzz::Shown(text).c_str(), value,
                  expected);
  }

  // Each wrapping below adds one level of nesting: a text at the nesting limit
  // is refused once wrapped, rightly.
  size_t nesting = 0;
  for (char c : text) nesting += c == '(' || c == '-' || c == '+';
  if (nesting > 150) return 0;

  double same = -1;
  QV_FUZZ_CHECK(orders::ComputeArithmetic("  (" + text + ") ", &same) && same == value,
                "(%s) gave %g, not %g", qvfuzz::Shown(text).c_str(), same, value);
  double negated = -1;
  QV_FUZZ_CHECK(orders::ComputeArithmetic("-(" + text + ")", &negated) && negated == -value,
                "-(%s) gave %g, not %g", qvfuzz::Shown(text).c_str(), negated, -value);
  double doubled = -1;
  if (orders::ComputeArithmetic("(" + text + ")+(" + text + ")", &doubled)) {
    QV_FUZZ_CHECK(doubled == value + value, "%s twice gave %g, not %g",
                  qvfuzz::Shown(text).c_str(), doubled, value + value);
  } else {
    QV_FUZZ_CHECK(!std::isfinite(value + value), "%s twice refused",
                  qvfuzz::Shown(text).c_str());
  }
  return 0;
}
