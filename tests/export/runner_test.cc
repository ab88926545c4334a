// The batch runner against the scripted database double: which statements run,
// the one problem line of a failed batch, the surviving staging table, and the
// rows counted per destination table.
#include "export/runner.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/schema_ddl.h"
#include "support/scripted_db.h"
#include "platform/recording_platform.h"

namespace exporter {
namespace {

using Statements = std::vector<std::string>;

// Each test gets a recording platform, a trace in a fresh directory and a session built on both.
// The scripted connection is plugged into the session as OODBC in the constructor body, after all
// members exist. problems collects the problem lines and summary the counts.
struct RunnerTest : ::testing::Test {
  RunnerTest() { session.OODBC = db; }
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("runner-trace")};
  db::Session session{platform, trace};
  std::shared_ptr<testsupport::ScriptedConnection> db =
      std::make_shared<testsupport::ScriptedConnection>();
  std::vector<std::string> problems;
  ExportSummary summary;
};

// Drop the staging table, create it, copy it whole into ZONAS, then update ZONAS from it. The
// tests index this list, so the order matters.
const StatementList kBatch = {
    "DROP TABLE #PASO_ZONAS",
    "SELECT CAST('' AS VARCHAR(20) ) AS ID_ZONA INTO #PASO_ZONAS",
    "INSERT INTO [VELMORA].dbo.ZONAS SELECT * FROM #PASO_ZONAS",
    "UPDATE [VELMORA].dbo.ZONAS SET D = #PASO_ZONAS.D",
};

// The layout query the runner sends before the first whole copy into ZONAS.
const std::string kLayout =
    "SELECT TOP 0 S.*,0 AS QV_COLUMNAS_DESTINO,D.* FROM #PASO_ZONAS AS S CROSS JOIN "
    "[VELMORA].dbo.ZONAS AS D";

// Every column is VARCHAR(20) with scale 0, so the layout cases below differ only in names.
db::ColumnDescription Column(const std::string& name) { return {name, SQL_VARCHAR, 20, 0}; }

// The first DROP fails once and the run carries on: the create still runs, the layout query is
// sent just before the whole copy into ZONAS, and the same drop is sent again at the end, where it
// succeeds. The affected counts, 4 and 2, become ZONAS's inserted and updated counts, which Line()
// reports as "+4 ~2".
TEST_F(RunnerTest, SuccessRunsEverythingDropsAgainAndAddsNoProblem) {
  db->On("DROP TABLE #PASO_ZONAS").Fails("Cannot drop the table '#PASO_ZONAS'").Once();
  db->On(kBatch[2]).Affects(4);
  db->On(kBatch[3]).Affects(2);
  EVALUA(session, kBatch, problems, &summary);
  EXPECT_EQ(db->statements(),
            (Statements{kBatch[0], kBatch[1], kLayout, kBatch[2], kBatch[3], kBatch[0]}));
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(summary.batches, 1);
  EXPECT_EQ(summary.tables["ZONAS"].inserted, 4);
  EXPECT_EQ(summary.tables["ZONAS"].updated, 2);
  EXPECT_EQ(summary.Line(),
            "export: 1 lotes, 0 problemas, 4 filas insertadas, 2 actualizadas (ZONAS +4 ~2)");
}

// A failure on the INSERT ends the batch at that statement. The problem line is "Problema -> ",
// then the error text, a space and the failing statement. With LMONITOREO set, it is also written
// to trace file 1, followed by CRLF, go and CRLF, and no platform message is shown.
TEST_F(RunnerTest, FailingStatementEndsTheBatchWithOneProblemLine) {
  db->On(kBatch[2]).Fails("Invalid column name 'X'.");
  session.LMONITOREO = true;
  EVALUA(session, kBatch, problems, &summary);
  // The update after the failure never runs and the staging table is not
  // dropped: the next run of the builder drops it first.
  EXPECT_EQ(db->statements(), (Statements{kBatch[0], kBatch[1], kLayout, kBatch[2]}));
  const std::string line = "Problema -> Invalid column name 'X'. " + kBatch[2];
  EXPECT_EQ(problems, (Statements{line}));
  EXPECT_EQ(summary.problems, 1);
  EXPECT_TRUE(platform.messages.empty());
  const std::string traced = testsupport::ReadFile(trace.FileName(1));
  EXPECT_NE(traced.find(line + "\r\ngo\r\n"), std::string::npos);
}

// Each case gets a fresh connection whose layout query describes the staging columns, then the
// QV_COLUMNAS_DESTINO marker, then the destination columns. The difference is named by its 1-based
// position. For example, ID_ZONA,D,ACTIVO against ID_ZONA,ACTIVO,D first differs at position 2,
// giving "ACTIVO en lugar de D".
TEST_F(RunnerTest, DestinationWithOtherColumnsIsNotWritten) {
  const struct {
    std::vector<std::string> staging, destination;
    std::string difference;
  } cases[] = {
      {{"ID_ZONA", "D", "ACTIVO"}, {"ID_ZONA", "ACTIVO", "D"}, "posición 2: ACTIVO en lugar de D"},
      {{"ID_ZONA", "D"}, {"ID_ZONA"}, "posición 2: falta D"},
      {{"ID_ZONA"}, {"ID_ZONA", "D"}, "posición 2: sobra D"},
      {{"ID_ZONA", "D"}, {"id_zona", "d"}, ""},  // names compare as the cursor holds them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.difference);
    auto scripted = std::make_shared<testsupport::ScriptedConnection>();
    session.OODBC = scripted;
    std::vector<db::ColumnDescription> columns;
    for (const auto& name : c.staging) columns.push_back(Column(name));
    columns.push_back({"QV_COLUMNAS_DESTINO", SQL_INTEGER, 10, 0});
    for (const auto& name : c.destination) columns.push_back(Column(name));
    // The layout query yields column descriptions and no rows.
    scripted->On(kLayout).Returns(columns, {});
    scripted->On(kBatch[2]).Affects(4);
    std::vector<std::string> found;
    ExportSummary counted;
    EVALUA(session, kBatch, found, &counted);
    if (c.difference.empty()) {
      EXPECT_TRUE(found.empty());
      EXPECT_EQ(counted.tables["ZONAS"].inserted, 4);
      continue;
    }
    // On a mismatch nothing after the layout query is sent: neither the copy nor the update nor
    // the final drop.
    EXPECT_EQ(scripted->statements(), (Statements{kBatch[0], kBatch[1], kLayout}));
    EXPECT_EQ(found, (Statements{"Problema -> columnas de [VELMORA].dbo.ZONAS distintas de "
                                 "#PASO_ZONAS, " + c.difference}));
    EXPECT_EQ(counted.problems, 1);
    // Line() is printed only when the check fails, to show what was counted.
    EXPECT_TRUE(counted.tables.empty()) << counted.Line();
  }
}

// Inside BEGIN/COMMIT, the layout query follows the DELETE and comes just before the INSERT. The
// UPDATE's failure sends the rollback-if-open statement. Rows the INSERT wrote before that are not
// counted.
TEST_F(RunnerTest, FailureInsideTheBatchTransactionRollsItBackAndCountsNothing) {
  const StatementList batch = {
      "DROP TABLE #PASO_CTACTE",
      "SELECT CAST('' AS VARCHAR(20) ) AS ID_CUENTA INTO #PASO_CTACTE",
      kBeginTransaction,
      "DELETE [VELMORA].dbo.CUENTA_CORRIENTE",
      "INSERT INTO [VELMORA].dbo.CUENTA_CORRIENTE SELECT * FROM #PASO_CTACTE",
      "UPDATE [VELMORA].dbo.CUENTA_CORRIENTE SET SALDO=0",
      kCommitTransaction,
  };
  // The DELETE's 7 never counts, since ClassifyStatement gives no table for a DELETE.
  db->On(batch[3]).Affects(7);
  db->On(batch[4]).Affects(5);
  db->On(batch[5]).Fails("The UPDATE statement conflicted with the CHECK constraint");
  EVALUA(session, batch, problems, &summary);
  const std::string layout =
      "SELECT TOP 0 S.*,0 AS QV_COLUMNAS_DESTINO,D.* FROM #PASO_CTACTE AS S CROSS JOIN "
      "[VELMORA].dbo.CUENTA_CORRIENTE AS D";
  EXPECT_EQ(db->statements(), (Statements{batch[0], batch[1], batch[2], batch[3], layout, batch[4],
                                          batch[5], "IF @@TRANCOUNT>0 ROLLBACK TRANSACTION"}));
  EXPECT_EQ(problems, (Statements{"Problema -> The UPDATE statement conflicted with the CHECK "
                                  "constraint " + batch[5]}));
  EXPECT_TRUE(summary.tables.empty()) << summary.Line();

  // Committed, the rows written inside count.
  auto committed = std::make_shared<testsupport::ScriptedConnection>();
  session.OODBC = committed;
  committed->On(batch[4]).Affects(5);
  committed->On(batch[5]).Affects(5);
  ExportSummary counted;
  // The same problems vector is reused, and only the counts of this committed run are checked: 5
  // inserted and 5 updated.
  EVALUA(session, batch, problems, &counted);
  EXPECT_EQ(counted.tables["CUENTA_CORRIENTE"].inserted, 5);
  EXPECT_EQ(counted.tables["CUENTA_CORRIENTE"].updated, 5);
}

// A rollback that fails too leaves the transaction's outcome unknown: the
// batch's one problem line says so with the rollback's own text.
TEST_F(RunnerTest, FailedRollbackIsNamedInTheProblemLine) {
  const StatementList batch = {
      "DROP TABLE #PASO_CTACTE",
      "SELECT CAST('' AS VARCHAR(20) ) AS ID_CUENTA INTO #PASO_CTACTE",
      kBeginTransaction,
      "DELETE [VELMORA].dbo.CUENTA_CORRIENTE",
      kCommitTransaction,
  };
  db->On(batch[3]).Fails("Lock request time out period exceeded.");
  db->On(kRollbackIfOpen).Fails("Communication link failure");
  EVALUA(session, batch, problems, &summary);
  // The failed rollback is appended in parentheses as "statement: its error text" after the usual
  // problem line.
  EXPECT_EQ(problems, (Statements{"Problema -> Lock request time out period exceeded. " +
                                  batch[3] +
                                  " (IF @@TRANCOUNT>0 ROLLBACK TRANSACTION: Communication link "
                                  "failure)"}));
  EXPECT_EQ(summary.problems, 1);
}

// A batch whose builder failed before composing is counted and reported once,
// without a statement sent.
TEST_F(RunnerTest, BatchNotRunIsOneProblemLineAndNothingSent) {
  session.LMONITOREO = true;
  // The text passed in already holds the error and the statement. The runner only adds the
  // "Problema -> " prefix, counts one batch and one problem, and traces the line.
  BatchNotRun(session, "Timeout expired SELECT TOP 1 * FROM TABPRE", problems, &summary);
  EXPECT_EQ(problems, (Statements{"Problema -> Timeout expired SELECT TOP 1 * FROM TABPRE"}));
  EXPECT_EQ(summary.batches, 1);
  EXPECT_EQ(summary.problems, 1);
  EXPECT_TRUE(db->statements().empty());
  EXPECT_NE(testsupport::ReadFile(trace.FileName(1)).find(problems[0]), std::string::npos);
}

TEST_F(RunnerTest, AllocationFailureGivesAProblemLineWithAnEmptyErrorText) {
  // The failed drop is tolerated as in the first test. Only the create becomes a problem line.
  // With no error text, two spaces follow the arrow.
  db->FailAllocations(2);  // the first drop and the create
  EVALUA(session, kBatch, problems, &summary);
  EXPECT_EQ(problems, (Statements{"Problema ->  " + kBatch[1]}));
  // The second of the two platform messages is a stop.
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[1].kind, ui::MessageKind::kStop);
}

