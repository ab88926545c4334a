// The access layer driven by the scripted database double: the same code that
// runs over ODBC, fed scripted columns and rows, sends exactly the statements
// expected and reads the values as the type table says. Also checks the double
// itself where later tests lean on it (rule order, once, unscripted, order of
// column reads).
#include "support/scripted_db.h"

#include <gtest/gtest.h>

#include "config/trace.h"
#include "db/cursor.h"
#include "db/local_tables.h"
#include "db/lookups.h"
#include "db/session.h"
#include "db/statement.h"
#include "db/tables.h"
#include "support/odbc_test_env.h"
#include "platform/recording_platform.h"

namespace {

using db::Date;
using db::SqlRow;
using db::Value;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRow;
using Statements = std::vector<std::string>;

// Blanks(n) is a text of n spaces: the value a fixed-width text column of width n gives when it is
// empty or NULL, e.g. Blanks(5) for the five-wide "code" column.
Value Blanks(int n) { return Value::Text(std::string(n, ' ')); }
// Num wraps a number as Value::DbNumber, the kind the cursor gives for numeric columns, so
// equality checks compare like with like.
Value Num(double n) { return Value::DbNumber(n); }

// Builds a per-test directory name from the suite and test names, prefixed "scripted-". Slashes
// from parameterized names become underscores so the name stays one path part, e.g. "P/Suite" and
// "Test/0" give "scripted-P_Suite.Test_0".
std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("scripted-") + info->test_suite_name() + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// Each test gets a fresh directory, a trace writing there, a platform that records messages and
// wait depth, and a session whose connection is the scripted double instead of ODBC.
class ScriptedDbTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so dir_ exists before trace_ is built from it. The
  // body runs after db_ is made, so session_.OODBC gets the live double.
  ScriptedDbTest() : dir_(testsupport::FreshDir(TestName())), trace_(dir_) {
    session_.OODBC = db_;
  }

  std::filesystem::path dir_;
  ui::RecordingPlatform platform_;
  config::MonitorTrace trace_;
  // The session keeps platform_ and trace_, both declared above it, so they are built first.
  db::Session session_{platform_, trace_};
  std::shared_ptr<ScriptedConnection> db_ = std::make_shared<ScriptedConnection>();
};

// Each entry gives a name, an SQL type and two numbers. The first number is the width the reader
// pads or cuts text to, as the tests below show ("code" of width 5 reads "A1" as "A1   ").
const std::vector<db::ColumnDescription> kItemColumns = {
    {"code", SQL_CHAR, 5, 0},           {"Nombre", SQL_VARCHAR, 6, 0},
    {"PRICE", SQL_NUMERIC, 12, 2},      {"DAY", SQL_TIMESTAMP, 23, 3},
    {"ACTIVE", SQL_BIT, 1, 0},          {"NOTE", SQL_WVARCHAR, 100, 0},
};
// The rule in the first test matches this exact text, so the cursor must send it unchanged.
const char* const kItems = "SELECT * FROM ITEMS ORDER BY CODE";

