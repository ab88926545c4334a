// A real SQL Server for the end-to-end tests, when QV_TEST_SQLSERVER holds an
// ODBC connection string ("DSN=...;UID=...;PWD=..."). The tests make a pair of
// fresh databases from schema/ (the ERP's and the destination's), work on the
// ERP one as the service does, and drop both at the end. Without the variable
// they skip.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/odbc_connection.h"
#include "db/session.h"

namespace testsupport {

struct SqlServerPair {
  std::string origin;       // database name of the ERP side (current database)
  std::string destination;  // database name of the destination side
};

// The value of `key` (upper case) in an ODBC connection string, or empty.
std::string ConnectionAttribute(const std::string& connection, const std::string& key);

// The connection string of QV_TEST_SQLSERVER, or empty.
std::string SqlServerConnectionString();

// Makes a new connection to the server current in `session`; false when it
// cannot connect.
bool ConnectToSqlServer(db::Session& session, const db::ConnectionLimits& limits = {});

// True when the server is the T-SQL engine of the tests (Babelfish), which
// differs from SQL Server where the harness must adapt.
bool IsTestEngine(db::Session& session);

// How a test's cycle reaches the destination.
enum class PairLayout {
  kSeparate,  // two databases, always
  // Two databases, except on the test engine: the cycle fills temporary tables
  // from the destination database (the order import), and the engine cannot
  // read a temporary table filled from another database. There both schemas
  // go into one database, which both names of the pair then name; the cycle's
  // statements (three-part names) stay the same.
  kStagesFromDestination,
};

// Connects `session` to the server and creates the two databases with the DDL
// of schema/quorix.sql and schema/velmora.sql; the origin one is left current.
// False with the reason in `error`.
bool CreateSqlServerPair(db::Session& session, const std::string& tag, SqlServerPair* pair,
                         std::string* error, PairLayout layout = PairLayout::kSeparate);

// Ends the session's connection and drops both databases from a fresh one
// (best effort).
void DropSqlServerPair(db::Session& session, const SqlServerPair& pair);

// Runs a script of batches separated by "GO" lines; false at the first failing
// batch, with the driver's text and the batch in `error`.
bool RunScript(db::Session& session, const std::string& script, std::string* error);

// Every row of a query, each as "NAME=value|" per column (numbers in the
// literal form), in the order the query gives: to compare what two runs wrote.
std::vector<std::string> RowsAsText(db::Session& session, const std::string& sql);

// A new connection to the server of QV_TEST_SQLSERVER with `limits`, made
// current in `session` and switched to `database`. False with the reason.
bool ReconnectSqlServer(db::Session& session, const std::string& database,
                        const db::ConnectionLimits& limits, std::string* error);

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

// Skips a test that needs a SQL Server when none is named; where one must be
// there (QV_TEST_REQUIRE_SQLSERVER=1, set by scripts/test when it started the
// T-SQL engine, and in CI) the test fails instead of skipping.
#define QV_REQUIRE_SQLSERVER()                                                  \
  do {                                                                          \
    if (::testsupport::SqlServerConnectionString().empty()) {                   \
      if (std::getenv("QV_TEST_REQUIRE_SQLSERVER")) {                           \
        FAIL() << "QV_TEST_SQLSERVER is not set, but a SQL Server is required"; \
      }                                                                         \
      GTEST_SKIP() << "QV_TEST_SQLSERVER is not set: no SQL Server to run on";  \
    }                                                                           \
  } while (0)
