// The destination tables as the export writes them: the columns each table
// receives, derived from the builders' own statements, agree with
// schema/velmora.sql for all 32 tables; the comparison of a column list with
// a table's says what is wrong; the schema files built into the program are
// the files of the checkout.
#include "export/column_order.h"

#include <gtest/gtest.h>

#include "export/table_layouts.h"
#include "support/files.h"
#include "support/schema_ddl.h"

namespace exporter {
namespace {

ExportSettings Settings() { return {"VELMORA", " COLLATE Modern_Spanish_CI_AS", "01", "001", "B01", "TABPP01P"}; }

TEST(ColumnOrderTest, EveryExportedTableGetsTheLayoutOfTheDestinationSchema) {
  const auto exported = ExportedColumns(Settings());
  std::vector<std::string> order_tables;
  for (const std::string& table : testsupport::DestinationTables()) {
    std::vector<std::string> names;
    for (const auto& column : testsupport::DestinationColumns(table)) names.push_back(column.name);
    const auto found = exported.find(table);
    if (found == exported.end()) {
      order_tables.push_back(table);
      continue;
    }
    EXPECT_EQ(found->second, names) << table;
  }
  EXPECT_EQ(exported.size(), 32u);
  // The two tables the export does not write are the handheld orders'.
  EXPECT_EQ(order_tables, (std::vector<std::string>{"CABECERA_PEDIDOS", "DETALLE_PEDIDOS"}));
}

TEST(ColumnOrderTest, ComparisonSaysWhatIsWrong) {
  const std::vector<std::string> service = {"ID", "NAME", "ACTIVO"};
  struct Case {
    std::vector<std::string> table;
    std::string reason;
  };
  const Case cases[] = {
      {{"ID", "NAME", "ACTIVO"}, ""},
      {{"id", "Name", "activo"}, ""},  // names compare without regard to case
      {{"ID", "ACTIVO", "NAME"}, "column 2 is ACTIVO, the service writes NAME there"},
      {{"ID", "ACTIVO"}, "missing NAME"},
      {{"ID", "NAME", "ACTIVO", "EXTRA"}, "not written by the service: EXTRA"},
      {{"ID", "NOMBRE", "ACTIVO"}, "missing NAME; not written by the service: NOMBRE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareColumnOrder(service, c.table), c.reason) << testing::PrintToString(c.table);
  }
}

TEST(ColumnOrderTest, ColumnsQueryReadsTheCatalogueOfTheNamedDatabase) {
  EXPECT_EQ(TableColumnsQuery("VEL]MORA", "O'TABLE"),
            "SELECT COLUMN_NAME FROM [VEL]]MORA].INFORMATION_SCHEMA.COLUMNS WHERE "
            "TABLE_SCHEMA='dbo' AND TABLE_NAME='O''TABLE' ORDER BY ORDINAL_POSITION");
}

TEST(ColumnOrderTest, BuiltInSchemasAreTheCheckoutsFiles) {
  EXPECT_EQ(ErpSchemaText(), testsupport::ReadFile(std::string(QV_SCHEMA_DIR) + "/quorix.sql"));
  EXPECT_EQ(DestinationSchemaText(),
            testsupport::ReadFile(std::string(QV_SCHEMA_DIR) + "/velmora.sql"));
  EXPECT_EQ(ErpLayouts(), ParseTableLayouts(ErpSchemaText()));
  EXPECT_EQ(DestinationLayouts().size(), testsupport::DestinationTables().size());
  const auto& pdaenca = ErpLayouts().at("PDAENCA");
  EXPECT_EQ(pdaenca.columns.front(), (ColumnLayout{"IDPDAENCA", "INT"}));
  EXPECT_FALSE(pdaenca.required.count("IDPDAENCA")) << "an identity is not required";
}

}  // namespace
}  // namespace exporter
