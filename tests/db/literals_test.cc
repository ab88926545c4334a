/*
 * Pins the exact SQL text the literal helpers produce: numbers as plain decimals, dates as ODBC
 * date escapes or NULL, every Value kind through Literal, and quoting of text and bracketed names.
 */
#include "db/literals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using db::Date;
using db::Value;

TEST(Literals, NacsbIsPlainDecimalThatKeepsTheValue) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},           {-0.0, "0"},          {3, "3"},
      {-42, "-42"},       {1.5, "1.5"},         {-0.25, "-0.25"},
      {0.1, "0.1"},       {0.0015, "0.0015"},   {1e-7, "0.0000001"},
      {1e20, "100000000000000000000"},          {123456.789, "123456.789"},
      {0.1 + 0.2, "0.30000000000000004"},       // keeps the exact double
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::NACSB(c.in), c.out) << c.in;
}

TEST(Literals, TranfesqlIsOdbcDateEscapeOrNull) {
  // A default Date is the empty date and becomes NULL. The year is zero-padded to four digits, so
  // 987 becomes 0987.
  EXPECT_EQ(db::TRANFESQL(Date{}), "NULL");
  EXPECT_EQ(db::TRANFESQL(Date{2024, 3, 5}), "{d '2024-03-05'}");
  EXPECT_EQ(db::TRANFESQL(Date{987, 12, 31}), "{d '0987-12-31'}");
}

// Dates outside the calendar (from date arithmetic on a hand-typed formula,
// say) never make a broken or unterminated literal.
TEST(Literals, TranfesqlOfANonCalendarDateIsNull) {
  // The cases are Feb 29 in a non-leap year, months 13 and 0, April 31, year 10000, a negative
  // year, days 0 and -3, and INT_MIN in every part. The two checks after the loop show that
  // 2024-02-29 and 9999-12-31 still pass.
  const Date cases[] = {
      {2025, 2, 29}, {2024, 13, 1}, {2024, 0, 5},  {2024, 4, 31},    {10000, 1, 1},
      {-5, 1, 1},    {2024, 1, 0},  {2024, 1, -3}, {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1},
  };
  for (const Date& d : cases) {
    EXPECT_EQ(db::TRANFESQL(d), "NULL") << d.year << "-" << d.month << "-" << d.day;
  }
  EXPECT_EQ(db::TRANFESQL(Date{2024, 2, 29}), "{d '2024-02-29'}");
  EXPECT_EQ(db::TRANFESQL(Date{9999, 12, 31}), "{d '9999-12-31'}");
}

// Text is quoted with its inner quotes doubled and its trailing blanks kept, and Number prints as
// NACSB. DbNumber is rounded to five fixed decimals, so -0.000001 gives 0.00000 with no sign.
// Logical prints as 1 or 0, and both a default Value and the empty date print as NULL.
TEST(Literals, EveryKindOfValue) {
  struct Case {
    Value in;
    const char* out;
  } cases[] = {
      {Value::Text("01"), "'01'"},
      {Value::Text("AB  "), "'AB  '"},  // trailing blanks kept
      {Value::Text(""), "''"},
      {Value::Text("O'Brien"), "'O''Brien'"},
      {Value::Text("''"), "''''''"},
      {Value::Text("x'; DROP TABLE T; --"), "'x''; DROP TABLE T; --'"},
      {Value::Number(7), "7"},
      {Value::Number(-2.5), "-2.5"},
      {Value::DbNumber(1.5), "1.50000"},
      {Value::DbNumber(7), "7.00000"},
      {Value::DbNumber(-0.000001), "0.00000"},
      {Value::DbNumber(12.345678), "12.34568"},
      {Value::FromDate(Date{2023, 1, 16}), "{d '2023-01-16'}"},
      {Value::EmptyDate(), "NULL"},
      {Value::Logical(true), "1"},
      {Value::Logical(false), "0"},
      {Value(), "NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::Literal(c.in), c.out) << c.out;
}

// Only the closing character is doubled: a quote inside QuoteText and a ] inside BracketName.
TEST(Literals, QuotedAndBracketedNamesDoubleTheirCloser) {
  EXPECT_EQ(db::QuoteText("a'b'"), "'a''b'''");
  EXPECT_EQ(db::BracketName("EMPRESAS"), "[EMPRESAS]");
  EXPECT_EQ(db::BracketName("a]b"), "[a]]b]");
}

}  // namespace