TEST_F(ScriptedDbTest, CursorConvertsScriptedRowsAndWalksToTheEnd) {
  // The first row is complete. The second holds NULLs (std::nullopt) and a text too long for its
  // column. The third holds an unparsable number and a date that does not exist.
  db_->On(kItems).Returns(kItemColumns,
                          {{"A1", "Peña", "12.50", "2024-01-31 10:20:30.000", "1", "x"},
                           {std::nullopt, "abcdefghij", "-1.5E-3", std::nullopt, "0",
                            std::nullopt},
                           {"C3", "", "not a number", "2023-02-29 00:00:00", "1", "ñ"}});
  SqlRow row;
  bool found = false;
  db::Cursor cursor = db::CREARCURSOR(session_, row, kItems, found);
  ASSERT_TRUE(cursor);
  ASSERT_TRUE(found);
  ASSERT_EQ(row.size(), 6u);
  // Column names come back upper-cased: "Nombre" is looked up as "NOMBRE".
  EXPECT_EQ(row[1].name, "NOMBRE");

  // Reading a later column first loads the ones before it (the double, like a
  // forward-only driver, refuses reads out of column order).
  EXPECT_EQ(db::VCC(session_, row, "price"), Num(12.5));
  EXPECT_EQ(db::VCC(session_, row, "CODE"), Value::Text("A1   "));
  EXPECT_EQ(db::VCC(session_, row, "NOMBRE"), Value::Text("Peña  "));  // width in characters
  // A timestamp is read as its date alone; the time of day is dropped.
  EXPECT_EQ(db::VCC(session_, row, "DAY"), Value::FromDate(Date{2024, 1, 31}));
  EXPECT_EQ(db::VCC(session_, row, "ACTIVE"), Value::Logical(true));
  // NOTE has width 100, so "x" is padded with 99 blanks.
  EXPECT_EQ(db::VCC(session_, row, "NOTE"), Value::Text("x" + std::string(99, ' ')));

  // SKIPSQL gives 1 when it fetched another row into row.
  ASSERT_EQ(db::SKIPSQL(cursor, row), 1);
  db::VCT(row);  // NULLs give the empty values of their kinds
  EXPECT_EQ(row[0].value, Blanks(5));
  EXPECT_EQ(row[1].value, Value::Text("abcdef"));  // cut to the width
  // The exponent form "-1.5E-3" is parsed as -0.0015.
  EXPECT_EQ(row[2].value, Num(-0.0015));
  EXPECT_EQ(row[3].value, Value::EmptyDate());
  EXPECT_EQ(row[4].value, Value::Logical(false));
  EXPECT_EQ(row[5].value, Value::Text(""));

  ASSERT_EQ(db::SKIPSQL(cursor, row), 1);
  // Padding counts characters, not bytes, so "ñ" gets 99 blanks like "x" did.
  EXPECT_EQ(db::VCC(session_, row, "NOTE"), Value::Text("ñ" + std::string(99, ' ')));
  EXPECT_EQ(row[1].value, Blanks(6));
  // A text that is not a number reads as 0, the same value a NULL gives.
  EXPECT_EQ(row[2].value, Num(0));
  EXPECT_EQ(row[3].value, Value::EmptyDate());  // no 29 February in 2023

  // 0 means the driver ended the data, distinct from db::kFetchFailed tested below.
  EXPECT_EQ(db::SKIPSQL(cursor, row), 0);
  db::LIBERACURSOR(session_, cursor);
  // The double records each statement sent. open_statements 0 shows LIBERACURSOR released the
  // statement, and wait_depth 0 shows every wait indicator started was ended.
  EXPECT_EQ(db_->statements(), Statements{kItems});
  EXPECT_EQ(db_->open_statements(), 0);
  EXPECT_EQ(platform_.wait_depth, 0);
  EXPECT_TRUE(platform_.messages.empty());
}

TEST_F(ScriptedDbTest, FailedQueryShowsTheDriverTextAndLeavesNoStatement) {
  db_->On("SELECT * FROM NOPE").Fails("Invalid object name 'NOPE'.");
  SqlRow row;
  bool found = true;
  db::Cursor cursor = db::CREARCURSOR(session_, row, "SELECT * FROM NOPE", found);
  EXPECT_FALSE(cursor);
  EXPECT_FALSE(found);
  EXPECT_TRUE(row.empty());
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kInformation);
  // The title is ten characters wide: nine blanks and 0.
  EXPECT_EQ(platform_.messages[0].title, "         0");
  EXPECT_EQ(platform_.messages[0].text,
            "SIN EXITO 2 -> \r\nInvalid object name 'NOPE'.\r\n\r\nSELECT * FROM NOPE");
  EXPECT_EQ(db_->open_statements(), 0);
}

