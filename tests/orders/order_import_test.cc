// The order import against the scripted database: the statements in order in
// one transaction, the numbers and prices written, the single rollback path
// and its problem line for a failure at every kind of step, the orders left
// out when their document key collides, literals of handheld data, the
// staging tables against the inbox layouts, and every composed statement
// through the T-SQL grammar.
#include "orders/order_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "config/text.h"
#include "db/statement.h"
#include "orders/numbering.h"
#include "orders/order_statements.h"
#include "orders/unsettled_orders.h"
#include "orders_fixture.h"
#include "support/schema_ddl.h"
#include "support/tsql_grammar.h"

namespace orders {
namespace {

using orderstest::ScriptedConnection;
using orderstest::ScriptedRow;

using orderstest::kHeaderColumns;
// Columns of the staged lines as the scripted read returns them: order and line id, customer,
// product, quantity, handheld discount, VAT rate, the header's document number and the customer's
// branch.
const std::vector<db::ColumnDescription> kLineColumns = {
    {"ID_PEDIDO", SQL_VARCHAR, 30, 0}, {"ID_DETALLE_PEDIDO", SQL_VARCHAR, 20, 0},
    {"ENDO", SQL_CHAR, 13, 0},         {"KOPR", SQL_CHAR, 13, 0},
    {"CAPRCO1", SQL_DOUBLE, 15, 0},    {"DCTOVEN", SQL_DOUBLE, 15, 0},
    {"POIVLI", SQL_DOUBLE, 15, 0},     {"NUDOENCA", SQL_CHAR, 10, 0},
    {"SUC_CLI", SQL_CHAR, 10, 0}};
// The date the test clock reports. The composed statements write it as the processing and
// modification date.
const db::Date kToday{2024, 3, 5};

class ImportTest : public orderstest::ScriptedSessionTest {
 protected:
  // Product A costs 1000 with a first list discount of 5, and B costs 999.5 with no discounts. Any
  // other product gets a default-constructed price from the map.
  ImportTest() {
    orderstest::SetImportCompany(ini_);
    prices_["A"].price = 1000;
    prices_["A"].discounts = {5, 0, 0, 0};
    prices_["B"].price = 999.5;
  }

  // Two orders of seller V01, one line each: the examples 2700/513/3213 and
  // 1000/190/1190.
  void ScriptTwoOrders() {
    // Two staged headers, both of seller V01.
    db_->On(Sql().read_headers)
        .Returns(kHeaderColumns, {{"P1", "C1", "V01"}, {"P2", "C2", "V01"}});
    // Per-line numbering reads the seller's maximum once per order. The first read finds
    // 0000000000 and the second finds the number the first order recorded. Each rule answers once.
    db_->OnPrefix("SELECT COALESCE(MAX(NUMERONVV)")
        .Returns({{"MAXNUDO", SQL_VARCHAR, 10, 0}}, {{"0000000000"}})
        .Once();
    db_->OnPrefix("SELECT COALESCE(MAX(NUMERONVV)")
        .Returns({{"MAXNUDO", SQL_VARCHAR, 10, 0}}, {{"0000000001"}})
        .Once();
    // One line per order: A with quantity 3, discount 10 and VAT 19 gives 1000×3×0.9 = 2700 net,
    // 513 tax and 3213 gross. B with quantity 1 gives 999.5, rounded to 1000 net, 190 tax and 1190
    // gross.
    db_->OnPrefix("SELECT D.*,E.NUDO")
        .Returns(kLineColumns, {{"P1", "1", "C1", "A", "3", "10", "19", "0000000001", "CASA1"},
                                {"P2", "1", "C2", "B", "1", "0", "19", "0000000002", "S2"}});
  }

  // The second order's document key is taken already.
  void ScriptSecondOrderColliding() {
    // The collision read names P2, its number and its customer, which is what the import leaves
    // out and reports.
    db_->On(Sql().read_collisions)
        .Returns({{"ID_PEDIDO", SQL_VARCHAR, 30, 0}, {"NUDO", SQL_CHAR, 10, 0},
                  {"ENDO", SQL_CHAR, 13, 0}},
                 {{"P2", "0000000002", "C2"}});
  }

  // Runs the import with a price lookup that records each call as
  // modality|product|customer|branch|company. The lookup answers with `status_` and a failed
  // statement when `status_` is not kPriced, and from `prices_` otherwise.
  ImportSummary Import(const ImportOptions& options = {}) {
    const PriceLookup price = [this](const std::string& modality, const std::string& product,
                                     const std::string& customer, const std::string& branch,
                                     const std::string& company) {
      calls_.push_back(modality + "|" + product + "|" + customer + "|" + branch + "|" + company);
      if (status_ != PriceStatus::kPriced) {
        ResolvedPrice failed;
        failed.status = status_;
        failed.failed_statement = "SELECT TOP 1 * FROM MAEEN";
        failed.failed_text = "Communication link failure";
        return failed;
      }
      return prices_[product];
    };
    // The clock counts its reads and returns kToday at 10:11:12, given as 36672 seconds after
    // midnight.
    const Clock clock = [this] {
      ++clock_reads_;
      return ClockReading{kToday, 10 * 3600 + 11 * 60 + 12};
    };
    return SECUENCIAPDA(session_, price, ini_, problems_, clock, options);
  }

  // Composes the statements the import is expected to send under the same settings, with no
  // collation clause and the clock's time and date, so sent texts can be compared with them.
  ImportStatements Sql() const { return ComposeImportStatements(ini_, "", "10:11:12", kToday); }

