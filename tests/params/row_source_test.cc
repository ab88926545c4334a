// The row source over a connection: the probe and one page against the
// scripted database double, and the messages of its failures.
#include "params/row_source.h"

#include <gtest/gtest.h>

#include "grid_fixture.h"
#include "params/table_grid.h"

namespace {

const char* const kProbe =
    "SELECT TOP 1 EMPRESAS.* FROM EMPRESAS WITH ( NOLOCK )  ORDER BY "
    "EMPRESAS.RAZON,EMPRESAS.ACTIVA,EMPRESAS.MODALIDAD";
const char* const kFirstPage =
    "SELECT TOP 20 EMPRESAS.* FROM EMPRESAS WITH ( NOLOCK )  ORDER BY EMPRESAS.RAZON "
    ",EMPRESAS.ACTIVA ,EMPRESAS.MODALIDAD  OPTION ( FAST 20 ) ";

const std::vector<db::ColumnDescription> kColumns = {{"EMPRESA", SQL_CHAR, 2, 0},
                                                     {"RAZON", SQL_VARCHAR, 50, 0},
                                                     {"ACTIVA", SQL_BIT, 1, 0},
                                                     {"MODALIDAD", SQL_CHAR, 5, 0}};

using paramstest::Empresas;

using SqlRowSourceTest = paramstest::GridFixture;

TEST_F(SqlRowSourceTest, LoadsOnePageThroughTheConnection) {
  db_->On(kProbe).Returns(kColumns, {{"01", "Acme", "1", "N"}});
  db_->On(kFirstPage).Returns(kColumns, {{"01", "Acme", "1", "N"}, {"02", std::nullopt, "0", "D"}});
  params::SqlRowSource source(session_);
  params::TbSQL grid(session_, source);
  ASSERT_TRUE(grid.Redefine(Empresas()));

  EXPECT_EQ(db_->statements(), (std::vector<std::string>{kProbe, kFirstPage}));
  EXPECT_EQ(db_->open_statements(), 0);
  EXPECT_TRUE(platform_.messages.empty());
  ASSERT_EQ(grid.RowCount(), 2u);
  EXPECT_EQ(grid.CellText(0, 1), "Acme" + std::string(46, ' '));  // texts padded to width
  EXPECT_EQ(grid.CellText(0, 2), ".T.");
  EXPECT_EQ(grid.CellText(1, 1), "");  // a null text reads as empty text
  EXPECT_EQ(grid.CellText(1, 3), "D    ");
  EXPECT_EQ(grid.aStruct().back().name, "nRegBrowse");
}

// A page whose rows stop arriving (a fetch fails, at the first row or a
// later one) is not shown as if it were the page: no rows, and the message.
TEST_F(SqlRowSourceTest, AFailedFetchShowsItsMessageAndNoPartOfThePage) {
  for (int k : {1, 2}) {
    SCOPED_TRACE(k);
    db_ = std::make_shared<testsupport::ScriptedConnection>();
    session_.OODBC = db_;
    platform_.messages.clear();
    db_->On(kProbe).Returns(kColumns, {});
    db_->On(kFirstPage)
        .Returns(kColumns, {{"01", "Acme", "1", "N"}, {"02", "Beta", "0", "D"}})
        .FailsFetch(k, "link lost");
    params::SqlRowSource source(session_);
    params::TbSQL grid(session_, source);
    ASSERT_TRUE(grid.Redefine(Empresas()));
    EXPECT_EQ(grid.RowCount(), 0u);
    ASSERT_EQ(platform_.messages.size(), 1u);
    EXPECT_EQ(platform_.messages[0].text,
              std::string("SIN EXITO 2 -> \r\nlink lost\r\n\r\n") + kFirstPage);
    EXPECT_EQ(db_->open_statements(), 0);
  }
}

TEST_F(SqlRowSourceTest, FailuresShowTheirMessages) {
  db_->On(kFirstPage).Fails("no table");
  db_->On(kProbe).Returns(kColumns, {});
  params::SqlRowSource source(session_);
  params::TbSQL grid(session_, source);
  ASSERT_TRUE(grid.Redefine(Empresas()));
  EXPECT_EQ(grid.RowCount(), 0u);
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].text,
            std::string("SIN EXITO 2 -> \r\nno table\r\n\r\n") + kFirstPage);

  db_->FailAllocations(1);
  params::TbSQL other(session_, source);
  EXPECT_FALSE(other.Redefine(Empresas()));
  ASSERT_EQ(platform_.messages.size(), 2u);
  EXPECT_EQ(platform_.messages[1].text, "SIN EXITO AL PARTIR");
}

}  // namespace
