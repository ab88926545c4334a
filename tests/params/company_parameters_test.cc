// The company parameters window's logic against the scripted database double:
// opening it (the active company, or company "01" made active), the grid
// definition, and every row action on every column, statements byte for byte.
#include "params/company_parameters.h"

#include <gtest/gtest.h>

#include "grid_fixture.h"
#include "support/tsql_grammar.h"

namespace {

using db::Value;
using Statements = std::vector<std::string>;

// Fixture from grid_fixture.h; the tests below reassign its session_ connection and clear
// platform_.messages to get a fresh recorded state for each case.
class CompanyParametersTest : public paramstest::GridFixture {
 protected:
  // The companies' columns as the describing query gives them.
  static db::SqlRow Columns() {
    // Column 0, EMPRESA, is the key and holds two characters; the other three are the columns the
    // grid shows, and their widths feed the widths expected in the grid definition test.
    db::SqlRow columns;
    for (auto [name, width] : {std::pair{"EMPRESA", 2}, {"RAZON", 50}, {"ACTIVA", 1},
                               {"MODALIDAD", 5}}) {
      db::SqlColumn column;
      column.name = name;
      column.width = width;
      columns.push_back(column);
    }
    return columns;
  }
};

// Statements are compared byte for byte, so the doubled spaces around WITH, WHERE and ORDER BY
// must stay exactly as they are here.
const char* const kActiveQuery =
    "SELECT TOP 1 * FROM EMPRESAS WITH ( NOLOCK )  WHERE  ACTIVA=1  ORDER BY  EMPRESA ";

// What the window reads before it shows: the opening, then the table's
// columns from its first row; no window without two columns or more.
TEST_F(CompanyParametersTest, LoadingOpensThenReadsTheTablesColumns) {
  // Checked only as a prefix: rfind with position 0 returns 0 only when the statement starts with
  // this text.
  const char* const kFirstRow = "SELECT TOP 1 * FROM OTRA";
  struct Case {
    const char* name;
    std::vector<db::ColumnDescription> described;
    bool loads;
  } cases[] = {
      {"two columns", {{"CODIGO", SQL_CHAR, 2, 0}, {"NOMBRE", SQL_VARCHAR, 30, 0}}, true},
      {"one column", {{"CODIGO", SQL_CHAR, 2, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new scripted connection, so its statement list does not include statements
    // from the previous case.
    db_ = std::make_shared<testsupport::ScriptedConnection>();
    session_.OODBC = db_;
    // The script gives a column description but no rows, so the columns can only come from the
    // description.
    db_->OnPrefix("SELECT TOP 1 * FROM OTRA").Returns(c.described, {});
    std::string company = "xx";
    db::SqlRow columns;
    // Because the table is OTRA rather than EMPRESAS, no active company query is expected, and the
    // case expects exactly one statement.
    EXPECT_EQ(params::LoadParameters(session_, "OTRA", company, [] {}, columns), c.loads);
    // The columns are filled even when loading fails: the one column case still expects one column
    // back.
    ASSERT_EQ(columns.size(), c.described.size());
    EXPECT_EQ(columns[0].name, "CODIGO");
    ASSERT_EQ(db_->statements().size(), 1u);
    EXPECT_EQ(db_->statements()[0].rfind(kFirstRow, 0), 0u) << db_->statements()[0];
  }
}

TEST_F(CompanyParametersTest, OpeningFindsOrMakesTheActiveCompany) {
  struct Case {
    const char* name;
    std::string table;
    bool active_row;       // a row with ACTIVA=1 exists ("03")
    bool update_fails;
    bool opens;
    std::string company;   // CNUMEROEMPRESA afterwards
    Statements statements;
    int switches;
  } cases[] = {
      {"active company found", "EMPRESAS", true, false, true, "03", {kActiveQuery}, 1},
      {"none active: 01 made active", "EMPRESAS", false, false, true, "01",
       {kActiveQuery, "UPDATE EMPRESAS SET ACTIVA=1 WHERE EMPRESA='01' "}, 1},
      {"01 cannot be made active", "EMPRESAS", false, true, false, "xx",
       {kActiveQuery, "UPDATE EMPRESAS SET ACTIVA=1 WHERE EMPRESA='01' "}, 1},
      {"another table", "OTRA", false, false, true, "xx", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_ = std::make_shared<testsupport::ScriptedConnection>();
    session_.OODBC = db_;
    platform_.messages.clear();
    // Only the first case scripts a row for the active query; in the other EMPRESAS cases the next
    // recorded statement is the UPDATE that makes '01' active.
    if (c.active_row) {
      db_->On(kActiveQuery).Returns({{"EMPRESA", SQL_CHAR, 2, 0}}, {{"03"}});
    }
    // The failure text "denied" comes back as the second line of the stop message checked below.
    if (c.update_fails) db_->OnPrefix("UPDATE").Fails("denied");
    std::string company = "xx";
    int switches = 0;
    // The callback is counted once for every EMPRESAS case, including the failed activation; it is
    // never called for OTRA, which also sends no statements.
    EXPECT_EQ(params::OpenParameters(session_, c.table, company, [&] { ++switches; }), c.opens);
    EXPECT_EQ(company, c.company);
    EXPECT_EQ(db_->statements(), c.statements);
    EXPECT_EQ(switches, c.switches);
    // A successful opening shows no message. A failed one shows exactly one stop message, titled
    // ATENCION, naming company '01'.
    if (c.opens) {
      EXPECT_TRUE(platform_.messages.empty());
    } else {
      ASSERT_EQ(platform_.messages.size(), 1u);
      EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kStop);
      EXPECT_EQ(platform_.messages[0].title, "ATENCION");
      EXPECT_EQ(platform_.messages[0].text,
                "Empresa '01' no pudo ser establecida como activa, revise y reintente\r\n"
                "denied");
    }
  }
}

TEST_F(CompanyParametersTest, GridShowsEveryColumnButTheFirst) {
  // The definition is built from Columns(), and every field except widths, marking and title is
  // compared with the shared paramstest::Empresas() definition.
  const params::GridDefinition d = params::ParametersGridDefinition("EMPRESAS", Columns());
  const params::GridDefinition expected = paramstest::Empresas();
  EXPECT_EQ(d.table, expected.table);
  EXPECT_EQ(d.select, expected.select);
  EXPECT_EQ(d.key, expected.key);
  EXPECT_EQ(d.shownColumns, expected.shownColumns);
  EXPECT_EQ(d.headers, expected.headers);
  // Each expected width is twelve times the shown column's width: RAZON 50 gives 600, ACTIVA 1
  // gives 12, MODALIDAD 5 gives 60.
  EXPECT_EQ(d.widths, (std::vector<int>{600, 12, 60}));
  EXPECT_EQ(d.rightJustify, expected.rightJustify);
  EXPECT_FALSE(d.marking);
  EXPECT_EQ(d.title, "Tabla de EMPRESAS");
  EXPECT_EQ(params::ParametersCaption("EMPRESAS"), "EMPRESAS : Mantención de la Tabla");
}

// Activation inside one transaction: first every company's ACTIVA is cleared, then company 03 is
// set.
const Statements kActivateThird = {
    "BEGIN TRANSACTION", "UPDATE EMPRESAS SET ACTIVA=0 ",
    "UPDATE EMPRESAS SET ACTIVA=1 WHERE EMPRESA='03' ", "COMMIT TRANSACTION"};

// The grid starts on row index 2 (company 03), and only row 1 is active (".T..F..F."); each case
// runs one action on one column.
TEST_F(CompanyParametersTest, RowActionsOnEveryColumn) {
  struct Case {
    const char* name;
    int column;               // nColAct: 1 RAZON, 2 ACTIVA, 3 MODALIDAD
    std::string action;
    std::optional<std::string> typed;  // the editor's entry; none: cancelled
    std::string failing;      // statements starting with this fail
    Statements statements;
    std::string message;      // the one message shown, if any
    int editor_calls;
    std::string razon;        // RAZON of the current row afterwards
    std::string activa;       // ACTIVA column of rows 1..3 afterwards
  } cases[] = {
      {"ACTIVA, modify", 2, "act", "x", "", kActivateThird, "", 0, "Empresa 03",
       ".F..F..T."},
      {"ACTIVA, create", 2, "ing", "x", "", kActivateThird, "", 0, "Empresa 03",
       ".F..F..T."},
      {"ACTIVA, delete", 2, "eli", "x", "", kActivateThird, "", 0, "Empresa 03",
       ".F..F..T."},
      {"ACTIVA, the table refuses", 2, "act", "x", "UPDATE EMPRESAS SET ACTIVA=1",
       {"BEGIN TRANSACTION", "UPDATE EMPRESAS SET ACTIVA=0 ",
        "UPDATE EMPRESAS SET ACTIVA=1 WHERE EMPRESA='03' ", "ROLLBACK TRANSACTION"},
       "\r\nfila no fue actualizada, ocurrió un error\r\nlocked", 0, "Empresa 03",
       ".T..F..F."},
      {"RAZON, new name", 1, "act", "  Nuevo nombre ", "",
       {"UPDATE EMPRESAS SET RAZON='Nuevo nombre' WHERE EMPRESA='03' "}, "", 1,
       "Nuevo nombre", ".T..F..F."},
      {"RAZON, a quote in the name", 1, "act", "O'Hara", "",
       {"UPDATE EMPRESAS SET RAZON='O''Hara' WHERE EMPRESA='03' "}, "", 1, "O'Hara",
       ".T..F..F."},
      {"RAZON, cancelled", 1, "act", std::nullopt, "", {}, "", 1, "Empresa 03", ".T..F..F."},
      {"RAZON, emptied", 1, "act", "   ", "", {}, "", 1, "Empresa 03", ".T..F..F."},
      {"RAZON, the server refuses", 1, "act", "Otra", "UPDATE",
       {"UPDATE EMPRESAS SET RAZON='Otra' WHERE EMPRESA='03' "},
       "\r\nfila no fue actualizada, ocurrió un error\r\nlocked", 1, "Empresa 03",
       ".T..F..F."},
      {"MODALIDAD, modify", 3, "act", "PREV", "",
       {"UPDATE EMPRESAS SET MODALIDAD='PREV' WHERE EMPRESA='03' "}, "", 1, "Empresa 03",
       ".T..F..F."},
      {"RAZON, delete", 1, "eli", "x", "", {}, "\r\nno se eliminan empresas", 0, "Empresa 03",
       ".T..F..F."},
      {"MODALIDAD, delete", 3, "eli", "x", "", {}, "\r\nno se eliminan empresas", 0,
       "Empresa 03", ".T..F..F."},
      {"RAZON, create", 1, "ing", "x", "", {}, "", 0, "Empresa 03", ".T..F..F."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three in-memory rows give three companies; Redefine must succeed before the cursor can be
    // moved.
    paramstest::MemorySource source(3);
    params::TbSQL grid(session_, source);
    ASSERT_TRUE(grid.Redefine(paramstest::Empresas()));
    grid.Skip(2);  // company 03
    grid.nColAct = c.column;
    // The connection is replaced after the grid is set up, so only the statements TRATAR sends are
    // recorded.
    db_ = std::make_shared<testsupport::ScriptedConnection>();
    session_.OODBC = db_;
    if (!c.failing.empty()) db_->OnPrefix(c.failing).Fails("locked");
    platform_.messages.clear();

    int editor_calls = 0;
    // The editor stands in for the user. It checks that it gets the current row's cell for the
    // active column, and it returns false to mean cancelled.
    params::TRATAR(session_, "EMPRESAS", c.action, grid, Columns(),
                   [&](int column, Value& value) {
                     ++editor_calls;
                     EXPECT_EQ(column, c.column);
                     EXPECT_EQ(value, grid.Row(grid.current())[static_cast<size_t>(column)]);
                     if (!c.typed) return false;
                     // TRATAR trims the entry ("  Nuevo nombre " is stored as 'Nuevo nombre'),
                     // doubles quotes (O'Hara becomes 'O''Hara') and sends nothing for an
                     // all-blank entry.
                     value = Value::Text(*c.typed);
                     return true;
                   });

    // A refusal ends with ROLLBACK and one message with the server's text. In that case the ACTIVA
    // cells and RAZON keep their earlier values.
    EXPECT_EQ(db_->statements(), c.statements);
    EXPECT_EQ(editor_calls, c.editor_calls);
    if (c.message.empty()) {
      EXPECT_TRUE(platform_.messages.empty());
    } else {
      ASSERT_EQ(platform_.messages.size(), 1u);
      EXPECT_EQ(platform_.messages[0].text, c.message);
    }
    EXPECT_EQ(grid.Field(2, "RAZON").text(), c.razon);
    // Each cell reads ".T." or ".F.", so the three are joined into one string, for example
    // ".F..F..T." after company 03 is activated.
    EXPECT_EQ(grid.CellText(0, 2) + grid.CellText(1, 2) + grid.CellText(2, 2), c.activa);
    // The cursor stays on company 03 whatever the action or its outcome.
    EXPECT_EQ(grid.current(), 2u);
  }
}

// Every statement the window sends is T-SQL.
TEST(CompanyParametersGrammarTest, StatementsAreTsql) {
  // Collects every distinct statement the tests above expect, including the rollback and the
  // quoted RAZON update.
  Statements all = kActivateThird;
  all.insert(all.end(), {kActiveQuery, "UPDATE EMPRESAS SET ACTIVA=1 WHERE EMPRESA='01' ",
                         "ROLLBACK TRANSACTION",
                         "UPDATE EMPRESAS SET RAZON='O''Hara' WHERE EMPRESA='03' "});
  EXPECT_ALL_TSQL(all);
}

}  // namespace
