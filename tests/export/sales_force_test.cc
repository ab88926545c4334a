/*
 * Tests the builders that return the statement batches for sellers, seller-client assignments and
 * routes. Expected batches are written with "{coll}" and "{D}" marks, and Expand fills those marks
 * before the batches are compared element by element. Update spells out the changed-row update
 * from its key, set and compared lists. RUTAS differs from the other two: it first runs
 * preparatory statements on the session's connection, a scripted double that records them in
 * order, and it reports a failed preparation through its failure string. RoutesTest fixes the
 * service date so that the calendar is predictable. The layout tests check staging columns against
 * the destination DDL, and the ERP columns that are read against the origin schema.
 */
#include "export/sales_force.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/trace.h"
#include "support/files.h"
#include "support/text_marks.h"
#include "support/odbc_test_env.h"
#include "support/schema_ddl.h"
#include "support/scripted_db.h"
#include "support/tsql_grammar.h"
#include "platform/recording_platform.h"

namespace exporter {
namespace {

using Statements = std::vector<std::string>;

// The database name handed to the builders; the tests expect it back as the bracketed prefix
// kDest.
const char kBase[] = "VELMORA";
const char kDest[] = "[VELMORA].dbo.";
// The leading space lets the clause follow ")" directly, as in "CAST('' AS VARCHAR(1) ) COLLATE
// Modern_Spanish_CI_AS AS ACTIVO"; with an empty collation the mark simply vanishes.
const std::string kCollation = " COLLATE Modern_Spanish_CI_AS";

// Replaces "{coll}" with the collation clause and "{D}" with the destination
// prefix "[VELMORA].dbo.".
std::string Expand(const std::string& text, const std::string& coll) {
  return testsupport::FillMarks(text, {{"{coll}", coll}, {"{D}", kDest}});
}

// Keeps each text at its own index, since the tests address single statements such as [5].
Statements Expand(const Statements& texts, const std::string& coll) {
  Statements out;
  for (const auto& text : texts) out.push_back(Expand(text, coll));
  return out;
}

// The update of changed rows, written out from its three lists.
std::string Update(const std::string& table, const Statements& keys, const Statements& sets,
                   const Statements& compared) {
  // Update writes kDest itself rather than "{D}", so its text holds no marks and Expand passes it
  // through unchanged.
  const std::string dest = std::string(kDest) + table;
  const std::string staging = "#PASO_" + table;
  std::string text = "UPDATE " + dest + " SET ";
  for (size_t i = 0; i < sets.size(); ++i) {
    // Sets are joined by " , ", keys by " AND ". For example, Update("T", {"K"}, {"A"}, {"A"})
    // gives "UPDATE [VELMORA].dbo.T SET A = #PASO_T.A FROM #PASO_T WITH (NOLOCK) WHERE
    // [VELMORA].dbo.T.K=#PASO_T.K AND EXISTS ( SELECT [VELMORA].dbo.T.A EXCEPT SELECT #PASO_T.A
    // )".
    text += (i ? " , " : "") + sets[i] + " = " + staging + "." + sets[i];
  }
  text += " FROM " + staging + " WITH (NOLOCK) WHERE ";
  for (size_t i = 0; i < keys.size(); ++i) {
    text += (i ? " AND " : "") + dest + "." + keys[i] + "=" + staging + "." + keys[i];
  }
  // The EXISTS over EXCEPT is true only when some compared column differs. Stamp columns that
  // appear in the set list but not the compared list, such as FECHA_ULTIMA_MODIFICACION, therefore
  // cause no update on their own.
  text += " AND EXISTS ( SELECT ";
  for (size_t i = 0; i < compared.size(); ++i) text += (i ? " , " : "") + dest + "." + compared[i];
  text += " EXCEPT SELECT ";
  for (size_t i = 0; i < compared.size(); ++i) text += (i ? " , " : "") + staging + "." + compared[i];
  return text + " )";
}

// ---- VENDEDORES ------------------------------------------------------------

// The columns after NOMBRE_VENDEDOR, the same constants in every source.
const std::string kSellerRest =
    "CAST('' AS VARCHAR(14) ){coll} AS FECHA_ULTIMA_MODIFICACION, "
    "CAST('' AS VARCHAR(1) ){coll} AS ACTIVO, "
    "CAST('' AS VARCHAR(14) ){coll} AS FECHA_HORA_ULT_CARGA, "
    "CAST('' AS VARCHAR(14) ){coll} AS FECHA_HORA_ULT_GENER, "
    "CAST('' AS VARCHAR(14) ){coll} AS FECHA_HORA_ULT_DESC, "
    "CAST('' AS VARCHAR(1) ){coll} AS INDICADOR_ACCION, "
    "CAST('1' AS VARCHAR(1) ){coll} AS ES_VENDEDOR_HH, "
    "CAST('' AS VARCHAR(1) ){coll} AS GENERAR_CARTERA_COMPLETA, "
    "CAST('' AS CHAR(2) ){coll} AS tipo_vende, "
    "CAST(0 AS NUMERIC(6,0) ) AS cod_norvocenter, "
    "CAST('' AS VARCHAR(20) ){coll} AS DESCUENTO_MAXIMO_VENDEDOR, "
    "CAST('' AS VARCHAR(20) ){coll} AS DESCUENTO_MAXIMO_ARTICULO, "
    "CAST('' AS VARCHAR(1) ){coll} AS NO_REPETIR_ENCUESTAS";

// SELECT INTO both creates the staging table with the cast types and seeds it with the
// 'sinclasificar' row. That row is the seller the assignment and route batches fall back to.
const std::string kSellerCreate =
    "SELECT CAST('sinclasificar' AS VARCHAR(20) ){coll} AS ID_VENDEDOR, "
    "CAST('' AS VARCHAR(10) ){coll} AS PASSWORD_VENDEDOR, "
    "CAST('vendedor sin clasificar' AS VARCHAR(40) ){coll} AS NOMBRE_VENDEDOR, " +
    kSellerRest + " INTO #PASO_VENDEDORES";

// Style 112 renders the current date as yyyymmdd, for example 20240220. Every staged row is marked
// action 'A' and active.
const std::string kSellerStamp =
    "UPDATE #PASO_VENDEDORES SET INDICADOR_ACCION='A',ACTIVO=1,"
    "FECHA_ULTIMA_MODIFICACION=CONVERT(varchar(14),getdate(),112)";

// Only ids that are absent from the destination and neither NULL nor empty are inserted. DISTINCT
// collapses the repeats that come from document tables.
const std::string kSellerInsert =
    "INSERT INTO {D}VENDEDORES SELECT DISTINCT * FROM #PASO_VENDEDORES WHERE NOT EXISTS "
    "( SELECT * FROM {D}VENDEDORES AS X WITH (NOLOCK) WHERE "
    "X.ID_VENDEDOR=#PASO_VENDEDORES.ID_VENDEDOR ) AND COALESCE(#PASO_VENDEDORES.ID_VENDEDOR,'')<>''";

// Document tables carry only a seller code, so the name is built as 'Vendedor ' + code; a code X1
// becomes "Vendedor X1". DISTINCT is needed because one code appears on many documents.
std::string DocumentFill(const std::string& table, const std::string& code) {
  return "INSERT INTO #PASO_VENDEDORES SELECT DISTINCT CAST(" + code +
         " AS VARCHAR(20) ){coll} AS ID_VENDEDOR, CAST('' AS VARCHAR(10) ){coll} AS "
         "PASSWORD_VENDEDOR, CAST('Vendedor '+" + code +
         " AS VARCHAR(40) ){coll} AS NOMBRE_VENDEDOR, " + kSellerRest + " FROM " + table +
         " WITH (NOLOCK)";
}

// Each pass is drop, create, fill, stamp and insert. Only pass 1 adds the update, giving 6 + 5 + 5
// = 16 elements: creates at 1, 7 and 12, fills at 2, 8 and 13.
Statements ExpectedSalespeople() {
  return {
      // Pass 1: TABFU.
      "DROP TABLE #PASO_VENDEDORES",
      kSellerCreate,
      "INSERT INTO #PASO_VENDEDORES SELECT CAST(KOFU AS VARCHAR(20) ){coll} AS ID_VENDEDOR, "
      "CAST('' AS VARCHAR(10) ){coll} AS PASSWORD_VENDEDOR, "
      "CAST(NOKOFU AS VARCHAR(40) ){coll} AS NOMBRE_VENDEDOR, " +
          kSellerRest + " FROM TABFU WITH (NOLOCK)",
      kSellerStamp,
      kSellerInsert,
      Update("VENDEDORES", {"ID_VENDEDOR"},
             {"PASSWORD_VENDEDOR", "NOMBRE_VENDEDOR", "FECHA_ULTIMA_MODIFICACION", "ACTIVO",
              "FECHA_HORA_ULT_CARGA", "FECHA_HORA_ULT_GENER", "FECHA_HORA_ULT_DESC",
              "INDICADOR_ACCION", "ES_VENDEDOR_HH", "GENERAR_CARTERA_COMPLETA", "tipo_vende",
              "cod_norvocenter", "DESCUENTO_MAXIMO_VENDEDOR", "DESCUENTO_MAXIMO_ARTICULO",
              "NO_REPETIR_ENCUESTAS"},
             {"PASSWORD_VENDEDOR", "NOMBRE_VENDEDOR", "FECHA_HORA_ULT_CARGA",
              "FECHA_HORA_ULT_GENER", "FECHA_HORA_ULT_DESC", "ES_VENDEDOR_HH",
              "GENERAR_CARTERA_COMPLETA", "tipo_vende", "cod_norvocenter",
              "DESCUENTO_MAXIMO_VENDEDOR", "DESCUENTO_MAXIMO_ARTICULO", "NO_REPETIR_ENCUESTAS"}),
      // Pass 2: document lines; no update.
      "DROP TABLE #PASO_VENDEDORES",
      kSellerCreate,
      DocumentFill("MAEDDO", "KOFULIDO"),
      kSellerStamp,
      kSellerInsert,
      // Pass 3: document headers; no update.
      "DROP TABLE #PASO_VENDEDORES",
      kSellerCreate,
      DocumentFill("MAEEDO", "KOFUDO"),
      kSellerStamp,
      kSellerInsert,
  };
}

// ---- VENDEDORES_CLIENTES ---------------------------------------------------

Statements ExpectedAssignments() {
  // The staging table comes straight from MAEEN rows with TIPOSUC 'P' and a seller. Accounts are
  // trimmed, rows are stamped, an empty seller becomes 'sinclasificar', new seller-account pairs
  // are inserted at index 5, and changed pairs are updated at index 6.
  return {
      "DROP TABLE #PASO_VENDEDORES_CLIENTES",
      "SELECT CAST(KOFUEN AS VARCHAR(20) ){coll} AS ID_VENDEDOR, "
      "CAST(KOEN AS VARCHAR(20) ){coll} AS ID_CUENTA, "
      "CAST('' AS VARCHAR(14) ){coll} AS FECHA_ULTIMA_MODIFICACION, "
      "CAST('' AS VARCHAR(1) ){coll} AS ACTIVO, "
      "CAST('' AS VARCHAR(1) ){coll} AS INDICADOR_ACCION, "
      "CAST(LVEN AS VARCHAR(20) ){coll} AS ID_LISTA_PRECIO, "
      "CAST(0 AS VARCHAR(20) ){coll} AS PORCENTAJE_DESCUENTO, "
      "CAST('' AS VARCHAR(20) ){coll} AS ID_CONDICION_VENTA "
      "INTO #PASO_VENDEDORES_CLIENTES FROM MAEEN WITH (NOLOCK) "
      "WHERE TIPOSUC='P' AND COALESCE(KOFUEN,'')<>''",
      "UPDATE #PASO_VENDEDORES_CLIENTES SET ID_CUENTA=RTRIM(ID_CUENTA)",
      "UPDATE #PASO_VENDEDORES_CLIENTES SET INDICADOR_ACCION='A',ACTIVO=1,"
      "FECHA_ULTIMA_MODIFICACION=CONVERT(varchar(14),getdate(),112)",
      "UPDATE #PASO_VENDEDORES_CLIENTES SET ID_VENDEDOR='sinclasificar' "
      "WHERE COALESCE(ID_VENDEDOR,'')=''",
      "INSERT INTO {D}VENDEDORES_CLIENTES SELECT DISTINCT * FROM #PASO_VENDEDORES_CLIENTES "
      "WITH (NOLOCK) WHERE NOT EXISTS ( SELECT * FROM {D}VENDEDORES_CLIENTES AS X WITH (NOLOCK) "
      "WHERE X.ID_VENDEDOR=#PASO_VENDEDORES_CLIENTES.ID_VENDEDOR AND "
      "X.ID_CUENTA=#PASO_VENDEDORES_CLIENTES.ID_CUENTA )",
      Update("VENDEDORES_CLIENTES", {"ID_VENDEDOR", "ID_CUENTA"},
             {"FECHA_ULTIMA_MODIFICACION", "INDICADOR_ACCION", "ID_LISTA_PRECIO",
              "PORCENTAJE_DESCUENTO", "ID_CONDICION_VENTA"},
             {"ID_LISTA_PRECIO", "PORCENTAJE_DESCUENTO", "ID_CONDICION_VENTA"}),
  };
}

// ---- RUTAS -----------------------------------------------------------------

Statements ExpectedRoutes() {
  // The staging table is created empty from casts and filled from #PASO_FE, which only the
  // preparatory statements create. Every visit gets ORDEN_VISITA 1, and the update compares only
  // INDICADOR_ACCION.
  return {
      "DROP TABLE #PASO_RUTAS",
      "SELECT CAST('' AS VARCHAR(20) ){coll} AS ID_RUTA, "
      "CAST('' AS VARCHAR(20) ){coll} AS ID_VENDEDOR, "
      "CAST('' AS VARCHAR(20) ){coll} AS ID_CUENTA, "
      "CAST('' AS VARCHAR(8) ){coll} AS FECHA_VISITA, "
      "CAST(0 AS INT ) AS ORDEN_VISITA, "
      "CAST('' AS VARCHAR(14) ){coll} AS FECHA_ULTIMA_MODIFICACION, "
      "CAST('' AS VARCHAR(1) ){coll} AS ACTIVO, "
      "CAST('' AS VARCHAR(1) ){coll} AS INDICADOR_ACCION INTO #PASO_RUTAS",
      "INSERT INTO #PASO_RUTAS (ID_RUTA,ID_VENDEDOR, ID_CUENTA, ORDEN_VISITA,FECHA_VISITA) "
      "SELECT ID_RUTA,RTRIM(ID_VENDEDOR),RTRIM(ID_CUENTA),1, "
      "CONVERT(varchar(14),FECHA_VISITA,112) FROM #PASO_FE",
      "UPDATE #PASO_RUTAS SET INDICADOR_ACCION='A',ACTIVO=1,"
      "FECHA_ULTIMA_MODIFICACION=CONVERT(varchar(14),getdate(),112)",
      "UPDATE #PASO_RUTAS SET ID_VENDEDOR='sinclasificar' WHERE COALESCE(ID_VENDEDOR,'')=''",
      "INSERT INTO {D}RUTAS SELECT DISTINCT * FROM #PASO_RUTAS WITH (NOLOCK) WHERE NOT EXISTS "
      "( SELECT * FROM {D}RUTAS AS X WITH (NOLOCK) WHERE X.ID_RUTA=#PASO_RUTAS.ID_RUTA AND "
      "X.ID_VENDEDOR=#PASO_RUTAS.ID_VENDEDOR AND X.ID_CUENTA=#PASO_RUTAS.ID_CUENTA AND "
      "X.FECHA_VISITA=#PASO_RUTAS.FECHA_VISITA )",
      Update("RUTAS", {"ID_RUTA", "ID_VENDEDOR", "ID_CUENTA", "FECHA_VISITA"},
             {"ORDEN_VISITA", "FECHA_ULTIMA_MODIFICACION", "ACTIVO", "INDICADOR_ACCION"},
             {"INDICADOR_ACCION"}),
  };
}

// For each main client with a seller, this gives one S or N per weekday; a NULL or 0 route flag
// gives 'N'. It reuses the name #PASO_VENDEDORES_CLIENTES, which is why the preparation drops that
// table first.
const std::string kWeekdayFlags =
    "SELECT KOFUEN AS ID_VENDEDOR,RTRIM(KOEN) AS ID_CUENTA,'' AS ZOEN,"
    "(CASE coalesce(RUTALUN,0) WHEN 0 THEN 'N' ELSE 'S' END) AS DESP_LUN,"
    "(CASE coalesce(RUTAMAR,0) WHEN 0 THEN 'N' ELSE 'S' END) AS DESP_MAR,"
    "(CASE coalesce(RUTAMIE,0) WHEN 0 THEN 'N' ELSE 'S' END) AS DESP_MIE,"
    "(CASE coalesce(RUTAJUE,0) WHEN 0 THEN 'N' ELSE 'S' END) AS DESP_JUE,"
    "(CASE coalesce(RUTAVIE,0) WHEN 0 THEN 'N' ELSE 'S' END) AS DESP_VIE,"
    "(CASE coalesce(RUTASAB,0) WHEN 0 THEN 'N' ELSE 'S' END) AS DESP_SAB,"
    "(CASE coalesce(RUTADOM,0) WHEN 0 THEN 'N' ELSE 'S' END) AS DESP_DOM "
    "INTO #PASO_VENDEDORES_CLIENTES FROM MAEEN WITH (NOLOCK) WHERE TIPOSUC='P' AND KOFUEN<>''";

// Cross joins every calendar date with every client. The English or Spanish weekday name from
// DATENAME picks that day's flag, and any other name gives NULL.
const std::string kVisits =
    "SELECT VC.ID_VENDEDOR,VC.ID_CUENTA,F.FECHA AS FECHA_VISITA,(CASE"
    " WHEN UPPER(DATENAME(weekday,F.FECHA)) IN ('MONDAY','LUNES') THEN VC.DESP_LUN"
    " WHEN UPPER(DATENAME(weekday,F.FECHA)) IN ('TUESDAY','MARTES') THEN VC.DESP_MAR"
    " WHEN UPPER(DATENAME(weekday,F.FECHA)) IN ('WEDNESDAY','MIÉRCOLES') THEN VC.DESP_MIE"
    " WHEN UPPER(DATENAME(weekday,F.FECHA)) IN ('THURSDAY','JUEVES') THEN VC.DESP_JUE"
    " WHEN UPPER(DATENAME(weekday,F.FECHA)) IN ('FRIDAY','VIERNES') THEN VC.DESP_VIE"
    " WHEN UPPER(DATENAME(weekday,F.FECHA)) IN ('SATURDAY','SÁBADO') THEN VC.DESP_SAB"
    " WHEN UPPER(DATENAME(weekday,F.FECHA)) IN ('SUNDAY','DOMINGO') THEN VC.DESP_DOM"
    " ELSE NULL END) AS ORDEN_VISITA,ZOEN AS ID_RUTA INTO #PASO_FE "
    "FROM #PASO_FECHAS AS F, #PASO_VENDEDORES_CLIENTES AS VC";

// Leaves only days flagged 'S'; without this delete every calendar day of every client would stay
// a visit.
const std::string kDeleteNoVisit =
    "DELETE FROM #PASO_FE WHERE COALESCE(ORDEN_VISITA,'')='' OR ORDEN_VISITA='N'";

// For example, iso "2024-02-21" becomes the ODBC date literal {d '2024-02-21'}, converted with
// style 112.
std::string CalendarInsert(const std::string& iso) {
  return "INSERT INTO #PASO_FECHAS (FECHA) VALUES (CONVERT(varchar(14),{d '" + iso + "'},112))";
}

// The date the tests give the service.
db::Date LeapFebruary() { return db::Date{2024, 2, 20}; }
// The 30 days after 15 December run 16 to 31 December (16 days) and then 1 to 14 January.
db::Date YearEnd() { return db::Date{2024, 12, 15}; }

// RUTAS against the scripted database double, with the service's date fixed.
class RoutesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_, platform_ and trace_ exist before session_
  // uses them. The body then points the session at db_ and fixes the date at 2024-02-20.
  RoutesTest() : dir_(testsupport::FreshDir("sales-force-routes")), trace_(dir_) {
    session_.OODBC = db_;
    SetServiceDate(LeapFebruary);
  }
  // Passing nullptr here keeps the date set by the fixture, or by a test body, from being left in
  // place after the test.
  ~RoutesTest() override { SetServiceDate(nullptr); }

