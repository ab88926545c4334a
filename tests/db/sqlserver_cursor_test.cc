// The cursor through FreeTDS on a real SQL Server (only when QV_TEST_SQLSERVER
// is set): columns the driver describes with size 0, its "no limit", are read
// whole and never padded.
#include <gtest/gtest.h>

#include <string>

#include "db/cursor.h"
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

}  // namespace
