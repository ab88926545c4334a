// A real order import on SQL Server (only when QV_TEST_SQLSERVER is set): two
// fresh databases from schema/, a small ERP with a price list, handheld orders
// staged in the destination, and the import as the order cycle wires it (the
// catalogue from the ERP, the formula evaluator over the connection, the price
// resolver over the evaluator).
//
// The fixture itself is checked on every run, with or without a server: each
// statement against the T-SQL grammar, each table and column against the
// layouts of schema/quorix.sql and schema/velmora.sql (every NOT NULL column
// given a value, no text wider than its column), so that a run on a real
// server fails on the import, not on its fixture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "db/cursor.h"
#include "db/literals.h"
#include "db/lookups.h"
#include "db/statement.h"
#include "orders/cached_formula_source.h"
#include "orders/catalogue.h"
#include "orders/formula.h"
#include "orders/formula_source.h"
#include "orders/order_import.h"
#include "orders/price_resolution.h"
#include "support/files.h"
#include "support/forwarding_statement.h"
#include "support/odbc_test_env.h"
#include "support/order_fixture.h"
#include "support/schema_ddl.h"
#include "support/sqlserver.h"
#include "support/tsql_grammar.h"
#include "platform/recording_platform.h"

namespace orders {
namespace {

using namespace testsupport::order_fixture;

// ---- Fixture checks (always run) ---------------------------------------------

const char* const kSampleDestination = "QVT_VELMORA_0";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<testsupport::ColumnLayout> Layout(const FixtureRow& row) {
  return row.destination ? testsupport::DestinationColumns(row.table)
                         : testsupport::OriginColumns(row.table);
}

const char* SideFile(bool destination) {
  return destination ? "schema/velmora.sql" : "schema/quorix.sql";
}

// The width of a CHAR(n) / VARCHAR(n) / NVARCHAR(n) type, or 0.
size_t TextWidth(const std::string& type) {
  for (const char* prefix : {"CHAR(", "VARCHAR(", "NVARCHAR(", "NCHAR("}) {
    if (type.rfind(prefix, 0) == 0) return std::stoul(type.substr(std::string(prefix).size()));
  }
  return 0;
}

// The characters of a quoted literal ('' counts once); npos for other values.
size_t LiteralLength(const std::string& value) {
  if (value.size() < 2 || value.front() != '\'' || value.back() != '\'') return std::string::npos;
  size_t length = 0;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\'') ++i;
    if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) ++length;
  }
  return length;
}

TEST(SqlServerImportFixture, EveryStatementIsTsql) {
  std::vector<std::string> statements = FixtureStatements(kSampleDestination);
  statements.push_back(AddBlockingConstraint(kSampleDestination));
  statements.push_back(DropBlockingConstraint(kSampleDestination));
  EXPECT_ALL_TSQL(statements);
}

TEST(SqlServerImportFixture, FitsTheLayouts) {
  for (const FixtureRow& row : FixtureRows()) {
    const std::vector<testsupport::ColumnLayout> layout = Layout(row);
    ASSERT_FALSE(layout.empty()) << row.table << " is not in " << SideFile(row.destination);
    std::set<std::string> given;
    for (const auto& [column, value] : row.values) {
      EXPECT_TRUE(given.insert(Upper(column)).second) << row.table << "." << column << " twice";
      const testsupport::ColumnLayout* found = nullptr;
      for (const auto& c : layout) {
        if (c.name == Upper(column)) found = &c;
      }
      if (!found) {
        ADD_FAILURE() << row.table << "." << column << " is not in " << SideFile(row.destination);
        continue;
      }
      const size_t width = TextWidth(found->type);
      const size_t length = LiteralLength(value);
      if (width > 0 && length != std::string::npos) {
        EXPECT_LE(length, width) << row.table << "." << column << " = " << value;
      }
    }
    for (const std::string& column :
         testsupport::RequiredColumns(row.destination ? "velmora" : "quorix", row.table)) {
      EXPECT_TRUE(given.count(column))
          << InsertText(row, kSampleDestination) << " leaves NOT NULL " << column;
    }
  }
  // The blocking constraint names a column of the destination's lines.
  bool found = false;
  for (const auto& c : testsupport::DestinationColumns("DETALLE_PEDIDOS")) {
    found = found || c.name == "FECHA_ULTIMA_MODIFICACION";
  }
  EXPECT_TRUE(found);
}

// The parsers the test above relies on must see what they check, or it proves
// nothing.
TEST(SqlServerImportFixture, LayoutReadersSeeTheColumns) {
  EXPECT_EQ(testsupport::RequiredColumns("velmora", "DETALLE_PEDIDOS"),
            (std::set<std::string>{"ID_PEDIDO", "ID_DETALLE_PEDIDO"}));
  EXPECT_EQ(testsupport::RequiredColumns("quorix", "VENDEDORYNOTA"),
            (std::set<std::string>{"VENDEDOR", "NUMERONVV"}));
  EXPECT_EQ(testsupport::RequiredColumns("quorix", "PDAENCA"), std::set<std::string>{});  // identity only
  EXPECT_EQ(TextWidth(testsupport::NormalType("char(13)")), 13u);
  EXPECT_EQ(LiteralLength("'O''Hara'"), 6u);
  EXPECT_EQ(LiteralLength("12"), std::string::npos);
}

// ---- The import on a real server -----------------------------------------------