// SEEKSQL builds its own statement: the table name upper-cased, WITH ( NOLOCK ), and each key as
// COLUMN=value joined by AND. Text keys are quoted with their apostrophe doubled (O'Brien becomes
// 'O''Brien') and numbers are written bare.
TEST_F(ScriptedDbTest, SeekSendsItsStatementAndFillsFoundOrBlankRows) {
  const std::string sql =
      "SELECT TOP 1 * FROM CLIENTES WITH ( NOLOCK )  WHERE CODIGO='O''Brien' AND ZONA=3";
  const std::vector<db::ColumnDescription> columns = {
      {"CODIGO", SQL_VARCHAR, 8, 0}, {"SALDO", SQL_DECIMAL, 12, 2},
      {"ALTA", SQL_DATE, 10, 0},     {"NOTAS", SQL_LONGVARCHAR, 2147483647, 0},
      {"CIUDAD", SQL_CHAR, 4, 0}};
  // Once limits the first rule to one execution. The second run falls to the next rule, an empty
  // result, so the loop sees found and then not found.
  db_->On(sql).Returns(columns, {{"O'Brien", "10.25", "2020-05-06", "n", std::nullopt}}).Once();
  db_->On(sql).Returns(columns, {});

  for (bool expect_found : {true, false}) {
    SCOPED_TRACE(expect_found);
    SqlRow row;
    EXPECT_EQ(db::SEEKSQL(session_, "clientes", row, {"CODIGO", "ZONA"},
                          {Value::Text("O'Brien"), Value::Number(3)}),
              expect_found);
    ASSERT_EQ(row.size(), 5u);
    // NOTAS, a long column, is never padded. So "n" stays "n", and with no row it reads as the
    // empty text rather than blanks.
    const std::vector<Value> expected =
        expect_found ? std::vector<Value>{Value::Text("O'Brien "), Num(10.25),
                                          Value::FromDate(Date{2020, 5, 6}), Value::Text("n"),
                                          Value::Text("")}  // a NULL text is empty here
                     : std::vector<Value>{Blanks(8), Num(0), Value::EmptyDate(),
                                          Value::Text(""), Blanks(4)};
    for (size_t i = 0; i < row.size(); ++i) {
      EXPECT_EQ(db::VCC(session_, row, row[i].name), expected[i]) << row[i].name;
    }
  }
  EXPECT_EQ(db_->statements(), (Statements{sql, sql}));
  EXPECT_EQ(db_->open_statements(), 0);
  EXPECT_TRUE(platform_.messages.empty());
}

TEST_F(ScriptedDbTest, TopSendsItsStatementAndReportsFoundOrNot) {
  // TOPSQL pastes the where and order texts as given, spaces included. So " ACTIVA=1 " after "
  // WHERE " leaves two spaces on each side.
  const std::string sql =
      "SELECT TOP 1 * FROM EMPRESAS WITH ( NOLOCK )  WHERE  ACTIVA=1  ORDER BY  EMPRESA ";
  db_->On(sql).Returns({{"EMPRESA", SQL_CHAR, 2, 0}}, {{"07"}}).Once();
  db_->On(sql).Returns({{"EMPRESA", SQL_CHAR, 2, 0}}, {});

  SqlRow row;
  EXPECT_TRUE(db::TOPSQL(session_, "EMPRESAS", row, " EMPRESA ", " ACTIVA=1 "));
  EXPECT_EQ(db::VCC(session_, row, "EMPRESA"), Value::Text("07"));
  SqlRow empty;
  EXPECT_FALSE(db::TOPSQL(session_, "EMPRESAS", empty, " EMPRESA ", " ACTIVA=1 "));
  // An empty result still fills the row, with blanks of the column's width.
  EXPECT_EQ(db::VCC(session_, empty, "EMPRESA"), Blanks(2));
  EXPECT_EQ(db_->statements(), (Statements{sql, sql}));
  EXPECT_EQ(db_->open_statements(), 0);
  EXPECT_EQ(platform_.wait_depth, 0);
}

