// The pieces the generator is built from: a small counter-based random source
// (splitmix64, so that the data does not depend on a library's distributions),
// the text of one row of values, and a multi-row INSERT writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db/session.h"

namespace datagen {

// splitmix64: one step of the generator of the same name.
std::uint64_t SplitMix64(std::uint64_t& state);

// The random numbers of one row: seeded from (seed, table, row number) alone.
class Rng {
 public:
  Rng(std::uint64_t seed, std::uint64_t table, std::uint64_t row);
  std::uint64_t Next() { return SplitMix64(state_); }
  // 0 .. n-1 (n > 0).
  long Below(long n) { return static_cast<long>(Next() % static_cast<std::uint64_t>(n)); }
  long Between(long low, long high) { return low + Below(high - low + 1); }
  bool Percent(int percent) { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

// "v1,v2,...": the values of one row as T-SQL literals.
class Values {
 public:
  Values& Text(const std::string& text);  // quoted, quotes doubled
  Values& Number(double number);          // plain decimal text
  Values& Int(long number);
  Values& Null();
  const std::string& str() const { return text_; }

 private:
  void Separate() {
    if (!text_.empty()) text_ += ',';
  }
  std::string text_;
};

// Writes rows into one table with INSERT ... VALUES (...),(...) statements of
// at most kMaxRows rows and about kMaxBytes of text each, one statement at a
// time through EJECUTESQL (each commits on its own).
class Inserter {
 public:
  static constexpr int kMaxRows = 1000;  // SQL Server's limit for one VALUES list
  static constexpr size_t kMaxBytes = 256 * 1024;

  using Progress = std::function<void(const std::string& table, long rows)>;

  // `table` as the statement names it; `columns` "A,B,C".
  Inserter(db::Session& session, std::string table, std::string columns,
           const Progress& progress = {});

  // Adds one row; may send a statement. False with the driver's text.
  bool Add(const Values& row, std::string* error);
  // Sends the rows still held. False with the driver's text.
  bool Flush(std::string* error);
  long rows() const { return written_ + pending_; }

 private:
  db::Session& session_;
  std::string table_;
  std::string head_;
  Progress progress_;
  std::string text_;
  int pending_ = 0;
  long written_ = 0;
};

}  // namespace datagen