std::string Lines(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += problem + "\n";
  return text;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct SqlServerImportTest : ::testing::Test {
  void SetUp() override {
    QV_REQUIRE_SQLSERVER();
    session.locals.SetDirectory(testsupport::FreshDir("sqlserver-import"));
    std::string error;
    ASSERT_TRUE(testsupport::CreateSqlServerPair(session, std::to_string(getpid()), &pair,
                                                 &error,
                                                 testsupport::PairLayout::kStagesFromDestination))
        << error;
    ini.cDSN = pair.origin;  // the ERP database, as the import names its inbox
    ini.BaseDestino = pair.destination;
    ini.cCollationOrigen = "";
    ini.cEmpresa = "01";
    ini.cModalidad = "MOVIL";
    ini.cSucursal = "001";
    ini.cBodega = "B01";
    ini.cLista = "TABPP01P";
    Run(FixtureStatements(pair.destination));
    if (HasFatalFailure()) return;
    LLENATABMACRO(session, catalogue);
    // As the order cycle wires it: gathering covers the evaluator's reads.
    resolver.set_formula_cache(&cached);
  }
  void TearDown() override {
    if (!pair.origin.empty()) testsupport::DropSqlServerPair(session, pair);
  }

  // One import as the order cycle runs it.
  ImportSummary Import(std::vector<std::string>& problems, const ImportOptions& options = {}) {
    cached.Clear();
    return SECUENCIAPDA(session, resolver, ini, problems, clock, options);
  }

  void Run(const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
      std::string error;
      ASSERT_TRUE(db::EJECUTESQL(session, statement, &error)) << error << "\n" << statement;
    }
  }
  std::string Inbox(const std::string& table) { return "[" + pair.origin + "].dbo." + table; }
  std::string Destination(const std::string& table) {
    return "[" + pair.destination + "].dbo." + table;
  }
  // The first row of a query (columns blank when there is none).
  db::SqlRow Row(const std::string& sql, bool* found = nullptr) {
    db::SqlRow row;
    const bool exists = db::SeekRow(session, sql, row);
    if (found) *found = exists;
    return row;
  }
  long Count(const std::string& table, const std::string& condition = "") {
    db::SqlRow row = Row("SELECT COUNT(*) AS N FROM " + table +
                         (condition.empty() ? "" : " WHERE " + condition));
    return static_cast<long>(db::VCC(session, row, "N").number());
  }
  std::string TextOf(db::SqlRow& row, const std::string& column) {
    return Trimmed(db::VCC(session, row, column).text());
  }
  double NumberOf(db::SqlRow& row, const std::string& column) {
    return db::VCC(session, row, column).number();
  }
  // The inbox header of a seller's order for a customer.
  db::SqlRow Header(const std::string& customer, const std::string& seller) {
    bool found = false;
    db::SqlRow row = Row("SELECT * FROM " + Inbox("PDAENCA") + " WHERE ENDO='" + customer +
                             "' AND KOFUDO='" + seller + "'",
                         &found);
    EXPECT_TRUE(found) << "no inbox header of " << customer << " by " << seller;
    return row;
  }
  // The inbox line of a product under the header with key `header`.
  db::SqlRow Line(double header, const std::string& product) {
    bool found = false;
    db::SqlRow row = Row("SELECT * FROM " + Inbox("PDADETA") + " WHERE IDPDAENCA=" +
                             db::NACSB(header) + " AND KOPR='" + product + "'",
                         &found);
    EXPECT_TRUE(found) << "no inbox line of " << product << " under " << header;
    return row;
  }

  ui::RecordingPlatform platform;
  std::filesystem::path trace_dir = testsupport::FreshDir("sqlserver-import-trace");
  config::MonitorTrace trace{trace_dir};
  db::Session session{platform, trace};
  testsupport::SqlServerPair pair;
  config::TInicio ini;
  Clock clock = [] { return ClockReading{kToday, kTimeOfDay}; };
  Catalogue catalogue;
  SessionFormulaSource source{session};
  CachedFormulaSource cached{source};
  FormulaEvaluator evaluator{cached, catalogue, "01", clock};
  PriceResolver resolver{session, evaluator, clock};
};

// The set-based import and the one that sends every look-up and write on its
// own give the same rows in every table they write, from the same data; the
// set-based one with a fixed number of statements.
TEST_F(SqlServerImportTest, SetBasedImportWritesWhatThePerLineImportWrites) {
  const auto written = [this] {
    std::vector<std::string> all;
    for (const std::string& sql :
         {"SELECT * FROM " + Inbox("PDAENCA") + " ORDER BY IDPDAENCA",
          "SELECT * FROM " + Inbox("PDADETA") + " ORDER BY IDPDAENCA,KOPR",
          std::string("SELECT * FROM VENDEDORYNOTA ORDER BY VENDEDOR,NUMERONVV"),
          "SELECT * FROM " + Destination("CABECERA_PEDIDOS") + " ORDER BY ID_PEDIDO",
          "SELECT * FROM " + Destination("DETALLE_PEDIDOS") +
              " ORDER BY ID_PEDIDO,ID_DETALLE_PEDIDO"}) {
      for (std::string& row : testsupport::RowsAsText(session, sql)) all.push_back(std::move(row));
    }
    return all;
  };
  // Prices and discounts with more decimals than the six a price is read to:
  // a discount read as a price, or a price read as a discount, shows.
  const auto sharpen = [this] {
    ASSERT_TRUE(db::EJECUTESQL(session, "UPDATE TABPRE SET PP01UD=PP01UD+0.12345678,"
                                        "DTO01=COALESCE(DTO01,0)+0.12345678"));
  };
  sharpen();
  long statements = 0;
  session.after_statement = [&statements] { ++statements; };
  std::vector<std::string> problems;
  ImportOptions per_line;
  per_line.per_line = true;
  ASSERT_TRUE(Import(problems, per_line).committed) << Lines(problems);
  const long per_line_statements = statements;
  const std::vector<std::string> one_by_one = written();

  // The same data again, imported set-based.
  session.after_statement = nullptr;
  TearDown();
  pair = {};
  SetUp();
  sharpen();
  ASSERT_FALSE(HasFatalFailure());
  statements = 0;
  session.after_statement = [&statements] { ++statements; };
  session.LMONITOREO = true;  // every statement sent, in the trace
  ASSERT_TRUE(Import(problems).committed) << Lines(problems);
  session.LMONITOREO = false;
  const long set_based_statements = statements;
  session.after_statement = nullptr;
  // No look-up went one by one: every set-based read succeeded.
  std::string sent;
  for (const auto& file : std::filesystem::directory_iterator(trace_dir)) {
    std::ifstream in(file.path());
    sent += std::string(std::istreambuf_iterator<char>(in), {});
  }
  for (const char* single : {"SELECT TOP 1 LVEN", "SELECT TOP 1 TABPRE.*", "SELECT TOP 1 POIM",
                             "SELECT TOP 1 * FROM MAEPR", "FROM VENDEDORYNOTA WITH (NOLOCK) WHERE VENDEDOR='"}) {
    EXPECT_EQ(sent.find(single), std::string::npos) << single;
  }
  EXPECT_NE(sent.find("QV_K.QV_I"), std::string::npos);
  EXPECT_TRUE(problems.empty()) << Lines(problems);
  EXPECT_EQ(written(), one_by_one);
  EXPECT_LT(set_based_statements, per_line_statements);
  EXPECT_TRUE(platform.messages.empty());
}

