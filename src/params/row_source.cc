/*
 * Runs the grid's SQL on the session's ODBC connection. Open allocates a statement and executes
 * it. Describe runs a probe query to learn the column layout, and Page fetches up to kPageRows
 * rows of a page query into value vectors. Both Describe and Page free their cursor before
 * returning and leave every column with no statement and not loaded, so the same described columns
 * can serve the next call.
 */
#include "params/row_source.h"

#include "params/page_queries.h"

namespace params {

db::Cursor SqlRowSource::Open(const std::string& sql, const char* allocationMessage) {
  SQLRETURN rc = SQL_SUCCESS;
  // A missing connection and a failed allocation both lead to a null cursor and a message titled
  // from the status.
  db::Cursor cursor = session_.OODBC ? session_.OODBC->AllocateStatement(&rc) : nullptr;
  if (!cursor) {
    session_.platform.Information(allocationMessage, db::StatusTitle(rc));
    return nullptr;
  }
  session_.Trace(sql);
  rc = cursor->ExecDirect(sql);
  // SQL_NO_DATA is not treated as an error; the following fetch then simply finds no rows.
  if (!db::Succeeded(rc) && rc != SQL_NO_DATA) {
    db::Diagnostic d = cursor->FirstDiagnostic();
    session_.platform.Information("SIN EXITO 2 -> \r\n" + d.message + "\r\n\r\n" + sql,
                                 db::StatusTitle(d.status));
    // On failure the cursor is freed here, so the caller never gets a half-open statement.
    cursor->Free();
    return nullptr;
  }
  return cursor;
}

bool SqlRowSource::Describe(const std::string& probe, db::SqlRow& columns) {
  db::Cursor cursor = Open(probe, "SIN EXITO AL PARTIR");
  if (!cursor) return false;
  // The result of this fetch is not checked before describing.
  cursor->Fetch();
  db::DescribeResult(cursor, columns);
  // Text-like columns read as empty text when null, as a look-up has them.
  for (db::SqlColumn& column : columns) {
    if (column.kind == 'C' || column.kind == 'M' || column.kind == 'U') {
      column.empty_value = db::Value::Text("");
    }
    // The columns are detached from the cursor freed below, so no column keeps pointing at it.
    column.statement = nullptr;
    column.loaded = false;
  }
  cursor->Free();
  return true;
}

std::vector<GridValues> SqlRowSource::Page(const PageRequest& request, db::SqlRow& columns) {
  std::vector<GridValues> rows;
  db::Cursor cursor = Open(request.sql, "SIN EXITO");
  if (!cursor) return rows;
  // The described row is reused to read every fetched row.
  for (db::SqlColumn& column : columns) column.statement = cursor;
  const SQLRETURN first = cursor->Fetch();
  // `more` takes three values: 1 means a row is ready, 0 means no data, and kFetchFailed means the
  // fetch failed.
  int more = db::Succeeded(first) ? 1 : first == SQL_NO_DATA ? 0 : db::kFetchFailed;
  std::string fetch_error;
  if (more == db::kFetchFailed) fetch_error = cursor->FirstDiagnostic().message;
  // The loop stops at kPageRows rows. No fetch is made past a full page, and the cursor is freed
  // with any remaining rows unread.
  while (more == 1 && rows.size() < static_cast<size_t>(kPageRows)) {
    for (db::SqlColumn& column : columns) column.loaded = false;
    // `loaded` is reset just before this, so VCT reads the current fetched row into each column's
    // value.
    db::VCT(columns);
    GridValues values;
    for (const db::SqlColumn& column : columns) values.push_back(column.value);
    rows.push_back(std::move(values));
    if (rows.size() < static_cast<size_t>(kPageRows)) {
      // The next fetch; the loop goes on only while it yields 1.
      more = db::SKIPSQL(cursor, columns, &fetch_error);
    }
  }
  cursor->Free();
  if (more == db::kFetchFailed) {
    // Part of a page is not shown as if it were the page.
    rows.clear();
    session_.platform.Information("SIN EXITO 2 -> \r\n" + fetch_error + "\r\n\r\n" +
                                  request.sql);
  }
  for (db::SqlColumn& column : columns) {
    column.statement = nullptr;
    column.loaded = false;
  }
  return rows;
}

}  // namespace params
