/*
 * Checks how driver diagnostics, made of a SQLSTATE and a native error number, are sorted into
 * failure classes and grouped by the predicates, and that the session keeps the failure of the
 * last statement it sent. The table test feeds each row of kCases to ClassifyFailure. The fixture
 * tests drive a scripted connection whose answers are chosen by SQL prefix or regex, across every
 * access path. The last test sends real failing statements to a live server and checks that the
 * engine's own reports land in the same classes.
 */
#include "db/failure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/trace.h"
#include "db/cursor.h"
#include "db/lookups.h"
#include "db/statement.h"
#include "support/odbc_test_env.h"
#include "support/scripted_db.h"
#include "support/sqlserver.h"
#include "platform/recording_platform.h"

namespace {

using db::FailureClass;

// One row of the classification table: a label printed on failure, the SQLSTATE as the driver
// gives it, the native error number, and the class the row must get.
struct Case {
  const char* what;
  const char* state;
  SQLINTEGER native;
  FailureClass expected;
};

// SQL Server's reports through FreeTDS (state as the driver gives it, ODBC 2
// form where the connections receive that), then the T-SQL engine's where it
// reports differently.
const Case kCases[] = {
    {"no failure", "", 0, FailureClass::kNone},
    // SQL Server.
    {"syntax 102", "37000", 102, FailureClass::kSyntaxOrName},
    {"keyword syntax 156", "42000", 156, FailureClass::kSyntaxOrName},
    {"invalid column 207", "S0022", 207, FailureClass::kSyntaxOrName},
    {"invalid object 208", "42S02", 208, FailureClass::kSyntaxOrName},
    {"unbound identifier 4104", "42000", 4104, FailureClass::kSyntaxOrName},
    {"divide by zero 8134", "22012", 8134, FailureClass::kDataValue},
    {"conversion 245", "22018", 245, FailureClass::kDataValue},
    {"conversion 8114", "37000", 8114, FailureClass::kDataValue},
    {"overflow 8115", "22003", 8115, FailureClass::kDataValue},
    {"constraint 547", "23000", 547, FailureClass::kDataValue},
    {"duplicate key 2627", "23000", 2627, FailureClass::kDataValue},
    {"duplicate index row 2601", "23000", 2601, FailureClass::kDataValue},
    {"null into not-null 515", "23000", 515, FailureClass::kDataValue},
    {"truncation 8152", "22001", 8152, FailureClass::kDataValue},
    {"truncation 2628", "22001", 2628, FailureClass::kDataValue},
    {"trigger's RAISERROR 50000", "37000", 50000, FailureClass::kDataValue},
    {"site's message 50123", "42000", 50123, FailureClass::kDataValue},
    {"deadlock victim 1205", "40001", 1205, FailureClass::kDeadlockOrLock},
    {"lock timeout 1222 (state 42000 from the driver)", "42000", 1222,
     FailureClass::kDeadlockOrLock},
    {"statement terminated 3621", "01000", 3621, FailureClass::kOther},
    {"transaction count 266", "25000", 266, FailureClass::kTransaction},
    {"commit without begin 3902", "25000", 3902, FailureClass::kTransaction},
    {"rollback without begin 3903", "25000", 3903, FailureClass::kTransaction},
    {"uncommittable 3930", "42000", 3930, FailureClass::kTransaction},
    {"transport-level 10054", "08S01", 10054, FailureClass::kConnection},
    {"kill state 596", "HY000", 596, FailureClass::kConnection},
    // The driver's own reports (number 0).
    {"link failure", "08S01", 0, FailureClass::kConnection},
    {"connection not open", "08003", 0, FailureClass::kConnection},
    {"timeout, ODBC 2", "S1T00", 0, FailureClass::kTimeout},
    {"timeout, ODBC 3", "HYT00", 0, FailureClass::kTimeout},
    {"connection timeout", "HYT01", 0, FailureClass::kConnection},
    {"serialization failure", "40001", 0, FailureClass::kDeadlockOrLock},
    {"completion unknown", "40003", 0, FailureClass::kConnection},
    {"invalid cursor state", "24000", 0, FailureClass::kOther},
    {"general error", "S1000", 0, FailureClass::kOther},
    {"unknown table, ODBC 2", "S0002", 0, FailureClass::kSyntaxOrName},
    {"a failure with no diagnostic", "HY000", 0, FailureClass::kOther},
    // The T-SQL engine: syntax, names and conversions share one number.
    {"engine: syntax", "37000", 33557097, FailureClass::kSyntaxOrName},
    {"engine: missing table", "37000", 33557097, FailureClass::kSyntaxOrName},
    {"engine: divide by zero", "22012", 8134, FailureClass::kDataValue},
    {"engine: tinyint overflow", "22003", 220, FailureClass::kDataValue},
    {"engine: check constraint", "23000", 547, FailureClass::kDataValue},
    {"engine: commit without begin", "25000", 3902, FailureClass::kTransaction},
};

TEST(ClassifyFailureTest, TableOfReports) {
  for (const Case& c : kCases) {
    // The return code is always SQL_SUCCESS and the text is fixed, so only the state and the
    // number can steer the class.
    const db::Diagnostic d{SQL_SUCCESS, c.state, c.native, "text"};
    // Names are compared rather than enum values so a failing row prints readable class names next
    // to its label.
    EXPECT_EQ(db::FailureClassName(db::ClassifyFailure(d)), db::FailureClassName(c.expected))
        << c.what;
  }
}

// The expectations pin the grouping: data-caused covers both the syntax-or-name and the data-value
// classes, transient covers deadlock and timeout but not a lost link, and a timeout never counts
// as a lost connection.
TEST(ClassifyFailureTest, PredicatesGroupTheClasses) {
  const db::Diagnostic syntax{SQL_SUCCESS, "37000", 207, "Invalid column name"};
  const db::Diagnostic constraint{SQL_SUCCESS, "23000", 547, "conflicted"};
  const db::Diagnostic deadlock{SQL_SUCCESS, "40001", 1205, "deadlock victim"};
  const db::Diagnostic timeout{SQL_SUCCESS, "S1T00", 0, "Timeout expired"};
  const db::Diagnostic lost{SQL_SUCCESS, "08S01", 0, "Communication link failure"};

  EXPECT_TRUE(db::IsSyntaxOrName(syntax));
  EXPECT_FALSE(db::IsSyntaxOrName(constraint));
  EXPECT_TRUE(db::IsDataCaused(syntax));
  EXPECT_TRUE(db::IsDataCaused(constraint));
  // Each diagnostic's message is streamed so a failure names which of the three broke.
  for (const db::Diagnostic& d : {deadlock, timeout, lost}) {
    EXPECT_FALSE(db::IsDataCaused(d)) << d.message;
  }
  EXPECT_TRUE(db::IsTransient(deadlock));
  EXPECT_TRUE(db::IsTransient(timeout));
  EXPECT_FALSE(db::IsTransient(lost));
  EXPECT_TRUE(db::IsConnectionLost(lost));
  EXPECT_FALSE(db::IsConnectionLost(timeout));
}

// The access layer records the failure of the statement it sent last, and a
// look-up that finds no row leaves none: the caller can tell them apart.
struct LastFailureTest : ::testing::Test {
  // Every member is initialized before this body runs, so db already holds the scripted connection
  // when it becomes the session's current one.
  LastFailureTest() {
    session.OODBC = db;
  }
  ui::RecordingPlatform platform;
  // Each run writes its trace to a fresh folder of its own.
  config::MonitorTrace trace{testsupport::FreshDir("last-failure")};
  db::Session session{platform, trace};
  std::shared_ptr<testsupport::ScriptedConnection> db =
      std::make_shared<testsupport::ScriptedConnection>();
};

TEST_F(LastFailureTest, EachAccessPathRecordsItsFailureAndClearsItOnSuccess) {
  // Answers are scripted by the start of the SQL text or by a regex. The test relies on statements
  // that match no script succeeding with no rows, as the GOOD statements do.
  db->OnPrefix("UPDATE BAD").FailsWith("40001", 1205, "deadlock victim");
  db->OnPrefix("SELECT TOP 1 * FROM BAD").FailsWith("08S01", 0, "Communication link failure");
  db->OnPrefix("SELECT BAD").TimesOut();
  // The regex is aimed at the batched look-up SeekMany sends for table BAD keyed on K, while the
  // TOP 1 prefix is aimed at the single look-up SEEKSQL sends.
  db->OnRegex("FROM BAD .*QV_K").FailsWith("37000", 208, "Invalid object name 'X'");

  EXPECT_FALSE(db::EJECUTESQL(session, "UPDATE BAD SET A=1"));
  EXPECT_EQ(session.last_failure.state, "40001");
  EXPECT_EQ(session.last_failure.native_error, 1205);
  // A statement that succeeds clears the recorded failure, so LastFailed turns false again.
  EXPECT_TRUE(db::EJECUTESQL(session, "UPDATE GOOD SET A=1"));
  EXPECT_FALSE(session.LastFailed());

  db::SqlRow row;
  EXPECT_FALSE(db::SEEKSQL(session, "BAD", row, {"K"}, {db::Value::Text("1")}));
  EXPECT_TRUE(db::IsConnectionLost(session.last_failure));
  EXPECT_EQ(session.last_failure.message, "Communication link failure");
  // The row is emptied between calls so nothing read before can leak into the next look-up.
  row.clear();
  // GOOD matches no script, so the look-up finds no row. It still returns false, but it must leave
  // no failure behind.
  EXPECT_FALSE(db::SEEKSQL(session, "GOOD", row, {"K"}, {db::Value::Text("1")}));
  EXPECT_FALSE(session.LastFailed());  // not found is not a failure

  row.clear();
  // found starts true so the test can see CREARCURSOR set it false when the query times out.
  bool found = true;
  db::Cursor cursor = db::CREARCURSOR(session, row, "SELECT BAD", found, true);
  EXPECT_FALSE(found);
  EXPECT_EQ(db::ClassifyFailure(session.last_failure), FailureClass::kTimeout);
  // The cursor is released even though opening it failed.
  db::LIBERACURSOR(session, cursor);

  // One key tuple and a callback that does nothing. The result says whether the server answered at
  // all, and the scripted 208 makes it false.
  const bool answered = db::SeekMany(session, "BAD", {"K"}, {{db::Value::Text("1")}}, "*",
                                     [](size_t, bool, db::SqlRow&) {});
  EXPECT_FALSE(answered);
  EXPECT_TRUE(db::IsSyntaxOrName(session.last_failure));

  // The next statement fails while it is being allocated, before anything is sent. The test
  // expects that to be classified as a lost connection.
  db->FailAllocations(1);
  EXPECT_FALSE(db::EJECUTESQL(session, "UPDATE GOOD SET A=1"));
  EXPECT_TRUE(db::IsConnectionLost(session.last_failure));
}

// What the T-SQL engine of the tests reports for failures that need no second
// session, through the same driver and connection settings as the service.
TEST(EngineFailureTest, TheEngineReportsClassifyAsOnSqlServer) {
  // Everything below needs a live server, and this macro guards it.
  QV_REQUIRE_SQLSERVER();
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("engine-failure")};
  db::Session session{platform, trace};
  db::ConnectionLimits limits;
  // With a one-second query limit, the cross-join probe reaches the driver's timeout quickly
  // instead of running to completion.
  limits.query_seconds = 1;
  ASSERT_TRUE(testsupport::ConnectToSqlServer(session, limits));
  struct Probe {
    const char* sql;
    FailureClass expected;
  };
  // The probes run in order on one session. The temporary table must be created without a failure
  // (kNone) before the insert of 0 can break its CHECK. COMMIT with no open transaction gives the
  // transaction class.
  const Probe probes[] = {
      {"SELECT 1 FROM sys.objects WHERE AND", FailureClass::kSyntaxOrName},
      {"SELECT * FROM QV_NO_SUCH_TABLE", FailureClass::kSyntaxOrName},
      {"SELECT QV_NO_COLUMN FROM sys.objects", FailureClass::kSyntaxOrName},
      {"SELECT 1/0", FailureClass::kDataValue},
      {"CREATE TABLE #QV_CHECKED (C INT CHECK (C > 0))", FailureClass::kNone},
      {"INSERT INTO #QV_CHECKED VALUES (0)", FailureClass::kDataValue},
      {"COMMIT TRANSACTION", FailureClass::kTransaction},
      // Far beyond the one-second limit: the driver stops it.
      {"SELECT COUNT_BIG(*) FROM sys.all_columns a CROSS JOIN sys.all_columns b "
       "CROSS JOIN sys.all_columns c",
       FailureClass::kTimeout},
  };
  for (const Probe& probe : probes) {
    // The return value is ignored and the class is read from last_failure. A success leaves that
    // empty, which is how the create probe matches kNone.
    db::EJECUTESQL(session, probe.sql);
    EXPECT_EQ(db::FailureClassName(db::ClassifyFailure(session.last_failure)),
              db::FailureClassName(probe.expected))
        << probe.sql << "\n"
        << session.last_failure.state << " " << session.last_failure.native_error << " "
        << session.last_failure.message;
  }
  // The connection is ended here because this plain test has no fixture destructor to end it.
  session.OODBC->End();
}

}  // namespace
