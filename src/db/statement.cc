#include "db/statement.h"

#include "db/failure.h"

namespace db {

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
  session.StatementEnded();
  // SQL_NO_DATA: a searched UPDATE or DELETE that touched no row ran fine.
  const bool ok = Succeeded(rc) || rc == SQL_NO_DATA;
  if (!ok) RecordFailure(session, *statement);
  if (!ok && errorText) {
    const Diagnostic& diagnostic = session.last_failure;
    *errorText = diagnostic.message;
    // A driver's "Timeout expired" does not say which limit: name it.
    if (IsTimeoutState(diagnostic.state)) *errorText += kTimeoutNote;
  }
  if (rowsAffected) {
    SQLLEN count = 0;
    *rowsAffected =
        ok && rc != SQL_NO_DATA && Succeeded(statement->RowCount(&count)) && count > 0 ? count
                                                                                      : 0;
  }
  statement->Free();
  session.platform.WaitPointer(false);
  return ok;
}

}  // namespace db
