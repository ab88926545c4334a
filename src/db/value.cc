/*
 * Factories for Value that each set the kind and its one field and leave the other fields at their
 * defaults. DbNumber also rounds the number and marks it as read from the database. IsCalendarDate
 * checks a Date against the Gregorian calendar.
 */
#include "db/value.h"

#include <cmath>
#include <utility>

namespace db {

bool IsCalendarDate(const Date& d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The range is checked before kDays is indexed with month - 1.
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  // Example: 1900 is not a leap year and 2000 is, so 1900-02-29 is refused and 2000-02-29 is
  // accepted.
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return d.day <= kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
}

Value Value::Text(std::string text) {
  Value v;
  v.kind_ = Kind::kText;
  v.text_ = std::move(text);
  return v;
}

Value Value::Number(double number) {
  Value v;
  v.kind_ = Kind::kNumber;
  v.number_ = number;
  return v;
}

Value Value::DbNumber(double number) {
  Value v;
  v.kind_ = Kind::kNumber;
  // Example: 1.234567 becomes 123456.7, rounds to 123457, and ends as 1.23457.
  double rounded = std::round(number * 100000.0) / 100000.0;
  // Keep the rounding for values too large to scale; and never keep a -0.
  v.number_ = std::isfinite(rounded) ? rounded : number;
  // -0.0 == 0.0 holds, so a negative zero is replaced by +0.
  if (v.number_ == 0.0) v.number_ = 0.0;
  v.from_database_ = true;
  return v;
}

Value Value::FromDate(Date date) {
  Value v;
  v.kind_ = Kind::kDate;
  v.date_ = date;
  return v;
}

Value Value::Logical(bool value) {
  Value v;
  v.kind_ = Kind::kLogical;
  v.logical_ = value;
  return v;
}

}  // namespace db
