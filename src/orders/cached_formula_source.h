// A FormulaSource that keeps the answers of another within one import: a
// product's row of a list, a product's master values and a customer's zone
// cannot change inside the import's transaction. Value queries are always
// sent. Failed reads are never kept, and their failure passes through as the
// read's last_failure. Clear() between imports.
#pragma once

#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "orders/formula_source.h"

namespace orders {

class CachedFormulaSource : public FormulaSource {
 public:
  // `source` must outlive this object.
  explicit CachedFormulaSource(FormulaSource& source) : source_(source) {}

  // Reuse on or off (on by default); switching forgets everything kept.
  void set_enabled(bool on) {
    enabled_ = on;
    Clear();
  }
  void Clear();

  // Gathering, as the price resolver does it: while on, a read that is not
  // kept sends nothing, records its key and answers as not found (not kept).
  void set_gathering(bool on) { gathering_ = on && enabled_; }
  // Reads the wanted list rows, master values and zones set-based and keeps
  // them, or, when none of those is wanted, sends the wanted value queries
  // together and keeps their answers for the import (a value query reads the
  // ERP's tables, which the import does not write); false when nothing was
  // wanted. What the source could not answer is asked one by one afterwards.
  bool FetchWanted();
  // Drops every wanted key (recorded from answers that were placeholders).
  void ForgetWanted();
  // Reads that gathering answered without an answer, so far.
  long misses() const { return misses_; }

  std::vector<std::string> ListColumns() override;
  ListRow ListRowOf(const std::string& list, const std::string& product) override;
  std::optional<ProductMaster> ProductMasterOf(const std::string& product) override;
  std::optional<std::string> CustomerZone(const std::string& customer,
                                          const std::string& branch) override;
  // Sent every time, except the answers gathering fetched.
  std::optional<double> QueryValue(const std::string& sql) override;

 private:
  FormulaSource& source_;
  bool enabled_ = true;
  std::optional<std::vector<std::string>> columns_;
  std::map<std::string, ListRow> rows_;
  std::map<std::string, std::optional<ProductMaster>> masters_;
  std::map<std::string, std::optional<std::string>> zones_;

  std::map<std::string, std::optional<double>> values_;  // gathered only
  bool gathering_ = false;
  long misses_ = 0;
  std::set<std::string> wanted_values_;
  std::set<FormulaSource::Pair> wanted_rows_;   // list, product
  std::set<std::string> wanted_masters_;        // product
  std::set<FormulaSource::Pair> wanted_zones_;  // customer, branch
};

}  // namespace orders