TEST_F(ScriptedDbTest, ExecutionFailureReturnsTheDriverTextAndShowsNothing) {
  // OnPrefix matches any statement starting with "UPDATE". BEGIN and ROLLBACK are unscripted and
  // succeed by default.
  db_->OnPrefix("UPDATE").Fails("Violation of PRIMARY KEY constraint 'PK_X'.");
  std::string error;
  // With an error pointer, EJECUTESQL hands back the driver text and shows no message, unlike
  // CREARCURSOR's failures.
  EXPECT_TRUE(db::EJECUTESQL(session_, "BEGIN TRANSACTION", &error));
  EXPECT_FALSE(db::EJECUTESQL(session_, "UPDATE X SET A=1", &error));
  EXPECT_EQ(error, "Violation of PRIMARY KEY constraint 'PK_X'.");
  EXPECT_TRUE(db::EJECUTESQL(session_, "ROLLBACK TRANSACTION", &error));
  EXPECT_EQ(db_->statements(),
            (Statements{"BEGIN TRANSACTION", "UPDATE X SET A=1", "ROLLBACK TRANSACTION"}));
  EXPECT_TRUE(platform_.messages.empty());
  EXPECT_EQ(platform_.wait_depth, 0);
  EXPECT_EQ(db_->open_statements(), 0);
}

// A text of several statements fails when a later one fails, with that
// statement's text; rows are summed over the results of a text that ran.
TEST_F(ScriptedDbTest, ALaterStatementOfATextFailsTheText) {
  // Affects sets the rows each result reports. FailsAtResult(2, ...) fails the text's second
  // result, after the first has run.
  db_->OnPrefix("DELETE FROM #D;").Affects(4).FailsAtResult(2, "Arithmetic overflow error");
  db_->OnPrefix("DELETE FROM #E;").Affects(3).FailsAtResult(3, "third failed");
  db_->OnPrefix("UPDATE #F").Affects(2);
  std::string error = "untouched";
  long rows = -1;
  EXPECT_FALSE(db::EJECUTESQL(session_, "DELETE FROM #D; INSERT INTO #D SELECT 1", &error, &rows));
  EXPECT_EQ(error, "Arithmetic overflow error");
  // The first result affected 4 rows, yet rows is 0: a failed text reports no rows.
  EXPECT_EQ(rows, 0);
  EXPECT_FALSE(db::EJECUTESQL(session_, "DELETE FROM #E; UPDATE #E SET A=1; INSERT #E", &error));
  EXPECT_EQ(error, "third failed");

  // Reset so the check below shows that success leaves error as it was.
  error = "untouched";
  EXPECT_TRUE(db::EJECUTESQL(session_, "UPDATE #F SET A=1", &error, &rows));
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(platform_.messages.empty());
  EXPECT_EQ(platform_.wait_depth, 0);
  EXPECT_EQ(db_->open_statements(), 0);
}

// EMPRESAS' creation is one text: the table, then its primary key. A key that
// cannot be added fails the creation with the server's message.
TEST_F(ScriptedDbTest, EmpresasCreationFailsWhenItsKeyCannotBeAdded) {
  // CREARTABLASQL sends EMPRESAS's creation as one text; its second result is the primary key,
  // which is failed here.
  db_->OnPrefix("CREATE TABLE [dbo].[EMPRESAS]")
      .FailsAtResult(2, "There is already an object named 'PK_EMPRESAS' in the database.");
  std::string error;
  EXPECT_FALSE(db::CREARTABLASQL(session_, "EMPRESAS", &error));
  EXPECT_EQ(error, "There is already an object named 'PK_EMPRESAS' in the database.");
  EXPECT_TRUE(platform_.messages.empty());
}

