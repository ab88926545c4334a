// A real SQL Server for the end-to-end tests, when QV_TEST_SQLSERVER holds an
// ODBC connection string ("DSN=...;UID=...;PWD=..."). The tests make a pair of
// fresh databases from schema/ (the ERP's and the destination's), work on the
// ERP one as the service does, and drop both at the end. Without the variable
// they skip.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "db/odbc_connection.h"
#include "db/session.h"

namespace testsupport {

struct SqlServerPair {
  std::string origin;       // database name of the ERP side (current database)
  std::string destination;  // database name of the destination side
};

// The connection string of QV_TEST_SQLSERVER, or empty.
std::string SqlServerConnectionString();

// Connects `session` to the server and creates the two databases with the DDL
// of schema/quorix.sql and schema/velmora.sql; the origin one is left current.
// False with the reason in `error`.
bool CreateSqlServerPair(db::Session& session, const std::string& tag, SqlServerPair* pair,
                         std::string* error);

// Drops both databases (best effort).
void DropSqlServerPair(db::Session& session, const SqlServerPair& pair);

// Runs a script of batches separated by "GO" lines; false at the first failing
// batch, with the driver's text and the batch in `error`.
bool RunScript(db::Session& session, const std::string& script, std::string* error);

// A new connection to the server of QV_TEST_SQLSERVER with `limits`, made
// current in `session` and switched to `database`. False with the reason.
bool ReconnectSqlServer(db::Session& session, const std::string& database,
                        const db::ConnectionLimits& limits, std::string* error);

// Whether the server is the T-SQL engine of the test machine (Babelfish) rather
// than SQL Server; the harness works around the engine's differences.
bool IsTsqlEngine(db::Session& session);

// Holds an exclusive lock on one table of `database`, from a connection of its
// own, in an open transaction, until Release or destruction. On SQL Server:
// BEGIN TRANSACTION and an UPDATE WITH (TABLOCKX). The engine ignores that
// hint, so there the lock is taken through its PostgreSQL side (LOCK TABLE ...
// IN EXCLUSIVE MODE, which blocks writes and leaves plain reads through, as an
// exclusive table lock leaves reads WITH (NOLOCK) on SQL Server).
class TableLock {
 public:
  TableLock(db::Session& session, std::string database, std::string table);
  ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  // True once the lock is held; false with the reason.
  bool Acquire(std::string* error);
  void Release();

 private:
  db::Session& session_;
  std::string database_;
  std::string table_;
  bool engine_ = false;
  std::shared_ptr<db::Connection> holder_;  // SQL Server: the holding connection
  FILE* psql_ = nullptr;                    // the engine: the holding psql
};

}  // namespace testsupport

#define QV_REQUIRE_SQLSERVER()                                                  \
  do {                                                                          \
    if (::testsupport::SqlServerConnectionString().empty()) {                   \
      GTEST_SKIP() << "QV_TEST_SQLSERVER is not set: no SQL Server to run on";  \
    }                                                                           \
  } while (0)
