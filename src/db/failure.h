// What kind of failure a driver reported: the class of a diagnostic, from the
// server's native error number when it is one SQL Server documents, otherwise
// from the SQLSTATE (ODBC 3 states and the ODBC 2 forms this program's
// connections receive alike). Callers decide with the small predicates below
// which classes their data can cause: a formula's value query keeps its
// defined value only for the formula's own syntax and name errors; a whole
// order may also be refused by the values it writes.
//
// The access layer records the failure of the last statement it sent in
// Session::last_failure (see RecordFailure).
#pragma once

#include <string>

#include "db/connection.h"
#include "db/session.h"

namespace db {

enum class FailureClass {
  kNone,            // no failure (an empty diagnostic)
  kSyntaxOrName,    // the statement's text: syntax, unknown table, column, function
  kDataValue,       // the values: constraint, duplicate key, conversion, overflow,
                    // truncation, division by zero, a refusal raised by the site
  kDeadlockOrLock,  // chosen as deadlock victim, lock wait or update conflict
  kTimeout,         // the statement's time limit ran out
  kConnection,      // the connection is lost, or its state can no longer be known
  kTransaction,     // the transaction is gone or cannot commit
  kOther,           // anything else: server resources, driver errors, unknown
};

// The class of `diagnostic`.
FailureClass ClassifyFailure(const Diagnostic& diagnostic);

// A short English name of the class, for logs and test names.
const char* FailureClassName(FailureClass kind);

// The formula's own text is at fault (syntax or a name the database does not
// know): the failure says nothing about the server, and asking again fails again.
inline bool IsSyntaxOrName(const Diagnostic& d) {
  return ClassifyFailure(d) == FailureClass::kSyntaxOrName;
}

// The statement failed because of what it reads or writes: its text or its
// values. The same statement on the same data fails again.
inline bool IsDataCaused(const Diagnostic& d) {
  const FailureClass kind = ClassifyFailure(d);
  return kind == FailureClass::kSyntaxOrName || kind == FailureClass::kDataValue;
}

// The connection was lost or is in doubt: whatever was sent last may or may
// not have reached the server (a COMMIT's outcome is unknown).
inline bool IsConnectionLost(const Diagnostic& d) {
  return ClassifyFailure(d) == FailureClass::kConnection;
}

// The failure may not happen again on a later try of the same work (deadlock,
// lock wait, time limit). On SQL Server a deadlock victim's transaction is
// rolled back at the server, and a timeout may leave it rolled back too.
inline bool IsTransient(const Diagnostic& d) {
  const FailureClass kind = ClassifyFailure(d);
  return kind == FailureClass::kDeadlockOrLock || kind == FailureClass::kTimeout;
}

// Records the failure of `statement` as the session's last failure: its first
// diagnostic, with state "HY000" when the driver gave none, so that a
// recorded failure is never mistaken for none.
void RecordFailure(Session& session, Statement& statement);

// Records that no statement could be allocated (no connection, or the driver
// refused): state "08003", the connection cannot be used.
void RecordAllocationFailure(Session& session);

}  // namespace db
