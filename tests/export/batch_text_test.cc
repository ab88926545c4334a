/*
 * Checks the text builders that the export uses for its batch statements, and the test-support
 * parser of staging columns. The builders covered are the validated collation clause, bracket
 * quoting of the destination database, the staging drop, cast, stamp, insert and update shapes,
 * string literals, and the list code.
 */
#include "export/batch_text.h"

#include <gtest/gtest.h>

#include "support/schema_ddl.h"

namespace exporter {
namespace {

TEST(BatchTextTest, CollationClause) {
  EXPECT_EQ(CollationClause(""), "");
  // A clause that is only blanks counts as no collation.
  EXPECT_EQ(CollationClause("   "), "");
  EXPECT_EQ(CollationClause("  Modern_Spanish_CI_AS "), " COLLATE Modern_Spanish_CI_AS");
  // Anything but a name is never spliced into a statement.
  for (const char* bad : {"Latin1_General_CI_AS'", "Modern_Spanish_CI_AS; DROP TABLE X",
                          "Modern_Spanish_CI_AS--", "Modern Spanish", "Latin1-General",
                          "Modern_Spanish_CI_AS\tX"}) {
    // A quote, semicolon, dash, space or tab anywhere makes the whole clause empty.
    EXPECT_EQ(CollationClause(bad), "") << bad;
  }
}

TEST(BatchTextTest, DestinationNameDoublesClosingBrackets) {
  EXPECT_EQ(DestinationTable("VELMORA", "ZONAS"), "[VELMORA].dbo.ZONAS");
  // A closing bracket inside the name is doubled, so the name stays one delimited identifier.
  EXPECT_EQ(DestinationTable("odd]name", "ZONAS"), "[odd]]name].dbo.ZONAS");
}

TEST(BatchTextTest, CommonShapes) {
  const std::string dest = DestinationTable("VELMORA", "ZONAS");
  EXPECT_EQ(DropStaging("ZONAS"), "DROP TABLE #PASO_ZONAS");
  EXPECT_EQ(CastItem("''", "VARCHAR(20)", " COLLATE X", "ID_ZONA"),
            "CAST('' AS VARCHAR(20) ) COLLATE X AS ID_ZONA");
  EXPECT_EQ(CastItem("0", "INT", "", "N"), "CAST(0 AS INT ) AS N");
  EXPECT_EQ(StampStatement("ZONAS"),
            "UPDATE #PASO_ZONAS SET INDICADOR_ACCION='A',ACTIVO=1,"
            "FECHA_ULTIMA_MODIFICACION=CONVERT(varchar(14),getdate(),112)");
  // Keys are joined with AND, so a staging row is inserted only when no destination row matches on
  // all of them.
  EXPECT_EQ(InsertMissing(dest, "ZONAS", {"ID_ZONA", "ID_X"}),
            "INSERT INTO [VELMORA].dbo.ZONAS SELECT * FROM #PASO_ZONAS WITH (NOLOCK) WHERE NOT "
            "EXISTS ( SELECT * FROM [VELMORA].dbo.ZONAS AS X WITH (NOLOCK) WHERE "
            "X.ID_ZONA=#PASO_ZONAS.ID_ZONA AND X.ID_X=#PASO_ZONAS.ID_X )");
  // ACTIVO is set but not compared. Only a change in D, found by EXCEPT, triggers the update.
  EXPECT_EQ(UpdateChanged(dest, "ZONAS", {"ID_ZONA"}, {"D", "ACTIVO"}, {"D"}),
            "UPDATE [VELMORA].dbo.ZONAS SET D = #PASO_ZONAS.D , ACTIVO = #PASO_ZONAS.ACTIVO "
            "FROM #PASO_ZONAS WITH (NOLOCK) WHERE "
            "[VELMORA].dbo.ZONAS.ID_ZONA=#PASO_ZONAS.ID_ZONA AND EXISTS ( SELECT "
            "[VELMORA].dbo.ZONAS.D EXCEPT SELECT #PASO_ZONAS.D )");
  // An embedded quote is doubled inside the single-quoted literal.
  EXPECT_EQ(Text("O'Higgins"), "'O''Higgins'");
}

TEST(BatchTextTest, ListCodeIsTheLastThreeCharactersOfTheSetting) {
  const std::pair<std::string, std::string> cases[] = {
      {"TABPP01P", "01P"}, {"TABPP001", "001"}, {"01", "01"}, {"", ""}, {"   ", ""},
      {"TABPP01P  ", "01P"},  // a padded column's blanks are not part of the code
      {"TABPPÑ1", "PÑ1"},     // characters, not bytes
  };
  for (const auto& [lista, code] : cases) EXPECT_EQ(ListCode(lista), code) << lista;
}

TEST(BatchTextTest, StagingColumnsReadFromTheCreateStatement) {
  const std::string create =
      "SELECT CAST('sinclasificar' AS VARCHAR(20) ) COLLATE X AS ID, CAST(COALESCE(A,0) AS "
      "DECIMAL(18, 5) ) AS N, COALESCE(ST.STFI1,0) AS STOCK INTO #PASO_T";
  // An uncast column gets an empty type, and spaces inside a type are dropped, so "DECIMAL(18, 5)"
  // compares as "DECIMAL(18,5)".
  EXPECT_EQ(testsupport::StagingColumns(create),
            (std::vector<testsupport::ColumnLayout>{
                {"ID", "VARCHAR(20)"}, {"N", "DECIMAL(18,5)"}, {"STOCK", ""}}));
}

}  // namespace
}  // namespace exporter