  std::filesystem::path dir_;
  ui::RecordingPlatform platform_;
  config::MonitorTrace trace_;
  db::Session session_{platform_, trace_};
  // A test that swaps this connection must also reassign session_.OODBC, as the loops at 289 and
  // 375 do.
  std::shared_ptr<testsupport::ScriptedConnection> db_ =
      std::make_shared<testsupport::ScriptedConnection>();
};

// Runs once with no collation and once with the COLLATE clause.
TEST(SalesForceTest, BatchesMatchTheirTextsWithAndWithoutCollation) {
  for (const std::string& coll : {std::string(), kCollation}) {
    SCOPED_TRACE("collation '" + coll + "'");
    EXPECT_EQ(VENDEDORES(kBase, coll), Expand(ExpectedSalespeople(), coll));
    EXPECT_EQ(VENDEDORES_CLIENTES(kBase, coll), Expand(ExpectedAssignments(), coll));
  }
}

TEST(SalesForceTest, DistinctInsertsKeepAnyDestinationNameIntact) {
  // The DISTINCT goes into the outer SELECT, never into the database name.
  const std::string dest = "[A]]B SELECT * C].dbo.";
  // Index 5 is the insert of new seller-account pairs. The ']' in the name is doubled inside the
  // brackets.
  EXPECT_EQ(VENDEDORES_CLIENTES("A]B SELECT * C", "")[5],
            "INSERT INTO " + dest + "VENDEDORES_CLIENTES SELECT DISTINCT * FROM "
            "#PASO_VENDEDORES_CLIENTES WITH (NOLOCK) WHERE NOT EXISTS ( SELECT * FROM " +
                dest + "VENDEDORES_CLIENTES AS X WITH (NOLOCK) WHERE "
                "X.ID_VENDEDOR=#PASO_VENDEDORES_CLIENTES.ID_VENDEDOR AND "
                "X.ID_CUENTA=#PASO_VENDEDORES_CLIENTES.ID_CUENTA )");
  // Index 4 is pass 1's insert. rfind(..., 0) == 0 tests for a prefix.
  EXPECT_EQ(VENDEDORES("A]B SELECT * C", "")[4].rfind(
                "INSERT INTO " + dest + "VENDEDORES SELECT DISTINCT * FROM #PASO_VENDEDORES ", 0),
            0u);
}

TEST(SalesForceTest, DocumentPassesOnlyInsertSoTabfuNamesStay) {
  // 6 elements for TABFU, then 5 per document pass: no update after pass 1,
  // so no statement ever writes "Vendedor " + code over an existing name.
  const Statements list = VENDEDORES(kBase, "");
  // 6 for TABFU plus 5 for each of the two document passes.
  ASSERT_EQ(list.size(), 16u);
  int updates_of_destination = 0;
  for (const auto& statement : list) {
    if (statement.rfind("UPDATE [VELMORA]", 0) == 0) ++updates_of_destination;
  }
  EXPECT_EQ(updates_of_destination, 1);
  // Index 5 is the sole destination update, the one closing pass 1.
  EXPECT_EQ(list[5].rfind("UPDATE [VELMORA].dbo.VENDEDORES SET", 0), 0u);
  // kSellerInsert does not depend on the source table, so the two document passes end with
  // identical text.
  EXPECT_EQ(list[10], list[15]);  // both document passes end with the insert
}

TEST_F(RoutesTest, RunsItsPreparatoryStatementsThenReturnsTheBatch) {
  for (const std::string& coll : {std::string(), kCollation}) {
    SCOPED_TRACE("collation '" + coll + "'");
    // Each collation gets a fresh connection, so statements() holds only that run.
    auto db = std::make_shared<testsupport::ScriptedConnection>();
    session_.OODBC = db;
    std::string failure;
    EXPECT_EQ(RUTAS(session_, kBase, coll, &failure), Expand(ExpectedRoutes(), coll));
    EXPECT_EQ(failure, "");

    // The 31-day calendar of 20 February 2024: 29 February, then into March.
    Statements expected = {
        "DROP TABLE #PASO_VENDEDORES_CLIENTES",
        "DROP TABLE #PASO_FECHAS",
        "DROP TABLE #PASO_FE",
        "SELECT CAST('20240220' AS DATETIME ) AS FECHA INTO #PASO_FECHAS",
    };
    // 2024 is a leap year, so the calendar includes 29 February.
    for (int day = 21; day <= 29; ++day) {
      expected.push_back(CalendarInsert("2024-02-" + std::to_string(day)));
    }
    // Days below 10 are zero-padded, so "2024-03-01" rather than "2024-03-1".
    for (int day = 1; day <= 21; ++day) {
      expected.push_back(CalendarInsert((day < 10 ? "2024-03-0" : "2024-03-") +
                                        std::to_string(day)));
    }
    expected.push_back(kWeekdayFlags);
    expected.push_back(kVisits);
    expected.push_back(kDeleteNoVisit);
    // 3 drops, the seed SELECT, 30 day inserts and 3 visit statements. Flags sit at index 34,
    // visits at 35 and the delete at 36.
    ASSERT_EQ(expected.size(), 37u);
    EXPECT_EQ(db->statements(), expected);
    // The list built for the same date must match what was actually sent.
    EXPECT_EQ(PreparatoryRoutesStatements(LeapFebruary()), expected);
  }
  EXPECT_TRUE(platform_.messages.empty());
}

TEST_F(RoutesTest, DistinctInsertKeepsAnyDestinationNameIntact) {
  const std::string dest = "[A]]B SELECT * C].dbo.RUTAS";
  std::string failure;
  // The same guard as at 258, for the routes insert at index 5.
  EXPECT_EQ(RUTAS(session_, "A]B SELECT * C", "", &failure)[5].rfind(
                "INSERT INTO " + dest + " SELECT DISTINCT * FROM #PASO_RUTAS WITH (NOLOCK) "
                "WHERE NOT EXISTS ( SELECT * FROM " + dest + " AS X WITH (NOLOCK) WHERE ",
                0),
            0u);
}

TEST_F(RoutesTest, CalendarCrossesTheYearAsDateLiterals) {
  // Replaces the fixture's date; the fixture destructor still clears it.
  SetServiceDate(YearEnd);
  std::string failure;
  RUTAS(session_, kBase, "", &failure);
  const Statements& sent = db_->statements();
  ASSERT_EQ(sent.size(), 37u);
  EXPECT_EQ(sent[3], "SELECT CAST('20241215' AS DATETIME ) AS FECHA INTO #PASO_FECHAS");
  EXPECT_EQ(sent[4], CalendarInsert("2024-12-16"));
  // Index 4 holds 16 December, so 31 December is 15 further on at 19.
  EXPECT_EQ(sent[19], CalendarInsert("2024-12-31"));
  EXPECT_EQ(sent[20], CalendarInsert("2025-01-01"));
  // Index 33 is the 30th insert, and 15 December plus 30 days is 14 January.
  EXPECT_EQ(sent[33], CalendarInsert("2025-01-14"));  // today + 30
}

TEST_F(RoutesTest, FailingDropsOfTheWorkingTablesAreHarmless) {
  // On a fresh connection the three drops fail: every statement still runs,
  // nothing is shown, traced or reported, and the batch comes back whole.
  db_->OnPrefix("DROP TABLE").Fails("Cannot drop the table");
  // Monitoring is on, so the trace file is written and can be searched for a problem line.
  session_.LMONITOREO = true;
  std::string failure;
  EXPECT_EQ(RUTAS(session_, kBase, "", &failure), Expand(ExpectedRoutes(), ""));
  EXPECT_EQ(failure, "");
  EXPECT_EQ(db_->statements().size(), 37u);
  EXPECT_TRUE(platform_.messages.empty());
  const std::string trace = testsupport::ReadFile(trace_.FileName(1));
  EXPECT_EQ(trace.find("Problema -> "), std::string::npos);
}

// Any other preparatory statement that fails ends the preparation: nothing
// after it runs, and the failure (driver text, blank, statement) tells the
// sequencer not to run the batch. A visit table whose days without a visit
// were not deleted would otherwise make every day of the month a visit.
TEST_F(RoutesTest, FailedPreparationEndsItAndIsReported) {
  const Statements all = PreparatoryRoutesStatements(LeapFebruary());
  // Indexes follow 312: all[3] is the calendar seed, and all[20] is a day insert 17 days in.
  const struct {
    const char* what;
    std::string statement;
    size_t sent;  // statements sent, the failing one included
  } cases[] = {
      {"the calendar", all[3], 4},
      {"a day of the calendar", all[20], 21},
      {"the weekday flags", kWeekdayFlags, 35},
      {"the visits", kVisits, 36},
      {"the delete of days without a visit", kDeleteNoVisit, 37},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db_ = std::make_shared<testsupport::ScriptedConnection>();
    session_.OODBC = db_;
    // Only this exact text fails; every other statement succeeds.
    db_->On(c.statement).Fails("Lock request time out period exceeded.");
    std::string failure;
    // The batch still comes back whole, and only the failure string signals that it must not run.
    EXPECT_EQ(RUTAS(session_, kBase, "", &failure), Expand(ExpectedRoutes(), ""));
    // The format is driver text, one space, then the failing statement.
    EXPECT_EQ(failure, "Lock request time out period exceeded. " + c.statement);
    // What was sent is the prefix of the preparation up to and including the failing statement.
    EXPECT_EQ(db_->statements(), Statements(all.begin(), all.begin() + c.sent));
  }
  EXPECT_TRUE(platform_.messages.empty());
}

TEST_F(RoutesTest, InterruptionIsReportedWithTheStatementItStopped) {
  db_->OnMatch([](const std::string& sql) -> bool {
    // Throwing from the matcher stands for an interruption while this statement runs; its message
    // then leads the failure string.
    if (sql == kDeleteNoVisit) throw std::runtime_error("interrupted");
    return false;
  });
  std::string failure;
  EXPECT_EQ(RUTAS(session_, kBase, "", &failure), Expand(ExpectedRoutes(), ""));
  EXPECT_EQ(failure, "interrupted " + kDeleteNoVisit);
}

TEST_F(RoutesTest, EveryStatementIsTsql) {
  // Each distinct text once (the parser is slow); the calendar inserts differ
  // only in their date literal, so two of them stand for all thirty.
  std::set<std::string> distinct;
  for (const auto& statement : PreparatoryRoutesStatements(LeapFebruary())) {
    // Calendar inserts are left out here, and the two added below stand for them.
    if (statement.rfind("INSERT INTO #PASO_FECHAS", 0) != 0) distinct.insert(statement);
  }
  distinct.insert(CalendarInsert("2024-02-29"));
  distinct.insert(CalendarInsert("2024-03-21"));
  // Both collations and all three builders are covered, and the set merges texts the two
  // collations share.
  for (const std::string& coll : {std::string(), kCollation}) {
    std::string failure;
    for (const auto& list : {VENDEDORES(kBase, coll), VENDEDORES_CLIENTES(kBase, coll),
                             RUTAS(session_, kBase, coll, &failure)}) {
      distinct.insert(list.begin(), list.end());
    }
  }
  EXPECT_ALL_TSQL(Statements(distinct.begin(), distinct.end()));
}

// ---- Layout ----------------------------------------------------------------

// A fill "INSERT INTO #PASO_x SELECT <items> FROM ..." as the create statement
// its items would make, so that its columns can be read like a create's.
std::string FillAsCreate(const std::string& fill) {
  // For example, "INSERT INTO #PASO_VENDEDORES SELECT DISTINCT CAST(...) ... FROM MAEDDO WITH
  // (NOLOCK)" becomes "SELECT DISTINCT CAST(...) ... INTO #PASO_FILL". The last " FROM " is taken,
  // which is the source table's.
  const size_t select = fill.find("SELECT ");
  return fill.substr(select, fill.rfind(" FROM ") - select) + " INTO #PASO_FILL";
}

void ExpectLayout(const std::string& table, const std::string& statement) {
  SCOPED_TRACE(table + ": " + statement.substr(0, 80));
  const auto destination = testsupport::DestinationColumns(table);
  // Without this assert, a table with no DDL and a statement whose columns cannot be read would
  // compare equal as two empty lists.
  ASSERT_FALSE(destination.empty()) << "no DDL for " << table;
  EXPECT_EQ(testsupport::StagingColumns(statement), destination);
}

TEST(SalesForceLayoutTest, StagingColumnsAreTheDestinationColumns) {
  const Statements sellers = VENDEDORES(kBase, kCollation);
  // Index 1 is the TABFU create and 7 and 12 the document passes' creates; 2, 8 and 13 are their
  // fills.
  for (size_t create : {1, 7, 12}) ExpectLayout("VENDEDORES", sellers[create]);
  for (size_t fill : {2, 8, 13}) ExpectLayout("VENDEDORES", FillAsCreate(sellers[fill]));
  ExpectLayout("VENDEDORES_CLIENTES", VENDEDORES_CLIENTES(kBase, kCollation)[1]);
}

TEST_F(RoutesTest, StagingColumnsAreTheDestinationColumns) {
  std::string failure;
  // Index 1 of the routes batch is its create.
  ExpectLayout("RUTAS", RUTAS(session_, kBase, kCollation, &failure)[1]);
}

TEST(SalesForceLayoutTest, ErpColumnsReadExistInTheErpSchema) {
  // Each entry pairs a source table with the columns the builders read from it: TABFU and the two
  // document tables for sellers, MAEEN for assignments and weekday flags.
  const std::vector<std::pair<std::string, Statements>> read = {
      {"TABFU", {"KOFU", "NOKOFU"}},
      {"MAEDDO", {"KOFULIDO"}},
      {"MAEEDO", {"KOFUDO"}},
      {"MAEEN",
       {"KOEN", "KOFUEN", "LVEN", "TIPOSUC", "RUTALUN", "RUTAMAR", "RUTAMIE", "RUTAJUE",
        "RUTAVIE", "RUTASAB", "RUTADOM"}},
  };
  for (const auto& [table, columns] : read) {
    const auto layout = testsupport::OriginColumns(table);
    for (const auto& column : columns) {
      bool found = false;
      // A linear scan by name; the column is present if any entry matches.
      for (const auto& c : layout) found = found || c.name == column;
      EXPECT_TRUE(found) << table << "." << column;
    }
  }
}

}  // namespace
}  // namespace exporter