// Only an INSERT INTO a bracketed destination followed by SELECT * or SELECT DISTINCT * from a
// staging table yields both names. Bracketed names keep their spaces, and WITH or WHERE after the
// staging name is left out. A column list or a # destination gives two empty strings.
TEST(WholeCopyTest, FindsTheTablesOfACopyWithoutColumnList) {
  const struct {
    std::string statement, dest, staging;
  } cases[] = {
      {"INSERT INTO [VEL MORA].dbo.ZONAS SELECT * FROM #PASO_ZONAS WITH (NOLOCK) WHERE NOT "
       "EXISTS ( SELECT * FROM [VEL MORA].dbo.ZONAS AS X )",
       "[VEL MORA].dbo.ZONAS", "#PASO_ZONAS"},
      {"INSERT INTO [V].dbo.VENDEDORES SELECT DISTINCT * FROM #PASO_VENDEDORES WHERE 1=1",
       "[V].dbo.VENDEDORES", "#PASO_VENDEDORES"},
      {"INSERT INTO [V].dbo.LINEAS (ID_LINEA) SELECT ID_LINEA FROM #PASO_LINEAS", "", ""},
      {"INSERT INTO #PASO_X SELECT * FROM #PASO_Y", "", ""},
      {"INSERT INTO #PASO_T SELECT DISTINCT A FROM MAEEN WHERE NOT EXISTS ( SELECT * FROM "
       "#PASO_T )",
       "", ""},
  };
  for (const auto& c : cases) {
    const WholeCopy copy = WholeCopyOf(c.statement);
    EXPECT_EQ(copy.dest, c.dest) << c.statement;
    EXPECT_EQ(copy.staging, c.staging) << c.statement;
  }
}