// Value queries sent together answer as each sent alone: a value, no row, and
// a batch holding a query that fails answers nothing (each is asked alone).
TEST_F(SqlServerImportTest, ValueQueriesSentTogetherAnswerAsEachAlone) {
  const std::vector<std::string> good = {
      "SELECT 1.0*TABPRE.PP01UD*1.1 AS RESUL FROM TABPRE WHERE TABPRE.KOPR='P002'",
      "SELECT 1.0*MAEPR.RLUD AS RESUL FROM MAEPR WHERE MAEPR.KOPR='P001'",
      "SELECT 1.0*MAEPR.RLUD AS RESUL FROM MAEPR WHERE MAEPR.KOPR='NONE'",
      "SELECT 1.0*1/3 AS RESUL"};
  std::map<size_t, double> together;
  ASSERT_TRUE(source.QueryValues(good, [&](size_t i, double v) { together[i] = v; }));
  for (size_t i = 0; i < good.size(); ++i) {
    const std::optional<double> alone = source.QueryValue(good[i]);
    EXPECT_EQ(together.count(i) != 0, alone.has_value()) << good[i];
    if (alone && together.count(i)) {
      EXPECT_EQ(together[i], *alone) << good[i];
    }
  }
  EXPECT_EQ(together.size(), 3u);

  std::vector<std::string> failing = good;
  failing.insert(failing.begin() + 1, "SELECT 1.0*NOSUCH.COL AS RESUL FROM NOSUCH");
  std::map<size_t, double> partial;
  EXPECT_FALSE(source.QueryValues(failing, [&](size_t i, double v) { partial[i] = v; }));
  for (const auto& [i, v] : partial) EXPECT_EQ(source.QueryValue(failing[i]), v);
}

TEST_F(SqlServerImportTest, NewOrdersBecomeNumberedPricedInboxDocuments) {
  std::vector<std::string> problems;
  const ImportSummary summary = Import(problems);
  EXPECT_TRUE(problems.empty()) << Lines(problems);
  EXPECT_TRUE(summary.committed);
  EXPECT_EQ(summary.orders, 3);
  EXPECT_EQ(summary.lines, 4);
  EXPECT_EQ(Count(Inbox("PDAENCA")), 3);
  EXPECT_EQ(Count(Inbox("PDADETA")), 4);

  // Numbers: V01's two orders follow its 0000000041 (in the order the staged
  // headers were read), V02 starts at 0000000001; each one recorded.
  db::SqlRow a = Header("C001", "V01");
  db::SqlRow b = Header("C002", "V01");
  db::SqlRow c = Header("C001", "V02");
  EXPECT_EQ((std::set<std::string>{TextOf(a, "NUDO"), TextOf(b, "NUDO")}),
            (std::set<std::string>{"0000000042", "0000000043"}));
  EXPECT_EQ(TextOf(c, "NUDO"), "0000000001");
  EXPECT_EQ(Count("VENDEDORYNOTA"), 4);
  EXPECT_EQ(Count("VENDEDORYNOTA", "VENDEDOR='V01' AND NUMERONVV IN ('0000000042','0000000043')"),
            2);
  EXPECT_EQ(Count("VENDEDORYNOTA", "VENDEDOR='V02' AND NUMERONVV='0000000001'"), 1);

  // Headers: head-office deliveries on the principal branch, values of the
  // handheld, totals from the priced lines, validated.
  for (db::SqlRow* header : {&a, &b, &c}) {
    EXPECT_EQ(TextOf(*header, "TIDO"), "NVV");
    EXPECT_EQ(TextOf(*header, "VALIDO"), "S");
    EXPECT_EQ(TextOf(*header, "ESTADO"), "");
    EXPECT_EQ(TextOf(*header, "EMPRESA"), "01");
    EXPECT_EQ(TextOf(*header, "SUDO"), "001");
  }
  EXPECT_EQ(TextOf(a, "SUENDO"), "001");
  EXPECT_EQ(TextOf(b, "SUENDO"), "001");
  EXPECT_EQ(TextOf(c, "SUENDO"), "002");
  EXPECT_EQ(TextOf(a, "NOKOEN"), "Almacen Uno");
  EXPECT_EQ(TextOf(a, "MOVILOBS"), "Entregar temprano");
  EXPECT_EQ(TextOf(a, "OBSCARAC"), "MOVIL-OBS");
  EXPECT_EQ(TextOf(b, "OBSCARAC"), "");
  EXPECT_EQ(TextOf(a, "HORAINI"), "09:30:00");
  EXPECT_EQ(TextOf(a, "HORAFIN"), "09:45:12");
  EXPECT_DOUBLE_EQ(NumberOf(a, "LINEAS"), 2);
  EXPECT_DOUBLE_EQ(NumberOf(a, "VANEDO"), 4900);
  EXPECT_DOUBLE_EQ(NumberOf(a, "VABRDO"), 5831);
  EXPECT_DOUBLE_EQ(NumberOf(a, "VAIVDO"), 874);  // the handheld's tax total stays
  EXPECT_DOUBLE_EQ(NumberOf(b, "VANEDO"), 1000);
  EXPECT_DOUBLE_EQ(NumberOf(b, "VABRDO"), 1190);
  EXPECT_DOUBLE_EQ(NumberOf(c, "VANEDO"), 2000);
  EXPECT_DOUBLE_EQ(NumberOf(c, "VABRDO"), 2380);
  // One cycle, one time in every header's OBS; the order's dates.
  EXPECT_EQ(Count(Inbox("PDAENCA"), "OBS LIKE '%: 10:20:30 )' AND FEEMDO='20240301' AND "
                                    "FEER='20240304'"),
            3);

  // Lines: the list's price (stored, active formula, inactive formula left
  // aside), the list's discounts in their places, the values from the
  // handheld's discount and the product's VAT, linked to their own header.
  struct Expected {
    db::SqlRow* header;
    const char* product;
    double quantity, price, discount1, discount2, net, gross, second_quantity;
  };
  const Expected expected[] = {
      {&a, "P001", 3, 1000, 5, 0, 2700, 3213, 0.25},
      {&a, "P002", 2, 1100, 3, 0, 2200, 2618, 2.0 / 6},
      {&b, "P001", 1, 1000, 5, 0, 1000, 1190, 1.0 / 12},
      {&c, "P003", 4, 500, 0, 0, 2000, 2380, 0},  // no units a box: 0, not a failure
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::string(e.product) + " of " + TextOf(*e.header, "ENDO") + " by " +
                 TextOf(*e.header, "KOFUDO"));
    db::SqlRow line = Line(NumberOf(*e.header, "IDPDAENCA"), e.product);
    EXPECT_EQ(TextOf(line, "NUDO"), TextOf(*e.header, "NUDO"));
    EXPECT_EQ(TextOf(line, "ENDO"), TextOf(*e.header, "ENDO"));
    EXPECT_EQ(TextOf(line, "SUENDO"), TextOf(*e.header, "SUENDO"));
    EXPECT_EQ(TextOf(line, "TIDO"), "NVV");
    EXPECT_EQ(TextOf(line, "VALIDO"), "S");
    EXPECT_EQ(TextOf(line, "SULIDO"), "001");
    EXPECT_EQ(TextOf(line, "BOSULIDO"), "B01");
    EXPECT_EQ(TextOf(line, "KOLTPR"), "01P");
    EXPECT_EQ(TextOf(line, "UD01PR"), "UN");
    EXPECT_EQ(TextOf(line, "TIPR"), "FPN");
    EXPECT_DOUBLE_EQ(NumberOf(line, "CAPRCO1"), e.quantity);
    // The cursor reads numbers with five decimals.
    EXPECT_NEAR(NumberOf(line, "CAPRCO2"), e.second_quantity, 0.5e-5);
    EXPECT_DOUBLE_EQ(NumberOf(line, "PPPRNE"), e.price);
    EXPECT_DOUBLE_EQ(NumberOf(line, "PPPRNELT"), e.price);
    EXPECT_DOUBLE_EQ(NumberOf(line, "POIVLI"), 19);
    EXPECT_DOUBLE_EQ(NumberOf(line, "DCTO1"), e.discount1);
    EXPECT_DOUBLE_EQ(NumberOf(line, "DCTO2"), e.discount2);
    EXPECT_DOUBLE_EQ(NumberOf(line, "VANELI"), e.net);
    EXPECT_DOUBLE_EQ(NumberOf(line, "VABRLI"), e.gross);
  }
  {
    db::SqlRow line = Line(NumberOf(a, "IDPDAENCA"), "P001");
    EXPECT_DOUBLE_EQ(NumberOf(line, "DCTOVEN"), 10);  // the handheld's discount, kept
    EXPECT_EQ(TextOf(line, "NOKOPR"), "Cola 1 litro");
  }

  // Markings: the new orders and their lines carry the cycle's date, the
  // order processed before is left as it was.
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"),
                  std::string("FECHA_PROCESO=") + kTodayLiteral + " AND ID_PEDIDO IN ('" +
                      kOrderA + "','" + kOrderB + "','" + kOrderC + "')"),
            3);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"),
                  std::string("FECHA_PROCESO='20240201' AND ID_PEDIDO='") + kOrderD + "'"),
            1);
  EXPECT_EQ(Count(Destination("DETALLE_PEDIDOS"),
                  std::string("FECHA_ULTIMA_MODIFICACION=") + kTodayLiteral),
            4);
  EXPECT_EQ(Count(Destination("DETALLE_PEDIDOS"), "FECHA_ULTIMA_MODIFICACION IS NULL AND "
                                                  "ID_PEDIDO='" + std::string(kOrderD) + "'"),
            1);

  // A processed order is never read again: the next cycle finds nothing new.
  std::vector<std::string> again;
  const ImportSummary second = Import(again);
  EXPECT_TRUE(again.empty()) << Lines(again);
  EXPECT_TRUE(second.committed);
  EXPECT_EQ(second.orders, 0);
  EXPECT_EQ(Count(Inbox("PDAENCA")), 3);
  EXPECT_EQ(Count(Inbox("PDADETA")), 4);
  EXPECT_EQ(Count("VENDEDORYNOTA"), 4);
}

