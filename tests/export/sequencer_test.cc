// The export sequence: its 32 steps in order with their staging tables, the
// settings each builder receives, and a failed batch not stopping the rest.
#include "export/sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/scripted_db.h"
#include "platform/recording_platform.h"

namespace exporter {
namespace {

struct SequencerTest : ::testing::Test {
  SequencerTest() {
    session.OODBC = db;
    ini.BaseDestino = "VELMORA";
    ini.cCollation = " Modern_Spanish_CI_AS ";
    ini.cEmpresa = "07";
    ini.cSucursal = "S01";
    ini.cBodega = "B02";
    ini.cLista = "TABPP0AB";
  }
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("sequencer-trace")};
  db::Session session{platform, trace};
  std::shared_ptr<testsupport::ScriptedConnection> db =
      std::make_shared<testsupport::ScriptedConnection>();
  config::TInicio ini;
};

TEST_F(SequencerTest, StepsRunInTheirOrderEachOpeningWithItsStagingDrop) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"GRUPOS_CLIENTES", "GRUPOS_CLIENTES"},
      {"LINEAS", "LINEAS"},
      {"RUBROS", "RUBROS"},
      {"SUBRUBROS", "SUBRUBROS"},
      {"DIVISIONES", "DIVISIONES"},
      {"ARTICULOS", "ARTICULOS"},
      {"OM_CONVERSIONES", "OMCON"},
      {"CABECERA_COMBOS", "CABECERA_COMBOS"},
      {"CONDICIONES_VENTAS", "CONDICIONES_VENTAS"},
      {"ESTADOS_CLIENTES", "ESTADOS_CLIENTES"},
      {"LISTAS_PRECIOS", "LISTAS_PRECIOS"},
      {"TIPOS_CLIENTES", "TIPOS_CLIENTES"},
      {"ZONAS", "ZONAS"},
      {"CATEGORIAS_CLIENTES", "CATEGORIAS_CLIENTES"},
      {"CONDICIONES_IVA", "CONDICIONES_IVA"},
      {"CLIENTES", "CLIENTES"},
      {"LOCALIDADES", "LOCALIDADES"},
      {"PAISES", "PAISES"},
      {"PROVINCIAS", "PROVINCIAS"},
      {"CLIENTES_DIRECCIONES", "CLIENTES_DIRECCIONES"},
      {"CONTACTOS", "CONTACTOS"},
      {"DETALLE_COMBOS", "DETALLE_COMBOS"},
      {"DETALLE_PRECIOS", "DETALLE_PRECIOS"},
      {"IMPUESTOS", "IMPUESTOS"},
      {"IMPUESTOS_ARTICULOS", "IMPUESTOS_ARTICULOS"},
      {"VENDEDORES", "VENDEDORES"},
      {"VENDEDORES_CLIENTES", "VENDEDORES_CLIENTES"},
      {"RUTAS", "RUTAS"},
      {"CABECERA_HISTORICOS_VENTAS", "CHV"},
      {"DETALLE_HISTORICOS_VENTAS", "DHV"},
      {"CUENTA_CORRIENTE", "CTACTE"},
      {"LISTAS_PRECIOS_DESCUENTOS_ERP", "DETALLE_DESCUENTOS"},
  };
  const auto& steps = ExportSteps();
  ASSERT_EQ(steps.size(), expected.size());
  const ExportSettings settings = SettingsFrom(ini);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].builder);
    EXPECT_EQ(steps[i].builder, expected[i].first);
    std::string failure;
    const StatementList list = steps[i].compose(session, settings, &failure);
    EXPECT_EQ(failure, "");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "DROP TABLE #PASO_" + expected[i].second);
  }
}

TEST_F(SequencerTest, BuildersReceiveTheSettingsOfTheConfiguration) {
  const ExportSettings settings = SettingsFrom(ini);
  EXPECT_EQ(settings.coll, " COLLATE Modern_Spanish_CI_AS");
  for (const auto& step : ExportSteps()) {
    const std::string name = step.builder;
    if (name != "ARTICULOS") continue;
    std::string all, failure;
    for (const auto& text : step.compose(session, settings, &failure)) all += text + "\n";
    for (const char* piece : {"'07'", "'S01'", "'B02'", "'0AB'", "[VELMORA].dbo.ARTICULOS",
                              " COLLATE Modern_Spanish_CI_AS"}) {
      EXPECT_NE(all.find(piece), std::string::npos) << piece;
    }
  }
}

