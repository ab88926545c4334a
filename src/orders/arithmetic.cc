/*
 * Evaluates an arithmetic formula made of numbers, + - * /, unary signs and parentheses. Parser
 * descends through Sum, Product, Unary and Primary, so * and / bind tighter than + and -, and each
 * level loops left to right: "2+3*4" gives 14, and "8-2-1" gives 5. The first fault clears ok_,
 * after which every loop stops. ComputeArithmetic turns any fault, or an infinite or NaN result,
 * into false with 0.
 */
#include "orders/arithmetic.h"

#include <charconv>
#include <cmath>

#include "config/safe_divide.h"

namespace orders {

namespace {

// Recursive descent over the text; `ok` turns false at the first fault.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool Run(double* result) {
    *result = Sum();
    SkipBlanks();
    // Leftover text fails: in "2 3" the parse stops before the "3".
    return ok_ && pos_ == text_.size();
  }

 private:
  // Counted in Unary, which every parenthesis and sign passes through, so deeply nested input
  // fails instead of exhausting the stack.
  static constexpr int kMaxDepth = 200;  // nesting a real formula never reaches

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  bool Take(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  double Fail() {
    ok_ = false;
    return 0.0;
  }

  double Sum() {
    double value = Product();
    while (ok_) {
      if (Take('+')) {
        value += Product();
      } else if (Take('-')) {
        value -= Product();
      } else {
        break;
      }
    }
    return value;
  }

  double Product() {
    double value = Unary();
    while (ok_) {
      if (Take('*')) {
        value *= Unary();
      } else if (Take('/')) {
        value = config::SafeDivide(value, Unary());
      } else {
        break;
      }
    }
    return value;
  }

  double Unary() {
    if (++depth_ > kMaxDepth) return Fail();
    double value;
    if (Take('-')) {
      value = -Unary();
    } else if (Take('+')) {
      value = Unary();
    } else {
      value = Primary();
    }
    --depth_;
    return value;
  }

  double Primary() {
    if (Take('(')) {
      const double value = Sum();
      return Take(')') ? value : Fail();
    }
    SkipBlanks();
    const size_t start = pos_;
    bool digits = false, point = false;
    // Takes at most one point. "1.2.3" stops at the second point, leaving text that makes Run
    // fail, and "." alone has no digit and fails.
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c >= '0' && c <= '9') {
        digits = true;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
      ++pos_;
    }
    if (!digits) return Fail();
    double value = 0.0;
    std::from_chars(text_.data() + start, text_.data() + pos_, value,
                    std::chars_format::fixed);
    return value;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool ok_ = true;
};

}  // namespace

bool ComputeArithmetic(std::string_view expression, double* result) {
  double value = 0.0;
  if (!Parser(expression).Run(&value) || !std::isfinite(value)) {
    *result = 0.0;
    return false;
  }
  *result = value == 0.0 ? 0.0 : value;  // no negative zero
  return true;
}

}  // namespace orders