TEST_F(SqlServerImportTest, NumberAlreadyInTheInboxForTheCustomerIsPassedOver) {
  // A document NVV 0000000042 of C001 entered in the ERP by hand: V01's next
  // number for C001 must not repeat it.
  Run({"INSERT INTO " + Inbox("PDAENCA") +
       " (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO) VALUES ('01','NVV','0000000042','C001','001',"
       "'V09')"});
  if (HasFatalFailure()) return;
  std::vector<std::string> problems;
  const ImportSummary summary = Import(problems);
  EXPECT_TRUE(problems.empty()) << Lines(problems);
  EXPECT_TRUE(summary.committed);
  EXPECT_EQ(summary.orders, 3);
  EXPECT_EQ(Count(Inbox("PDAENCA"), "TIDO='NVV' AND NUDO='0000000042' AND ENDO='C001'"), 1);
  db::SqlRow a = Header("C001", "V01");
  db::SqlRow b = Header("C002", "V01");
  EXPECT_NE(TextOf(a, "NUDO"), "0000000042");
  EXPECT_NE(TextOf(a, "NUDO"), TextOf(b, "NUDO"));
  EXPECT_EQ(Count("VENDEDORYNOTA", "VENDEDOR='V01' AND NUMERONVV IN ('" + TextOf(a, "NUDO") +
                                       "','" + TextOf(b, "NUDO") + "')"),
            2);
}

TEST_F(SqlServerImportTest, FailureLateInTheImportLeavesBothDatabasesAsTheyWere) {
  Run({AddBlockingConstraint(pair.destination)});
  if (HasFatalFailure()) return;

  std::vector<std::string> problems;
  const ImportSummary summary = Import(problems);
  EXPECT_FALSE(summary.committed);
  // The constraint refuses every order's marking: each order, tried alone,
  // is refused and named with the driver's text.
  ASSERT_EQ(problems.size(), 3u) << Lines(problems);
  for (const std::string& problem : problems) {
    EXPECT_EQ(problem.rfind("Problema -> pedido ", 0), 0u) << problem;
    // The T-SQL engine names the constraint in lower case.
    EXPECT_NE(Upper(problem).find(kBlockingConstraint), std::string::npos) << problem;
  }

  // Everything written before the failing step is gone: the numbers, the
  // inbox documents, the orders' marks.
  EXPECT_EQ(Count(Inbox("PDAENCA")), 0);
  EXPECT_EQ(Count(Inbox("PDADETA")), 0);
  EXPECT_EQ(Count("VENDEDORYNOTA"), 1);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 3);
  EXPECT_EQ(Count(Destination("DETALLE_PEDIDOS"), "FECHA_ULTIMA_MODIFICACION IS NULL"), 5);

  // The orders stayed new: once the obstacle is gone the next cycle, on the
  // same connection, imports them with the numbers the failed one released.
  Run({DropBlockingConstraint(pair.destination)});
  if (HasFatalFailure()) return;
  std::vector<std::string> next;
  const ImportSummary retry = Import(next);
  EXPECT_TRUE(next.empty()) << Lines(next);
  EXPECT_TRUE(retry.committed);
  EXPECT_EQ(retry.orders, 3);
  EXPECT_EQ(retry.lines, 4);
  EXPECT_EQ(Count("VENDEDORYNOTA", "VENDEDOR='V01' AND NUMERONVV IN ('0000000042','0000000043')"),
            2);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 0);
}

