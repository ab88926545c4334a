// The access layer's view of the process-wide settings: the current connection
// OODBC, the monitoring switch and trace, the local-table directory and the
// platform for messages. The shell's process context owns one; tests build
// their own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "config/trace.h"
#include "db/connection.h"
#include "db/local_tables.h"
#include "platform/platform.h"

namespace db {

struct Session {
  Session(ui::Platform& platform, config::MonitorTrace& trace)
      : platform(platform), trace(trace) {}

  ui::Platform& platform;
  config::MonitorTrace& trace;
  std::shared_ptr<Connection> OODBC;  // the current connection: a TOdbc
  bool LMONITOREO = false;            // monitoring trace on or off
  LocalTables locals;                 // local tables in DEFATMP, by alias

  // The failure of the last statement the layer sent, so that a caller can
  // learn its state and native number (db/failure.h classifies it). EJECUTESQL,
  // CREARCURSOR (execute and first fetch), SeekRow, TopRow and SeekMany clear
  // it when they start and set it when the statement, its allocation or a
  // fetch fails; an empty state means the last of them did not fail. This is
  // how a caller tells a look-up that found no row from one that failed.
  Diagnostic last_failure{SQL_SUCCESS, "", 0, ""};
  bool LastFailed() const { return !last_failure.state.empty(); }

  // A statement on the current connection; null when there is no connection
  // or the allocation fails.
  std::shared_ptr<Statement> AllocateStatement() {
    return OODBC ? OODBC->AllocateStatement(nullptr) : nullptr;
  }

  // Told after every statement the layer sends (run, opened as a cursor or
  // looked up), whatever its outcome: the process's sign of life between
  // statements, for a watchdog. Empty: nothing is told.
  std::function<void()> after_statement;

  // Writes `text` to the monitoring trace when monitoring is on.
  void Trace(const std::string& text) {
    if (LMONITOREO) trace.ESCRIBETXT(text, 1);
  }

  // Called by the layer once a statement has come back from the driver.
  void StatementEnded() {
    if (after_statement) after_statement();
  }
};

}  // namespace db