// The table comes back without its database and schema, even when the bracketed database name
// holds an escaped "]]". Staging targets and DELETE give no table, so insert is checked only when
// a table is found.
TEST(ClassifyStatementTest, FindsTheDestinationTable) {
  const struct {
    std::string statement, table;
    bool insert;
  } cases[] = {
      {"INSERT INTO [VELMORA].dbo.ARTICULOS SELECT * FROM #PASO_ARTICULOS", "ARTICULOS", true},
      {"UPDATE [VEL]]MORA].dbo.CLIENTES SET A = #P.A", "CLIENTES", false},
      {"INSERT INTO #PASO_RUBROS SELECT 1", "", false},
      {"UPDATE #PASO_RUBROS SET ID=RTRIM(ID)", "", false},
      {"DELETE FROM [VELMORA].dbo.CUENTA_CORRIENTE", "", false},
  };
  for (const auto& c : cases) {
    const DestinationWrite write = ClassifyStatement(c.statement);
    EXPECT_EQ(write.table, c.table) << c.statement;
    if (!c.table.empty()) {
      EXPECT_EQ(write.insert, c.insert) << c.statement;
    }
  }
}

}  // namespace
}  // namespace exporter

namespace exporter {
namespace {

// Every destination table the export writes counts in exactly one of the
// main window's counters; the order tables are the import's, not the export's.
TEST(ExportCountersTest, EveryExportedTableCountsOnceInItsGroup) {
  // Each exported table gets {2, 1}, which adds 3 to exactly one group's counter.
  ExportSummary summary;
  long exported = 0;
  for (const std::string& table : testsupport::DestinationTables()) {
    // The order tables are skipped because the export does not write them.
    if (table == "CABECERA_PEDIDOS" || table == "DETALLE_PEDIDOS") continue;
    summary.tables[table] = {2, 1};
    ++exported;
  }
  // Of the 32 tables, the groups take 13, 16, 2 and 1, so each counter is 3 times its group's
  // table count.
  ASSERT_EQ(exported, 32);
  const ExportCounters counters = CountersOf(summary);
  EXPECT_EQ(counters.products + counters.entities + counters.documents + counters.payments,
            3 * exported);
  EXPECT_EQ(counters.products, 3 * 13);
  EXPECT_EQ(counters.entities, 3 * 16);
  EXPECT_EQ(counters.documents, 3 * 2);
  EXPECT_EQ(counters.payments, 3);
}

}  // namespace
}  // namespace exporter
