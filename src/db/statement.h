// EJECUTESQL: runs a statement that returns nothing the caller reads. The
// outcome is the status of the execute call; the driver's message goes to the
// error text on failure. An execution failure is never shown; a failed
// statement allocation shows a stop message.
#pragma once

#include <string>

#include "db/session.h"

namespace db {

// The state of a statement stopped by its time limit (the connection declares
// ODBC 2 behaviour, under which the driver manager reports HYT00 as S1T00),
// and what the error text of such a statement ends with, so that a problem
// line names the limit.
inline bool IsTimeoutState(const std::string& state) {
  return state == "S1T00" || state == "HYT00";
}
inline constexpr const char* kTimeoutNote = " (se agotó el Tiempo de consulta)";

// `rowsAffected` (when given) receives the rows an INSERT, UPDATE or DELETE
// affected, 0 when the driver cannot tell or the statement failed.
bool EJECUTESQL(Session& session, const std::string& sql,
                std::string* errorText = nullptr, long* rowsAffected = nullptr);

}  // namespace db
