// EJECUTESQL: runs a statement text that returns nothing the caller reads.
// Every result of the text is walked (one per statement of a batch), so the
// outcome is a failure when any statement of the text failed, and the driver's
// message of the first failing one goes to the error text. An execution failure
// is never shown; a failed statement allocation shows a stop message.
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

// `rowsAffected` (when given) receives the rows the INSERT, UPDATE and DELETE
// statements of the text affected, summed over its results; 0 when the driver
// cannot tell or the text failed.
bool EJECUTESQL(Session& session, const std::string& sql,
                std::string* errorText = nullptr, long* rowsAffected = nullptr);

}  // namespace db
