// The grid's paging over rows served from memory: which rows it holds, where
// its cursor stands and how many page queries it sends after each movement;
// F3, the in-place edit's write and the local row table.
#include "params/table_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "config/trace.h"
#include "db/session.h"
#include "support/odbc_test_env.h"
#include "support/scripted_db.h"
#include "grid_fixture.h"
#include "platform/recording_platform.h"

namespace {

using db::Value;
using paramstest::Empresas;
using paramstest::MemorySource;
using paramstest::TestName;

using GridTest = paramstest::GridFixture;

// Runs movements: "d" down, "u" up, "T" GoTop, "B" GoBottom, "N" PgDn, "P"
// PgUp, each optionally preceded by a count ("19d").
void Move(params::TbSQL& grid, const std::string& moves) {
  // Digits build up a count for the next letter, so "19d" runs kDown 19 times; a letter with no
  // digits before it runs once.
  int count = 0;
  for (char c : moves) {
    if (c >= '0' && c <= '9') {
      count = count * 10 + (c - '0');
      continue;
    }
    // max(count, 1) makes a bare letter mean one press. A character outside the switch presses
    // nothing but still clears the count.
    for (int i = 0; i < std::max(count, 1); ++i) {
      switch (c) {
        case 'd': grid.KeyDown(params::GridKey::kDown); break;
        case 'u': grid.KeyDown(params::GridKey::kUp); break;
        case 'T': grid.KeyDown(params::GridKey::kHome); break;
        case 'B': grid.KeyDown(params::GridKey::kEnd); break;
        case 'N': grid.KeyDown(params::GridKey::kPgDn); break;
        case 'P': grid.KeyDown(params::GridKey::kPgUp); break;
      }
    }
    // The count is cleared after each letter so it does not carry into the next one.
    count = 0;
  }
}

// Each case starts a fresh source and grid, so the counts and positions follow only from Redefine
// and that case's moves. For example, with 45 rows, "B20u" works like this: B loads 26-45 with a
// descending query, 19 ups reach 26 inside the block, and the 20th up queries the 20 rows before
// 26. The grid then holds 6-45 and stands on 25, after three page queries.
TEST_F(GridTest, PagingHoldsTheRightBlock) {
  struct Case {
    int total;
    std::string moves;
    // A first code of 0 marks an empty table; such a case checks only that no rows are held.
    int first, last, current;  // EMPRESA codes; 0 when nothing is held
    size_t pageQueries;
  } cases[] = {
      {15, "", 1, 15, 1, 1},
      {15, "15d", 1, 15, 15, 2},       // one rows-below query, stops on the last row
      {20, "20d", 1, 20, 20, 2},
      {45, "", 1, 20, 1, 1},
      {45, "20d", 1, 40, 21, 2},
      {45, "40d", 1, 45, 41, 3},
      {45, "B", 26, 45, 45, 2},
      {45, "B19u", 26, 45, 26, 2},
      {45, "B20u", 6, 45, 25, 3},       // up from 26 loads 6-25
      {45, "B25uT", 1, 20, 1, 4},
      {45, "T", 1, 20, 1, 1},           // already on its first row: no reload
      {45, "BB", 26, 45, 45, 2},
      {45, "2N", 1, 40, 21, 2},         // ten rows a screen
      {45, "BP", 26, 45, 35, 2},
      {45, "5d5u", 1, 20, 1, 1},
      {0, "", 0, 0, 0, 1},
      {0, "BdTu", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " rows, moves " + c.moves);
    MemorySource source(c.total);
    params::TbSQL grid(session_, source);
    ASSERT_TRUE(grid.Redefine(Empresas()));
    Move(grid, c.moves);
    // The first request is the Describe probe, not a page, so it is left out of the count.
    EXPECT_EQ(source.requests.size() - 1, c.pageQueries);
    if (c.first == 0) {
      EXPECT_EQ(grid.RowCount(), 0u);
      continue;
    }
    ASSERT_EQ(grid.RowCount(), static_cast<size_t>(c.last - c.first + 1));
    EXPECT_EQ(Code(grid, 0), c.first);
    EXPECT_EQ(Code(grid, grid.RowCount() - 1), c.last);
    EXPECT_EQ(Code(grid, grid.current()), c.current);
    // The cursor must stay within the ten-row screen that starts at top().
    EXPECT_LE(grid.top(), grid.current());
    EXPECT_LT(grid.current(), grid.top() + 10);
    // Row numbers ascend with the key, and the held keys are the block's ends.
    for (size_t i = 1; i < grid.RowCount(); ++i) {
      // Row numbers step by one over the whole held block, including blocks joined from several
      // pages.
      EXPECT_EQ(grid.Field(i, "nRegBrowse").number(),
                grid.Field(i - 1, "NREGBROWSE").number() + 1);
    }
    // nClaveI() and nClaveF() must equal the row numbers of the first and last held rows.
    EXPECT_EQ(grid.Field(0, "nRegBrowse").number(), grid.nClaveI());
    EXPECT_EQ(grid.Field(grid.RowCount() - 1, "nRegBrowse").number(), grid.nClaveF());
    // The first held end key is the last row's RAZON as an SQL literal; last code 45 gives
    // 'Empresa 45'.
    EXPECT_EQ(grid.aClaveF()[0], "'Empresa " + grid.Field(grid.RowCount() - 1, "EMPRESA").text() + "'");
  }
}

TEST_F(GridTest, QueriesCarryTheHeldKeys) {
  MemorySource source(45);
  params::TbSQL grid(session_, source);
  ASSERT_TRUE(grid.Redefine(Empresas()));
  // This sends a rows-after query at row 21, a descending page for B, and a rows-before query past
  // row 26.
  Move(grid, "20dB20u");
  const std::vector<std::string> expected = {
      "SELECT TOP 1 EMPRESAS.* FROM EMPRESAS WITH ( NOLOCK )  ORDER BY "
      "EMPRESAS.RAZON,EMPRESAS.ACTIVA,EMPRESAS.MODALIDAD",
      "SELECT TOP 20 EMPRESAS.* FROM EMPRESAS WITH ( NOLOCK )  ORDER BY EMPRESAS.RAZON "
      ",EMPRESAS.ACTIVA ,EMPRESAS.MODALIDAD  OPTION ( FAST 20 ) ",
      "SELECT TOP 20 EMPRESAS.* FROM EMPRESAS WITH ( NOLOCK )  WHERE  ( ( "
      "EMPRESAS.RAZON>'Empresa 20') OR ( EMPRESAS.RAZON='Empresa 20' AND EMPRESAS.ACTIVA>0) "
      "OR ( EMPRESAS.RAZON='Empresa 20' AND EMPRESAS.ACTIVA=0 AND EMPRESAS.MODALIDAD>'N')  ) "
      "AND  2=2  ORDER BY EMPRESAS.RAZON ,EMPRESAS.ACTIVA ,EMPRESAS.MODALIDAD  OPTION ( FAST "
      "20 ) ",
      "SELECT TOP 20 EMPRESAS.* FROM EMPRESAS WITH ( NOLOCK )  ORDER BY EMPRESAS.RAZON  DESC "
      ",EMPRESAS.ACTIVA  DESC ,EMPRESAS.MODALIDAD  DESC  OPTION ( FAST 20 ) ",
      "SELECT TOP 20 EMPRESAS.* FROM EMPRESAS WITH ( NOLOCK )  WHERE  ( ( "
      "EMPRESAS.RAZON<'Empresa 26') OR ( EMPRESAS.RAZON='Empresa 26' AND EMPRESAS.ACTIVA<0) "
      "OR ( EMPRESAS.RAZON='Empresa 26' AND EMPRESAS.ACTIVA=0 AND EMPRESAS.MODALIDAD<'N')  ) "
      "AND  2=2  ORDER BY EMPRESAS.RAZON  DESC ,EMPRESAS.ACTIVA  DESC ,EMPRESAS.MODALIDAD  "
      "DESC  OPTION ( FAST 20 ) ",
  };
  // The rows-after query compares against the key of row 20 (ACTIVA false as 0, MODALIDAD 'N'). B
  // then asks for the last 20 rows in descending order with no condition, and the rows-before
  // query uses row 26's key.
  EXPECT_EQ(source.requests, expected);
}

// With duplicateAt 20, row 21 has the same RAZON, ACTIVA and MODALIDAD as row 20. The strict
// rows-after condition skips it, so 44 rows are held and index 20 is company 22.
TEST_F(GridTest, EqualKeysAcrossAPageBoundaryShowOnlyTheFirst) {
  MemorySource source(45, /*duplicateAt=*/20);
  params::TbSQL grid(session_, source);
  ASSERT_TRUE(grid.Redefine(Empresas()));
  Move(grid, "60d");
  EXPECT_EQ(grid.RowCount(), 44u);
  EXPECT_EQ(Code(grid, 20), 22);
}

// Right after Redefine only the base filter is in place, so F3 shows the information message and
// changes nothing.
TEST_F(GridTest, F3DropsTheLastFilterOrSaysThereIsNone) {
  MemorySource source(5);
  params::TbSQL grid(session_, source);
  ASSERT_TRUE(grid.Redefine(Empresas()));
  grid.KeyDown(params::GridKey::kF3);
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].text, "No existen otros filtros aplicados a la vista actual");
  EXPECT_EQ(platform_.messages[0].title, "ATENCION");
  EXPECT_EQ(platform_.messages[0].kind, ui::MessageKind::kInformation);

  // AddFilter appends the condition to the temporary filter with AND.
  grid.AddFilter("EMPRESA<>'03'");
  EXPECT_EQ(grid.cFiltroTMP(), " 2=2  AND EMPRESA<>'03'");
  // This F3 drops the added filter without a message and reloads.
  grid.KeyDown(params::GridKey::kF3);
  EXPECT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(grid.cFiltroTMP(), " 2=2 ");
  EXPECT_EQ(grid.aFiltros().size(), 1u);
  // With the filter back to the base, the reload repeats the first page query exactly.
  EXPECT_EQ(source.requests.back(), source.requests[1]);  // the first page again
  // KeyDown returns false for a key the grid does not handle.
  EXPECT_FALSE(grid.KeyDown(params::GridKey::kOther));
}

