/*
 * Builds reproducible test rows and loads them in batches. SplitMix64 and Rng derive a row's
 * random numbers from the seed, table and row number alone. Values joins SQL literals with commas,
 * and Inserter packs those rows into multi-row INSERT statements that it sends when full or on
 * Flush.
 */
#include "rows.h"

#include "db/literals.h"
#include "db/statement.h"

namespace datagen {

std::uint64_t SplitMix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The same (seed, table, row) always gives the same sequence, so any row can be regenerated
// without producing the rows before it.
Rng::Rng(std::uint64_t seed, std::uint64_t table, std::uint64_t row) {
  // Mix each part in turn, so that neighbouring rows and tables start far
  // apart in the sequence.
  std::uint64_t mix = seed;
  SplitMix64(mix);
  mix ^= table * 0xD6E8FEB86659FD93ULL;
  state_ = SplitMix64(mix);
  state_ ^= row * 0x9E3779B97F4A7C15ULL;
  SplitMix64(state_);
}

Values& Values::Text(const std::string& text) {
  // Separate adds a comma only after the first value, so Int(1).Text("a") gives 1,'a'.
  Separate();
  text_ += db::QuoteText(text);
  return *this;
}

Values& Values::Number(double number) {
  Separate();
  text_ += db::NACSB(number);
  return *this;
}

Values& Values::Int(long number) {
  Separate();
  text_ += std::to_string(number);
  return *this;
}

Values& Values::Null() {
  Separate();
  text_ += "NULL";
  return *this;
}

Inserter::Inserter(db::Session& session, std::string table, std::string columns,
                   const Progress& progress)
    : session_(session),
      table_(std::move(table)),
      head_("INSERT INTO " + table_ + " (" + columns + ") VALUES "),
      progress_(progress) {}

bool Inserter::Add(const Values& row, std::string* error) {
  // Each statement starts again from head_. Three rows give INSERT INTO T (A,B) VALUES
  // (1,'x'),(2,'y'),(3,'z').
  if (pending_ == 0) {
    text_ = head_;
  } else {
    text_ += ',';
  }
  text_ += '(';
  text_ += row.str();
  text_ += ')';
  ++pending_;
  // The limits are checked after the row is appended, so a statement can exceed kMaxBytes by one
  // row.
  if (pending_ >= kMaxRows || text_.size() >= kMaxBytes) return Flush(error);
  return true;
}

bool Inserter::Flush(std::string* error) {
  if (pending_ == 0) return true;
  std::string driver;
  if (!db::EJECUTESQL(session_, text_, &driver)) {
    // On failure, pending_ and text_ stay as they were, so the rows are still held and the next
    // Add appends to them. Only the first 400 characters of the statement go into the error.
    if (error) *error = driver + "\n" + text_.substr(0, 400);
    return false;
  }
  written_ += pending_;
  pending_ = 0;
  text_.clear();
  // The callback receives the running total written to this table, not the size of this statement.
  if (progress_) progress_(table_, written_);
  return true;
}

}  // namespace datagen
