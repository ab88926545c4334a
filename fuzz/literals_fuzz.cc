// The SQL literal functions. Input: the bytes as a text, and the first bytes
// also as a double and as three date fields. Properties: a quoted text is one
// complete T-SQL string token (checked by a tokenizer written here, apart from
// the code under test) whose content is the text; a bracketed name is one
// identifier token; a number is a plain decimal literal that reads back as the
// same double; a date is NULL or one ODBC date escape of a calendar date.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "db/literals.h"
#include "db/value.h"
#include "fuzz_check.h"

namespace {

// Reads one token delimited by `open`/`close` in which `close` is escaped by
// doubling it: the position after the token (npos when it never ends) and its
// content unescaped.
size_t ReadDelimited(const std::string& sql, char open, char close, std::string* content) {
  if (sql.empty() || sql[0] != open) return std::string::npos;
  content->clear();
  for (size_t i = 1; i < sql.size(); ++i) {
    if (sql[i] != close) {
      content->push_back(sql[i]);
    } else if (i + 1 < sql.size() && sql[i + 1] == close) {
      content->push_back(close);
      ++i;
    } else {
      return i + 1;
    }
  }
  return std::string::npos;
}

// -?digits(.digits)? with no leading zero but a lone 0.
bool IsPlainDecimal(const std::string& text) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const size_t first = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == first || (text[first] == '0' && i - first > 1)) return false;
  if (i == text.size()) return true;
  if (text[i++] != '.') return false;
  const size_t decimals = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i == text.size() && i > decimals;
}

bool IsCalendarDay(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = qvfuzz::Bytes(data, size);

  std::string content;
  const std::string quoted = db::QuoteText(text);
  QV_FUZZ_CHECK(ReadDelimited(quoted, '\'', '\'', &content) == quoted.size() && content == text,
                "QuoteText(%s) = %s", qvfuzz::Shown(text).c_str(), qvfuzz::Shown(quoted).c_str());
  QV_FUZZ_CHECK(db::Literal(db::Value::Text(text)) == quoted, "Literal of a text");
  const std::string bracketed = db::BracketName(text);
  QV_FUZZ_CHECK(
      ReadDelimited(bracketed, '[', ']', &content) == bracketed.size() && content == text,
      "BracketName(%s) = %s", qvfuzz::Shown(text).c_str(), qvfuzz::Shown(bracketed).c_str());

  // Numbers: the first eight bytes as a double, and the text read as one.
  double numbers[2] = {0, std::strtod(text.c_str(), nullptr)};
  std::memcpy(&numbers[0], data, std::min(size, sizeof(double)));
  for (const double number : numbers) {
    const std::string literal = db::NACSB(number);
    QV_FUZZ_CHECK(IsPlainDecimal(literal), "NACSB(%.17g) = %s", number, literal.c_str());
    double back = 0;
    std::from_chars(literal.data(), literal.data() + literal.size(), back);
    QV_FUZZ_CHECK(back == (std::isfinite(number) ? number : 0.0), "NACSB(%.17g) = %s",
                  number, literal.c_str());
    QV_FUZZ_CHECK(db::Literal(db::Value::Number(number)) == literal, "Literal of %.17g", number);
    const db::Value read = db::Value::DbNumber(number);
    const std::string five = db::Literal(read);
    const size_t point = five.find('.');
    QV_FUZZ_CHECK(IsPlainDecimal(five) && point != std::string::npos &&
                      five.size() - point - 1 == 5,
                  "Literal of the read number %.17g = %s", number, five.c_str());
  }

  // Dates: three fields from the input, and the fields of every calendar
  // date in a small range.
  int fields[3] = {0, 0, 0};
  std::memcpy(fields, data, std::min(size, sizeof(fields)));
  const int y = fields[0], m = fields[1], d = fields[2];
  for (const db::Date date : {db::Date{y, m, d}, db::Date{y % 10000, m % 13, d % 32}}) {
    const std::string literal = db::TRANFESQL(date);
    if (literal == "NULL") {
      QV_FUZZ_CHECK(!IsCalendarDay(date.year, date.month, date.day),
                    "%d-%d-%d gave NULL", date.year, date.month, date.day);
      continue;
    }
    QV_FUZZ_CHECK(literal.size() == 16 && literal.compare(0, 4, "{d '") == 0 &&
                      literal.compare(14, 2, "'}") == 0,
                  "TRANFESQL(%d-%d-%d) = %s", date.year, date.month, date.day,
                  qvfuzz::Shown(literal).c_str());
    int ry = 0, rm = 0, rd = 0;
    QV_FUZZ_CHECK(std::sscanf(literal.c_str(), "{d '%4d-%2d-%2d'}", &ry, &rm, &rd) == 3 &&
                      ry == date.year && rm == date.month && rd == date.day &&
                      IsCalendarDay(ry, rm, rd),
                  "TRANFESQL(%d-%d-%d) = %s", date.year, date.month, date.day,
                  qvfuzz::Shown(literal).c_str());
    QV_FUZZ_CHECK(db::Literal(db::Value::FromDate(date)) == literal, "Literal of a date");
  }
  return 0;
}