// A statement held up by a lock elsewhere does not hold the import forever:
// with a statement limit of 2 seconds, an import that meets an exclusive lock
// on the inbox (PDAENCA) ends, rolled back with one problem line naming the
// limit. Once the lock is gone the next cycle, on a fresh connection as the
// scheduler opens one, imports every order.
TEST_F(SqlServerImportTest, StatementLimitEndsAnImportHeldByALock) {
  std::string error;
  testsupport::TableLock lock(session, pair.origin, "PDAENCA");
  ASSERT_TRUE(lock.Acquire(&error)) << error;
  ASSERT_TRUE(testsupport::ReconnectSqlServer(session, pair.origin, {std::nullopt, 2}, &error))
      << error;

  std::vector<std::string> problems;
  const ImportSummary held = Import(problems);
  EXPECT_FALSE(held.committed);
  ASSERT_EQ(problems.size(), 1u) << Lines(problems);
  EXPECT_EQ(problems[0].rfind("Problema -> ", 0), 0u) << problems[0];
  EXPECT_NE(problems[0].find("Tiempo de consulta"), std::string::npos) << problems[0];
  lock.Release();

  // A fresh connection without a limit, as the next cycle's.
  ASSERT_TRUE(testsupport::ReconnectSqlServer(session, pair.origin, {}, &error)) << error;
  EXPECT_EQ(Count(Inbox("PDAENCA")), 0);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 3);

  std::vector<std::string> next;
  const ImportSummary retry = Import(next);
  EXPECT_TRUE(next.empty()) << Lines(next);
  EXPECT_TRUE(retry.committed);
  EXPECT_EQ(retry.orders, 3);
  EXPECT_EQ(retry.lines, 4);
  EXPECT_EQ(Count(Inbox("PDAENCA")), 3);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 0);
}

TEST_F(SqlServerImportTest, DryRunReportsTheOrdersAndLeavesNothingBehind) {
  std::vector<std::string> problems;
  ImportReport report;
  const ImportSummary dry = Import(problems, {true, &report});
  EXPECT_TRUE(problems.empty()) << Lines(problems);
  EXPECT_TRUE(dry.would_commit);
  EXPECT_FALSE(dry.committed);
  EXPECT_EQ(dry.orders, 3);
  EXPECT_EQ(dry.lines, 4);
  EXPECT_EQ(report.orders.size(), 3u);

  // Nothing stays: no inbox document, no number taken, no order marked, no
  // staging table left on the connection.
  EXPECT_EQ(Count(Inbox("PDAENCA")), 0);
  EXPECT_EQ(Count(Inbox("PDADETA")), 0);
  EXPECT_EQ(Count("VENDEDORYNOTA"), 1);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 3);
  EXPECT_EQ(Count(Destination("DETALLE_PEDIDOS"), "FECHA_ULTIMA_MODIFICACION IS NULL"), 5);
  db::SqlRow staging = Row(
      "SELECT CASE WHEN OBJECT_ID('tempdb..#PASO_PDAENCA') IS NULL THEN 0 ELSE 1 END AS N");
  EXPECT_EQ(NumberOf(staging, "N"), 0);

  // The real import that follows gets the same numbers the dry run showed.
  std::vector<std::string> next;
  const ImportSummary real = Import(next);
  EXPECT_TRUE(real.committed);
  for (const ReportedOrder& order : report.orders) {
    EXPECT_EQ(Count(Inbox("PDAENCA"), "NUDO='" + order.number + "' AND ENDO='" +
                                          order.customer + "'"),
              1)
        << order.orderId;
  }
}

// ---- Backlog and lost sessions ------------------------------------------------

// 1,200 orders of seller V03, one line each (P001), captured one second apart
// in the reverse order of their ids: capture order and id order differ.
std::string BacklogStatement(const std::string& destination) {
  const std::string n =
      "(A.D+10*B.D+100*C.D+1000*M.D+1)";  // 1..10000, filtered to 1..1200
  const std::string digits = "(VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9))";
  const std::string numbers = "SELECT " + n + " AS N FROM " + digits + " AS A(D) CROSS JOIN " +
                              digits + " AS B(D) CROSS JOIN " + digits + " AS C(D) CROSS JOIN " +
                              digits + " AS M(D)";
  // Captured at 10:00:00 + (1200 - N) seconds on 2 March 2024.
  const std::string second = "(36000+1200-Q.N)";
  const std::string clock = "RIGHT('0'+CAST(" + second + "/3600 AS varchar(2)),2)+RIGHT('0'+CAST(" +
                            second + "/60%60 AS varchar(2)),2)+RIGHT('0'+CAST(" + second +
                            "%60 AS varchar(2)),2)";
  const std::string id = "'PDA-V03-20240302-'+RIGHT('0000'+CAST(Q.N AS varchar(4)),4)";
  return "INSERT INTO [" + destination +
         "].dbo.CABECERA_PEDIDOS (ID_PEDIDO,ID_CUENTA,ID_DIRECCION_ENTREGA,ID_VENDEDOR,"
         "NOTAS_VENDEDOR,HORA_INICIO_PEDIDO,HORA_FIN_PEDIDO,GPS_LATITUD,GPS_LONGITUD,"
         "FECHA_INICIO_PEDIDO,FECHA_ENTREGA_PEDIDO,MONTO_TOT_PED_C_DTO_S_IMP,"
         "MON_TOT_PED_C_DTO_IMP,TIPO_PEDIDO) SELECT " + id + ",'C001','002','V03',''," + clock +
         ",'235959',-33.45,-70.66,'20240302'+" + clock +
         ",'20240304000000',1000,1190,'VENTA' FROM (" + numbers + ") AS Q WHERE Q.N<=1200;"
         "INSERT INTO [" + destination +
         "].dbo.DETALLE_PEDIDOS (ID_PEDIDO,ID_DETALLE_PEDIDO,CODIGO_ARTICULO,ID_LISTA_PRECIO,"
         "CANTIDAD_PEDIDA,PRECIO_UNITARIO_LISTA,PORCENTAJE_DESCUENTO_APLICADO) SELECT " + id +
         ",'1','P001','TABPP01P',1,1000,0 FROM (" + numbers + ") AS Q WHERE Q.N<=1200";
}

