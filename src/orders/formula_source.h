// The database reads of formula evaluation, behind one small interface so that
// a cache can stand in front of them (within one import a list row, a
// product's master values or a customer's zone cannot change). Every read
// reports a failed query as the query layer does and then reads as not found,
// and keeps the failure (last_failure) so that the evaluator can tell a read
// that found nothing from one that failed.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/session.h"
#include "db/value.h"

namespace orders {

// A product's row of one price list (TABPRE): every column in table order.
struct ListRow {
  bool found = false;               // the product has a row in the list
  std::vector<std::string> names;   // upper case; empty when the look-up failed
  std::vector<db::Value> values;    // blank by kind when not found

  // Index of the column named `name`, or -1.
  int IndexOf(const std::string& name) const;
};

// A read that failed: the statement sent and the driver's report of it.
struct ReadFailure {
  std::string statement;
  db::Diagnostic diagnostic;
};

// MAEPR's RLUD, CAMICO, TTREPR, LTSUBIC and PESOUBIC of a product, in this order.
using ProductMaster = std::array<double, 5>;

class FormulaSource {
 public:
  virtual ~FormulaSource() = default;

  // The failure of the last one-key read (ListColumns, ListRowOf,
  // ProductMasterOf, CustomerZone, QueryValue); nothing when it answered,
  // with a row or without. Each of those reads sets or clears it.
  const std::optional<ReadFailure>& last_failure() const { return last_failure_; }

  // The column names of TABPRE in table order; empty when they cannot be read.
  virtual std::vector<std::string> ListColumns() = 0;
  // The row of `product` in list `list`.
  virtual ListRow ListRowOf(const std::string& list, const std::string& product) = 0;
  // The product's master values; nothing without a row or when the query fails.
  virtual std::optional<ProductMaster> ProductMasterOf(const std::string& product) = 0;
  // The zone (ZOEN) of a customer's branch; nothing without a row.
  virtual std::optional<std::string> CustomerZone(const std::string& customer,
                                                  const std::string& branch) = 0;
  // The RESUL of the first row of a value query; nothing without a row or when
  // the query fails.
  virtual std::optional<double> QueryValue(const std::string& sql) = 0;

  // The same reads for many keys at once, each answer handed to `each` with
  // its key's index. False when the source reads one key at a time only, or
  // when the read failed; the keys not answered are then asked one by one.
  using Pair = std::pair<std::string, std::string>;
  virtual bool ListRowsOf(const std::vector<Pair>& /*lists_and_products*/,
                          const std::function<void(size_t, ListRow)>& /*each*/) {
    return false;
  }
  // Answers only the products that have a row; the others have none.
  virtual bool ProductMastersOf(const std::vector<std::string>& /*products*/,
                                const std::function<void(size_t, ProductMaster)>& /*each*/) {
    return false;
  }
  // Value queries sent together; answers only the queries that gave a value.
  virtual bool QueryValues(const std::vector<std::string>& /*sqls*/,
                           const std::function<void(size_t, double)>& /*each*/) {
    return false;
  }
  // Answers only the branches that have a row and a zone column.
  virtual bool CustomerZones(const std::vector<Pair>& /*customers_and_branches*/,
                             const std::function<void(size_t, std::string)>& /*each*/) {
    return false;
  }

 protected:
  std::optional<ReadFailure> last_failure_;
};

// The statement that reads a product's master values.
std::string ProductMasterStatement(const std::string& product);

// The reads over a session's current connection.
class SessionFormulaSource : public FormulaSource {
 public:
  explicit SessionFormulaSource(db::Session& session) : session_(session) {}

  std::vector<std::string> ListColumns() override;
  ListRow ListRowOf(const std::string& list, const std::string& product) override;
  std::optional<ProductMaster> ProductMasterOf(const std::string& product) override;
  std::optional<std::string> CustomerZone(const std::string& customer,
                                          const std::string& branch) override;
  std::optional<double> QueryValue(const std::string& sql) override;
  bool ListRowsOf(const std::vector<Pair>& keys,
                  const std::function<void(size_t, ListRow)>& each) override;
  bool ProductMastersOf(const std::vector<std::string>& products,
                        const std::function<void(size_t, ProductMaster)>& each) override;
  bool CustomerZones(const std::vector<Pair>& keys,
                     const std::function<void(size_t, std::string)>& each) override;
  // The evaluator's own value queries (one SELECT each) sent as one text of
  // several statements, five hundred at a time, each answered by its own result
  // as QueryValue reads it. A text that is not plainly one SELECT is left to
  // QueryValue; a batch whose results do not line up with its queries, or
  // that fails, answers nothing.
  bool QueryValues(const std::vector<std::string>& sqls,
                   const std::function<void(size_t, double)>& each) override;

 private:
  // Keeps the session's last failure as this read's, with `statement`.
  void Note(const std::string& statement);

  db::Session& session_;
};

}  // namespace orders