TEST_F(ScriptedDbTest, ExistsTableAnswersFromItsExactStatement) {
  const std::string sql =
      "if exists ( select *  from dbo.sysobjects  where id = object_id(N'[dbo].[EMPRESAS]')  "
      "and OBJECTPROPERTY(id, N'IsUserTable') = 1) BEGIN SELECT CAST( 1 AS INT ) AS EXISTE "
      "END ELSE BEGIN SELECT CAST( 0 AS INT ) AS EXISTE END ";
  // FailUnscripted makes any statement no rule matches fail, so the third call, for "OTRA", gets
  // an error and no row.
  db_->FailUnscripted();
  db_->On(sql).Returns({{"EXISTE", SQL_INTEGER, 10, 0}}, {{"1"}}).Once();
  db_->On(sql).Returns({{"EXISTE", SQL_INTEGER, 10, 0}}, {{"0"}});
  EXPECT_TRUE(db::EXISTETABLA(session_, "EMPRESAS"));
  EXPECT_FALSE(db::EXISTETABLA(session_, "EMPRESAS"));
  EXPECT_EQ(db_->statements(), (Statements{sql, sql}));
  EXPECT_TRUE(platform_.messages.empty());

  // A failed query leaves no EXISTE column: the missing-column stop ends the
  // program.
  EXPECT_THROW(db::EXISTETABLA(session_, "OTRA"), ui::ProgramEnded);
  EXPECT_EQ(platform_.messages.back().text, "ERROR en VCC(), campo no existe : EXISTE");
}