TEST_F(SequencerTest, AFailedBatchDoesNotStopTheSequence) {
  // The products' create fails: one problem line; the unit conversions, the
  // next step, still run, and so does the last step.
  db->OnRegex("INTO #PASO_ARTICULOS").Fails("Invalid object name 'MAEPREM'.");
  std::vector<std::string> problems;
  const ExportSummary summary = SECUENCIAINSERT(session, ini, problems);
  EXPECT_EQ(summary.batches, 32);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("Problema -> Invalid object name 'MAEPREM'. ", 0), 0u);
  const auto& sent = db->statements();
  auto position = [&](const std::string& text) {
    return std::find(sent.begin(), sent.end(), text) - sent.begin();
  };
  EXPECT_LT(position("DROP TABLE #PASO_ARTICULOS"), position("DROP TABLE #PASO_OMCON"));
  EXPECT_LT(position("DROP TABLE #PASO_OMCON"),
            static_cast<long>(sent.size()));
  EXPECT_EQ(sent.back(), "DROP TABLE #PASO_DETALLE_DESCUENTOS");
  // The failed batch keeps its staging table: one drop, not two.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "DROP TABLE #PASO_ARTICULOS"), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "DROP TABLE #PASO_OMCON"), 2);
}

// A batch stopped by the statement time limit is one problem line that names
// the limit; the sequence goes on with the next batches.
TEST_F(SequencerTest, ABatchPastTheTimeLimitIsOneProblemAndTheSequenceGoesOn) {
  db->OnRegex("INTO #PASO_ARTICULOS").TimesOut();
  std::vector<std::string> problems;
  const ExportSummary summary = SECUENCIAINSERT(session, ini, problems);
  EXPECT_EQ(summary.batches, 32);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("Problema -> [FreeTDS][SQL Server]Timeout expired (se agotó el "
                              "Tiempo de consulta) SELECT ",
                              0),
            0u)
      << problems[0];
  EXPECT_EQ(db->statements().back(), "DROP TABLE #PASO_DETALLE_DESCUENTOS");
}

// A step whose builder reads or prepares first and fails there is not run:
// one problem line naming the failed statement and the driver's text, none of
// the batch's statements sent (with no answer it would write zero discounts,
// or every day of the month as a visit), and the sequence goes on.
TEST_F(SequencerTest, AFailedReadOrPreparationKeepsItsBatchFromRunning) {
  const std::string layout =
      "SELECT TOP 1  TABPRE.*,TABPP.OPERA  FROM TABPRE WITH (NOLOCK) INNER JOIN TABPP WITH "
      "(NOLOCK) ON TABPP.KOLT=TABPRE.KOLT ORDER BY  TABPRE.KOPR, TABPRE.KOLT ";
  const std::string no_visit =
      "DELETE FROM #PASO_FE WHERE COALESCE(ORDEN_VISITA,'')='' OR ORDEN_VISITA='N'";
  const struct {
    const char* what;
    std::string failing;
    std::string staging_drop;  // the first statement of the batch not run
  } cases[] = {
      {"the discount layout", layout, "DROP TABLE #PASO_DETALLE_DESCUENTOS"},
      {"the delete of days without a visit", no_visit, "DROP TABLE #PASO_RUTAS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db = std::make_shared<testsupport::ScriptedConnection>();
    session.OODBC = db;
    session.LMONITOREO = true;
    db->On(c.failing).Fails("Transaction (Process ID 57) was deadlocked on lock resources");
    std::vector<std::string> problems;
    const ExportSummary summary = SECUENCIAINSERT(session, ini, problems);
    EXPECT_EQ(summary.batches, 32);
    EXPECT_EQ(summary.problems, 1);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "Problema -> Transaction (Process ID 57) was deadlocked on lock "
                           "resources " + c.failing);
    const auto& sent = db->statements();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), c.staging_drop), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DROP TABLE #PASO_CTACTE"), 2)
        << "the other batches run";
    const std::string traced = testsupport::ReadFile(trace.FileName(1));
    EXPECT_NE(traced.find(problems[0]), std::string::npos);
  }
}

// A destination collation that is not a name runs no batch: nothing is sent,
// and one problem line names it.
TEST_F(SequencerTest, ABadCollationRunsNoBatch) {
  ini.cCollation = "Modern_Spanish_CI_AS' --";
  std::vector<std::string> problems;
  const ExportSummary summary = SECUENCIAINSERT(session, ini, problems);
  EXPECT_TRUE(db->statements().empty());
  EXPECT_EQ(summary.batches, 0);
  EXPECT_EQ(summary.problems, 1);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "Problema -> Intercalación de destino no válida: "
                          "\"Modern_Spanish_CI_AS' --\" (solo letras, dígitos y _); "
                          "exportación no efectuada"}));
}

}  // namespace
}  // namespace exporter
