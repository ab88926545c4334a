/*
 * Exercises db::EJECUTESQL and the cursor calls through the DbTest fixture against SQLite and,
 * when the test allows it, PostgreSQL. Each test calls Connect before it runs any statement. The
 * tests then check four things: what happens to the optional error text and rows-affected outputs,
 * what the fixture's platform_ records, what the trace_ file holds once session_.LMONITOREO is
 * set, and whether transaction statements persist across separate calls.
 */
#include "db/statement.h"

#include <gtest/gtest.h>

#include "support/files.h"

#include <fstream>
#include <sstream>

#include "db/cursor.h"
#include "db_fixture.h"

namespace {

using dbtest::DbTest;

using testsupport::ReadFile;

// The error text is written only on failure, and the third call shows that the error pointer may
// be omitted.
TEST_F(DbTest, ExecuteSuccessLeavesTheErrorTextAlone) {
  Connect(env_.sqlite_dsn);
  std::string error = "unchanged";
  EXPECT_TRUE(db::EJECUTESQL(session_, "DROP TABLE IF EXISTS exec_t", &error));
  EXPECT_TRUE(db::EJECUTESQL(session_, "CREATE TABLE exec_t (a varchar(10))", &error));
  EXPECT_TRUE(db::EJECUTESQL(session_, "INSERT INTO exec_t VALUES ('x')"));
  EXPECT_EQ(error, "unchanged");
  EXPECT_TRUE(platform_.messages.empty());
  // Three statements leave six entries in the pattern true, false, so each call must record
  // exactly one true and then one false.
  EXPECT_EQ(platform_.pointer_changes, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(DbTest, ExecuteFailureGivesTheDriverTextAndShowsNothing) {
  Connect(env_.sqlite_dsn);
  std::string error;
  EXPECT_FALSE(db::EJECUTESQL(session_, "INSERT INTO no_such_table VALUES (1)", &error));
  // The text is the driver prefix, then the driver's message, then its code in parentheses.
  EXPECT_EQ(error, "[SQLite]no such table: no_such_table (1)");
  EXPECT_FALSE(db::EJECUTESQL(session_, "INSERT INTO no_such_table VALUES (1)"));
  EXPECT_TRUE(platform_.messages.empty());
  // A wait_depth of 0 shows that the failure path leaves the wait count balanced.
  EXPECT_EQ(platform_.wait_depth, 0);

  // A long message is cut to 255 characters.
  const std::string name(300, 'n');
  // "[SQLite]no such table: " is 23 characters, so with the 300-character name the message is 323
  // characters and keeps only its first 255, dropping the code suffix.
  EXPECT_FALSE(db::EJECUTESQL(session_, "SELECT * FROM " + name, &error));
  EXPECT_EQ(error.size(), 255u);
  EXPECT_EQ(error, ("[SQLite]no such table: " + name).substr(0, 255));
}

TEST_F(DbTest, MonitoringTracesEveryStatementBeforeItRuns) {
  Connect(env_.sqlite_dsn);
  Exec("SELECT 1");  // monitoring off: no trace
  // A current number of 0 means no trace file was started while monitoring was off.
  EXPECT_EQ(trace_.current_number(), 0);

  session_.LMONITOREO = true;
  Exec("DROP TABLE IF EXISTS trace_t");
  // This statement fails, yet it must still appear in the trace, so tracing happens before
  // execution.
  EXPECT_FALSE(db::EJECUTESQL(session_, "INSERT INTO trace_missing VALUES (1)"));
  db::SqlRow row;
  bool found = false;
  db::Cursor cursor = db::CREARCURSOR(session_, row, "SELECT 2 AS B", found);
  db::LIBERACURSOR(session_, cursor);

  // Each traced statement ends with CRLF, "go", CRLF.
  const std::string trace = ReadFile(trace_.FileName(1));
  const size_t drop = trace.find("DROP TABLE IF EXISTS trace_t\r\ngo\r\n");
  const size_t insert = trace.find("INSERT INTO trace_missing VALUES (1)\r\ngo\r\n");
  const size_t select = trace.find("SELECT 2 AS B\r\ngo\r\n");
  ASSERT_NE(drop, std::string::npos) << trace;
  ASSERT_NE(insert, std::string::npos) << trace;
  ASSERT_NE(select, std::string::npos) << trace;
  EXPECT_LT(drop, insert);
  EXPECT_LT(insert, select);
  EXPECT_EQ(trace.find("SELECT 1"), std::string::npos);
}

TEST_F(DbTest, PostgresFailureTextAndStatementsThatTouchNoRow) {
  QV_REQUIRE_PG();
  Connect(env_.pg_dsn);
  Exec("CREATE TEMP TABLE exec_pg (a integer)");
  // An UPDATE or DELETE that matches nothing still ran.
  Exec("DELETE FROM exec_pg WHERE a = 1");
  // A statement that matches zero rows must count as success, not failure.
  Exec("UPDATE exec_pg SET a = 2 WHERE a = 1");
  std::string error;
  EXPECT_FALSE(db::EJECUTESQL(session_, "INSERT INTO exec_pg VALUES ('x')", &error));
  // Only a substring is checked, not the full PostgreSQL message.
  EXPECT_NE(error.find("invalid input syntax for type integer"), std::string::npos) << error;
  EXPECT_TRUE(platform_.messages.empty());
}

TEST_F(DbTest, RowsAffectedAreReported) {
  QV_REQUIRE_PG();
  for (const std::string& dsn : {env_.sqlite_dsn, env_.pg_dsn}) {
    SCOPED_TRACE(dsn);
    Connect(dsn);
    Exec("DROP TABLE IF EXISTS rows_t");
    Exec("CREATE TABLE rows_t (a integer)");
    // The value is preset to -1, so a call that never writes rows is caught.
    long rows = -1;
    EXPECT_TRUE(db::EJECUTESQL(session_, "INSERT INTO rows_t VALUES (1),(2),(3)", nullptr, &rows));
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(db::EJECUTESQL(session_, "UPDATE rows_t SET a = 9 WHERE a > 1", nullptr, &rows));
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(db::EJECUTESQL(session_, "UPDATE rows_t SET a = 9 WHERE a > 100", nullptr, &rows));
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(db::EJECUTESQL(session_, "UPDATE no_such_table SET a = 1", nullptr, &rows));
    // A failed statement reports 0 rows.
    EXPECT_EQ(rows, 0);
    // This runs before the next iteration calls Connect for the other DSN.
    session_.OODBC->End();
  }
}

TEST_F(DbTest, TransactionStatementsSpanLaterCalls) {
  QV_REQUIRE_PG();
  Connect(env_.pg_dsn);
  Exec("CREATE TEMP TABLE tx_pg (a integer)");
  Exec("BEGIN TRANSACTION");
  Exec("INSERT INTO tx_pg VALUES (1)");
  // The rollback must discard the row inserted under the earlier call, leaving only the later row
  // with value 2.
  Exec("ROLLBACK TRANSACTION");
  Exec("INSERT INTO tx_pg VALUES (2)");
  db::SqlRow row;
  bool found = false;
  db::Cursor cursor = db::CREARCURSOR(session_, row, "SELECT SUM(a) AS s, COUNT(*) AS n FROM tx_pg", found);
  ASSERT_TRUE(found);
  // SUM and COUNT of integers are bigints: numbers.
  EXPECT_EQ(db::VCC(session_, row, "S").number(), 2);
  EXPECT_EQ(db::VCC(session_, row, "N").number(), 1);
  db::LIBERACURSOR(session_, cursor);
}

}  // namespace