  config::TInicio ini_;
  std::map<std::string, ResolvedPrice> prices_;
  PriceStatus status_ = PriceStatus::kPriced;
  std::vector<std::string> calls_;
  std::vector<std::string> problems_;
  int clock_reads_ = 0;
};

// The per-line numbering of one V01 order: the seller's maximum, the check that the seller has not
// used the candidate, the check that the customer has no inbox document with it, the recording
// insert, and the number written to the staged header.
std::vector<std::string> Numbering(const std::string& number, const std::string& customer,
                                   const std::string& order) {
  return {MaxNumberQuery("V01"),
          "SELECT TOP 1 * FROM VENDEDORYNOTA WHERE VENDEDOR='V01' AND NUMERONVV='" + number + "'",
          "SELECT TOP 1 IDPDAENCA FROM [ERP].dbo.PDAENCA WITH (NOLOCK) WHERE TIDO='NVV' AND "
          "NUDO='" + number + "' AND ENDO='" + customer + "'",
          RecordNumberStatement("V01", number), NumberUpdate(number, order)};
}

// The import sends its statements in a fixed order, all inside one transaction.
TEST_F(ImportTest, StatementsInOrderInOneTransaction) {
  ScriptTwoOrders();
  // Each inbox insert reports two rows, one per order.
  db_->OnPrefix("INSERT INTO [ERP].dbo.PDAENCA").Affects(2);
  db_->OnPrefix("INSERT INTO [ERP].dbo.PDADETA").Affects(2);
  ImportOptions per_line;
  per_line.per_line = true;
  const ImportSummary summary = Import(per_line);
  EXPECT_TRUE(summary.committed);
  EXPECT_EQ(summary.orders, 2);
  EXPECT_EQ(summary.lines, 2);
  EXPECT_TRUE(problems_.empty());

  const ImportStatements s = Sql();
  // The staging tables are dropped first and last, and the transaction begins only after
  // XACT_ABORT is set.
  std::vector<std::string> expected = {s.drop_headers, s.drop_lines, s.xact_abort, s.begin,
                                       s.stage_headers,
                                       s.read_headers};
  for (const auto& n : {Numbering("0000000001", "C1", "P1"), Numbering("0000000002", "C2", "P2")}) {
    expected.insert(expected.end(), n.begin(), n.end());
  }
  expected.insert(
      expected.end(),
      {s.head_office, s.read_collisions, s.drop_collisions, s.insert_headers, s.take_keys,
       s.stage_lines, s.product_data, s.read_lines,
       "UPDATE #PASO_PDADETA SET NUDO='0000000001',PPPRNE=1000,PPPRNELT=1000,VANELI=2700,"
       "VABRLI=3213,DCTO1=5,DCTO2=0,DCTO3=0,DCTO4=0 WHERE ID_DETALLE_PEDIDO='1' AND "
       "ID_PEDIDO='P1'",
       "UPDATE #PASO_PDADETA SET NUDO='0000000002',PPPRNE=999.5,PPPRNELT=999.5,VANELI=1000,"
       "VABRLI=1190,DCTO1=0,DCTO2=0,DCTO3=0,DCTO4=0 WHERE ID_DETALLE_PEDIDO='1' AND "
       "ID_PEDIDO='P2'",
       s.link_lines, s.insert_lines, s.mark_orders, s.mark_lines, s.validate_headers,
       s.validate_lines, s.totals, s.verify, s.check_transaction, s.commit, s.drop_lines,
       s.drop_headers});
  EXPECT_EQ(db_->statements(), expected);
  // Priced with the modality, the customer's branch after the head-office
  // mapping, and the company; every line before any is updated.
  EXPECT_EQ(calls_, (std::vector<std::string>{"VENTA|A|C1|CASA1|01", "VENTA|B|C2|S2|01"}));
  // Every statement was closed and the wait indicator was released as often as it was raised.
  EXPECT_EQ(db_->open_statements(), 0);
  EXPECT_EQ(platform_.wait_depth, 0);
}

// The same import with a few statements: the sellers' maxima read together,
// the candidates checked together, the numbers recorded and written with one
// statement each, and the line prices with one.
TEST_F(ImportTest, SetBasedImportNumbersAndPricesWithAFewStatements) {
  ScriptTwoOrders();
  // One query answers every seller's maximum. QV_I is the seller's index in the VALUES list, and 0
  // here is V01.
  db_->OnPrefix("SELECT V.QV_I,(SELECT COALESCE(MAX(NUMERONVV)")
      .Returns({{"QV_I", SQL_INTEGER, 10, 0}, {"MAXNUDO", SQL_VARCHAR, 10, 0}},
               {{"0", "0000000000"}});
  db_->OnPrefix("INSERT INTO [ERP].dbo.PDAENCA").Affects(2);
  db_->OnPrefix("INSERT INTO [ERP].dbo.PDADETA").Affects(2);
  const ImportSummary summary = Import();
  EXPECT_TRUE(summary.committed);
  EXPECT_EQ(summary.lines, 2);
  EXPECT_TRUE(problems_.empty());

  const ImportStatements s = Sql();
  const std::vector<std::string>& sent = db_->statements();
  const auto at = [&](const std::string& text) {
    return std::find(sent.begin(), sent.end(), text) - sent.begin();
  };
  ASSERT_LT(at(s.head_office), static_cast<long>(sent.size()));
  // The statements sent between reading the headers and the head-office update are the set-based
  // numbering, four of them.
  const std::vector<std::string> numbering(sent.begin() + at(s.read_headers) + 1,
                                           sent.begin() + at(s.head_office));
  ASSERT_EQ(numbering.size(), 4u);
  // The second statement checks all candidates together, each given as index, seller, number and
  // customer.
  EXPECT_NE(numbering[1].find("(VALUES (0,'V01','0000000001','C1'),(1,'V01','0000000002','C2'))"),
            std::string::npos);
  EXPECT_EQ(numbering[2],
            "INSERT INTO VENDEDORYNOTA (VENDEDOR,NUMERONVV) VALUES ('V01','0000000001'),"
            "('V01','0000000002')");
  EXPECT_EQ(numbering[3], NumberUpdates({{"P1", "0000000001"}, {"P2", "0000000002"}})[0]);
  // All line prices go in one statement sent right after the lines are read, and linking the lines
  // follows it.
  EXPECT_EQ(sent[at(s.read_lines) + 1],
            LinePriceUpdates({{"0000000001", 1000, 2700, 3213, {5, 0, 0, 0}, "1", "P1"},
                              {"0000000002", 999.5, 1000, 1190, {0, 0, 0, 0}, "1", "P2"}})[0]);
  EXPECT_EQ(sent[at(s.read_lines) + 2], s.link_lines);
  EXPECT_EQ(db_->open_statements(), 0);
}

// A dry run sends every statement of the real import and ends with the
// rollback instead of the commit, reporting what it would have imported.
TEST_F(ImportTest, DryRunEndsWithTheRollbackAndReportsEveryOrder) {
  ScriptTwoOrders();
  db_->OnPrefix("INSERT INTO [ERP].dbo.PDAENCA").Affects(2);
  db_->OnPrefix("INSERT INTO [ERP].dbo.PDADETA").Affects(2);
  const ImportSummary real = Import();
  ASSERT_TRUE(real.committed);
  // The dry run must send the real import's statements up to the commit, then a rollback instead
  // of the commit and the two drops.
  std::vector<std::string> expected = db_->statements();
  const ImportStatements s = Sql();
  ASSERT_EQ(std::vector<std::string>(expected.end() - 3, expected.end()),
            (std::vector<std::string>{s.commit, s.drop_lines, s.drop_headers}));
  expected.resize(expected.size() - 3);
  expected.push_back("ROLLBACK TRANSACTION");

  db_ = std::make_shared<ScriptedConnection>();
  session_.OODBC = db_;
  ScriptTwoOrders();
  db_->OnPrefix("INSERT INTO [ERP].dbo.PDAENCA").Affects(2);
  db_->OnPrefix("INSERT INTO [ERP].dbo.PDADETA").Affects(2);
  ImportReport report;
  // Options of true and a report pointer run the import as a dry run that fills `report`.
  const ImportSummary dry = Import({true, &report});
  EXPECT_EQ(db_->statements(), expected);
  EXPECT_FALSE(dry.committed);
  EXPECT_TRUE(dry.would_commit);
  EXPECT_EQ(dry.orders, 2);
  EXPECT_EQ(dry.lines, 2);
  EXPECT_TRUE(problems_.empty());

  ASSERT_EQ(report.orders.size(), 2u);
  const ReportedOrder& first = report.orders[0];
  EXPECT_EQ(first.orderId, "P1");
  EXPECT_EQ(first.number, "0000000001");
  EXPECT_EQ(first.seller, "V01");
  EXPECT_EQ(first.customer, "C1");
  EXPECT_EQ(first.branch, "CASA1");
  EXPECT_FALSE(first.set_aside);
  ASSERT_EQ(first.lines.size(), 1u);
  const ReportedLine& line = first.lines[0];
  EXPECT_EQ(line.product, "A");
  // The report carries the quantity, the handheld discount and the resolved price next to the
  // computed values, which are the 2700/513/3213 example from ScriptTwoOrders.
  EXPECT_EQ(line.quantity, 3);
  EXPECT_EQ(line.handheld_discount, 10);
  EXPECT_EQ(line.price.price, 1000);
  EXPECT_EQ(line.price.discounts[0], 5);
  EXPECT_EQ(line.values.net, 2700);
  EXPECT_EQ(line.values.tax, 513);
  EXPECT_EQ(line.values.gross, 3213);
  EXPECT_EQ(first.totals.gross, 3213);
  EXPECT_EQ(report.orders[1].number, "0000000002");
  EXPECT_EQ(report.orders[1].totals.gross, 1190);
}

TEST_F(ImportTest, DryRunMarksACollidingOrderAndAFailureRollsBackAsAlways) {
  ScriptTwoOrders();
  ScriptSecondOrderColliding();
  ImportReport report;
  // A dry run with a collision still would commit the other order. The colliding one is marked set
  // aside and reported as in a real import.
  EXPECT_TRUE(Import({true, &report}).would_commit);
  ASSERT_EQ(report.orders.size(), 2u);
  EXPECT_FALSE(report.orders[0].set_aside);
  EXPECT_TRUE(report.orders[1].set_aside);
  EXPECT_EQ(problems_, std::vector<std::string>{CollisionProblem("P2", "0000000002", "C2")});
  EXPECT_EQ(db_->statements().back(), "ROLLBACK TRANSACTION");

  db_ = std::make_shared<ScriptedConnection>();
  session_.OODBC = db_;
  problems_.clear();
  ScriptTwoOrders();
  // A failing insert during a dry run clears would_commit and leaves the usual problem line before
  // the rollback.
  db_->OnPrefix("INSERT INTO [ERP].dbo.PDADETA").Fails("disk full");
  report = {};
  const ImportSummary failed = Import({true, &report});
  EXPECT_FALSE(failed.would_commit);
  EXPECT_EQ(problems_, std::vector<std::string>{"Problema -> disk full"});
  EXPECT_EQ(db_->statements().back(), "ROLLBACK TRANSACTION");
}

// An origin collation that is not a name imports nothing: no statement is
// sent, and one problem line names it.
TEST_F(ImportTest, ABadOriginCollationImportsNothing) {
  ScriptTwoOrders();
  // A semicolon makes the collation something other than a name, so it is refused before anything
  // reaches the server.
  ini_.cCollationOrigen = "Modern_Spanish_CI_AS;DELETE PDAENCA";
  const ImportSummary summary = Import();
  EXPECT_FALSE(summary.committed);
  EXPECT_EQ(summary.orders, 0);
  EXPECT_TRUE(db_->statements().empty());
  EXPECT_EQ(problems_, (std::vector<std::string>{
                           "Problema -> Intercalación de origen no válida: "
                           "\"Modern_Spanish_CI_AS;DELETE PDAENCA\" (solo letras, dígitos y "
                           "_); importación no efectuada"}));
}

TEST_F(ImportTest, LineValuesRoundHalfAwayFromZero) {
  struct Case {
    double price, quantity, discount, vat, net, tax, gross;
  };
  // Half values round away from zero. 999.5 gives 1000, 10.05×10 gives 101 and −999.5 gives −1000.
  // A price of 0 gives 0 throughout.
  for (const Case& c : {Case{1000, 3, 10, 19, 2700, 513, 3213}, Case{999.5, 1, 0, 19, 1000, 190, 1190},
                        Case{0, 5, 0, 19, 0, 0, 0}, Case{10.05, 10, 0, 0, 101, 0, 101},
                        Case{-999.5, 1, 0, 0, -1000, 0, -1000}}) {
    const LineValues v = ComputeLineValues(c.price, c.quantity, c.discount, c.vat);
    EXPECT_EQ(v.net, c.net) << c.price;
    EXPECT_EQ(v.tax, c.tax) << c.price;
    EXPECT_EQ(v.gross, c.gross) << c.price;
  }
}

TEST_F(ImportTest, ObservationTimeAndMarkingDateComeFromTheCycleStart) {
  ScriptTwoOrders();
  Import();
  // The clock is read once for the whole import, so every order carries the same time and
  // processing date.
  EXPECT_EQ(clock_reads_, 1);  // one time for every order of the cycle
  const ImportStatements s = Sql();
  EXPECT_NE(s.stage_headers.find("CAST('( Norvo Móvil : 10:11:12 )' AS varchar(50) ) AS OBS"),
            std::string::npos);
  EXPECT_NE(s.mark_orders.find("FECHA_PROCESO={d '2024-03-05'}"), std::string::npos);
  EXPECT_NE(s.mark_lines.find("FECHA_ULTIMA_MODIFICACION={d '2024-03-05'}"), std::string::npos);
  EXPECT_EQ(MobileObservation("10:11:12"), "( Norvo Móvil : 10:11:12 )");
}

// With no staged headers the import still runs the whole sequence and commits. There is no
// numbering and no line price update, and the price lookup is never called.
TEST_F(ImportTest, NoNewOrdersStillRunsEveryStatementAndCommits) {
  const ImportSummary summary = Import();
  EXPECT_TRUE(summary.committed);
  const ImportStatements s = Sql();
  EXPECT_EQ(db_->statements(),
            (std::vector<std::string>{
                s.drop_headers, s.drop_lines, s.xact_abort, s.begin, s.stage_headers,
                s.read_headers,
                s.head_office, s.read_collisions, s.drop_collisions, s.insert_headers,
                s.take_keys, s.stage_lines, s.product_data, s.read_lines, s.link_lines,
                s.insert_lines, s.mark_orders, s.mark_lines, s.validate_headers,
                s.validate_lines, s.totals, s.verify, s.check_transaction, s.commit,
                s.drop_lines, s.drop_headers}));
  EXPECT_TRUE(calls_.empty());
}

// A failure at any step rolls back at once and leaves one problem line, with
// the driver's text (the transaction statements' too).
TEST_F(ImportTest, EveryFailingStepRollsBackWithOneProblemLine) {
  const ImportStatements s = Sql();
  struct Case {
    std::string prefix;
    std::string message;
    // Empty means the expected line is "Problema -> " followed by the driver's message.
    std::string problem{};  // "" : "Problema -> " + message
  };
  const std::vector<Case> cases = {
      {s.xact_abort, "no session option"},
      {s.begin, "driver text"},
      {s.stage_headers, "boom"},
      {"INSERT INTO VENDEDORYNOTA", "duplicate key"},
      {"UPDATE #PASO_PDAENCA SET NUDO", "boom"},
      {s.head_office, "boom"},
      {s.drop_collisions, "boom"},
      {s.insert_headers, "boom"},
      {s.take_keys, "boom"},
      {s.stage_lines, "boom"},
      {s.product_data, "boom"},
      {"UPDATE #PASO_PDADETA SET NUDO", "boom"},
      {s.link_lines, "boom"},
      {s.insert_lines, "boom"},
      {s.mark_orders, "boom"},
      {s.mark_lines, "boom"},
      {s.validate_headers, "boom"},
      {s.validate_lines, "boom"},
      {s.totals, "boom"},
      {s.verify, "boom", "Problema -> SIN EXITO -> boom -> " + s.verify},
      {s.check_transaction, "@@TRANCOUNT=0", TransactionLostProblem("@@TRANCOUNT=0")},
      {s.commit, "driver text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // Each case uses a fresh scripted connection so no earlier case's statements or rules remain.
    db_ = std::make_shared<orderstest::ScriptedConnection>();
    session_.OODBC = db_;
    problems_.clear();
    db_->OnPrefix(c.prefix).Fails(c.message);
    ScriptTwoOrders();
    const ImportSummary summary = Import();
    EXPECT_FALSE(summary.committed);
    EXPECT_FALSE(summary.commit_unknown);
    EXPECT_EQ(problems_,
              std::vector<std::string>{c.problem.empty() ? "Problema -> " + c.message : c.problem});
    const auto& sent = db_->statements();
    // The failing statement is the last one sent before the rollback, so the import stops at the
    // first failure.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.back(), "ROLLBACK TRANSACTION");
    EXPECT_EQ(sent[sent.size() - 2].rfind(c.prefix, 0), 0u);
    // Unless the commit itself failed, no commit was ever sent.
    if (c.prefix != s.commit) {
      for (const auto& t : sent) EXPECT_NE(t, s.commit);
    }
  }
}

using orderstest::kVerifyColumns;

// Before the commit every staged order must have become one inbox header with
// as many lines read and inserted as the destination held: an order staged
// twice, a header inserted twice, or lines lost or doubled between the reads
// roll the whole import back, naming the order.
TEST_F(ImportTest, AnOrderWhoseInboxRowsDifferFromTheStagedOnesRollsBack) {
  const ImportStatements s = Sql();
  struct Case {
    std::string name;
    // The counts are the order's lines at the destination, times it was staged, lines read, inbox
    // headers inserted and inbox lines inserted.
    ScriptedRow p2;  // ID_PEDIDO, LINEAS, STAGED, LINES_READ, HEADERS_IN, LINES_IN
  };
  const std::vector<Case> cases = {
      {"a line lost between the reads", {"P2", "2", "1", "1", "1", "1"}},
      {"a line read twice", {"P2", "1", "1", "2", "1", "2"}},
      {"a line not inserted", {"P2", "1", "1", "1", "1", "0"}},
      {"the order staged twice", {"P2", "1", "2", "2", "1", "2"}},
      {"two inbox headers", {"P2", "1", "1", "1", "2", "1"}},
      {"no inbox header", {"P2", "1", "1", "1", "0", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_ = std::make_shared<ScriptedConnection>();
    session_.OODBC = db_;
    problems_.clear();
    ScriptTwoOrders();
    db_->On(s.verify).Returns(kVerifyColumns, {{"P1", "1", "1", "1", "1", "1"}, c.p2});
    const ImportSummary summary = Import();
    EXPECT_FALSE(summary.committed);
    // Reads the i-th count of P2's row as a number, to build the expected problem from the same
    // values.
    const auto n = [&](size_t i) { return std::stol(*c.p2[i]); };
    EXPECT_EQ(problems_, std::vector<std::string>{MismatchProblem("P2", n(1), n(2), n(3), n(4),
                                                                  n(5))});
    EXPECT_EQ(db_->statements().back(), s.rollback);
    for (const auto& t : db_->statements()) EXPECT_NE(t, s.commit);
  }
  // Orders that match commit.
  db_ = std::make_shared<ScriptedConnection>();
  session_.OODBC = db_;
  problems_.clear();
  ScriptTwoOrders();
  // An order with no lines passes when it was staged once and got one header, so 0 lines read and
  // 0 inserted match 0 at the destination.
  db_->On(s.verify).Returns(kVerifyColumns, {{"P1", "1", "1", "1", "1", "1"},
                                             {"P2", "0", "1", "0", "1", "0"}});
  EXPECT_TRUE(Import().committed);
  EXPECT_TRUE(problems_.empty());
  // The order id is trimmed in the message.
  EXPECT_EQ(MismatchProblem("P2 ", 2, 1, 1, 1, 1),
            "Problema -> Pedido P2 no coincide: 2 líneas en el destino, 1 leídas, 1 "
            "insertadas; leído 1 veces, 1 encabezados insertados; la importación se deshizo");
}

// A commit that goes unanswered, with the connection gone, is neither told as
// done nor as not done: its orders are kept, and the next import settles the
// outcome from their FECHA_PROCESO before it stages anything, and says so.
TEST_F(ImportTest, AnUnansweredCommitIsSettledByTheNextImport) {
  const ImportStatements s = Sql();
  const std::filesystem::path file = dir_ / "unsettled.txt";
  ImportOptions options;
  options.unsettled_file = file;
  const std::string processed = ProcessedOrdersQuery(ini_, {"P1", "P2"});
  struct Case {
    std::string name;
    // The processed-orders query's answer on the next import. Both ids mean the lost commit
    // happened, and none means it did not.
    std::vector<ScriptedRow> marked;  // what the next import finds processed
    std::string settled;
  };
  const std::vector<Case> cases = {
      {"the server committed", {{"P1"}, {"P2"}},
       "Problema -> La importación anterior de 2 pedidos, cuya confirmación quedó sin "
       "respuesta, sí se confirmó: sus pedidos figuran procesados"},
      {"the server rolled back", {},
       "Problema -> La importación anterior de 2 pedidos, cuya confirmación quedó sin "
       "respuesta, no se confirmó: sus pedidos siguen pendientes y se importan de nuevo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_ = std::make_shared<ScriptedConnection>();
    session_.OODBC = db_;
    problems_.clear();
    ScriptTwoOrders();
    db_->On(s.verify).Returns(kVerifyColumns, {{"P1", "1", "1", "1", "1", "1"},
                                               {"P2", "1", "1", "1", "1", "1"}});
    // The link drops during the commit: every statement from there fails.
    db_->On(s.commit).Fails("Communication link failure");
    db_->On(s.rollback).Fails("Communication link failure");
    db_->On(processed).Fails("Communication link failure");
    const ImportSummary lost = Import(options);
    EXPECT_FALSE(lost.committed);
    EXPECT_TRUE(lost.commit_unknown);
    EXPECT_EQ(problems_,
              std::vector<std::string>{
                  "Problema -> Sin respuesta a la confirmación de la importación "
                  "(Communication link failure): no se sabe si se confirmaron sus 2 pedidos; el "
                  "próximo ciclo lo comprobará"});
    std::vector<std::string> kept;
    ASSERT_TRUE(LoadUnsettledOrders(file, &kept, nullptr));
    EXPECT_EQ(kept, (std::vector<std::string>{"P1", "P2"}));

    // The next import, on a new connection.
    db_ = std::make_shared<ScriptedConnection>();
    session_.OODBC = db_;
    problems_.clear();
    // The next import first asks which kept orders carry a FECHA_PROCESO, reports the outcome,
    // forgets the file, and then imports as usual.
    db_->On(processed).Returns({{"ID_PEDIDO", SQL_VARCHAR, 30, 0}}, c.marked);
    EXPECT_TRUE(Import(options).committed);
    EXPECT_EQ(problems_, std::vector<std::string>{c.settled});
    ASSERT_GE(db_->statements().size(), 2u);
    EXPECT_EQ(db_->statements()[0], processed);  // before anything is staged
    EXPECT_FALSE(std::filesystem::exists(file));
  }

  // Unsettled while the destination cannot be read: this import waits.
  ASSERT_TRUE(SaveUnsettledOrders(file, {"P1", "P2"}, nullptr));
  db_ = std::make_shared<ScriptedConnection>();
  session_.OODBC = db_;
  problems_.clear();
  // When the check itself fails, the import stops after that one query and keeps the file for a
  // later cycle.
  db_->On(processed).Fails("offline");
  EXPECT_FALSE(Import(options).committed);
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find("No se pudo comprobar si se confirmó la importación anterior"),
            std::string::npos);
  EXPECT_EQ(db_->statements(), std::vector<std::string>{processed});
  EXPECT_TRUE(std::filesystem::exists(file));
}

// A commit that fails while the connection still answers is settled at once:
// not committed when the orders are not processed (the rollback took it back).
TEST_F(ImportTest, AFailedCommitOnALiveConnectionIsSettledAtOnce) {
  const ImportStatements s = Sql();
  ImportOptions options;
  options.unsettled_file = dir_ / "unsettled.txt";
  ScriptTwoOrders();
  // The verify step returns only P1, so the processed-orders check after the failed commit asks
  // for P1 alone.
  db_->On(s.verify).Returns(kVerifyColumns, {{"P1", "1", "1", "1", "1", "1"}});
  db_->On(s.commit).Fails("log full");
  const ImportSummary summary = Import(options);
  EXPECT_FALSE(summary.committed);
  EXPECT_FALSE(summary.commit_unknown);
  EXPECT_EQ(problems_, std::vector<std::string>{"Problema -> log full"});
  const auto& sent = db_->statements();
  ASSERT_GE(sent.size(), 3u);
  // After the commit fails the rollback answers and the check finds nothing processed, so the
  // outcome is settled as not committed and nothing is written to the file.
  EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()),
            (std::vector<std::string>{s.commit, s.rollback, ProcessedOrdersQuery(ini_, {"P1"})}));
  EXPECT_FALSE(std::filesystem::exists(options.unsettled_file));
}

TEST(UnsettledOrders, KeepAnyIdThroughTheFile) {
  const std::filesystem::path file =
      testsupport::FreshDir("UnsettledOrders.KeepAnyIdThroughTheFile") / "kept.txt";
  std::vector<std::string> ids;
  ASSERT_TRUE(LoadUnsettledOrders(file, &ids, nullptr));  // missing: none
  EXPECT_TRUE(ids.empty());
  // Ids with newlines, percent signs, a hash and non-ASCII letters must come back from the file
  // unchanged and in the same order.
  const std::vector<std::string> odd = {"PDA-V01-1", "#7", "50%", "a\nb\rc", "%0A", "Ñandú"};
  ASSERT_TRUE(SaveUnsettledOrders(file, odd, nullptr));
  ASSERT_TRUE(LoadUnsettledOrders(file, &ids, nullptr));
  EXPECT_EQ(ids, odd);
  ASSERT_TRUE(ForgetUnsettledOrders(file, nullptr));
  EXPECT_FALSE(std::filesystem::exists(file));
  // Forgetting a file that is already gone still succeeds.
  EXPECT_TRUE(ForgetUnsettledOrders(file, nullptr));
  std::string error;
  // Saving into a missing directory fails and sets the error.
  EXPECT_FALSE(SaveUnsettledOrders(file.parent_path() / "no" / "dir.txt", odd, &error));
  EXPECT_FALSE(error.empty());
}

// A fetch that fails while a local copy is made (the staged headers into
// PasoE, the staged lines into Paso), at the first row, a later one or at the
// end of the rows: the copy is partial, so the import rolls back with one
// problem line naming the statement and the driver's text, and commits
// nothing.
TEST_F(ImportTest, AFetchFailingInALocalCopyRollsBackWithOneProblemLine) {
  const ImportStatements s = Sql();
  for (const std::string& copy : {s.read_headers, s.read_lines}) {
    // With two rows, fetch 1 fails at the first row, fetch 2 at the second, and fetch 3 at the
    // fetch that would report the end of the rows.
    for (int k : {1, 2, 3}) {
      SCOPED_TRACE(copy.substr(0, 30) + " fetch " + std::to_string(k));
      db_ = std::make_shared<orderstest::ScriptedConnection>();
      session_.OODBC = db_;
      problems_.clear();
      const bool headers = copy == s.read_headers;
      db_->On(copy)
          .Returns(headers ? kHeaderColumns : kLineColumns,
                   headers ? std::vector<ScriptedRow>{{"P1", "C1", "V01"}, {"P2", "C2", "V01"}}
                           : std::vector<ScriptedRow>{{"P1", "1", "C1", "A", "3", "10", "19",
                                                       "0000000001", "CASA1"},
                                                      {"P2", "1", "C2", "B", "1", "0", "19",
                                                       "0000000002", "S2"}})
          .FailsFetch(k, "[FreeTDS][SQL Server]Read from the server failed");
      ScriptTwoOrders();
      const ImportSummary summary = Import();
      EXPECT_FALSE(summary.committed);
      ASSERT_EQ(problems_.size(), 1u);
      EXPECT_EQ(problems_[0].rfind("Problema -> ", 0), 0u) << problems_[0];
      EXPECT_NE(problems_[0].find("Read from the server failed"), std::string::npos)
          << problems_[0];
      EXPECT_NE(problems_[0].find(copy), std::string::npos) << problems_[0];
      const auto& sent = db_->statements();
      EXPECT_EQ(sent.back(), "ROLLBACK TRANSACTION");
      for (const auto& t : sent) EXPECT_NE(t, s.commit);
      // Nothing after the copy reached the inbox.
      for (const auto& t : sent) EXPECT_NE(t, s.insert_lines);
      // The partial local copy is not kept.
      EXPECT_TRUE(session_.locals.Find(headers ? "PasoE" : "Paso") == nullptr);
    }
  }
}

// A statement stopped by its time limit (held up by a lock on the inbox)
// fails like any other: the rollback, and one problem line that names the
// limit after the driver's text.
TEST_F(ImportTest, AStatementPastItsTimeLimitRollsBackWithOneProblemLine) {
  const ImportStatements s = Sql();
  // The headers' insert times out, and the problem line is the driver's timeout text followed by
  // the time-limit note.
  db_->OnPrefix(s.insert_headers).TimesOut();
  ScriptTwoOrders();
  const ImportSummary summary = Import();
  EXPECT_FALSE(summary.committed);
  EXPECT_EQ(problems_, std::vector<std::string>{
                           "Problema -> [FreeTDS][SQL Server]Timeout expired (se agotó el "
                           "Tiempo de consulta)"});
  EXPECT_EQ(db_->statements().back(), "ROLLBACK TRANSACTION");
}

TEST_F(ImportTest, ProblemsOfReadingNumberingAndPricingAbandonTheImport) {
  struct Case {
    std::string name;
    std::function<void(ScriptedConnection&)> script;
    PriceStatus status;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"headers unreadable",
       [read = Sql().read_headers](ScriptedConnection& db) { db.On(read).Fails("x"); },
       PriceStatus::kPriced, "Problema -> SIN EXITO -> x -> " + Sql().read_headers},
      {"51 taken numbers",
       [](ScriptedConnection& db) {
         // Every seller check finds a row, so all candidates are taken. Numbering gives up after
         // 50 with an empty error, leaving the problem line as just "Problema -> ".
         db.OnPrefix("SELECT TOP 1 * FROM VENDEDORYNOTA")
             .Returns({{"VENDEDOR", SQL_CHAR, 3, 0}}, {{"V01"}});
       },
       PriceStatus::kPriced, "Problema -> "},
      {"exhausted counter",
       [](ScriptedConnection& db) {
         // A maximum of 9999999999 has no successor of the same width, so the counter is
         // exhausted.
         db.OnPrefix("SELECT COALESCE(MAX(NUMERONVV)")
             .Returns({{"MAXNUDO", SQL_VARCHAR, 10, 0}}, {{"9999999999"}});
       },
       PriceStatus::kPriced, "Problema -> " + ExhaustedCounterText("V01")},
      {"no settings row", [](ScriptedConnection&) {}, PriceStatus::kNoSettingsRow,
       "Problema -> Modalidad no existe para la empresa. Establéscala en "
       "Parámetros->Empresas y continúe"},
      {"failed price look-up", [](ScriptedConnection&) {}, PriceStatus::kLookupFailed,
       "Problema -> Precio no resuelto, falló la consulta: SELECT TOP 1 * FROM MAEEN -> "
       "Communication link failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_ = std::make_shared<orderstest::ScriptedConnection>();
    session_.OODBC = db_;
    session_.LMONITOREO = false;
    problems_.clear();
    status_ = c.status;
    c.script(*db_);
    ScriptTwoOrders();
    EXPECT_FALSE(Import().committed);
    EXPECT_EQ(problems_, std::vector<std::string>{c.problem});
    EXPECT_EQ(db_->statements().back(), "ROLLBACK TRANSACTION");
    // No line price update is sent in any of these cases, because each one stops before the lines
    // are priced.
    for (const auto& t : db_->statements()) {
      EXPECT_EQ(t.rfind("UPDATE #PASO_PDADETA SET NUDO", 0), std::string::npos);
    }
  }
}

// Each read of the numbering failing with each class of failure ends the
// import: a number from a read that failed could be taken, and the transaction
// may already be gone at the server. One problem line names the statement and
// the driver's text, and nothing is committed.
TEST_F(ImportTest, EveryFailedNumberingReadRollsBackWithTheStatementAndDriverText) {
  const std::string seller_check =
      "SELECT TOP 1 * FROM VENDEDORYNOTA WHERE VENDEDOR='V01' AND NUMERONVV='0000000001'";
  const std::string inbox_check =
      "SELECT TOP 1 IDPDAENCA FROM [ERP].dbo.PDAENCA WITH (NOLOCK) WHERE TIDO='NVV' AND "
      "NUDO='0000000001' AND ENDO='C1'";
  const std::string record = RecordNumberStatement("V01", "0000000001");
  // The four statements of per-line numbering for P1: the maximum, the two checks of the first
  // candidate, and the recording insert.
  const std::string reads[] = {MaxNumberQuery("V01"), seller_check, inbox_check, record};
  struct Class {
    const char* state;
    SQLINTEGER native;
    std::string text;
  };
  // Failure classes: a lost link, a timeout, a deadlock victim and a syntax error, each with its
  // SQLSTATE and native code.
  const Class classes[] = {{"08S01", 0, "Communication link failure"},
                           {"HYT00", 0, "Timeout expired"},
                           {"40001", 1205, "chosen as deadlock victim"},
                           {"42000", 102, "Incorrect syntax"}};
  for (const std::string& read : reads) {
    for (const Class& kind : classes) {
      SCOPED_TRACE(read + " / " + kind.state);
      db_ = std::make_shared<orderstest::ScriptedConnection>();
      session_.OODBC = db_;
      session_.LMONITOREO = false;
      problems_.clear();
      db_->On(read).FailsWith(kind.state, kind.native, kind.text);
      ScriptTwoOrders();
      EXPECT_FALSE(Import().committed);
      // The recording insert reports as every statement does; a read names
      // its statement.
      const std::string expected =
          read == record ? kind.text + (db::IsTimeoutState(kind.state) ? db::kTimeoutNote : "")
                         : FailedNumberingText(read, kind.text);
      EXPECT_EQ(problems_, std::vector<std::string>{"Problema -> " + expected});
      EXPECT_EQ(db_->statements().back(), "ROLLBACK TRANSACTION");
      for (const auto& t : db_->statements()) {
        EXPECT_NE(t, "COMMIT TRANSACTION");
        // No inbox header is ever inserted after a failed numbering read.
        EXPECT_EQ(t.rfind("INSERT INTO [ERP].dbo.PDAENCA", 0), std::string::npos);
      }
    }
  }
}

TEST_F(ImportTest, CollidingOrderIsLeftOutAndReportedTheOthersCommit) {
  ScriptTwoOrders();
  ScriptSecondOrderColliding();
  const ImportStatements s = Sql();
  EXPECT_TRUE(Import().committed);
  EXPECT_EQ(problems_, std::vector<std::string>{CollisionProblem("P2", "0000000002", "C2")});
  EXPECT_EQ(problems_[0],
            "Problema -> Pedido P2 no importado: el documento NVV 0000000002 del cliente C2 "
            "ya existe; queda pendiente para el próximo ciclo");
  // The colliding header leaves the staging table before any insert; lines
  // take the key of their own header only, and only linked lines are inserted
  // or marked.
  EXPECT_NE(s.drop_collisions.find("DELETE FROM #PASO_PDAENCA WHERE EXISTS"), std::string::npos);
  EXPECT_NE(s.link_lines.find("H.ID_PEDIDO=#PASO_PDADETA.ID_PEDIDO AND H.IDPDAENCA<>0"),
            std::string::npos);
  EXPECT_NE(s.insert_lines.find("WHERE COALESCE(IDPDAENCA,0)<>0"), std::string::npos);
}

TEST_F(ImportTest, HandheldAndConfigurationValuesAreLiterals) {
  // A quote in the branch and a closing bracket in the database name must be doubled where they
  // are written: 'S''1' and [VEL]]X].
  ini_.cSucursal = "S'1";
  ini_.BaseDestino = "VEL]X";
  db_->On(Sql().read_headers).Returns(kHeaderColumns, {{"P'1", "C'1", "V'1"}});
  db_->OnPrefix("SELECT D.*,E.NUDO")
      .Returns(kLineColumns, {{"P'1", "1'", "C'1", "A", "1", "0", "0", "0000000001", ""}});
  ImportOptions per_line;
  per_line.per_line = true;
  // The per-line import is used so each order's own number and price updates are sent and can be
  // searched.
  Import(per_line);
  // The set-based writes carry the same literals.
  EXPECT_NE(NumberUpdates({{"P'1", "0000000001"}})[0].find("('P''1','0000000001')"),
            std::string::npos);
  EXPECT_NE(LinePriceUpdates({{"1", 1, 1, 1, {0, 0, 0, 0}, "1'", "P'1"}})[0].find(
                ",'1''','P''1')"),
            std::string::npos);
  const auto& sent = db_->statements();
  auto has = [&](const std::string& text) {
    for (const auto& t : sent) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("CAST('S''1' AS char(3) ) AS SUDO"));
  EXPECT_TRUE(has("FROM [VEL]]X].dbo.CABECERA_PEDIDOS AS E"));
  EXPECT_TRUE(has("WHERE VENDEDOR='V''1' "));
  EXPECT_TRUE(has("UPDATE #PASO_PDAENCA SET NUDO='0000000001' WHERE ID_PEDIDO ='P''1' "));
  EXPECT_TRUE(has("WHERE ID_DETALLE_PEDIDO='1''' AND ID_PEDIDO='P''1'"));
  EXPECT_TRUE(problems_.empty());
}

TEST_F(ImportTest, StagingTablesMatchTheInboxLayouts) {
  // The collision clause is given so the staging statements are composed as they are against a
  // collated origin.
  const ImportStatements s = ComposeImportStatements(ini_, " COLLATE Modern_Spanish_CI_AS",
                                                     "10:11:12", kToday);
  std::map<std::string, std::string> inbox;
  for (const auto& t : {"PDAENCA", "PDADETA"}) {
    const auto columns = testsupport::OriginColumns(t);
    ASSERT_FALSE(columns.empty()) << t;
    for (const auto& c : columns) inbox[std::string(t) + "." + c.name] = c.type;
  }
  for (const auto& [table, statement, ids] :
       {std::tuple{"PDAENCA", s.stage_headers, 1}, std::tuple{"PDADETA", s.stage_lines, 2}}) {
    const auto staged = testsupport::StagingColumns(statement);
    ASSERT_GT(staged.size(), 30u);
    for (size_t i = ids; i < staged.size(); ++i) {
      EXPECT_EQ(inbox[std::string(table) + "." + staged[i].name], staged[i].type)
          << table << "." << staged[i].name;
    }
  }
  // Character columns carry the collation clause, the others do not.
  EXPECT_NE(s.stage_headers.find("CAST('NVV' AS char(3) ) COLLATE Modern_Spanish_CI_AS AS TIDO"),
            std::string::npos);
  EXPECT_NE(s.stage_lines.find("CAST(D.CANTIDAD_PEDIDA AS float ) AS CAPRCO1"), std::string::npos);
  // The clause trims the name, and a blank name gives no clause.
  EXPECT_EQ(CollationClause("  Latin1_General_CI_AS "), " COLLATE Latin1_General_CI_AS");
  EXPECT_EQ(CollationClause("  "), "");
}

// The staging statements column by column, and the fixed texts, byte for byte.
TEST_F(ImportTest, StagingStatementsAndFixedTextsAreExact) {
  const ImportStatements s = ComposeImportStatements(ini_, " COLLATE CX", "10:11:12", kToday);
  // `c` casts a character column and adds the collation, while `n` casts any other column without
  // it.
  auto c = [](const std::string& expr, const std::string& type, const std::string& name) {
    return "CAST(" + expr + " AS " + type + " ) COLLATE CX AS " + name;
  };
  auto n = [](const std::string& expr, const std::string& type, const std::string& name) {
    return "CAST(" + expr + " AS " + type + " ) AS " + name;
  };
  // The document number takes 9 characters of the order id from position 12 and pads them to 10
  // with leading zeros.
  const std::string nudo = "RIGHT('0000000000'+SUBSTRING(E.ID_PEDIDO,12,9),10)";
  const std::vector<std::string> headers = {
      "E.ID_PEDIDO AS ID_PEDIDO",
      c("'NVV'", "char(3)", "TIDO"),
      c(nudo, "char(10)", "NUDO"),
      c("LEFT(E.ID_CUENTA,13)", "char(13)", "ENDO"),
      c("LEFT(E.ID_DIRECCION_ENTREGA,10)", "char(10)", "SUENDO"),
      c("LEFT(EN.RAZON_SOCIAL,50)", "varchar(50)", "NOKOEN"),
      c("'SU1'", "char(3)", "SUDO"),
      c("LEFT(E.ID_VENDEDOR,3)", "char(3)", "KOFUDO"),
      c("''", "char(1)", "ESTADO"),
      c("''", "char(1)", "VALIDO"),
      c("''", "char(5)", "MODALIDAD"),
      c("'0'", "char(10)", "HORULTSIN"),
      c("LEFT(E.NOTAS_VENDEDOR,50)", "varchar(50)", "MOVILOBS"),
      c("''", "char(10)", "EVENCARAC"),
      c("''", "varchar(50)", "MOVILEVEN"),
      c("'01'", "char(2)", "EMPRESA"),
      c("CASE WHEN COALESCE(E.NOTAS_VENDEDOR,'')='' THEN '' ELSE 'MOVIL-OBS' END", "char(10)",
        "OBSCARAC"),
      c("'( Norvo Móvil : 10:11:12 )'", "varchar(50)", "OBS"),
      c("SUBSTRING(E.HORA_INICIO_PEDIDO,1,2)+':'+SUBSTRING(E.HORA_INICIO_PEDIDO,3,2)+':'+"
        "SUBSTRING(E.HORA_INICIO_PEDIDO,5,2)",
        "char(10)", "HORAINI"),
      c("SUBSTRING(E.HORA_FIN_PEDIDO,1,2)+':'+SUBSTRING(E.HORA_FIN_PEDIDO,3,2)+':'+"
        "SUBSTRING(E.HORA_FIN_PEDIDO,5,2)",
        "char(10)", "HORAFIN"),
      c("CAST(E.GPS_LATITUD AS varchar(18))+' '+CAST(E.GPS_LONGITUD AS varchar(18))",
        "varchar(50)", "POSICION"),
      c("'0'", "char(1)", "ESTULTSIN"),
      n("( SELECT COUNT(*) FROM [VEL].dbo.DETALLE_PEDIDOS AS X WHERE "
        "X.ID_PEDIDO=E.ID_PEDIDO )",
        "int", "LINEAS"),
      n("LEFT(E.FECHA_INICIO_PEDIDO,8)", "datetime", "FEEMDO"),
      n("E.MONTO_TOT_PED_C_DTO_S_IMP", "float", "VANEDO"),
      n("E.MON_TOT_PED_C_DTO_IMP-E.MONTO_TOT_PED_C_DTO_S_IMP", "float", "VAIVDO"),
      n("E.MON_TOT_PED_C_DTO_IMP", "float", "VABRDO"),
      n("''", "float", "CRTO"),
      n("0", "bit", "SINDEU"),
      n("''", "int", "IDPDAENCA"),
      n("''", "datetime", "FECULTSIN"),
      n("10", "int", "TPOGRAB"),
      n("5", "int", "TPOPROTRA"),
      n("LEFT(E.FECHA_ENTREGA_PEDIDO,8)", "datetime", "FEER"),
      n("''", "int", "TOTBYTES"),
  };
  // At most 500 unprocessed headers are staged per import, in order of capture date, start time
  // and id.
  EXPECT_EQ(s.stage_headers,
            "SELECT TOP (500) " + config::Join(headers, ", ") +
                " INTO #PASO_PDAENCA FROM [VEL].dbo.CABECERA_PEDIDOS AS E INNER "
                "JOIN [VEL].dbo.CLIENTES AS EN WITH (NOLOCK) ON EN.ID_CUENTA=E.ID_CUENTA WHERE "
                "E.FECHA_PROCESO IS NULL ORDER BY LEFT(E.FECHA_INICIO_PEDIDO,8),"
                "E.HORA_INICIO_PEDIDO,E.ID_PEDIDO");
  std::vector<std::string> lines = {
      "E.ID_PEDIDO AS ID_PEDIDO",
      "D.ID_DETALLE_PEDIDO AS ID_DETALLE_PEDIDO",
      c("'NVV'", "char(3)", "TIDO"),
      c(nudo, "char(10)", "NUDO"),
      c("E.ENDO", "char(13)", "ENDO"),
      c("''", "char(10)", "SUENDO"),
      c("'SU1'", "char(3)", "SULIDO"),
      c("'BO1'", "char(3)", "BOSULIDO"),
      c("E.KOFUDO", "char(3)", "KOFULIDO"),
      c("''", "char(3)", "TIPR"),
      c("LEFT(D.CODIGO_ARTICULO,13)", "char(13)", "KOPR"),
      c("RIGHT(LEFT(D.ID_LISTA_PRECIO,8),3)", "char(3)", "KOLTPR"),
      c("LEFT(C.TIPO_PEDIDO,6)", "char(6)", "TIPOLECTO"),
      c("'1'", "char(2)", "UDTRPR"),
      c("''", "char(2)", "UD01PR"),
      c("''", "char(2)", "UD02PR"),
      c("''", "char(1)", "ESTADO"),
      c("''", "varchar(50)", "OBS"),
      c("''", "varchar(50)", "NOKOPR"),
      c("''", "char(1)", "VALIDO"),
      n("D.ID_DETALLE_PEDIDO", "float", "NULIDO"),
      n("D.PRECIO_UNITARIO_LISTA", "float", "PPPRNELT"),
      n("D.CANTIDAD_PEDIDA", "float", "CAPRCO1"),
      n("D.PORCENTAJE_DESCUENTO_APLICADO", "float", "DCTOVEN"),
      n("E.FEEMDO", "datetime", "FEEMLI"),
      n("D.PRECIO_UNITARIO_LISTA", "float", "PPPRNE"),
      n("1", "float", "RLUDPR"),
  };
  // These columns are staged empty and filled later by the line price and product data updates.
  for (const char* zero : {"PPPRBR", "POIVLI", "VANELI", "VABRLI", "DCTO1", "DCTO2", "DCTO3",
                           "DCTO4", "DCTOMAX"}) {
    lines.push_back(n("''", "float", zero));
  }
  lines.push_back(n("''", "int", "IDPDAENCA"));
  lines.push_back(n("''", "float", "CAPRCO2"));
  EXPECT_EQ(s.stage_lines,
            "SELECT " + config::Join(lines, ", ") +
                " INTO #PASO_PDADETA FROM #PASO_PDAENCA AS E INNER JOIN "
                "[VEL].dbo.DETALLE_PEDIDOS AS D ON D.ID_PEDIDO=E.ID_PEDIDO LEFT JOIN "
                "[VEL].dbo.CABECERA_PEDIDOS AS C ON C.ID_PEDIDO=E.ID_PEDIDO");
  // The lines are those of the staged headers: no second read of the
  // destination's orders or customers decides which lines are staged.
  EXPECT_EQ(s.stage_lines.find("CLIENTES"), std::string::npos);
  EXPECT_EQ(s.stage_lines.find("FECHA_PROCESO"), std::string::npos);

  EXPECT_EQ(s.read_lines,
            "SELECT D.*,E.NUDO AS NUDOENCA,E.SUENDO AS SUC_CLI  FROM #PASO_PDADETA AS D WITH "
            "(NOLOCK)  INNER JOIN #PASO_PDAENCA AS E WITH (NOLOCK) ON E.ID_PEDIDO=D.ID_PEDIDO ");
  // Read in order of capture: the numbers follow it.
  EXPECT_EQ(s.read_headers, "SELECT * FROM #PASO_PDAENCA ORDER BY FEEMDO,HORAINI,ID_PEDIDO");
  EXPECT_EQ(s.drop_headers, "DROP TABLE #PASO_PDAENCA");
  EXPECT_EQ(s.drop_lines, "DROP TABLE #PASO_PDADETA");
  EXPECT_EQ(s.begin, "BEGIN TRANSACTION");
  EXPECT_EQ(s.commit, "COMMIT TRANSACTION");
  EXPECT_EQ(s.rollback, "ROLLBACK TRANSACTION");
  // Product data: no lock hint; a unit ratio of 0 gives a second quantity of 0.
  EXPECT_EQ(s.product_data,
            "UPDATE #PASO_PDADETA SET UD01PR=P.UD01PR,UD02PR=P.UD02PR,NOKOPR=P.NOKOPR,"
            "RLUDPR=P.RLUD,TIPR=P.TIPR,POIVLI=P.POIVPR,CAPRCO2=CASE WHEN COALESCE(P.RLUD,0)=0 "
            "THEN 0 ELSE CAPRCO1/P.RLUD END FROM [ERP].dbo.MAEPR AS P WHERE "
            "P.KOPR=#PASO_PDADETA.KOPR");
  // A customer staged with the branch CASAMATRIZ gets the branch of its MAEEN row whose TIPOSUC is
  // 'P'.
  EXPECT_EQ(s.head_office,
            "UPDATE #PASO_PDAENCA SET SUENDO=EN.SUEN FROM [ERP].dbo.MAEEN AS EN WITH (NOLOCK) "
            "WHERE #PASO_PDAENCA.ENDO=EN.KOEN AND #PASO_PDAENCA.SUENDO='CASAMATRIZ' AND "
            "EN.TIPOSUC = 'P'");
}

TEST_F(ImportTest, EveryComposedStatementIsTsql) {
  ScriptTwoOrders();
  db_->OnPrefix("SELECT V.QV_I,(SELECT COALESCE(MAX(NUMERONVV)")
      .Returns({{"QV_I", SQL_INTEGER, 10, 0}, {"MAXNUDO", SQL_VARCHAR, 10, 0}},
               {{"0", "0000000000"}});
  // A collation name makes the statements carry the COLLATE clause, so the grammar also checks
  // that form.
  ini_.cCollationOrigen = "Modern_Spanish_CI_AS";
  Import();
  std::vector<std::string> all = db_->statements();
  // The writes of the per-line import, and its numbering.
  all.push_back(NumberUpdate("0000000001", "P1"));
  all.push_back(LinePriceUpdate({"0000000001", 1000, 2700, 3213, {5, 0, 0, 0}, "1", "P1"}));
  all.push_back(MaxNumberQuery("V01"));
  all.push_back(RecordNumberStatement("V01", "0000000001"));
  all.push_back(Sql().rollback);
  EXPECT_ALL_TSQL(all);
}

}  // namespace
}  // namespace orders