// A backlog larger than one import goes in runs of at most "Pedidos por
// ciclo" orders, the oldest captured first, each run committed on its own;
// the seller's numbers follow the order of capture across the runs.
TEST_F(SqlServerImportTest, ABacklogIsImportedInRunsOfOrdersPerCycle) {
  Run({BacklogStatement(pair.destination)});
  if (HasFatalFailure()) return;
  ASSERT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 1203);
  ASSERT_EQ(ini.nPedidosPorCiclo, 500);

  // The first run takes the three fixture orders (captured on 1 March, four
  // lines) and the 497 oldest of the backlog.
  const std::pair<long, long> expected[] = {{500, 501}, {500, 500}, {203, 203}, {0, 0}};
  for (const auto& [orders, lines] : expected) {
    SCOPED_TRACE(orders);
    std::vector<std::string> problems;
    const ImportSummary run = Import(problems);
    EXPECT_TRUE(problems.empty()) << Lines(problems);
    EXPECT_TRUE(run.committed);
    EXPECT_EQ(run.orders, orders);
    EXPECT_EQ(run.lines, lines);
    if (lines == 501) {
      EXPECT_EQ(Count(Inbox("PDAENCA"), "KOFUDO IN ('V01','V02')"), 3);
    }
  }
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 0);
  EXPECT_EQ(Count(Inbox("PDAENCA"), "KOFUDO='V03'"), 1200);
  EXPECT_EQ(Count(Inbox("PDADETA"), "KOFULIDO='V03'"), 1200);
  EXPECT_EQ(Count("VENDEDORYNOTA", "VENDEDOR='V03'"), 1200);
  // V03's numbers follow the order of capture (its HORAINI) across the
  // runs: each header's rank by number is its rank by capture, and no number
  // is given twice. (Two are passed over: the documents NVV 0000000001 of
  // V02's order C and 0000000042 or 43 of V01's order A are the same
  // customer's.)
  const std::string rank_by = "( SELECT COUNT(*) FROM " + Inbox("PDAENCA") +
                              " AS B WHERE B.KOFUDO='V03' AND B.";
  EXPECT_EQ(Count(Inbox("PDAENCA") + " AS A", "A.KOFUDO='V03' AND " + rank_by +
                                                 "NUDO<=A.NUDO )<>" + rank_by +
                                                 "HORAINI<=A.HORAINI )"),
            0);
  EXPECT_EQ(Count(Inbox("PDAENCA"), "KOFUDO='V03' AND NUDO BETWEEN '0000000002' AND "
                                    "'0000001202'"),
            1200);
}

// Seventeen more orders of seller V01 for customer C002, captured on 2 March
// one second apart, one line each: P001, but P003 for the ninth.
std::string MoreOrdersStatement(const std::string& destination) {
  const std::string numbers =
      "SELECT A.D+10*B.D AS N FROM (VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)) AS A(D) "
      "CROSS JOIN (VALUES (0),(1)) AS B(D)";
  const std::string id = "'PDA-V01-20240302-'+RIGHT('0000'+CAST(Q.N AS varchar(4)),4)";
  const std::string clock = "'1000'+RIGHT('0'+CAST(Q.N AS varchar(2)),2)";
  return "INSERT INTO [" + destination +
         "].dbo.CABECERA_PEDIDOS (ID_PEDIDO,ID_CUENTA,ID_DIRECCION_ENTREGA,ID_VENDEDOR,"
         "NOTAS_VENDEDOR,HORA_INICIO_PEDIDO,HORA_FIN_PEDIDO,GPS_LATITUD,GPS_LONGITUD,"
         "FECHA_INICIO_PEDIDO,FECHA_ENTREGA_PEDIDO,MONTO_TOT_PED_C_DTO_S_IMP,"
         "MON_TOT_PED_C_DTO_IMP,TIPO_PEDIDO) SELECT " + id + ",'C002','CASAMATRIZ','V01',''," +
         clock + ",'235959',-33.45,-70.66,'20240302'+" + clock +
         ",'20240304000000',1000,1190,'VENTA' FROM (" + numbers +
         ") AS Q WHERE Q.N BETWEEN 1 AND 17;"
         "INSERT INTO [" + destination +
         "].dbo.DETALLE_PEDIDOS (ID_PEDIDO,ID_DETALLE_PEDIDO,CODIGO_ARTICULO,ID_LISTA_PRECIO,"
         "CANTIDAD_PEDIDA,PRECIO_UNITARIO_LISTA,PORCENTAJE_DESCUENTO_APLICADO) SELECT " + id +
         ",'1',CASE WHEN Q.N=9 THEN 'P003' ELSE 'P001' END,'TABPP01P',1,1000,0 FROM (" + numbers +
         ") AS Q WHERE Q.N BETWEEN 1 AND 17";
}

