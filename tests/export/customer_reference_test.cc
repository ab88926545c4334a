// The customer reference builders: every statement byte for byte with and
// without a collation, the T-SQL grammar, the staging layouts against the
// destination DDL, the ERP columns against the ERP DDL, and the categories key
// with its Windows-1252 byte 0xA5.
#include "export/customer_reference.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "config/codepage.h"
#include "support/schema_ddl.h"
#include "support/text_marks.h"
#include "support/tsql_grammar.h"

namespace exporter {
namespace {

using Builder = StatementList (*)(const std::string&, const std::string&);

// The clause is built through CollationClause, so trimming the padded input is part of what the
// first test asserts.
const std::string kCollation = CollationClause("  Modern_Spanish_CI_AS ");
// Every builder is run twice, once without a collation and once with one.
const std::vector<std::string> kClauses = {"", kCollation};

// Expected texts are written with {c} for the collation clause, {p} for the
// staging table and {d} for the destination table of the builder.
std::string Expand(const std::string& text, const std::string& table, const std::string& coll) {
  // For ZONAS with an empty clause, "CAST('' AS VARCHAR(20) ){c} AS ID_ZONA" becomes "CAST('' AS
  // VARCHAR(20) ) AS ID_ZONA". {p} becomes #PASO_ZONAS and {d} becomes [VELMORA].dbo.ZONAS.
  return testsupport::FillMarks(
      text, {{"{c}", coll}, {"{p}", "#PASO_" + table}, {"{d}", "[VELMORA].dbo." + table}});
}

// The three standard columns, empty, as the create and the fills cast them.
const std::string kStandard =
    "CAST('' AS VARCHAR(14) ){c} AS FECHA_ULTIMA_MODIFICACION, CAST('' AS VARCHAR(1) ){c} AS "
    "ACTIVO, CAST('' AS VARCHAR(1) ){c} AS INDICADOR_ACCION";
// This stamp is for staging tables that have INDICADOR_ACCION.
const std::string kStamp =
    "UPDATE {p} SET INDICADOR_ACCION='A',ACTIVO=1,FECHA_ULTIMA_MODIFICACION=CONVERT(varchar(14),"
    "getdate(),112)";
// PAISES and PROVINCIAS stage no INDICADOR_ACCION, so their stamp leaves it out.
const std::string kStampNoIndicator =
    "UPDATE {p} SET ACTIVO=1,FECHA_ULTIMA_MODIFICACION=CONVERT(varchar(14),getdate(),112)";

// This builds the insert for tables with a single key column. Staging rows whose key is already in
// the destination are skipped.
std::string InsertMissingOn(const std::string& key) {
  return "INSERT INTO {d} SELECT * FROM {p} WITH (NOLOCK) WHERE NOT EXISTS ( SELECT * FROM {d} "
         "AS X WITH (NOLOCK) WHERE X." + key + "={p}." + key + " )";
}

// Update of a code table whose description alone is compared.
std::string UpdateDescription(const std::string& key, const std::string& description) {
  // The stamps are copied with the description, but only a changed description passes the EXCEPT
  // test, so a row whose stamps alone differ is not updated.
  return "UPDATE {d} SET " + description + " = {p}." + description +
         " , FECHA_ULTIMA_MODIFICACION = {p}.FECHA_ULTIMA_MODIFICACION , ACTIVO = {p}.ACTIVO , "
         "INDICADOR_ACCION = {p}.INDICADOR_ACCION FROM {p} WITH (NOLOCK) WHERE {d}." + key +
         "={p}." + key + " AND EXISTS ( SELECT {d}." + description + " EXCEPT SELECT {p}." +
         description + " )";
}

// SELECT ... INTO creates the staging table with typed, empty columns in this order: key,
// description, then the three standard columns. StagingLayoutIsTheDestinationLayout compares that
// order with the destination DDL.
std::string PlaceholderCreate(const std::string& key, const std::string& key_type,
                              const std::string& description, const std::string& description_type) {
  return "SELECT CAST('' AS " + key_type + " ){c} AS " + key + ", CAST('' AS " +
         description_type + " ){c} AS " + description + ", " + kStandard + " INTO {p}";
}

// The table name serves three purposes: it fills {p} and {d}, it is the key for the schema lookup,
// and it labels failures. expected holds templates, one per statement, in the builder's order.
struct Case {
  const char* table;
  Builder builder;
  std::vector<std::string> expected;
};

const std::vector<Case>& Cases() {
  // The list is built once, on first use. Every case starts with the staging drop at index 0 and
  // the create at index 1, which the layout and categories tests index into. Fills follow, then
  // the stamp, the insert of missing rows, and the update.
  static const std::vector<Case> cases = {
      {"GRUPOS_CLIENTES",
       GRUPOS_CLIENTES,
       {"DROP TABLE {p}",
        PlaceholderCreate("ID_GRUPO_CLIENTE", "VARCHAR(40)", "DESCRIPCION_GRUPO_CLIENTE",
                          "VARCHAR(40)"),
        kStamp, InsertMissingOn("ID_GRUPO_CLIENTE"),
        // The stamps are compared too.
        "UPDATE {d} SET DESCRIPCION_GRUPO_CLIENTE = {p}.DESCRIPCION_GRUPO_CLIENTE , "
        "FECHA_ULTIMA_MODIFICACION = {p}.FECHA_ULTIMA_MODIFICACION , ACTIVO = {p}.ACTIVO , "
        "INDICADOR_ACCION = {p}.INDICADOR_ACCION FROM {p} WITH (NOLOCK) WHERE "
        "{d}.ID_GRUPO_CLIENTE={p}.ID_GRUPO_CLIENTE AND EXISTS ( SELECT "
        "{d}.DESCRIPCION_GRUPO_CLIENTE , {d}.FECHA_ULTIMA_MODIFICACION , {d}.ACTIVO , "
        "{d}.INDICADOR_ACCION EXCEPT SELECT {p}.DESCRIPCION_GRUPO_CLIENTE , "
        "{p}.FECHA_ULTIMA_MODIFICACION , {p}.ACTIVO , {p}.INDICADOR_ACCION )"}},
      {"CONDICIONES_VENTAS",
       CONDICIONES_VENTAS,
       {"DROP TABLE {p}",
        PlaceholderCreate("ID_CONDICION_VENTA", "VARCHAR(20)", "DESCRIPCION_CONDICION_VENTA",
                          "VARCHAR(40)"),
        kStamp, InsertMissingOn("ID_CONDICION_VENTA"),
        UpdateDescription("ID_CONDICION_VENTA", "DESCRIPCION_CONDICION_VENTA")}},
      {"ESTADOS_CLIENTES",
       ESTADOS_CLIENTES,
       {"DROP TABLE {p}",
        PlaceholderCreate("ID_ESTADO_CLIENTE", "VARCHAR(20)", "DESCRIPCION_ESTADO_CLIENTE",
                          "VARCHAR(40)"),
        kStamp, InsertMissingOn("ID_ESTADO_CLIENTE"),
        UpdateDescription("ID_ESTADO_CLIENTE", "DESCRIPCION_ESTADO_CLIENTE")}},
      {"CONDICIONES_IVA",
       CONDICIONES_IVA,
       {"DROP TABLE {p}",
        PlaceholderCreate("ID_CONDICION_IVA", "VARCHAR(20)", "DESCRIPCION_CONDICION_IVA",
                          "VARCHAR(40)"),
        kStamp, InsertMissingOn("ID_CONDICION_IVA"),
        UpdateDescription("ID_CONDICION_IVA", "DESCRIPCION_CONDICION_IVA")}},
      {"LOCALIDADES",
       LOCALIDADES,
       {"DROP TABLE {p}",
        "SELECT CAST('' AS VARCHAR(30) ){c} AS ID_LOCALIDAD, CAST('' AS VARCHAR(60) ){c} AS "
        "NOMBRE_LOCALIDAD, CAST('' AS VARCHAR(1) ){c} AS INDICADOR_ACCION, CAST('' AS "
        "VARCHAR(14) ){c} AS FECHA_ULTIMA_MODIFICACION, CAST('' AS VARCHAR(1) ){c} AS ACTIVO "
        "INTO {p}",
        kStamp, InsertMissingOn("ID_LOCALIDAD"),
        "UPDATE {d} SET NOMBRE_LOCALIDAD = {p}.NOMBRE_LOCALIDAD , INDICADOR_ACCION = "
        "{p}.INDICADOR_ACCION , FECHA_ULTIMA_MODIFICACION = {p}.FECHA_ULTIMA_MODIFICACION , "
        "ACTIVO = {p}.ACTIVO FROM {p} WITH (NOLOCK) WHERE {d}.ID_LOCALIDAD={p}.ID_LOCALIDAD "
        "AND EXISTS ( SELECT {d}.NOMBRE_LOCALIDAD EXCEPT SELECT {p}.NOMBRE_LOCALIDAD )"}},
      {"TIPOS_CLIENTES",
       TIPOS_CLIENTES,
       {"DROP TABLE {p}",
        PlaceholderCreate("ID_TIPO_CLIENTE", "VARCHAR(20)", "DESCRIPCION_TIPO_CLIENTE",
                          "VARCHAR(40)"),
        "INSERT INTO {p} SELECT CAST(KOCARAC AS VARCHAR(20) ){c} AS ID_TIPO_CLIENTE, "
        "CAST(NOKOCARAC AS VARCHAR(40) ){c} AS DESCRIPCION_TIPO_CLIENTE, " + kStandard +
            " FROM TABCARAC WHERE KOTABLA='TIPOENTIDA'",
        "INSERT INTO {p} SELECT DISTINCT CAST(TIPOEN AS VARCHAR(20) ){c} AS ID_TIPO_CLIENTE, "
        "CAST(TIPOEN AS VARCHAR(40) ){c} AS DESCRIPCION_TIPO_CLIENTE, " + kStandard +
            " FROM MAEEN WITH (NOLOCK) WHERE TIPOEN<>'' AND NOT EXISTS ( SELECT * FROM {p} "
            "WHERE {p}.ID_TIPO_CLIENTE=( CAST(TIPOEN AS VARCHAR(20) ){c} ) )",
        kStamp, InsertMissingOn("ID_TIPO_CLIENTE"),
        UpdateDescription("ID_TIPO_CLIENTE", "DESCRIPCION_TIPO_CLIENTE")}},
      {"ZONAS",
       ZONAS,
       {"DROP TABLE {p}",
        PlaceholderCreate("ID_ZONA", "VARCHAR(20)", "DESCRIPCION_ZONA", "VARCHAR(40)"),
        "INSERT INTO {p} SELECT CAST(KOZO AS VARCHAR(20) ){c} AS ID_ZONA, CAST(NOKOZO AS "
        "VARCHAR(40) ){c} AS DESCRIPCION_ZONA, " + kStandard + " FROM TABZO",
        "INSERT INTO {p} (ID_ZONA,DESCRIPCION_ZONA) SELECT DISTINCT ZOEN,'' FROM MAEEN WITH "
        "(NOLOCK) WHERE ZOEN <> '' AND ( CAST(ZOEN AS VARCHAR(20) ){c} ) NOT IN ( SELECT "
        "ID_ZONA FROM {p} )",
        kStamp, InsertMissingOn("ID_ZONA"), UpdateDescription("ID_ZONA", "DESCRIPCION_ZONA")}},
      {"CATEGORIAS_CLIENTES",
       CATEGORIAS_CLIENTES,
       {"DROP TABLE {p}",
        PlaceholderCreate("ID_CATEGORIA_CLIENTE", "VARCHAR(20)", "DESCRIPCION_CATEGORIA_CLIENTE",
                          "VARCHAR(30)"),
        // The key's fifth character: the Windows-1252 byte 0xA5 as UTF-8.
        "INSERT INTO {p} SELECT CAST(KOCARAC AS VARCHAR(20) ){c} AS ID_CATEGORIA_CLIENTE, "
        "CAST(NOKOCARAC AS VARCHAR(30) ){c} AS DESCRIPCION_CATEGORIA_CLIENTE, " + kStandard +
            " FROM TABCARAC WITH (NOLOCK) WHERE KOTABLA='TAMA\xC2\xA5OEMPR'",
        kStamp, InsertMissingOn("ID_CATEGORIA_CLIENTE"),
        UpdateDescription("ID_CATEGORIA_CLIENTE", "DESCRIPCION_CATEGORIA_CLIENTE")}},
      {"PAISES",
       PAISES,
       {"DROP TABLE {p}",
        "SELECT CAST('' AS VARCHAR(20) ){c} AS ID_PAIS, CAST('' AS VARCHAR(60) ){c} AS "
        "DESCRIPCION_PAIS, CAST('' AS VARCHAR(1) ){c} AS ACTIVO, CAST('' AS VARCHAR(14) ){c} AS "
        "FECHA_ULTIMA_MODIFICACION INTO {p}",
        "INSERT INTO {p} SELECT CAST(KOPA AS VARCHAR(20) ){c} AS ID_PAIS, CAST(NOKOPA AS "
        "VARCHAR(60) ){c} AS DESCRIPCION_PAIS, CAST('' AS VARCHAR(1) ){c} AS ACTIVO, CAST('' AS "
        "VARCHAR(14) ){c} AS FECHA_ULTIMA_MODIFICACION FROM TABPA",
        kStampNoIndicator, InsertMissingOn("ID_PAIS"),
        "UPDATE {d} SET DESCRIPCION_PAIS = {p}.DESCRIPCION_PAIS , ACTIVO = {p}.ACTIVO , "
        "FECHA_ULTIMA_MODIFICACION = {p}.FECHA_ULTIMA_MODIFICACION FROM {p} WITH (NOLOCK) "
        "WHERE {d}.ID_PAIS={p}.ID_PAIS AND EXISTS ( SELECT {d}.DESCRIPCION_PAIS EXCEPT SELECT "
        "{p}.DESCRIPCION_PAIS )"}},
      {"PROVINCIAS",
       PROVINCIAS,
       {"DROP TABLE {p}",
        "SELECT CAST('' AS VARCHAR(20) ){c} AS ID_PROVINCIA, CAST('' AS VARCHAR(60) ){c} AS "
        "DESCRIPCION_PROVINCIA, CAST('' AS VARCHAR(1) ){c} AS ACTIVO, CAST('' AS VARCHAR(14) "
        "){c} AS FECHA_ULTIMA_MODIFICACION, CAST(0 AS TINYINT ) AS Percepcion_IB, CAST(0 AS "
        "TINYINT ) AS Percepcion_Siempre, CAST(0 AS TINYINT ) AS Gran_Contribuyente_No_Percibe, "
        "CAST('' AS CHAR(1) ){c} AS Percepcion_NC, CAST('' AS CHAR(1) ){c} AS "
        "Alicuota_Por_Grupo, CAST('' AS VARCHAR(1) ){c} AS PRIORIZA_GRUPO INTO {p}",
        "INSERT INTO {p} SELECT CAST(KOPA+KOCI AS VARCHAR(20) ){c} AS ID_PROVINCIA, "
        "CAST(NOKOCI AS VARCHAR(60) ){c} AS DESCRIPCION_PROVINCIA, CAST('' AS VARCHAR(1) ){c} "
        "AS ACTIVO, CAST('' AS VARCHAR(14) ){c} AS FECHA_ULTIMA_MODIFICACION, CAST(0 AS TINYINT "
        ") AS Percepcion_IB, CAST(0 AS TINYINT ) AS Percepcion_Siempre, CAST(0 AS TINYINT ) AS "
        "Gran_Contribuyente_No_Percibe, CAST('' AS CHAR(1) ){c} AS Percepcion_NC, CAST('' AS "
        "CHAR(1) ){c} AS Alicuota_Por_Grupo, CAST('' AS VARCHAR(1) ){c} AS PRIORIZA_GRUPO FROM "
        "TABCI",
        kStampNoIndicator, InsertMissingOn("ID_PROVINCIA"),
        "UPDATE {d} SET DESCRIPCION_PROVINCIA = {p}.DESCRIPCION_PROVINCIA , ACTIVO = "
        "{p}.ACTIVO , FECHA_ULTIMA_MODIFICACION = {p}.FECHA_ULTIMA_MODIFICACION , "
        "Percepcion_IB = {p}.Percepcion_IB , Percepcion_Siempre = {p}.Percepcion_Siempre , "
        "Gran_Contribuyente_No_Percibe = {p}.Gran_Contribuyente_No_Percibe , Percepcion_NC = "
        "{p}.Percepcion_NC , Alicuota_Por_Grupo = {p}.Alicuota_Por_Grupo , PRIORIZA_GRUPO = "
        "{p}.PRIORIZA_GRUPO FROM {p} WITH (NOLOCK) WHERE {d}.ID_PROVINCIA={p}.ID_PROVINCIA AND "
        "EXISTS ( SELECT {d}.DESCRIPCION_PROVINCIA , {d}.Percepcion_IB , "
        "{d}.Percepcion_Siempre , {d}.Gran_Contribuyente_No_Percibe , {d}.Percepcion_NC , "
        "{d}.Alicuota_Por_Grupo , {d}.PRIORIZA_GRUPO EXCEPT SELECT {p}.DESCRIPCION_PROVINCIA , "
        "{p}.Percepcion_IB , {p}.Percepcion_Siempre , {p}.Gran_Contribuyente_No_Percibe , "
        "{p}.Percepcion_NC , {p}.Alicuota_Por_Grupo , {p}.PRIORIZA_GRUPO )"}},
  };
  // Only ZONAS also fills codes found in MAEEN through an explicit column list, and only
  // TIPOS_CLIENTES adds MAEEN codes with NOT EXISTS.
  return cases;
}

TEST(CustomerReferenceTest, EveryStatementExactlyWithAndWithoutCollation) {
  EXPECT_EQ(kCollation, " COLLATE Modern_Spanish_CI_AS");
  for (const Case& c : Cases()) {
    for (const std::string& coll : kClauses) {
      const StatementList got = c.builder("VELMORA", coll);
      // The count is asserted first so that the indexed comparisons below stay in range.
      ASSERT_EQ(got.size(), c.expected.size()) << c.table << " [" << coll << "]";
      for (size_t i = 0; i < got.size(); ++i) {
        // The message numbers statements from 1.
        EXPECT_EQ(got[i], Expand(c.expected[i], c.table, coll))
            << c.table << " statement " << i + 1 << " [" << coll << "]";
      }
    }
  }
}

TEST(CustomerReferenceTest, EveryStatementIsTsql) {
  // Each distinct text once: drops and stamps do not depend on the collation.
  std::set<std::string> distinct;
  // The set holds each distinct text once, whichever case or clause produced it.
  for (const Case& c : Cases()) {
    for (const std::string& coll : kClauses) {
      const StatementList got = c.builder("VELMORA", coll);
      distinct.insert(got.begin(), got.end());
    }
  }
  // Every distinct text must parse under the test-support T-SQL grammar.
  EXPECT_ALL_TSQL(std::vector<std::string>(distinct.begin(), distinct.end()));
}

TEST(CustomerReferenceTest, StagingLayoutIsTheDestinationLayout) {
  for (const Case& c : Cases()) {
    // Element 1 is always the create statement, so its AS names and cast types give the staging
    // layout.
    const auto staging = testsupport::StagingColumns(c.builder("VELMORA", kCollation)[1]);
    const auto destination = testsupport::DestinationColumns(c.table);
    // An unknown table stops the test instead of comparing against an empty layout.
    ASSERT_FALSE(destination.empty()) << c.table << " missing from schema/velmora";
    EXPECT_EQ(staging, destination) << c.table;
  }
}

TEST(CustomerReferenceTest, ErpColumnsReadExistInTheErpSchema) {
  // Each entry pairs an ERP table with the columns that the builders' fills read from it.
  const std::vector<std::pair<std::string, std::vector<std::string>>> read = {
      {"TABCARAC", {"KOTABLA", "KOCARAC", "NOKOCARAC"}},
      {"MAEEN", {"TIPOEN", "ZOEN"}},
      {"TABZO", {"KOZO", "NOKOZO"}},
      {"TABPA", {"KOPA", "NOKOPA"}},
      {"TABCI", {"KOPA", "KOCI", "NOKOCI"}}};
  for (const auto& [table, columns] : read) {
    std::set<std::string> present;
    for (const auto& column : testsupport::OriginColumns(table)) present.insert(column.name);
    for (const auto& column : columns) {
      // Names are compared exactly, with no case folding.
      EXPECT_TRUE(present.count(column)) << table << "." << column << " missing from schema/quorix";
    }
  }
}

// The ERP stores the categories' key with the Windows-1252 byte 0xA5 in its
// fifth position. The statement text (UTF-8) carries that byte's character,
// so that it turns back into exactly 0xA5 in the server's Windows-1252 code
// page: ten characters, valid UTF-8, and no "Ñ".
TEST(CustomerReferenceTest, CategoriesKeyCarriesTheWindows1252ByteA5) {
  // The literal holds the raw single byte, and FromCp1252 turns it into the UTF-8 text that the
  // builders embed.
  const std::string key = config::FromCp1252("TAMA\xA5OEMPR");
  EXPECT_EQ(kCategoriasKey, key);
  // Element 2 is the first fill, after the drop and the create, built without a collation.
  const std::string fill = CATEGORIAS_CLIENTES("VELMORA", "")[2];
  EXPECT_NE(fill.find("WHERE KOTABLA='" + key + "'"), std::string::npos) << fill;
  // The key must not carry the two-byte sequence C3 91.
  EXPECT_EQ(fill.find("\xC3\x91"), std::string::npos) << "holds an N with tilde";

  // The result is empty when any character cannot be mapped back to a single byte.
  const auto single_byte = config::ToCp1252(fill);
  ASSERT_TRUE(single_byte.has_value()) << "not valid UTF-8 or not Windows-1252";
  // 9 is the length of "KOTABLA='".
  const size_t at = single_byte->find("KOTABLA='") + 9;
  // Eleven bytes are the ten key bytes plus the closing quote, so the key occupies exactly one
  // byte per character.
  EXPECT_EQ(single_byte->substr(at, 11), std::string("TAMA\xA5OEMPR'"));
}

// A destination database name holding "]" stays one bracketed name everywhere.
TEST(CustomerReferenceTest, DestinationNameWithClosingBracketIsDoubled) {
  for (const Case& c : Cases()) {
    for (const std::string& statement : c.builder("Vel]mora", "")) {
      // Statements that name no destination table, such as drops, creates, fills and stamps, are
      // skipped.
      if (statement.find(".dbo.") == std::string::npos) continue;
      std::string rest = statement;
      // FillMarks is used here to delete every correctly doubled reference.
      rest = testsupport::FillMarks(rest, {{"[Vel]]mora].dbo.", ""}});
      // Any reference left undoubled, such as "[Vel]mora].dbo.", would survive the deletion and
      // still contain "Vel".
      EXPECT_EQ(rest.find("Vel"), std::string::npos) << statement;
    }
  }
}

}  // namespace
}  // namespace exporter
