/*
 * Reads the data the formula evaluator needs through a db::Session: TABPRE's layout and rows by
 * KOLT and KOPR, the MAEPR master columns, the MAEEN zone, and single value queries. Each single
 * read ends with Note, which sets or clears last_failure_ for that statement, so a caller must
 * check it after each call. The batch methods call back once per answered key with its index in
 * the input, and they do not touch last_failure_.
 */
#include "orders/formula_source.h"

#include <algorithm>

#include "db/cursor.h"
#include "db/literals.h"
#include "db/lookups.h"

namespace orders {

namespace {

// Names are compared exactly, so the test depends on the case in which the driver reports them.
bool HasColumn(const db::SqlRow& row, const std::string& name) {
  for (const db::SqlColumn& c : row) {
    if (c.name == name) return true;
  }
  return false;
}

// The column order here is the index order of ProductMaster and of the names in MasterFrom.
constexpr const char* kMasterColumns = "RLUD,CAMICO,TTREPR,LTSUBIC,PESOUBIC";

// names and values are filled in step, so an index from IndexOf also reads values. A row that is
// not found still copies whatever columns it has.
ListRow ListRowFrom(bool found, const db::SqlRow& row) {
  ListRow result;
  result.found = found;
  for (const db::SqlColumn& c : row) {
    result.names.push_back(c.name);
    result.values.push_back(c.value);  // every column is loaded
  }
  return result;
}

ProductMaster MasterFrom(db::Session& session, db::SqlRow& row) {
  ProductMaster master{};
  const char* names[] = {"RLUD", "CAMICO", "TTREPR", "LTSUBIC", "PESOUBIC"};
  for (size_t i = 0; i < master.size(); ++i) {
    // A driver that leaves a column out: read as the neutral 1, like no row.
    master[i] = HasColumn(row, names[i]) ? db::VCC(session, row, names[i]).number() : 1.0;
  }
  return master;
}

// Each pair becomes two text values, in key order.
std::vector<std::vector<db::Value>> TextTuples(const std::vector<FormulaSource::Pair>& keys) {
  std::vector<std::vector<db::Value>> tuples;
  for (const auto& [a, b] : keys) tuples.push_back({db::Value::Text(a), db::Value::Text(b)});
  return tuples;
}

}  // namespace

// The first matching column wins; -1 when no column has the name.
int ListRow::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// The product is quoted by QuoteText before it goes into the statement.
std::string ProductMasterStatement(const std::string& product) {
  return std::string("SELECT ") + kMasterColumns + " FROM MAEPR WHERE KOPR=" +
         db::QuoteText(product) + " ";
}

// Each read overwrites the previous result, so only the latest statement's failure is visible.
void SessionFormulaSource::Note(const std::string& statement) {
  if (session_.LastFailed()) {
    last_failure_ = ReadFailure{statement, session_.last_failure};
  } else {
    last_failure_.reset();
  }
}

// Reads a top row of TABPRE only for its column names. A failure returns an empty list, which
// leaves ExpandableFields to read the layout again.
std::vector<std::string> SessionFormulaSource::ListColumns() {
  db::SqlRow row;
  db::TOPSQL(session_, "TABPRE", row);
  Note(db::TopStatement("TABPRE", "", ""));
  if (last_failure_) return {};
  std::vector<std::string> names;
  for (const db::SqlColumn& c : row) names.push_back(c.name);
  return names;
}

ListRow SessionFormulaSource::ListRowOf(const std::string& list, const std::string& product) {
  db::SqlRow row;
  const std::vector<db::Value> key{db::Value::Text(list), db::Value::Text(product)};
  const bool found = db::SEEKSQL(session_, "TABPRE", row, {"KOLT", "KOPR"}, key);
  Note(db::SeekStatement("TABPRE", {"KOLT", "KOPR"}, key));
  // A failed read has no columns, found or not.
  if (last_failure_) return ListRow{};
  return ListRowFrom(found, row);
}

std::optional<ProductMaster> SessionFormulaSource::ProductMasterOf(const std::string& product) {
  db::SqlRow row;
  bool found = false;
  const std::string sql = ProductMasterStatement(product);
  db::Cursor cursor = db::CREARCURSOR(session_, row, sql, found);
  Note(sql);
  std::optional<ProductMaster> master;
  // A missing row yields nothing, and the evaluator then uses 1 for every master name. The cursor
  // is released either way.
  if (cursor && found) master = MasterFrom(session_, row);
  db::LIBERACURSOR(session_, cursor);
  return master;
}

std::optional<std::string> SessionFormulaSource::CustomerZone(const std::string& customer,
                                                              const std::string& branch) {
  db::SqlRow row;
  const std::vector<db::Value> key{db::Value::Text(customer), db::Value::Text(branch)};
  // Only ZOEN is read; a missing row or column yields nothing, which the evaluator treats as the
  // empty zone.
  const bool found = db::SEEKSQL(session_, "MAEEN", row, {"KOEN", "SUEN"}, key, "ZOEN");
  Note(db::SeekStatement("MAEEN", {"KOEN", "SUEN"}, key, "ZOEN"));
  if (!found || !HasColumn(row, "ZOEN")) return std::nullopt;
  return db::VCC(session_, row, "ZOEN").text();
}

std::optional<double> SessionFormulaSource::QueryValue(const std::string& sql) {
  db::SqlRow row;
  bool found = false;
  db::Cursor cursor = db::CREARCURSOR(session_, row, sql, found);
  Note(sql);
  std::optional<double> value;
  // The value is read from the RESUL column, which the evaluator's value query names.
  if (cursor && found && HasColumn(row, "RESUL")) value = db::VCC(session_, row, "RESUL").number();
  db::LIBERACURSOR(session_, cursor);
  return value;
}

bool SessionFormulaSource::ListRowsOf(const std::vector<Pair>& keys,
                                      const std::function<void(size_t, ListRow)>& each) {
  // Every key gets a callback, found or not, each with whatever columns its row has.
  return db::SeekMany(session_, "TABPRE", {"KOLT", "KOPR"}, TextTuples(keys), "",
                      [&](size_t i, bool found, db::SqlRow& row) { each(i, ListRowFrom(found, row)); });
}

bool SessionFormulaSource::ProductMastersOf(
    const std::vector<std::string>& products,
    const std::function<void(size_t, ProductMaster)>& each) {
  std::vector<std::vector<db::Value>> tuples;
  for (const std::string& p : products) tuples.push_back({db::Value::Text(p)});
  return db::SeekMany(
      session_, "MAEPR", {"KOPR"}, tuples, kMasterColumns,
      [&](size_t i, bool found, db::SqlRow& row) {
        // Only products that are found get a callback.
        if (found) each(i, MasterFrom(session_, row));
      },
      {}, /*hint=*/false);
}

bool SessionFormulaSource::CustomerZones(const std::vector<Pair>& keys,
                                         const std::function<void(size_t, std::string)>& each) {
  return db::SeekMany(session_, "MAEEN", {"KOEN", "SUEN"}, TextTuples(keys), "ZOEN",
                      [&](size_t i, bool found, db::SqlRow& row) {
                        if (found && HasColumn(row, "ZOEN")) {
                          each(i, db::VCC(session_, row, "ZOEN").text());
                        }
                      });
}

namespace {

// A value query that can share a text with others: the evaluator's own
// "SELECT 1.0*..." with nothing that could end it early or make it two.
bool Batchable(const std::string& sql) {
  // The prefix test is rfind at position 0. A ";" or a comment would split or cut the joined text
  // and put results out of step with their queries.
  return sql.rfind("SELECT 1.0*", 0) == 0 && sql.find(';') == std::string::npos &&
         sql.find("--") == std::string::npos && sql.find("/*") == std::string::npos;
}

// Example: 1200 batchable queries run as texts of 500, 500 and 200.
constexpr size_t kQueriesPerBatch = 500;

}  // namespace

bool SessionFormulaSource::QueryValues(const std::vector<std::string>& sqls,
                                       const std::function<void(size_t, double)>& each) {
  std::vector<size_t> batchable;
  for (size_t i = 0; i < sqls.size(); ++i) {
    if (Batchable(sqls[i])) batchable.push_back(i);
  }
  // Queries that are not batchable are never run here, so any such query makes the result false
  // and leaves them to the caller.
  bool all = batchable.size() == sqls.size();
  for (size_t start = 0; start < batchable.size(); start += kQueriesPerBatch) {
    const size_t end = std::min(batchable.size(), start + kQueriesPerBatch);
    std::string text;
    for (size_t k = start; k < end; ++k) text += sqls[batchable[k]] + ";\n";
    db::Cursor cursor = session_.AllocateStatement();
    // With no statement handle, the method returns false at once, and later batches are not run.
    if (!cursor) return false;
    session_.Trace(text);
    const SQLRETURN executed = cursor->ExecDirect(text);
    session_.StatementEnded();
    // A batch whose text fails to execute is skipped and marks the whole call as not complete.
    if (!db::Succeeded(executed)) {
      all = false;
      continue;
    }
    // The next result that has columns: a driver may report a statement's
    // row count as a result of its own. False when there is none.
    const auto next_rows = [&cursor] {
      for (;;) {
        if (!db::Succeeded(cursor->MoreResults())) return false;
        SQLSMALLINT columns = 0;
        if (db::Succeeded(cursor->NumResultCols(&columns)) && columns > 0) return true;
      }
    };
    // The answers of this batch, used only when every query had its result.
    std::vector<std::pair<size_t, std::optional<double>>> answers;
    bool lined_up = true;
    // The k-th result set must belong to the k-th query, so each step after the first moves to the
    // next result set with columns and fetches one row. SQL_NO_DATA records no value.
    for (size_t k = start; k < end && lined_up; ++k) {
      if (k > start && !next_rows()) {
        lined_up = false;
        break;
      }
      const SQLRETURN fetched = cursor->Fetch();
      if (!db::Succeeded(fetched) && fetched != SQL_NO_DATA) {
        lined_up = false;
        break;
      }
      db::SqlRow row;
      db::DescribeResult(cursor, row);
      std::optional<double> value;
      if (db::Succeeded(fetched) && HasColumn(row, "RESUL")) {
        value = db::VCC(session_, row, "RESUL").number();
      }
      answers.push_back({batchable[k], value});
    }
    // A further result set after the last query means the results did not line up, and the whole
    // batch is dropped.
    if (lined_up && next_rows()) lined_up = false;
    cursor->Free();
    if (!lined_up) {
      all = false;
      continue;
    }
    for (const auto& [index, value] : answers) {
      // Only queries that returned a value get a callback; no-row queries are left out.
      if (value) each(index, *value);
    }
  }
  return all;
}

}  // namespace orders
