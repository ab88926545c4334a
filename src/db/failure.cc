#include "db/failure.h"

#include <cstring>
#include <iterator>

namespace db {

namespace {

struct NumberClass {
  SQLINTEGER native;
  FailureClass kind;
  const char* reason;
};

// SQL Server's documented error numbers, looked up before the SQLSTATE: the
// driver (FreeTDS) gives every number it does not map the state 42000, so a
// state alone would take a lock timeout or a site's refusal for a syntax error.
constexpr NumberClass kServerNumbers[] = {
    // The statement's text.
    {102, FailureClass::kSyntaxOrName, "Incorrect syntax near ..."},
    {105, FailureClass::kSyntaxOrName, "Unclosed quotation mark"},
    {137, FailureClass::kSyntaxOrName, "Must declare the scalar variable"},
    {156, FailureClass::kSyntaxOrName, "Incorrect syntax near the keyword ..."},
    {170, FailureClass::kSyntaxOrName, "Line n: Incorrect syntax near ..."},
    {195, FailureClass::kSyntaxOrName, "... is not a recognized built-in function name"},
    {206, FailureClass::kSyntaxOrName, "Operand type clash"},
    {207, FailureClass::kSyntaxOrName, "Invalid column name"},
    {208, FailureClass::kSyntaxOrName, "Invalid object name"},
    {209, FailureClass::kSyntaxOrName, "Ambiguous column name"},
    {402, FailureClass::kSyntaxOrName, "The data types ... are incompatible in the ... operator"},
    {2812, FailureClass::kSyntaxOrName, "Could not find stored procedure"},
    {4104, FailureClass::kSyntaxOrName, "The multi-part identifier ... could not be bound"},
    {4121, FailureClass::kSyntaxOrName, "Cannot find either column or the user-defined function"},
    {4145, FailureClass::kSyntaxOrName, "An expression of non-boolean type where a condition is expected"},
    {8120, FailureClass::kSyntaxOrName, "Column is invalid in the select list (not in an aggregate)"},
    // The values read or written.
    {220, FailureClass::kDataValue, "Arithmetic overflow error for data type"},
    {232, FailureClass::kDataValue, "Arithmetic overflow error for type"},
    {241, FailureClass::kDataValue, "Conversion failed when converting date and/or time"},
    {242, FailureClass::kDataValue, "Conversion to datetime resulted in an out-of-range value"},
    {245, FailureClass::kDataValue, "Conversion failed when converting the value to data type"},
    {512, FailureClass::kDataValue, "Subquery returned more than 1 value"},
    {515, FailureClass::kDataValue, "Cannot insert the value NULL into column"},
    {517, FailureClass::kDataValue, "Adding a value to a datetime column caused an overflow"},
    {547, FailureClass::kDataValue, "The statement conflicted with a constraint (CHECK, FOREIGN KEY)"},
    {2601, FailureClass::kDataValue, "Cannot insert duplicate key row (unique index)"},
    {2627, FailureClass::kDataValue, "Violation of PRIMARY KEY or UNIQUE constraint"},
    {2628, FailureClass::kDataValue, "String or binary data would be truncated in table ..., column ..."},
    {3609, FailureClass::kDataValue, "The transaction ended in the trigger: the site's trigger refused the rows"},
    {8114, FailureClass::kDataValue, "Error converting data type"},
    {8115, FailureClass::kDataValue, "Arithmetic overflow error converting to data type"},
    {8134, FailureClass::kDataValue, "Divide by zero error encountered"},
    {8152, FailureClass::kDataValue, "String or binary data would be truncated"},
    // Concurrency: another session's work, not this statement's.
    {1204, FailureClass::kDeadlockOrLock, "Cannot obtain a LOCK resource"},
    {1205, FailureClass::kDeadlockOrLock, "Chosen as deadlock victim; the transaction is rolled back"},
    {1222, FailureClass::kDeadlockOrLock, "Lock request time out period exceeded"},
    {3960, FailureClass::kDeadlockOrLock, "Snapshot isolation transaction aborted (update conflict)"},
    // The session or its connection.
    {233, FailureClass::kConnection, "No process is on the other end of the pipe"},
    {596, FailureClass::kConnection, "The session is in the kill state"},
    {6005, FailureClass::kConnection, "SHUTDOWN is in progress"},
    {10053, FailureClass::kConnection, "Transport-level error: connection aborted"},
    {10054, FailureClass::kConnection, "Transport-level error: connection reset by peer"},
    // The transaction.
    {266, FailureClass::kTransaction, "Transaction count after EXECUTE does not match"},
    {3902, FailureClass::kTransaction, "COMMIT TRANSACTION has no corresponding BEGIN TRANSACTION"},
    {3903, FailureClass::kTransaction, "ROLLBACK TRANSACTION has no corresponding BEGIN TRANSACTION"},
    {3930, FailureClass::kTransaction, "The current transaction cannot be committed"},
    {3998, FailureClass::kTransaction, "Uncommittable transaction detected at the end of the batch"},
    // Says nothing by itself: it follows the error that stopped the statement.
    {3621, FailureClass::kOther, "The statement has been terminated"},
    // Server resources.
    {701, FailureClass::kOther, "Insufficient system memory"},
    {1105, FailureClass::kOther, "Could not allocate space (filegroup full)"},
    {9002, FailureClass::kOther, "The transaction log is full"},
};

// Numbers from 50000 up are the site's own messages (RAISERROR, THROW), raised
// by a trigger or procedure that refuses the rows: the data is refused.
constexpr SQLINTEGER kFirstUserMessage = 50000;

// The T-SQL test engine (Babelfish) reports the numbers above where it has
// them (8134, 220, 8115, 515, 547, 2627, 8152, 3902, 3903, 50000 checked), but
// syntax errors, unknown tables and columns, and failed conversions such as
// CAST('abc' AS INT) all arrive with this generic number and state 42000: the
// state decides, so a conversion failure there reads as kSyntaxOrName where
// SQL Server says 245 (kDataValue). Time limits and lost connections come from
// the driver on both (HYT00 / 08S01, number 0).
constexpr SQLINTEGER kEngineGenericNumber = 33557097;

struct StateClass {
  const char* prefix;  // an ODBC 3 state or class ("08", "42", "HYT00")
  FailureClass kind;
  const char* reason;
};

// By SQLSTATE (ODBC 3), most specific first, when the number did not decide.
constexpr StateClass kStates[] = {
    {"HYT00", FailureClass::kTimeout, "Timeout expired: the statement's limit ran out"},
    {"HYT01", FailureClass::kConnection,
     "Connection timeout expired: the driver gave up on the connection, so what was "
     "sent may or may not have run"},
    {"08", FailureClass::kConnection, "Connection exception (link failure, not open, refused)"},
    {"40001", FailureClass::kDeadlockOrLock, "Serialization failure (deadlock victim)"},
    {"40002", FailureClass::kDataValue, "Integrity constraint violation at commit"},
    {"40003", FailureClass::kConnection, "Statement completion unknown"},
    {"40", FailureClass::kTransaction, "Transaction rollback"},
    {"25", FailureClass::kTransaction, "Invalid transaction state"},
    {"2D", FailureClass::kTransaction, "Invalid transaction termination"},
    {"3B", FailureClass::kTransaction, "Savepoint exception"},
    {"21S", FailureClass::kSyntaxOrName, "Insert list and values do not match"},
    {"42", FailureClass::kSyntaxOrName, "Syntax error or access rule violation, unknown name"},
    {"22", FailureClass::kDataValue, "Data exception (conversion, overflow, truncation, division)"},
    {"23", FailureClass::kDataValue, "Integrity constraint violation"},
};

struct StateAlias {
  const char* odbc2;
  const char* odbc3;
};

// The connections declare ODBC 2 behaviour, under which the driver manager
// reports these ODBC 2 forms; they are read as their ODBC 3 states.
constexpr StateAlias kOdbc2States[] = {
    {"37000", "42000"}, {"S0001", "42S01"}, {"S0002", "42S02"}, {"S0011", "42S11"},
    {"S0012", "42S12"}, {"S0021", "42S21"}, {"S0022", "42S22"}, {"S1T00", "HYT00"},
};

std::string Odbc3State(const std::string& state) {
  for (const StateAlias& alias : kOdbc2States) {
    if (state == alias.odbc2) return alias.odbc3;
  }
  // Other ODBC 2 "S1xxx" states are ODBC 3's "HYxxx".
  if (state.size() == 5 && state.compare(0, 2, "S1") == 0) return "HY" + state.substr(2);
  return state;
}

}  // namespace

FailureClass ClassifyFailure(const Diagnostic& diagnostic) {
  if (diagnostic.state.empty() && diagnostic.native_error == 0) return FailureClass::kNone;
  for (const NumberClass& entry : kServerNumbers) {
    if (entry.native == diagnostic.native_error) return entry.kind;
  }
  if (diagnostic.native_error >= kFirstUserMessage &&
      diagnostic.native_error != kEngineGenericNumber) {
    return FailureClass::kDataValue;
  }
  const std::string state = Odbc3State(diagnostic.state);
  for (const StateClass& entry : kStates) {
    if (state.compare(0, std::strlen(entry.prefix), entry.prefix) == 0) return entry.kind;
  }
  return FailureClass::kOther;
}

const char* FailureClassName(FailureClass kind) {
  switch (kind) {
    case FailureClass::kNone: return "none";
    case FailureClass::kSyntaxOrName: return "syntax or name";
    case FailureClass::kDataValue: return "data value";
    case FailureClass::kDeadlockOrLock: return "deadlock or lock";
    case FailureClass::kTimeout: return "timeout";
    case FailureClass::kConnection: return "connection";
    case FailureClass::kTransaction: return "transaction";
    case FailureClass::kOther: return "other";
  }
  return "other";
}

void RecordFailure(Session& session, Statement& statement) {
  Diagnostic diagnostic = statement.FirstDiagnostic();
  if (diagnostic.state.empty()) diagnostic.state = "HY000";
  session.last_failure = std::move(diagnostic);
}

void RecordAllocationFailure(Session& session) {
  session.last_failure = Diagnostic{SQL_ERROR, "08003", 0, "no statement could be allocated"};
}

}  // namespace db