// Each case makes the next statement allocation fail. Each function reports it with its own
// message kind and text, and sends nothing.
TEST_F(ScriptedDbTest, AllocationFailureMessagesAndNothingSent) {
  struct Case {
    const char* what;
    std::function<void(db::Session&)> run;
    ui::MessageKind kind;
    std::string text;
  } cases[] = {
      {"EJECUTESQL",
       [](db::Session& s) {
         std::string error = "unchanged";
         EXPECT_FALSE(db::EJECUTESQL(s, "DELETE FROM T", &error));
         EXPECT_EQ(error, "unchanged");
       },
       ui::MessageKind::kStop, "Sin exito en SQLAllocStmt() para EjecuteSQL() \r\nDELETE FROM T"},
      {"CREARCURSOR",
       [](db::Session& s) {
         SqlRow row;
         bool found = true;
         EXPECT_FALSE(db::CREARCURSOR(s, row, "SELECT 1", found));
         EXPECT_TRUE(found);  // left as the caller set it
       },
       ui::MessageKind::kInformation, "SIN EXITO (1)"},
      {"SEEKSQL",
       [](db::Session& s) {
         SqlRow row;
         EXPECT_FALSE(db::SEEKSQL(s, "T", row, {"K"}, {Value::Text("1")}));
       },
       ui::MessageKind::kInformation, "SQLAllocStmt() - SeekSQL - SIN EXITO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform_.messages.clear();
    // Only the next allocation fails, so each case starts from a working double.
    db_->FailAllocations(1);
    c.run(session_);
    ASSERT_EQ(platform_.messages.size(), 1u);
    EXPECT_EQ(platform_.messages[0].kind, c.kind);
    EXPECT_EQ(platform_.messages[0].text, c.text);
  }
  // Allocation comes before execution, so no statement reached the double in any case.
  EXPECT_TRUE(db_->statements().empty());

  // An ended connection allocates nothing either.
  db_->End();
  // Called without an error pointer, the failure is still reported by the false result.
  EXPECT_FALSE(db::EJECUTESQL(session_, "SELECT 1"));
  EXPECT_TRUE(db_->statements().empty());
}

// A fetch that fails is a failure, never the end of the data: SKIPSQL tells
// the two apart and hands out the driver's text; a first fetch that fails
// gives no cursor (an empty result is only one the driver ended).
TEST_F(ScriptedDbTest, AFailedFetchIsNotTheEndOfTheResult) {
  const std::vector<ScriptedRow> rows = {{"A"}, {"B"}, {"C"}};
  // FailsFetch(3) fails the third fetch with the double's default driver text, shown below.
  db_->On("SELECT CODE FROM T").Returns({{"CODE", SQL_CHAR, 3, 0}}, rows).FailsFetch(3);
  SqlRow row;
  bool found = false;
  db::Cursor cursor = db::CREARCURSOR(session_, row, "SELECT CODE FROM T", found);
  ASSERT_TRUE(found);
  std::string error;
  // CREARCURSOR's own fetch took "A". This one takes "B", and the next is the failing third.
  EXPECT_EQ(db::SKIPSQL(cursor, row, &error), 1);
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(db::SKIPSQL(cursor, row, &error), db::kFetchFailed);
  EXPECT_EQ(error, "[FreeTDS][SQL Server]Communication link failure");
  db::LIBERACURSOR(session_, cursor);

  // At the end of the data the answer stays 0.
  db_->On("SELECT CODE FROM U").Returns({{"CODE", SQL_CHAR, 3, 0}}, {{"A"}});
  SqlRow other;
  cursor = db::CREARCURSOR(session_, other, "SELECT CODE FROM U", found);
  ASSERT_TRUE(found);
  EXPECT_EQ(db::SKIPSQL(cursor, other, &error), 0);
  db::LIBERACURSOR(session_, cursor);

  // FailsFetch(1, ...) fails the very fetch CREARCURSOR makes to load the first row.
  db_->On("SELECT CODE FROM V").Returns({{"CODE", SQL_CHAR, 3, 0}}, rows).FailsFetch(1, "lost");
  SqlRow first;
  found = true;
  cursor = db::CREARCURSOR(session_, first, "SELECT CODE FROM V", found, /*quiet=*/true);
  // No cursor is returned and found is cleared. The statement is still released, as
  // open_statements 0 shows.
  EXPECT_EQ(cursor, nullptr);
  EXPECT_FALSE(found);
  EXPECT_TRUE(platform_.messages.empty());  // quiet
  EXPECT_EQ(db_->open_statements(), 0);
}

// A copy whose third fetch fails is partial: GENDBF says so, with the
// driver's text, instead of reporting two rows as the whole result.
TEST_F(ScriptedDbTest, GendbfFailsWhenAFetchFailsPartWay) {
  // GENDBF writes its local tables under this directory, which must exist first.
  session_.locals.SetDirectory(dir_ / "tmp");
  std::filesystem::create_directories(dir_ / "tmp");
  db_->On("SELECT CODE FROM T")
      .Returns({{"CODE", SQL_CHAR, 3, 0}}, {{"A"}, {"B"}, {"C"}, {"D"}})
      .FailsFetch(3, "link lost");
  SqlRow row;
  bool found = false;
  db::Cursor cursor = db::CREARCURSOR(session_, row, "SELECT CODE FROM T", found);
  ASSERT_TRUE(found);
  std::string error;
  // Rows A and B are copied before the third fetch fails, and GENDBF reports the copy as failed
  // rather than complete.
  EXPECT_FALSE(db::GENDBF(session_, cursor, row, "PASO", /*close=*/false, "", {}, true, found,
                          &error));
  EXPECT_EQ(error, "link lost");
  db::LIBERACURSOR(session_, cursor);

  // Without the text asked for, the answer is the same.
  db_->On("SELECT CODE FROM U")
      .Returns({{"CODE", SQL_CHAR, 3, 0}}, {{"A"}, {"B"}, {"C"}})
      .FailsFetch(3);
  SqlRow again;
  cursor = db::CREARCURSOR(session_, again, "SELECT CODE FROM U", found);
  ASSERT_TRUE(found);
  // The short form, with no error pointer, gives the same false answer.
  EXPECT_FALSE(db::GENDBF(session_, cursor, again, "PASO2"));
  db::LIBERACURSOR(session_, cursor);
  EXPECT_EQ(db_->open_statements(), 0);
}

TEST_F(ScriptedDbTest, GendbfCopiesScriptedRowsIntoALocalTable) {
  session_.locals.SetDirectory(dir_ / "tmp");
  std::filesystem::create_directories(dir_ / "tmp");
  // 2024-02-29 is a real leap day and reads as a date. "x" reads as the empty date. The NULLs read
  // as 0 and the empty date.
  db_->On("SELECT CODE, QTY, DAY FROM T")
      .Returns({{"CODE", SQL_CHAR, 3, 0}, {"QTY", SQL_NUMERIC, 10, 2}, {"DAY", SQL_DATE, 10, 0}},
               {{"A", "1.5", "2024-02-29"}, {"B", std::nullopt, std::nullopt}, {"C", "-2", "x"}});
  SqlRow row;
  bool found = false;
  db::Cursor cursor = db::CREARCURSOR(session_, row, "SELECT CODE, QTY, DAY FROM T", found);
  ASSERT_TRUE(found);
  // With close false, GENDBF leaves the cursor to LIBERACURSOR.
  ASSERT_TRUE(db::GENDBF(session_, cursor, row, "PASO", /*close=*/false));
  db::LIBERACURSOR(session_, cursor);

  // The local table is found under the name given to GENDBF.
  db::LocalTable* t = session_.locals.Find("PASO");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->RecordCount(), 3u);
  const std::vector<std::vector<Value>> expected = {
      {Value::Text("A  "), Num(1.5), Value::FromDate(Date{2024, 2, 29})},
      {Value::Text("B  "), Num(0), Value::EmptyDate()},
      {Value::Text("C  "), Num(-2), Value::EmptyDate()},
  };
  t->GoTop();
  for (const auto& record : expected) {
    ASSERT_FALSE(t->Eof());
    for (size_t i = 0; i < record.size(); ++i) EXPECT_EQ(t->Get(i), record[i]) << i;
    t->Skip();
  }
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(db_->open_statements(), 0);
}

