// The cursor's converters over any text a driver may return. Input: first
// byte the SQL type (an index into the types below), second the described
// size, the rest the driver's text. The column is described as the cursor
// describes it and the text cut to its width as the cursor cuts it.
// Properties: a date is the empty date or a calendar date whose digits are
// the text's; a number is finite, carries at most five decimals and reads
// back from its own literal; a logical is false only for a leading "0"; a
// text keeps what was read and is padded to the width.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "db/cursor.h"
#include "db/literals.h"
#include "fuzz_check.h"

namespace {

constexpr SQLSMALLINT kTypes[] = {
    SQL_CHAR,      SQL_VARCHAR,     SQL_WVARCHAR,   SQL_BIT,           SQL_FLOAT,
    SQL_DOUBLE,    SQL_NUMERIC,     SQL_DECIMAL,    SQL_INTEGER,       SQL_SMALLINT,
    SQL_REAL,      SQL_TINYINT,     SQL_TIMESTAMP,  SQL_TYPE_TIMESTAMP, SQL_DATE,
    SQL_TYPE_DATE, SQL_TIME,        SQL_TYPE_TIME,  SQL_LONGVARCHAR,   SQL_LONGVARBINARY,
    SQL_BINARY,    SQL_VARBINARY,   SQL_WCHAR,      SQL_WLONGVARCHAR,  SQL_GUID,
    SQL_BIGINT};

// `text` cut to `width` characters, a character being a UTF-8 lead byte and
// its continuation bytes (a stray byte is one); an incomplete last character
// is dropped.
std::string Cut(const std::string& text, size_t width) {
  size_t pos = 0, chars = 0;
  while (pos < text.size() && chars < width) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 0xE ? 3
                                     : (c >> 3) == 0x1E ? 4 : 1;
    if (pos + length > text.size()) break;
    pos += length;
    ++chars;
  }
  return text.substr(0, pos);
}

size_t Characters(const std::string& text) {
  size_t n = 0;
  for (std::string rest = text; !rest.empty(); ++n) {
    rest.erase(0, Cut(rest, 1).size() == 0 ? rest.size() : Cut(rest, 1).size());
  }
  return n;
}

bool IsCalendarDay(const db::Date& d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return d.day <= kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const SQLSMALLINT type = kTypes[data[0] % std::size(kTypes)];
  const SQLULEN described = data[1];
  std::string raw = qvfuzz::Bytes(data + 2, size - 2);

  const db::SqlColumn column = db::DescribeColumn("c", type, described, 2, false);
  QV_FUZZ_CHECK(column.converter != nullptr, "type %d has no converter", type);
  QV_FUZZ_CHECK(column.width >= 0 && column.width <= db::kMaxColumnWidth, "width %d",
                column.width);
  if (column.kind != 'N') raw = Cut(raw, static_cast<size_t>(column.width));
  const db::Value value = column.converter(raw, column.width);

  switch (column.kind) {
    case 'D': {
      QV_FUZZ_CHECK(value.is_date(), "type %d gave no date", type);
      const db::Date d = value.date();
      if (d.empty()) break;
      QV_FUZZ_CHECK(IsCalendarDay(d), "%s read as %d-%d-%d", qvfuzz::Shown(raw).c_str(),
                    d.year, d.month, d.day);
      char digits[16];
      std::snprintf(digits, sizeof(digits), "%04d%02d%02d", d.year, d.month, d.day);
      const std::string text = raw.substr(0, 4) + raw.substr(5, 2) + raw.substr(8, 2);
      QV_FUZZ_CHECK(text == digits, "%s read as %s", qvfuzz::Shown(raw).c_str(), digits);
      break;
    }
    case 'N': {
      QV_FUZZ_CHECK(value.is_number() && value.from_database(), "type %d gave no number",
                    type);
      const double n = value.number();
      QV_FUZZ_CHECK(std::isfinite(n), "%s read as %g", qvfuzz::Shown(raw).c_str(), n);
      // The five-decimal literal reads back as the same number.
      const std::string literal = db::Literal(value);
      const double back = db::EVALGETNUM(literal);
      QV_FUZZ_CHECK(back == n || std::fabs(back - n) <= std::fabs(n) * 1e-15,
                    "%s read as %.17g, its literal %s as %.17g", qvfuzz::Shown(raw).c_str(),
                    n, literal.c_str(), back);
      break;
    }
    case 'L':
      QV_FUZZ_CHECK(value.is_logical() && value.logical() == (raw.empty() || raw[0] != '0'),
                    "%s read as %d", qvfuzz::Shown(raw).c_str(), value.logical());
      break;
    default: {
      QV_FUZZ_CHECK(value.is_text(), "type %d gave no text", type);
      const std::string& text = value.text();
      QV_FUZZ_CHECK(text.compare(0, raw.size(), raw) == 0, "%s read as %s",
                    qvfuzz::Shown(raw).c_str(), qvfuzz::Shown(text).c_str());
      if (column.converter == db::DescribeColumn("c", SQL_CHAR, 1, 0, false).converter) {
        QV_FUZZ_CHECK(Characters(text) >= static_cast<size_t>(column.width) &&
                          text.find_first_not_of(' ', raw.size()) == std::string::npos,
                      "%s padded to %s", qvfuzz::Shown(raw).c_str(),
                      qvfuzz::Shown(text).c_str());
      } else {
        QV_FUZZ_CHECK(text == raw, "%s read as %s", qvfuzz::Shown(raw).c_str(),
                      qvfuzz::Shown(text).c_str());
      }
      break;
    }
  }

  // EVALGETNUM over the raw text as well: a finite number of five decimals.
  const double n = db::EVALGETNUM(raw);
  QV_FUZZ_CHECK(std::isfinite(n), "EVALGETNUM(%s) = %g", qvfuzz::Shown(raw).c_str(), n);
  // Five decimals as near as a double holds them: scaling by 1e5 is itself
  // rounded, by a few units in the last place of the scaled value, which at
  // hundreds of millions passes a thousandth.
  const double scaled = n * 1e5;
  const double slack = std::max(1e-3, std::fabs(scaled) * 4 * DBL_EPSILON);
  QV_FUZZ_CHECK(std::fabs(n) > 1e9 || std::fabs(scaled - std::round(scaled)) < slack,
                "EVALGETNUM(%s) = %.17g has more than five decimals",
                qvfuzz::Shown(raw).c_str(), n);
  return 0;
}
