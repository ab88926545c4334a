#include "db/statement.h"

#include "db/failure.h"

namespace db {

namespace {

// The one place a failed statement's driver text is read: the first
// diagnostic of the call that failed (kept as the session's last failure),
// with the time limit named when it was the limit that stopped it.
void ReportFailure(Session& session, Statement& statement, std::string* errorText) {
  RecordFailure(session, statement);
  const Diagnostic& diagnostic = session.last_failure;
  if (!errorText) return;
  *errorText = diagnostic.message;
  // A driver's "Timeout expired" does not say which limit: name it.
  if (IsTimeoutState(diagnostic.state)) *errorText += kTimeoutNote;
}

// Adds the rows the current result affected (none when the driver cannot
// tell, or the result was SQL_NO_DATA).
void AddRowCount(Statement& statement, SQLRETURN rc, long* total) {
  SQLLEN count = 0;
  if (rc != SQL_NO_DATA && Succeeded(statement.RowCount(&count)) && count > 0) *total += count;
}

}  // namespace

bool EJECUTESQL(Session& session, const std::string& sql, std::string* errorText,
                long* rowsAffected) {
  session.last_failure = {SQL_SUCCESS, "", 0, ""};
  std::shared_ptr<Statement> statement = session.AllocateStatement();
  if (!statement) {
    RecordAllocationFailure(session);
    session.platform.Stop("Sin exito en SQLAllocStmt() para EjecuteSQL() \r\n" + sql,
                          ui::kDefaultTitle);
    return false;
  }

  session.platform.WaitPointer(true);
  session.Trace(sql);
  SQLRETURN rc = statement->ExecDirect(sql);
  // SQL_NO_DATA: a searched UPDATE or DELETE that touched no row ran fine.
  bool ok = Succeeded(rc) || rc == SQL_NO_DATA;
  long rows = 0;
  // A text of several statements gives one result each; an error of a later
  // statement arrives only when its result is reached, so every result is
  // walked, and the first failing one fails the text.
  while (ok) {
    AddRowCount(*statement, rc, &rows);
    rc = statement->MoreResults();
    if (rc == SQL_NO_DATA) break;
    ok = Succeeded(rc);
  }
  session.StatementEnded();
  if (!ok) ReportFailure(session, *statement, errorText);
  if (rowsAffected) *rowsAffected = ok ? rows : 0;
  statement->Free();
  session.platform.WaitPointer(false);
  return ok;
}

}  // namespace db