TEST_F(GridTest, EditWritesTheCellAndKeepsItOnFailure) {
  MemorySource source(3);
  params::TbSQL grid(session_, source);
  ASSERT_TRUE(grid.Redefine(Empresas()));
  Move(grid, "d");  // company 02

  // Column 2 (ACTIVA) edits as a logical, and ".T." reads back as true.
  params::CellEdit activa = grid.BeginEdit(2);
  EXPECT_TRUE(activa.logical);
  EXPECT_EQ(params::TbSQL::EditedValue(activa, ".T."), Value::Logical(true));
  params::CellEdit razon = grid.BeginEdit(1);
  EXPECT_FALSE(razon.logical);
  // The RAZON edit limit comes from its described width of 50, and longer input is cut to that
  // width.
  EXPECT_EQ(razon.maxChars, 50);
  EXPECT_EQ(params::TbSQL::EditedValue(razon, std::string(60, 'x')).text().size(), 50u);

  // Only updates that start with RAZON='Bad' fail; the other statements go through.
  db_->OnPrefix("UPDATE EMPRESAS SET RAZON='Bad").Fails("rejected");
  std::string error;
  // Blank text gives kEmpty and sends no statement, as the statement list below shows.
  EXPECT_EQ(grid.WriteCell("RAZON", Value::Text("   "), "EMPRESA"), params::EditResult::kEmpty);
  // Trailing blanks are trimmed and the quote is doubled in the UPDATE, keyed by the current row's
  // EMPRESA.
  EXPECT_EQ(grid.WriteCell("RAZON", Value::Text("O'Hara "), "EMPRESA", &error),
            params::EditResult::kWritten);
  EXPECT_EQ(grid.CellText(1, 1), "O'Hara");
  EXPECT_EQ(grid.WriteCell("RAZON", Value::Text("Bad"), "EMPRESA", &error),
            params::EditResult::kFailed);
  EXPECT_EQ(error, "rejected");
  // A failed write leaves the cell at its last written value.
  EXPECT_EQ(grid.CellText(1, 1), "O'Hara");
  // Only company 01 was built active, and the edits do not touch ACTIVA.
  EXPECT_EQ(grid.CellText(0, 2), ".T.");
  EXPECT_EQ(grid.CellText(1, 2), ".F.");
  EXPECT_EQ(db_->statements(), (std::vector<std::string>{
                                   "UPDATE EMPRESAS SET RAZON='O''Hara' WHERE EMPRESA='02' ",
                                   "UPDATE EMPRESAS SET RAZON='Bad' WHERE EMPRESA='02' "}));
  // The local row table holds the written value too.
  db::LocalTable* local = session_.locals.Find(grid.cAlias());
  ASSERT_NE(local, nullptr);
  // GoTop then one Skip reaches the second local row, company 02, the row that was edited.
  local->GoTop();
  local->Skip();
  EXPECT_EQ(local->Get("RAZON").text().substr(0, 6), "O'Hara");
}