TEST_F(ScriptedDbTest, RulesApplyInOrderAndUnscriptedStatementsAreCaught) {
  // Rules are tried in the order they were added. Once this one has been used, the same DELETE
  // falls to the OnMatch rule and succeeds.
  db_->OnRegex("^DELETE .* WHERE").Fails("first delete refused").Once();
  db_->OnMatch([](const std::string& sql) { return sql.find("DELETE") == 0; }).Succeeds();
  std::string error;
  EXPECT_FALSE(db::EJECUTESQL(session_, "DELETE FROM T WHERE A=1", &error));
  EXPECT_EQ(error, "first delete refused");
  EXPECT_TRUE(db::EJECUTESQL(session_, "DELETE FROM T WHERE A=1", &error));
  EXPECT_TRUE(db::EJECUTESQL(session_, "SELECT 1", &error)) << "unscripted runs by default";

  // From here on, an unmatched statement fails with "unscripted statement: " followed by its text.
  db_->FailUnscripted();
  EXPECT_FALSE(db::EJECUTESQL(session_, "SELECT 2", &error));
  EXPECT_EQ(error, "unscripted statement: SELECT 2");
  // Every statement is recorded, whether it failed, succeeded or was unscripted.
  EXPECT_EQ(db_->statements(), (Statements{"DELETE FROM T WHERE A=1",
                                           "DELETE FROM T WHERE A=1", "SELECT 1", "SELECT 2"}));
}

// Drives the double directly, without the access layer, to pin down its column-order rule.
TEST_F(ScriptedDbTest, ColumnsReadOutOfOrderGiveNoValue) {
  db_->On("SELECT A, B").Returns({{"A", SQL_CHAR, 1, 0}, {"B", SQL_CHAR, 1, 0}}, {{"a", "b"}});
  db::Cursor cursor = db_->AllocateStatement(nullptr);
  ASSERT_TRUE(cursor);
  ASSERT_EQ(cursor->ExecDirect("SELECT A, B"), SQL_SUCCESS);
  ASSERT_EQ(cursor->Fetch(), SQL_SUCCESS);
  std::string text;
  bool is_null = false;
  EXPECT_EQ(cursor->GetText(2, 2, &text, &is_null), SQL_SUCCESS);
  EXPECT_EQ(text, "b");
  // Column 1 comes before column 2, which was already read, so the double refuses with state
  // 07009.
  EXPECT_EQ(cursor->GetText(1, 2, &text, &is_null), SQL_ERROR);
  EXPECT_EQ(cursor->FirstDiagnostic().state, "07009");
  // The one scripted row has been fetched, so the next fetch gives SQL_NO_DATA.
  EXPECT_EQ(cursor->Fetch(), SQL_NO_DATA);
}

}  // namespace
