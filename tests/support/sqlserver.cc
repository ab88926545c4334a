/*
 * Helpers that let end-to-end tests build, use and tear down databases on the server named by
 * QV_TEST_SQLSERVER. Connections are made from the DSN, UID and PWD found in that string.
 * CreateSqlServerPair drops any leftover pair, reconnects, creates the databases and runs the two
 * schema scripts, leaving the origin current; DropSqlServerPair ends the caller's connection and
 * drops from a separate session. Several helpers branch on IsTestEngine, which reads @@VERSION,
 * because the test engine differs from SQL Server in catalog concurrency, dropping databases,
 * locking hints and name folding. TableLock keeps an exclusive lock open across calls, through
 * either an ODBC connection it holds or a psql child fed through a pipe.
 */
#include "support/sqlserver.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "db/cursor.h"
#include "db/literals.h"
#include "db/lookups.h"
#include "db/statement.h"
#include "schema_script.h"
#include "support/files.h"

namespace testsupport {
namespace {

// On failure, when error is given, it receives the driver's text and the statement, joined by a
// newline.
bool Exec(db::Session& session, const std::string& sql, std::string* error) {
  std::string text;
  if (db::EJECUTESQL(session, sql, &text)) return true;
  if (error) *error = text + "\n" + sql;
  return false;
}

// CREATE DATABASE, tried again a few times when the T-SQL engine reports
// "tuple concurrently updated": two sessions creating databases at the same
// moment (tests run side by side) can collide on the engine's shared catalog,
// where SQL Server creates both.
bool CreateDatabase(db::Session& session, const std::string& name, std::string* error) {
  // At most five attempts. Waits grow linearly (0.2 s, 0.4 s, 0.6 s, 0.8 s), about 2 s in all
  // before the last try; any other error fails at once.
  for (int attempt = 0;; ++attempt) {
    std::string text;
    if (Exec(session, "CREATE DATABASE [" + name + "]", &text)) return true;
    if (attempt == 4 || text.find("tuple concurrently updated") == std::string::npos) {
      if (error) *error = text;
      return false;
    }
    usleep(200000 * (attempt + 1));
  }
}

}  // namespace

std::string ConnectionAttribute(const std::string& connection, const std::string& key) {
  return datagen::ConnectionAttribute(connection, key);
}

std::string SqlServerConnectionString() {
  const char* value = std::getenv("QV_TEST_SQLSERVER");
  // An unset variable gives an empty string, which is what QV_REQUIRE_SQLSERVER tests for.
  return value ? value : "";
}

bool ConnectToSqlServer(db::Session& session, const db::ConnectionLimits& limits) {
  const std::string connection = SqlServerConnectionString();
  // Replaces whatever connection the session held; success is read back from the new connection's
  // lSuccess flag.
  session.OODBC = db::TOdbc::New(session.platform, ConnectionAttribute(connection, "DSN"),
                                 ConnectionAttribute(connection, "UID"),
                                 ConnectionAttribute(connection, "PWD"), limits);
  return session.OODBC->lSuccess;
}

bool RunScript(db::Session& session, const std::string& script, std::string* error) {
  return datagen::RunSchemaScript(session, script, error);
}

bool IsTestEngine(db::Session& session) {
  db::SqlRow row;
  // A query that returns no row leaves row empty and counts as SQL Server.
  db::TopRow(session, "SELECT @@VERSION AS V", row, true);
  return !row.empty() && db::VCC(session, row, "V").text().find("Babelfish") != std::string::npos;
}

bool CreateSqlServerPair(db::Session& session, const std::string& tag, SqlServerPair* pair,
                         std::string* error, PairLayout layout) {
  pair->origin = "QVT_QUORIX_" + tag;
  pair->destination = "QVT_VELMORA_" + tag;
  // Clears databases that an interrupted run left under the same names. This also ends the
  // session's connection, which is why a new one is made next.
  DropSqlServerPair(session, *pair);  // what an interrupted run left
  if (!ConnectToSqlServer(session)) {
    *error = "cannot connect with QV_TEST_SQLSERVER";
    return false;
  }
  // Checked after connecting because IsTestEngine needs a live connection. When both names end up
  // equal, only one CREATE DATABASE runs and both scripts go into that database.
  if (layout == PairLayout::kStagesFromDestination && IsTestEngine(session)) {
    pair->destination = pair->origin;
  }
  const std::string schema = QV_SCHEMA_DIR;
  const bool separate = pair->destination != pair->origin;
  // The destination schema is loaded first and the origin's last, so the origin is current on
  // success. The && chain stops at the first failure, whose reason is already in error.
  return CreateDatabase(session, pair->origin, error) &&
         (!separate || CreateDatabase(session, pair->destination, error)) &&
         Exec(session, "USE [" + pair->destination + "]", error) &&
         RunScript(session, ReadFile(schema + "/velmora.sql"), error) &&
         Exec(session, "USE [" + pair->origin + "]", error) &&
         RunScript(session, ReadFile(schema + "/quorix.sql"), error);
}

void DropSqlServerPair(db::Session& session, const SqlServerPair& pair) {
  // The session may still hold temporary tables made in these databases, and
  // the T-SQL engine of the tests refuses to drop a database while they live
  // (nor does it know SET SINGLE_USER): end the session's connection and drop
  // from a fresh one. On SQL Server the same steps work as well.
  if (session.OODBC) session.OODBC->End();
  // The dropper shares the caller's platform and trace but has its own connection.
  db::Session dropper(session.platform, session.trace);
  ConnectToSqlServer(dropper);
  // A connection cannot drop the database it is using, so the dropper moves to master first. DB_ID
  // makes each drop do nothing when the database is absent, and the results are ignored because
  // dropping is best effort.
  db::EJECUTESQL(dropper, "USE [master]");
  // When origin and destination carry the same name, the second statement finds nothing left to
  // drop.
  for (const auto& name : {pair.origin, pair.destination}) {
    db::EJECUTESQL(dropper, "IF DB_ID('" + name + "') IS NOT NULL DROP DATABASE [" + name + "]");
  }
  dropper.OODBC->End();
}

bool ReconnectSqlServer(db::Session& session, const std::string& database,
                        const db::ConnectionLimits& limits, std::string* error) {
  if (session.OODBC) session.OODBC->End();
  if (!ConnectToSqlServer(session, limits)) {
    *error = "cannot connect with QV_TEST_SQLSERVER";
    return false;
  }
  // The new connection starts wherever the connection string puts it, so USE moves it to database.
  return Exec(session, "USE [" + database + "]", error);
}


namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The engine's folder: the one of the shim its start command built and
// exported (the tests replace ODBCINI with their own file).
std::filesystem::path EngineDir() {
  const char* shim = std::getenv("QV_TSQL_SHIM");
  return shim ? std::filesystem::path(shim).parent_path() : std::filesystem::path();
}

std::string PortOf(const std::filesystem::path& ports, const std::string& key) {
  std::istringstream in(ReadFile(ports.string()));
  std::string line;
  while (std::getline(in, line)) {
    // A rfind from position 0 is a prefix test. For key PGPORT, the line "PGPORT=1234" gives
    // "1234"; the first matching line wins.
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

}  // namespace

TableLock::TableLock(db::Session& session, std::string database, std::string table)
    : session_(session), database_(std::move(database)), table_(std::move(table)) {}

TableLock::~TableLock() { Release(); }

bool TableLock::Acquire(std::string* error) {
  // This decides the path: on SQL Server the lock is held by an ODBC connection of its own, on the
  // test engine by a psql process.
  engine_ = IsTestEngine(session_);
  if (!engine_) {
    db::Session holder(session_.platform, session_.trace);
    // The holder session is separate from session_, so the caller's connection is not the one
    // holding the lock.
    if (!ReconnectSqlServer(holder, database_, {}, error)) return false;
    // holder_ keeps the connection alive after the local session goes away. The UPDATE assigns
    // TIDO to itself, changing no value, but with TABLOCKX inside the open transaction it holds
    // the table lock until Release rolls back.
    holder_ = holder.OODBC;
    return Exec(holder, "BEGIN TRANSACTION", error) &&
           Exec(holder, "UPDATE dbo." + table_ + " WITH (TABLOCKX) SET " + "TIDO=TIDO", error);
  }
  const std::filesystem::path dir = EngineDir();
  const std::string port = PortOf(dir / "ports", "PGPORT");
  if (port.empty()) {
    *error = "no PGPORT in " + (dir / "ports").string();
    return false;
  }
  const std::filesystem::path marker =
      dir / ("lock-" + std::to_string(::getpid()) + "-" + Lower(table_));
  std::filesystem::remove(marker);
  // -h with a folder makes psql connect through the Unix socket there, and -p picks that socket's
  // port suffix. -X skips startup files, and all output is discarded.
  const std::string command = (dir / "engine/bin/psql").string() + " -X -q -h " +
                              (dir / "sock").string() + " -p " + port +
                              " -U postgres -d babelfish_db >/dev/null 2>&1";
  // psql reads its input from this pipe; while the pipe stays open, its session and transaction
  // stay open.
  psql_ = ::popen(command.c_str(), "w");
  if (!psql_) {
    *error = "cannot start " + command;
    return false;
  }
  // A database's dbo schema is "<database>_dbo", names folded to lower case.
  // The marker file appears once the lock is held.
  const std::string script = "BEGIN;\nLOCK TABLE \"" + Lower(database_) + "_dbo\"." +
                             Lower(table_) + " IN EXCLUSIVE MODE;\n\\! touch " +
                             marker.string() + "\n";
  // LOCK TABLE waits while another session holds a conflicting lock, and the \! touch line runs
  // only after it returns, so the marker file shows the lock is granted. The flush sends the
  // script now instead of leaving it buffered.
  std::fputs(script.c_str(), psql_);
  std::fflush(psql_);
  // Waits up to 600 × 50 ms = 30 s.
  for (int i = 0; i < 600 && !std::filesystem::exists(marker); ++i) ::usleep(50 * 1000);
  if (!std::filesystem::exists(marker)) {
    *error = "the engine did not take the lock on " + table_;
    // Release sends ROLLBACK and closes the pipe, so a psql still waiting for the lock does not
    // keep its transaction.
    Release();
    return false;
  }
  std::filesystem::remove(marker);
  return true;
}

// Each branch clears its handle, so a second call, such as the destructor's after an explicit
// Release, does nothing.
void TableLock::Release() {
  if (holder_) {
    // A short-lived session wraps the held connection only to send the rollback.
    db::Session holder(session_.platform, session_.trace);
    holder.OODBC = holder_;
    db::EJECUTESQL(holder, "ROLLBACK TRANSACTION");
    holder_->End();
    holder_.reset();
  }
  if (psql_) {
    // The rollback frees the lock, \q ends psql, and pclose waits for the process to exit.
    std::fputs("ROLLBACK;\n\\q\n", psql_);
    ::pclose(psql_);
    psql_ = nullptr;
  }
}

std::vector<std::string> RowsAsText(db::Session& session, const std::string& sql) {
  std::vector<std::string> rows;
  db::SqlRow row;
  bool more = false;
  db::Cursor cursor = db::CREARCURSOR(session, row, sql, more);
  // When more is true, CREARCURSOR has already placed the first row in row. Each step fetches the
  // next, and any SKIPSQL result other than 1 ends the loop.
  for (; cursor && more; more = db::SKIPSQL(cursor, row) == 1) {
    db::VCT(row);
    std::string text;
    for (const db::SqlColumn& column : row) {
      const db::Value& v = column.value;
      text += column.name + "=" +
              (v.kind() == db::Value::Kind::kNumber ? db::NACSB(v.number()) : v.text()) + "|";
    }
    rows.push_back(text);
  }
  db::LIBERACURSOR(session, cursor);
  return rows;
}

}  // namespace testsupport
