/*
 * Composes and runs one-row look-ups. SeekStatement, TopStatement and SeekManyStatement only build
 * SQL text. SEEKSQL checks its arguments and hands SeekStatement's text to SeekRow, TOPSQL hands
 * TopStatement's text to TopRow, and SeekMany runs many seeks in one joined statement. Each run
 * allocates its own statement, calls ExecDirect, then StatementEnded, then Fetch, and only then
 * DescribeResult and VCT. The statement is freed before the call returns. SeekRow and SeekMany
 * clear session.last_failure first, so afterwards it reflects only their own call.
 */
#include "db/lookups.h"

#include <cstdlib>

#include "db/failure.h"
#include "db/literals.h"
#include "db/statement.h"

namespace db {

namespace {

// SeekStatement and SeekManyStatement put this after table names of at most 10 characters.
// TopStatement puts it after any table text that does not already contain "NOLOCK".
constexpr const char* kHint = " WITH ( NOLOCK ) ";

// The empty string also counts as blank, since find_first_not_of finds nothing in it; "   " is
// blank, " x" is not.
bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// A broken calling contract of SEEKSQL: stop message and end of the program.
[[noreturn]] void SeekContractBroken(Session& session, const std::string& text) {
  // Shows the text under this title and ends the program with the error exit code; the abort below
  // keeps the [[noreturn]] promise.
  session.platform.Stop(text, "ERROR (seekSql)");
  session.platform.EndProgram(ui::kExitProgramError);
  std::abort();  // EndProgram does not return
}

// A look-up's columns as SEEKSQL gives them: a null of kind C, M or U reads
// as the empty text.
void EmptyTextForNulls(SqlRow& row) {
  for (SqlColumn& column : row) {
    // empty_value is replaced as well as value, so a later read of a null in these kinds yields ""
    // rather than the column's previous empty value.
    if (column.kind == 'C' || column.kind == 'M' || column.kind == 'U') {
      column.empty_value = Value::Text("");
      column.value = column.empty_value;
    }
  }
}

// The row of a look-up that found nothing: every column blank by kind.
void BlankByKind(SqlRow& row) {
  for (SqlColumn& column : row) {
    switch (column.kind) {
      // The text is spaces to the full column width: width 5 gives "     ".
      case 'C': column.value = Value::Text(std::string(column.width, ' ')); break;
      case 'N': column.value = Value::DbNumber(0); break;
      case 'D': column.value = Value::EmptyDate(); break;
      case 'L': column.value = Value::Logical(false); break;
      default: column.value = Value::Text(""); break;
    }
    column.loaded = true;
  }
}

// This column carries each key tuple's position in the VALUES list, so SeekMany can match a row
// back to its tuple.
constexpr const char* kIndexColumn = "QV_I";

}  // namespace

std::string SeekStatement(const std::string& table,
                          const std::vector<std::string>& keyColumns,
                          const std::vector<Value>& keyValues,
                          const std::string& columns) {
  // Long table texts are joins or carry their own hints.
  const std::string hint = table.size() > 10 ? "" : kHint;
  std::string condition;
  // Pairs stop at the shorter vector; SEEKSQL has already required equal lengths.
  for (size_t i = 0; i < keyColumns.size() && i < keyValues.size(); ++i) {
    if (i > 0) condition += " AND ";
    condition += keyColumns[i] + "=" + Literal(keyValues[i]);
  }
  // An empty `columns` selects "*". The table name goes through UpperName here, unlike in
  // TopStatement.
  return "SELECT TOP 1 " + (columns.empty() ? std::string("*") : columns) + " FROM " +
         UpperName(table) + hint + " WHERE " + condition;
}

std::string TopStatement(const std::string& table, const std::string& orderBy,
                         const std::string& condition, const std::string& columns) {
  // This is a case-sensitive search, and it ignores the table text's length, unlike SeekStatement.
  std::string sql = "SELECT TOP 1 " + (columns.empty() ? std::string("*") : columns) +
                    " FROM " + table +
                    (table.find("NOLOCK") == std::string::npos ? kHint : "");
  if (Blank(orderBy)) return sql;  // a condition without an ordering is not used
  // With an ordering but no condition, the WHERE clause is left out.
  if (Blank(condition)) return sql + " ORDER BY " + orderBy;
  return sql + " WHERE " + condition + " ORDER BY " + orderBy;
}

bool SEEKSQL(Session& session, const std::string& table, SqlRow& row,
             const std::vector<std::string>& keyColumns,
             const std::vector<Value>& keyValues, const std::string& columns) {
  // `row` must arrive empty, because it is filled from the result description; any broken contract
  // ends the program before SQL is sent.
  if (!row.empty()) SeekContractBroken(session, "error en seek, TMAES no vacio");
  if (keyColumns.size() != keyValues.size()) {
    SeekContractBroken(session, "error en seek, claves y valores no coinciden");
  }
  for (size_t i = 0; i < keyValues.size(); ++i) {
    // A key value that is none cannot be written as a literal, so it stops the program.
    if (keyValues[i].is_none()) {
      SeekContractBroken(session, "error en seek, valor no soportado : " + keyColumns[i]);
    }
  }
  return SeekRow(session, SeekStatement(table, keyColumns, keyValues, columns), row);
}

bool SeekRow(Session& session, const std::string& sql, SqlRow& row) {
  session.last_failure = {SQL_SUCCESS, "", 0, ""};
  Cursor cursor = session.AllocateStatement();
  if (!cursor) {
    RecordAllocationFailure(session);
    session.platform.Information("SQLAllocStmt() - SeekSQL - SIN EXITO");
    return false;
  }
  session.Trace(sql);
  SQLRETURN rc = cursor->ExecDirect(sql);
  // Runs whether or not execution succeeded.
  session.StatementEnded();
  if (!Succeeded(rc)) {
    RecordFailure(session, *cursor);
    session.platform.Information("SQLAllocStmt() - SeekSQL - SIN EXITO 2 -> \r\n" + sql,
                                 StatusTitle(rc));
    return false;  // the handle is dropped with `cursor`
  }
  const SQLRETURN fetched = cursor->Fetch();
  const bool found = Succeeded(fetched);
  // A failed fetch answers as no row; the session tells it apart.
  if (!found && fetched != SQL_NO_DATA) RecordFailure(session, *cursor);
  // Columns are described even when no row was found, so that BlankByKind has each column's kind
  // and width.
  DescribeResult(cursor, row);
  EmptyTextForNulls(row);
  if (found) {
    VCT(row);
  } else {
    BlankByKind(row);
  }
  cursor->Free();
  return found;
}

std::string SeekManyStatement(const std::string& table, const std::vector<std::string>& keyColumns,
                              const std::vector<std::vector<Value>>& keyRows,
                              const std::string& columns, bool hint) {
  // For two keys A and B this builds "(QV_I,QV_1,QV_2" and "A=QV_K.QV_1 AND B=QV_K.QV_2".
  std::string names = std::string("(") + kIndexColumn;
  std::string on;
  for (size_t k = 0; k < keyColumns.size(); ++k) {
    const std::string name = "QV_" + std::to_string(k + 1);
    names += "," + name;
    on += (k > 0 ? " AND " : "") + keyColumns[k] + "=QV_K." + name;
  }
  std::string values;
  for (size_t i = 0; i < keyRows.size(); ++i) {
    // Each tuple leads with its index: two rows give "(0,<lit>,...),(1,<lit>,...)", in the same
    // order as the column names.
    values += (i > 0 ? ",(" : "(") + std::to_string(i);
    for (const Value& v : keyRows[i]) values += "," + Literal(v);
    values += ")";
  }
  // The hint as SeekStatement places it: short names only.
  const std::string hinted = hint && table.size() <= 10 ? kHint : "";
  return "SELECT " + (columns.empty() ? std::string("*") : columns) + ",QV_K." + kIndexColumn +
         " FROM " + UpperName(table) + hinted + " INNER JOIN (VALUES " + values + ") AS QV_K" +
         names + ") ON " + on;
}

bool SeekMany(Session& session, const std::string& table,
              const std::vector<std::string>& keyColumns,
              const std::vector<std::vector<Value>>& keyRows, const std::string& columns,
              const std::function<void(size_t index, bool found, SqlRow& row)>& each,
              const std::function<void(SqlRow& row)>& prepare, bool hint) {
  // With no tuples, nothing is sent and `each` is never called.
  if (keyRows.empty()) return true;
  const std::string sql = SeekManyStatement(table, keyColumns, keyRows, columns, hint);
  session.last_failure = {SQL_SUCCESS, "", 0, ""};
  Cursor cursor = session.AllocateStatement();
  if (!cursor) {
    RecordAllocationFailure(session);
    return false;
  }
  session.Trace(sql);
  const SQLRETURN executed = cursor->ExecDirect(sql);
  session.StatementEnded();
  if (!Succeeded(executed)) {
    RecordFailure(session, *cursor);
    return false;
  }
  const SQLRETURN first = cursor->Fetch();
  if (!Succeeded(first) && first != SQL_NO_DATA) {
    RecordFailure(session, *cursor);
    return false;
  }
  bool more = Succeeded(first);
  SqlRow row;
  DescribeResult(cursor, row);
  // The look-up's own columns end before the first index column (a "*" also
  // brings the key tuple's columns); the index is the last column.
  size_t width = 0;
  while (width < row.size() && row[width].name != kIndexColumn) ++width;
  // With no index column, nothing can be matched, so `each` is not called.
  if (width == row.size()) return false;
  EmptyTextForNulls(row);
  if (prepare) prepare(row);
  std::vector<bool> answered(keyRows.size(), false);
  bool complete = true;
  while (more) {
    VCT(row);
    const double at = row.back().value.number();
    // An index outside the tuple range, or one already answered, is skipped. A key with several
    // rows keeps the first that arrives.
    if (at >= 0 && at < static_cast<double>(keyRows.size()) &&
        !answered[static_cast<size_t>(at)]) {
      const size_t index = static_cast<size_t>(at);
      answered[index] = true;
      // The callback receives a copy holding only the look-up's own columns, without the key
      // tuple's or the index.
      SqlRow own(row.begin(), row.begin() + static_cast<long>(width));
      each(index, true, own);
    }
    // The loaded flags are cleared before the next fetch, so the previous row's values do not
    // count as loaded for the new row.
    for (SqlColumn& column : row) column.loaded = false;
    const SQLRETURN rc = cursor->Fetch();
    more = Succeeded(rc);
    // A fetch that failed part way: the rows found were answered, but the
    // keys not seen cannot be told not found.
    if (!more && rc != SQL_NO_DATA) {
      RecordFailure(session, *cursor);
      complete = false;
    }
  }
  cursor->Free();
  // After a partial fetch, keys not yet seen get no call, but keys already answered have had
  // theirs.
  if (!complete) return false;
  // Every unanswered key gets its own copy of the described columns, blanked by kind.
  SqlRow blank(row.begin(), row.begin() + static_cast<long>(width));
  for (size_t i = 0; i < keyRows.size(); ++i) {
    if (answered[i]) continue;
    SqlRow copy = blank;
    BlankByKind(copy);
    each(i, false, copy);
  }
  return true;
}

bool TOPSQL(Session& session, const std::string& table, SqlRow& row,
            const std::string& orderBy, const std::string& condition,
            const std::string& columns, bool quiet) {
  return TopRow(session, TopStatement(table, orderBy, condition, columns), row, quiet);
}

bool TopRow(Session& session, const std::string& sql, SqlRow& row, bool quiet) {
  bool found = false;
  // CREARCURSOR reports through `found` whether a first row exists; `quiet` is passed on to it.
  Cursor cursor = CREARCURSOR(session, row, sql, found, quiet);
  if (found) VCT(row);
  LIBERACURSOR(session, cursor);
  return found;
}

LookupResult TopRowOrError(Session& session, const std::string& sql, SqlRow& row,
                           std::string* error) {
  // `error` is written without a null check, so the caller must pass a real string.
  Cursor cursor = session.AllocateStatement();
  if (!cursor) {
    *error = "sin conexion";
    return LookupResult::kFailed;
  }
  // The diagnostic is read before Free, since the handle is gone afterwards; a timeout state gets
  // kTimeoutNote appended.
  auto failed = [&]() {
    const Diagnostic diagnostic = cursor->FirstDiagnostic();
    *error = diagnostic.message;
    if (IsTimeoutState(diagnostic.state)) *error += kTimeoutNote;
    cursor->Free();
    return LookupResult::kFailed;
  };
  session.Trace(sql);
  const SQLRETURN executed = cursor->ExecDirect(sql);
  session.StatementEnded();
  // SQL_NO_DATA from execution is not a failure; the fetch then decides the result.
  if (!Succeeded(executed) && executed != SQL_NO_DATA) return failed();
  // A fetch that fails (a deadlock victim, a time limit, a conversion error
  // in the row) is not "no row".
  const SQLRETURN fetched = cursor->Fetch();
  if (!Succeeded(fetched) && fetched != SQL_NO_DATA) return failed();
  // Columns are described in both the found and not-found cases, so a kNoRow row keeps its columns
  // with their empty values.
  DescribeResult(cursor, row);
  const bool found = Succeeded(fetched);
  if (found) VCT(row);
  cursor->Free();
  return found ? LookupResult::kRow : LookupResult::kNoRow;
}

}  // namespace db