// A CHECK constraint of the ERP refuses one product. Of 20 orders the 19
// without it are imported whole and the one with it is held with the
// server's text; it is left out while it waits, and once the constraint is
// gone and a retry is asked, imported with its seller's next number. No
// seller number is skipped or given twice across the attempts.
TEST_F(SqlServerImportTest, ARefusedOrderIsHeldAndTheOthersAreImported) {
  const std::string refused = "PDA-V01-20240302-0009";
  Run({"UPDATE " + Destination("DETALLE_PEDIDOS") + " SET CODIGO_ARTICULO='P001' WHERE "
       "ID_PEDIDO='" + std::string(kOrderC) + "'",
       MoreOrdersStatement(pair.destination),
       "ALTER TABLE " + Inbox("PDADETA") + " ADD CONSTRAINT CK_QVT_SIN_P003 CHECK (KOPR<>'P003')"});
  if (HasFatalFailure()) return;
  ASSERT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 20);

  HeldOrders record(testsupport::FreshDir("sqlserver-held") / kHeldOrdersFileName);
  ImportOptions options;
  options.held = &record;
  options.retry_after = std::chrono::minutes(30);
  HeldClock::time_point now = HeldClock::time_point(std::chrono::seconds(1717156800));
  options.held_now = [&now] { return now; };

  std::vector<std::string> problems;
  const ImportSummary first = Import(problems, options);
  EXPECT_TRUE(first.committed);
  EXPECT_EQ(first.orders, 19);
  EXPECT_EQ(first.lines, 20);
  ASSERT_EQ(problems.size(), 1u) << Lines(problems);
  EXPECT_EQ(problems[0].rfind("Problema -> pedido " + refused + " (vendedor V01, cliente C002) "
                              "rechazado: ", 0),
            0u)
      << problems[0];
  // The T-SQL engine names the constraint in lower case.
  EXPECT_NE(Upper(problems[0]).find("CK_QVT_SIN_P003"), std::string::npos) << problems[0];

  // The 19 are whole: one header each, every line under it, marked processed.
  EXPECT_EQ(Count(Inbox("PDAENCA")), 19);
  EXPECT_EQ(Count(Inbox("PDADETA")), 20);
  EXPECT_EQ(Count(Inbox("PDAENCA") + " AS H", "H.LINEAS<>( SELECT COUNT(*) FROM " +
                                                  Inbox("PDADETA") +
                                                  " AS L WHERE L.IDPDAENCA=H.IDPDAENCA )"),
            0);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 1);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"),
                  "FECHA_PROCESO IS NULL AND ID_PEDIDO='" + refused + "'"),
            1);
  // V01's 18 orders took 42 to 59, each once; the failed attempts' numbers
  // were released.
  EXPECT_EQ(Count("VENDEDORYNOTA", "VENDEDOR='V01'"), 19);
  EXPECT_EQ(Count("VENDEDORYNOTA",
                  "VENDEDOR='V01' AND NUMERONVV BETWEEN '0000000042' AND '0000000059'"),
            18);
  EXPECT_EQ(Count(Inbox("PDAENCA"), "KOFUDO='V01' AND NUDO BETWEEN '0000000042' AND "
                                    "'0000000059'"),
            18);
  std::vector<HeldOrder> held;
  ASSERT_TRUE(record.List(&held)) << record.error();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].order_id, refused);
  EXPECT_EQ(held[0].reason.empty(), false);

  // Five minutes on, unchanged: left out, and not named again.
  now += std::chrono::minutes(5);
  std::vector<std::string> quiet;
  const ImportSummary waiting = Import(quiet, options);
  EXPECT_TRUE(quiet.empty()) << Lines(quiet);
  EXPECT_EQ(waiting.orders, 0);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 1);

  // The constraint dropped and a retry asked: imported with V01's next number.
  Run({"ALTER TABLE " + Inbox("PDADETA") + " DROP CONSTRAINT CK_QVT_SIN_P003"});
  if (HasFatalFailure()) return;
  ASSERT_EQ(record.RequestRetry(refused), RetryRequest::kSet);
  std::vector<std::string> next;
  const ImportSummary retried = Import(next, options);
  EXPECT_TRUE(next.empty()) << Lines(next);
  EXPECT_TRUE(retried.committed);
  EXPECT_EQ(retried.orders, 1);
  EXPECT_EQ(Count(Inbox("PDAENCA"), "KOFUDO='V01' AND NUDO='0000000060'"), 1);
  EXPECT_EQ(Count("VENDEDORYNOTA", "VENDEDOR='V01'"), 20);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 0);
  ASSERT_TRUE(record.List(&held)) << record.error();
  EXPECT_TRUE(held.empty());
}

// The import's connection, with a hand on what reaches the server: a test can
// end the session (KILL from a connection of its own) when a statement is
// about to be sent, or let a statement run and then lose its answer, as a
// connection that drops during the statement does.
class KillingConnection : public db::Connection {
 public:
  KillingConnection(std::shared_ptr<db::Connection> real, std::function<void()> kill)
      : real_(std::move(real)), kill_(std::move(kill)) {
    lSuccess = real_->lSuccess;
  }
  // The session is killed before `prefix` is sent for the `occurrence`-th time.
  void KillBefore(std::string prefix, int occurrence = 1) {
    before_ = std::move(prefix);
    before_skips_ = occurrence - 1;
  }
  // `prefix` runs at the server; then the session is killed and the statement
  // fails as on a dropped link, its answer lost.
  void LoseAnswerOf(std::string prefix) { answer_ = std::move(prefix); }

  std::shared_ptr<db::Statement> AllocateStatement(SQLRETURN* rc) override {
    std::shared_ptr<db::Statement> statement = real_->AllocateStatement(rc);
    if (!statement) return nullptr;
    return std::make_shared<Wrapped>(*this, std::move(statement));
  }
  void End() override { real_->End(); }

 private:
  class Wrapped : public testsupport::ForwardingStatement {
   public:
    Wrapped(KillingConnection& owner, std::shared_ptr<db::Statement> real)
        : ForwardingStatement(std::move(real)), owner_(owner) {}
    SQLRETURN ExecDirect(const std::string& sql) override {
      if (owner_.Takes(owner_.before_, sql, &owner_.before_skips_)) owner_.kill_();
      const SQLRETURN rc = real().ExecDirect(sql);
      if (!owner_.Takes(owner_.answer_, sql)) return rc;
      owner_.kill_();
      lost_ = true;
      return SQL_ERROR;
    }
    db::Diagnostic FirstDiagnostic() override {
      if (!lost_) return real().FirstDiagnostic();
      return {SQL_SUCCESS, "08S01", 0, "Communication link failure"};
    }

   private:
    KillingConnection& owner_;
    bool lost_ = false;
  };

  // True, once, for the first statement that starts with `prefix` (after
  // `skips` such statements, when given).
  bool Takes(std::string& prefix, const std::string& sql, int* skips = nullptr) {
    if (prefix.empty() || sql.rfind(prefix, 0) != 0) return false;
    if (skips && *skips > 0) {
      --*skips;
      return false;
    }
    prefix.clear();
    return true;
  }

  std::shared_ptr<db::Connection> real_;
  std::function<void()> kill_;
  std::string before_;
  int before_skips_ = 0;
  std::string answer_;
};

struct SqlServerLostSessionTest : SqlServerImportTest {
  void SetUp() override {
    SqlServerImportTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(testsupport::ConnectToSqlServer(killer_session)) << "no second connection";
    options.unsettled_file = trace_dir / "pedidos_sin_confirmar.txt";
    std::filesystem::remove(options.unsettled_file);
    db::SqlRow spid = Row("SELECT @@SPID AS S");
    const std::string session_id = db::NACSB(NumberOf(spid, "S"));
    connection = std::make_shared<KillingConnection>(session.OODBC, [this, session_id] {
      std::string error;
      EXPECT_TRUE(db::EJECUTESQL(killer_session, "KILL " + session_id, &error)) << error;
    });
    session.OODBC = connection;
  }
  void TearDown() override {
    if (killer_session.OODBC) killer_session.OODBC->End();
    // The pair is dropped from a fresh connection.
    std::string error;
    if (!pair.origin.empty()) testsupport::ReconnectSqlServer(session, pair.origin, {}, &error);
    SqlServerImportTest::TearDown();
  }
  // The next cycle's fresh connection.
  void Reconnect() {
    std::string error;
    ASSERT_TRUE(testsupport::ReconnectSqlServer(session, pair.origin, {}, &error)) << error;
  }
  void ExpectNothingImported() {
    EXPECT_EQ(Count(Inbox("PDAENCA")), 0);
    EXPECT_EQ(Count(Inbox("PDADETA")), 0);
    EXPECT_EQ(Count("VENDEDORYNOTA"), 1);
    EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 3);
  }

  ui::RecordingPlatform killer_platform;
  config::MonitorTrace killer_trace{trace_dir};
  db::Session killer_session{killer_platform, killer_trace};
  std::shared_ptr<KillingConnection> connection;
  ImportOptions options;
};

