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
}

// One column of each type an ERP table may hold, read back through the three
// ways the service reads rows: every value at its real width and value, and
// every null as the column's empty value. CREARCURSOR gives a text null as
// its empty value (blanks for CHAR, VARCHAR and NCHAR, the empty text for
// NVARCHAR and the long types); SEEKSQL as the empty text. FreeTDS writes
// bytes as lower-case hexadecimal digits.
TEST_F(SqlServerCursorTest, EveryDriverTypeReadsAtItsWidthAndValue) {
  Exec("CREATE TABLE #TIPOS (K INT, NV NVARCHAR(100) NULL, NC NCHAR(6) NULL, "
       "TX TEXT NULL, NT NTEXT NULL, BI BIGINT NULL, DE DECIMAL(38,6) NULL, "
       "BN BINARY(4) NULL, VB VARBINARY(10) NULL, D2 DATETIME2 NULL)");
  const std::string long_nv = std::string(60, 'x') + "ñandú" + std::string(35, 'y');  // 100
  Exec("INSERT INTO #TIPOS VALUES (1, N'" + long_nv +
       "', N'Ñuñoa', 'memo largo', N'Almacén', 12345678901234, "
       "12345678901234567890123456789012.123456, 0x0A0B0C0D, 0x00FF10, "
       "'2023-01-16 14:30:00.1234567')");
  Exec("INSERT INTO #TIPOS VALUES (2, N'corto', N'ab', NULL, NULL, -42, -0.5, NULL, NULL, NULL)");
  Exec("INSERT INTO #TIPOS (K) VALUES (3)");

  using db::Value;
  struct Column {
    const char* name;
    Value one, two, three;     // CREARCURSOR's value in rows 1 to 3
    Value seek_three;          // SEEKSQL's value for the nulls of row 3
  };
  const Value empty = Value::Text("");
  const Column columns[] = {
      {"NV", Value::Text(long_nv), Value::Text("corto" + std::string(95, ' ')), empty, empty},
      {"NC", Value::Text("Ñuñoa "), Value::Text("ab    "), Value::Text("      "), empty},
      {"TX", Value::Text("memo largo"), empty, empty, empty},
      {"NT", Value::Text("Almacén"), empty, empty, empty},
      {"BI", Value::DbNumber(12345678901234.0), Value::DbNumber(-42), Value::DbNumber(0),
       Value::DbNumber(0)},
      {"DE", Value::DbNumber(12345678901234567890123456789012.123456), Value::DbNumber(-0.5),
       Value::DbNumber(0), Value::DbNumber(0)},
      {"BN", Value::Text("0a0b0c0d"), Value::Text("        "), Value::Text("        "), empty},
      {"VB", Value::Text("00ff10"), Value::Text(std::string(20, ' ')),
       Value::Text(std::string(20, ' ')), empty},
      {"D2", Value::FromDate({2023, 1, 16}), Value::EmptyDate(), Value::EmptyDate(),
       Value::EmptyDate()},
  };
  // Long blank values are shown by their length.
  auto shown = [](const Value& v) -> std::string {
    if (v.is_number()) return std::to_string(v.number());
    if (v.is_date()) return std::to_string(v.date().year) + "-" + std::to_string(v.date().month);
    const size_t end = v.text().find_last_not_of(' ');
    return "[" + v.text().substr(0, end == std::string::npos ? 0 : end + 1) + "] of " +
           std::to_string(v.text().size()) + " bytes";
  };

  // CREARCURSOR, row by row.
  db::SqlRow row;
  bool found = false;
  db::Cursor cursor =
      db::CREARCURSOR(session, row, "SELECT * FROM #TIPOS ORDER BY K", found);
  ASSERT_TRUE(found);
  for (int r = 0; r < 3; ++r) {
    if (r > 0) {
      ASSERT_EQ(db::SKIPSQL(cursor, row), 1);
    }
    for (const Column& c : columns) {
      const Value& want = r == 0 ? c.one : r == 1 ? c.two : c.three;
      const Value& got = db::VCC(session, row, c.name);
      EXPECT_TRUE(got == want) << "row " << r + 1 << " " << c.name << ": " << shown(got)
                               << " wanted " << shown(want);
    }
  }
  db::LIBERACURSOR(session, cursor);

  // SEEKSQL and TOPSQL, one row each.
  for (int r = 0; r < 3; ++r) {
    db::SqlRow seek;
    ASSERT_TRUE(db::SEEKSQL(session, "#TIPOS", seek, {"K"}, {Value::Number(r + 1)}));
    db::SqlRow top;
    ASSERT_TRUE(db::TOPSQL(session, "#TIPOS", top, "K", "K=" + std::to_string(r + 1)));
    for (const Column& c : columns) {
      const Value& crear = r == 0 ? c.one : r == 1 ? c.two : c.three;
      // A null reads as SEEKSQL's empty value; a value as CREARCURSOR reads it.
      const bool null_row = r == 2 || (r == 1 && (std::string(c.name) == "TX" ||
                                                  std::string(c.name) == "NT" ||
                                                  std::string(c.name) == "BN" ||
                                                  std::string(c.name) == "VB" ||
                                                  std::string(c.name) == "D2"));
      const Value& want_seek = null_row ? c.seek_three : crear;
      const Value& got_seek = db::VCC(session, seek, c.name);
      EXPECT_TRUE(got_seek == want_seek) << "seek row " << r + 1 << " " << c.name << ": "
                                         << shown(got_seek) << " wanted " << shown(want_seek);
      const Value& got_top = db::VCC(session, top, c.name);
      EXPECT_TRUE(got_top == crear) << "top row " << r + 1 << " " << c.name << ": "
                                    << shown(got_top) << " wanted " << shown(crear);
    }
  }
  EXPECT_TRUE(platform.messages.empty());
}

}  // namespace
