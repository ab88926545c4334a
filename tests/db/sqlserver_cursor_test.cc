// The cursor and statement execution through FreeTDS on a real SQL Server
// (only when QV_TEST_SQLSERVER is set): columns the driver describes with size
// 0, its "no limit", are read whole and never padded; a row the server cannot
// produce is never taken for the end of the result; an error of a later
// statement of one text fails the text.
#include <gtest/gtest.h>

#include <string>

#include "db/cursor.h"
#include "db/local_tables.h"
#include "db/lookups.h"
#include "db/statement.h"
#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/sqlserver.h"
#include "platform/recording_platform.h"

namespace {

struct SqlServerCursorTest : ::testing::Test {
  void SetUp() override {
    QV_REQUIRE_SQLSERVER();
    ASSERT_TRUE(testsupport::ConnectToSqlServer(session));
  }
  void TearDown() override {
    if (session.OODBC) session.OODBC->End();
  }
  void Exec(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(db::EJECUTESQL(session, sql, &error)) << error << "\n" << sql;
  }

  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("sqlserver-cursor")};
  db::Session session{platform, trace};
};

TEST_F(SqlServerCursorTest, MaxColumnsAndSizeZeroExpressionsReadWhole) {
  const std::string long_text(70000, 'x');
  std::string long_wide;
  for (int i = 0; i < 5000; ++i) long_wide += "ñandú";
  Exec("CREATE TABLE #MAXTEXT (K INT, T VARCHAR(MAX) NULL, W NVARCHAR(MAX) NULL, "
       "C CHAR(10) NULL)");
  Exec("INSERT INTO #MAXTEXT VALUES (1, 'formula*1.1', N'Almacén Ñuñoa', '0000000020')");
  Exec("INSERT INTO #MAXTEXT VALUES (2, REPLICATE(CAST('x' AS VARCHAR(MAX)), 70000), "
       "REPLICATE(CAST(N'ñandú' AS NVARCHAR(MAX)), 5000), NULL)");
  Exec("INSERT INTO #MAXTEXT VALUES (3, NULL, NULL, NULL)");

  db::SqlRow row;
  bool found = false;
  db::Cursor cursor = db::CREARCURSOR(
      session, row,
      "SELECT T, W, COALESCE(MAX(C) OVER (), '0000000000') AS MAXC FROM #MAXTEXT ORDER BY K",
      found);
  ASSERT_TRUE(found);
  ASSERT_EQ(row.size(), 3u);
  struct Expected {
    std::string t, w, maxc;
  };
  const Expected rows[] = {{"formula*1.1", "Almacén Ñuñoa", "0000000020"},
                           {long_text, long_wide, "0000000020"},
                           {"", "", "0000000020"}};  // nulls: the empty text, not blanks
  int index = 0;
  for (const Expected& e : rows) {
    SCOPED_TRACE(index);
    if (index++ > 0) {
      ASSERT_EQ(db::SKIPSQL(cursor, row), 1);
    }
    EXPECT_EQ(db::VCC(session, row, "T").text(), e.t);
    EXPECT_EQ(db::VCC(session, row, "W").text(), e.w);
    EXPECT_EQ(db::VCC(session, row, "MAXC").text(), e.maxc);
  }
  db::LIBERACURSOR(session, cursor);

  // A one-row look-up of a max column with no row gives the empty text.
  db::SqlRow none;
  EXPECT_FALSE(db::SEEKSQL(session, "#MAXTEXT", none, {"K"}, {db::Value::Number(9)}));
  EXPECT_EQ(db::VCC(session, none, "T").text(), "");
}

// A division by zero in the third row: the server sends two rows and then the
// error, which arrives with the third fetch. The copy of the result must not
// pass for the whole result.
TEST_F(SqlServerCursorTest, AFailingRowIsNeverTheEndOfTheResult) {
  session.locals.SetDirectory(testsupport::FreshDir("sqlserver-cursor-locals"));
  // No ORDER BY: a sort would make the engine compute every row before the
  // first one is sent, and fail the execution instead.
  const std::string sql = "SELECT 10/(3-N) AS Q FROM (VALUES (1),(2),(3),(4)) AS T(N)";
  db::SqlRow row;
  bool found = false;
  std::string error;
  db::Cursor cursor = db::CREARCURSOR(session, row, sql, found, /*quiet=*/true, &error);
  ASSERT_TRUE(cursor) << error;  // the first two rows arrive
  ASSERT_TRUE(found);
  EXPECT_FALSE(
      db::GENDBF(session, cursor, row, "PASO", /*close=*/true, "", {}, true, found, &error));
  EXPECT_NE(error.find("by zero"), std::string::npos) << error;
  db::LIBERACURSOR(session, cursor);
  session.locals.CIERRABORRA("PASO");
}

// A text of two statements whose second one fails (the discount fill's shape:
// DELETE, then an INSERT that overflows NUMERIC(8,3)) fails with that
// statement's message, whether the first one touched rows or none; rows are
// summed over a text that ran.
TEST_F(SqlServerCursorTest, ALaterStatementOfATextFailsTheText) {
  Exec("CREATE TABLE #DESC (P NUMERIC(8,3))");
  Exec("INSERT INTO #DESC VALUES (5)");
  for (const char* first : {"DELETE FROM #DESC", "UPDATE #DESC SET P=1 WHERE 1=0"}) {
    SCOPED_TRACE(first);
    std::string error;
    long rows = -1;
    EXPECT_FALSE(db::EJECUTESQL(session, std::string(first) + " \r\n" +
                                             "INSERT INTO #DESC VALUES (123456.5)",
                                &error, &rows));
    EXPECT_NE(error.find("overflow"), std::string::npos) << error;
    EXPECT_EQ(rows, 0);
  }
  std::string error;
  long rows = -1;
  EXPECT_TRUE(db::EJECUTESQL(session,
                             "INSERT INTO #DESC VALUES (1) \r\nINSERT INTO #DESC VALUES (2),(3)",
                             &error, &rows))
      << error;
  EXPECT_EQ(rows, 3);
  EXPECT_TRUE(platform.messages.empty());
}

}  // namespace