// The session killed inside the transaction, before the commit: nothing of
// the import stays, the orders are still new, and the next import (on a
// fresh connection) imports them.
TEST_F(SqlServerLostSessionTest, KilledInsideTheTransactionNothingIsCommitted) {
  connection->KillBefore("INSERT INTO " + Inbox("PDADETA"));
  std::vector<std::string> problems;
  const ImportSummary killed = Import(problems, options);
  EXPECT_FALSE(killed.committed);
  EXPECT_FALSE(killed.commit_unknown);
  ASSERT_EQ(problems.size(), 1u) << Lines(problems);
  EXPECT_EQ(problems[0].rfind("Problema -> ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(options.unsettled_file));

  Reconnect();
  if (HasFatalFailure()) return;
  ExpectNothingImported();
  std::vector<std::string> next;
  const ImportSummary retry = Import(next, options);
  EXPECT_TRUE(next.empty()) << Lines(next);
  EXPECT_TRUE(retry.committed);
  EXPECT_EQ(retry.orders, 3);
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 0);
}

// The session killed during the search for a refused order (before the
// lines of its second attempt): the cycle ends there with nothing half-written
// and nothing held; the next cycle, on a fresh connection, holds the refused
// order and imports the others.
TEST_F(SqlServerLostSessionTest, KilledDuringTheIsolationNothingIsHalfWritten) {
  Run({"ALTER TABLE " + Inbox("PDADETA") + " ADD CONSTRAINT CK_QVT_SIN_P003 CHECK (KOPR<>'P003')"});
  if (HasFatalFailure()) return;
  HeldOrders record(trace_dir / kHeldOrdersFileName);
  options.held = &record;
  connection->KillBefore("INSERT INTO " + Inbox("PDADETA"), 2);
  std::vector<std::string> problems;
  const ImportSummary killed = Import(problems, options);
  EXPECT_FALSE(killed.committed);
  ASSERT_EQ(problems.size(), 1u) << Lines(problems);
  EXPECT_EQ(problems[0].find("Problema -> pedido"), std::string::npos) << problems[0];
  std::vector<HeldOrder> held;
  ASSERT_TRUE(record.List(&held)) << record.error();
  EXPECT_TRUE(held.empty());

  Reconnect();
  if (HasFatalFailure()) return;
  ExpectNothingImported();
  std::vector<std::string> next;
  const ImportSummary retry = Import(next, options);
  EXPECT_TRUE(retry.committed);
  EXPECT_EQ(retry.orders, 2);
  ASSERT_EQ(next.size(), 1u) << Lines(next);
  EXPECT_EQ(next[0].rfind("Problema -> pedido " + std::string(kOrderC), 0), 0u) << next[0];
  EXPECT_EQ(Count(Destination("CABECERA_PEDIDOS"), "FECHA_PROCESO IS NULL"), 1);
  ASSERT_TRUE(record.List(&held)) << record.error();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].order_id, kOrderC);
}

// The session killed just as the commit is sent: the server rolls back, the
// import cannot tell and says the outcome is unknown; the next import finds
// the orders unprocessed, says so, and imports them.
TEST_F(SqlServerLostSessionTest, KilledAsTheCommitIsSentTheNextImportSettlesNotCommitted) {
  connection->KillBefore("COMMIT TRANSACTION");
  std::vector<std::string> problems;
  const ImportSummary killed = Import(problems, options);
  EXPECT_FALSE(killed.committed);
  EXPECT_TRUE(killed.commit_unknown);
  ASSERT_EQ(problems.size(), 1u) << Lines(problems);
  EXPECT_NE(problems[0].find("no se sabe si se confirmaron sus 3 pedidos"), std::string::npos)
      << problems[0];
  EXPECT_TRUE(std::filesystem::exists(options.unsettled_file));

  Reconnect();
  if (HasFatalFailure()) return;
  ExpectNothingImported();
  std::vector<std::string> next;
  const ImportSummary settled = Import(next, options);
  ASSERT_EQ(next.size(), 1u) << Lines(next);
  EXPECT_NE(next[0].find("no se confirmó: sus pedidos siguen pendientes"), std::string::npos)
      << next[0];
  EXPECT_TRUE(settled.committed);
  EXPECT_EQ(settled.orders, 3);
  EXPECT_FALSE(std::filesystem::exists(options.unsettled_file));
}

// The commit reaches the server and commits; its answer is lost with the
// session. The import says the outcome is unknown; the next import finds the
// orders processed, says the earlier import committed, and imports nothing
// twice.
TEST_F(SqlServerLostSessionTest, CommittedButUnansweredTheNextImportSettlesCommitted) {
  connection->LoseAnswerOf("COMMIT TRANSACTION");
  std::vector<std::string> problems;
  const ImportSummary lost = Import(problems, options);
  EXPECT_FALSE(lost.committed);
  EXPECT_TRUE(lost.commit_unknown);
  ASSERT_EQ(problems.size(), 1u) << Lines(problems);
  EXPECT_NE(problems[0].find("Sin respuesta a la confirmación"), std::string::npos) << problems[0];

  Reconnect();
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(Inbox("PDAENCA")), 3);
  std::vector<std::string> next;
  const ImportSummary settled = Import(next, options);
  ASSERT_EQ(next.size(), 1u) << Lines(next);
  EXPECT_NE(next[0].find("sí se confirmó"), std::string::npos) << next[0];
  EXPECT_TRUE(settled.committed);
  EXPECT_EQ(settled.orders, 0);
  EXPECT_EQ(Count(Inbox("PDAENCA")), 3);
  EXPECT_EQ(Count(Inbox("PDADETA")), 4);
  EXPECT_FALSE(std::filesystem::exists(options.unsettled_file));
}

}  // namespace
}  // namespace orders