TEST_F(GridTest, LocalRowTableLivesUntilEnd) {
  MemorySource source(3);
  params::TbSQL grid(session_, source);
  ASSERT_TRUE(grid.Redefine(Empresas()));
  const std::string alias = grid.cAlias();
  // The alias is 'P' plus seven zero-padded digits, the form LocalRowTableName produces.
  ASSERT_EQ(alias.size(), 8u);
  EXPECT_EQ(alias[0], 'P');
  EXPECT_EQ(params::LocalRowTableName(12345), "P0012345");
  db::LocalTable* local = session_.locals.Find(alias);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->RecordCount(), 3u);
  // The local table is stored as a sqlite file named after the alias in the fixture's directory.
  EXPECT_TRUE(std::filesystem::exists(dir_ / (alias + ".sqlite")));

  // TOMAFOCO and DEJAFOCO set and clear the header focus flag.
  params::TOMAFOCO(grid);
  EXPECT_TRUE(grid.headerFocused);
  params::DEJAFOCO(grid);
  EXPECT_FALSE(grid.headerFocused);

  // End drops the local table and its file and empties the held rows.
  grid.End();
  EXPECT_EQ(session_.locals.Find(alias), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ / (alias + ".sqlite")));
  EXPECT_EQ(grid.RowCount(), 0u);
}

}  // namespace
