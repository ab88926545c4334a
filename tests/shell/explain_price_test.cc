// --explain-price against the scripted database double: the outline printed
// for a stored price, an active formula with a list reference and a
// conditional chain, and a gross list with additional tax, each ending in the
// price that the order import's resolution gives for the same script; the
// branch the import would use; the missing settings row; operator-typed
// codes kept as literals.
#include "shell/explain_price.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "db/literals.h"
#include "db/lookups.h"
#include "orders/pricing_script.h"
#include "shell/order_cycle.h"
#include "support/tsql_grammar.h"
#include "platform/recording_platform.h"

namespace shell {
namespace {

using orderstest::ScriptedConnection;
using orderstest::TabpreColumns;
using orderstest::TabpreRow;

std::string MainBranchSeek(const std::string& customer) {
  // The customer code is pasted as given, so callers pass codes whose quotes are already doubled.
  return "SELECT TOP 1 SUEN FROM MAEEN WITH ( NOLOCK )  WHERE KOEN='" + customer +
         "' AND TIPOSUC='P'";
}

// The lines of `text`.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the empty piece after a final newline, so back() is the last printed line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every expected line appears whole in `output`, in the given order.
::testing::AssertionResult HasLinesInOrder(const std::string& output,
                                           const std::vector<std::string>& expected) {
  const std::vector<std::string> lines = Lines(output);
  auto at = lines.begin();
  for (const std::string& want : expected) {
    // The search resumes after the previous match, so the expected lines must appear in order,
    // with any other lines between them.
    at = std::find(at, lines.end(), want);
    if (at == lines.end()) {
      return ::testing::AssertionFailure() << "missing, or out of order: \"" << want
                                           << "\"\nin:\n" << output;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// The scripting helpers from PricingScript (PriceRow, Customer, Tax and the rest) reach the
// current double through the Db() override.
class ExplainPriceTest : public ::testing::Test, protected orderstest::PricingScript {
 protected:
  ExplainPriceTest()
      : dir_(testsupport::FreshDir(orderstest::TestName())), trace_(dir_), ctx_(platform_, trace_) {
    ctx_.locals.SetDirectory(dir_);
    ctx_.CNUMEROEMPRESA = "01";
    ctx_.ini.cEmpresa = "01";
    ctx_.ini.cModalidad = "M1";
    ctx_.TABMACRO = orderstest::BuiltinCatalogue();
    FreshDatabase();
  }
  ScriptedConnection& Db() override { return *db_; }

  void FreshDatabase() {
    // A new double is made and the context repointed to it. Only the TABPRE layout query is
    // scripted, with no rows, so each run starts from the same state.
    db_ = std::make_shared<ScriptedConnection>();
    ctx_.OODBC = db_;
    db_->On(orders::kTabpreLayoutQuery).Returns(TabpreColumns(), {});
  }
  int Explain(const ExplainPriceArguments& args) {
    // Both streams are cleared so that each call's output stands alone.
    out_.str("");
    err_.str("");
    return ExplainPrice(ctx_, args, out_, err_, clock_);
  }
  // The result line of the order import's own resolution of the same line:
  // a fresh order cycle, no observer.
  std::string ImportResult(const std::string& customer, const std::string& product,
                           const std::string& branch) {
    // The cycle is built on the same context and clock, and resolves with modality "M1" and
    // company "01". For example, a price of 1000 with discounts 5, 0, 0, 0 formats as "result:
    // price 1000, DCTO1 5, DCTO2 0, DCTO3 0, DCTO4 0".
    OrderCycle cycle(ctx_, clock_);
    const orders::ResolvedPrice r =
        cycle.resolver().RESUELVEPRECIO("M1", product, customer, branch, "01");
    EXPECT_TRUE(r.priced());
    std::string line = "result: price " + db::NACSB(r.price);
    for (size_t i = 0; i < 4; ++i) {
      line += ", DCTO" + std::to_string(i + 1) + " " + db::NACSB(r.discounts[i]);
    }
    return line;
  }

  std::filesystem::path dir_;
  ui::RecordingPlatform platform_;
  config::MonitorTrace trace_;
  ProcessContext ctx_;
  std::shared_ptr<ScriptedConnection> db_;
  // The fixed clock reading keeps the printed due dates the same on every run.
  orders::Clock clock_ = [] { return orders::ClockReading{{2024, 3, 1}, 10 * 3600}; };
  std::ostringstream out_, err_;
};

TEST_F(ExplainPriceTest, OutlineEndsInTheImportsPrice) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::vector<std::string> lines;  // expected in this order, among others
  } cases[] = {
      {"stored price",
       [&] {
         // The outline must call this ECUACION inactive and use the stored PP01UD instead.
         PriceRow("P1", "01P", "N", "1000", "PP01UD*1.1#3");
         // The third discount's OPERA character is not blank, so the outline must report DTO03 as
         // not a discount.
         DiscountRow("P1", "01P", orderstest::Opera("  X"), {"5", "0", "7"});
         PlainWorld();
       },
       {"price of product 'P1' for customer 'C1' (company '01', modality 'M1')",
        "branch: 'S1' as given",
        "settings: CONFIEST EMPRESA '01' MODALIDAD 'M1': ELISTAVEN 'TABPP01P'",
        "list: 01P from the company's default ELISTAVEN (the customer has no LVEN)",
        "due dates: issue 01/03/2024, first due 01/03/2024, last due 01/03/2024",
        "list row: row of product 'P1' in list '01P'",
        "base price: stored PP01UD 1000 (ECUACION 'PP01UD*1.1#3' is inactive and PP01UD is "
        "not 0; ECUDEF01UD is empty)",
        "list kind: MELT 'N'", "tax: net list: the base price is net", "net price: 1000",
        "discount: DTO01: stored = 5 -> DCTO1", "discount: DTO02: stored = 0 (0 takes no place)",
        "discount: DTO03: not a discount (its OPERA character is not blank)",
        "discounts: DCTO1 5, DCTO2 0, DCTO3 0, DCTO4 0",
        "result: price 1000, DCTO1 5, DCTO2 0, DCTO3 0, DCTO4 0"}},
      {"active formula with a list reference and a conditional chain",
       [&] {
         // VTA's price is its own active formula pp02ud*2 over a PP02UD of 600.
         db_->On(db::SeekStatement("TABPRE", {"KOLT", "KOPR"},
                                   {db::Value::Text("VTA"), db::Value::Text("P1")}))
             .Returns(TabpreColumns(), {TabpreRow({{"KOLT", "VTA"},
                                                   {"KOPR", "P1"},
                                                   {"PP01UD", "1000"},
                                                   {"PP02UD", "600"},
                                                   {"ECUACION", "pp02ud*2"}})});
         // Any value query starting "SELECT 1.0*" answers 1180.4, which the formula's #3 rounding
         // turns into the base price of 1180.
         db_->OnPrefix("SELECT 1.0*").Returns({{"RESUL", SQL_NUMERIC, 38, 6}}, {{"1180.4"}});
         PriceRow("P1", "01P", "N", "1000",
                  "<vta>pp01ud*[1,10,caprco1,0.8][11,99,caprco1,0.7][0,0,caprco1,0.9]+pp01ud*0 "
                  "#3");
         // The discount pair's formula "2+3" is computed directly to 5 and becomes DCTO1.
         DiscountRow("P1", "01P", orderstest::Opera(" "), {"0"}, {"2+3"});
         PlainWorld();
       },
       {"base price: ECUACION '<vta>pp01ud*[1,10,caprco1,0.8][11,99,caprco1,0.7][0,0,caprco1,"
        "0.9]+pp01ud*0 #3' (active) = 1180",
        "  formula: <vta>pp01ud*[1,10,caprco1,0.8][11,99,caprco1,0.7][0,0,caprco1,0.9]+pp01ud*0"
        " #3",
        "  document values: <VTA>PP01UD*[1,10,0,0.8][11,99,0,0.7][0,0,0,0.9]+PP01UD*0",
        "  list references: 1: (<VTA>pp02ud*2)*[1,10,0,0.8][11,99,0,0.7][0,0,0,0.9]+PP01UD*0 "
        "(formula brought in)",
        "  list references: 2: (600*2)*[1,10,0,0.8][11,99,0,0.7][0,0,0,0.9]+PP01UD*0",
        "  condition: value [1,10,0,0.8]: 1 <= 0 <= 10 does not hold, next group",
        "    formula: 0 #7", "    direct computation: 0 = 0",
        "  condition: value [11,99,0,0.7]: 11 <= 0 <= 99 does not hold, next group",
        "  condition: value [0,0,0,0.9]: 0 <= 0 <= 0 holds, value 0.9 taken",
        "  conditional chains: (600*2)*0.9+PP01UD*0",
        "  qualified: (600*2)*0.9+TABPRE.PP01UD*0 [TABPRE]",
        "  value query: SELECT 1.0*(600*2)*0.9+TABPRE.PP01UD*0 AS RESUL FROM TABPRE WHERE "
        "TABPRE.KOPR='P1' AND TABPRE.KOLT='01P'",
        "  query result: 1180.4", "  rounded: #3 1180", "list kind: MELT 'N'",
        "net price: 1180", "discount: DTO01: formula '2+3' = 5 -> DCTO1",
        "  formula: 2+3 #7", "  direct computation: 2+3 = 5", "  rounded: #7 5",
        "discounts: DCTO1 5, DCTO2 0, DCTO3 0, DCTO4 0"}},
      {"gross list with additional tax",
       [&] {
         Customer("TABPP05P");
         Tax("P1", std::array<std::string, 3>{"ILA", "", "10"});
         // Worked example for the gross list: 1190 x 100 / (100 + 19 + 10) is 119000 / 129, which
         // is 922.4806..., and three decimals give 922.481.
         PriceRow("P1", "05P", "B", "1190");
         DiscountRow("P1", "05P", std::nullopt);
         PlainWorld();
       },
       {"list: 05P from the customer's LVEN 'TABPP05P'", "additional tax: 'ILA' (TABIMPR)",
        "VAT: 19% (POIVPR)", "list row: row of product 'P1' in list '05P'",
        "base price: stored PP01UD 1190 (ECUACION is empty; ECUDEF01UD is empty)",
        "list kind: MELT 'B'",
        "tax: gross list: 1190 x 100 / (100 + VAT 19 + additional tax 10), to three decimals",
        "net price: 922.481", "discount: no discount pairs (no row of the product in the list)",
        "result: price 922.481, DCTO1 0, DCTO2 0, DCTO3 0, DCTO4 0"}},
  };
  // Each case runs twice on fresh doubles, once explained and once resolved by the import. The two
  // printed prices and the two statement lists are then compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDatabase();
    c.script();
    EXPECT_EQ(Explain({"C1", "P1", "S1"}), ui::kExitOk) << err_.str();
    EXPECT_TRUE(HasLinesInOrder(out_.str(), c.lines));
    // The statements are copied before FreshDatabase replaces the double that recorded them.
    const std::vector<std::string> explained = db_->statements();

    // The import's resolution on the same script gives the price printed and
    // reads what the explanation read, nothing less and nothing more.
    FreshDatabase();
    c.script();
    // The explanation's last line must equal the import's own result line.
    EXPECT_EQ(Lines(out_.str()).back(), ImportResult("C1", "P1", "S1"));
    EXPECT_EQ(explained, db_->statements());
  }
}

TEST_F(ExplainPriceTest, BranchIsTheOneTheImportUses) {
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> main;  // the customer's branch with TIPOSUC 'P'
    std::string used;
  } cases[] = {
      {"S2", "S1", "S2"},
      {"S2  ", "S1", "S2"},
      {std::nullopt, "S1", "S1"},
      {"  ", "S1 ", "S1"},
      {"CASAMATRIZ", "S1", "S1"},
      {std::nullopt, std::nullopt, "CASAMATRIZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.value_or("(none)"));
    FreshDatabase();
    std::vector<orderstest::ScriptedRow> rows;
    // When the customer has no main branch, the seek is scripted to return no row.
    if (c.main) rows.push_back({*c.main});
    db_->On(MainBranchSeek("C1")).Returns({{"SUEN", SQL_CHAR, 10, 0}}, rows);
    // The customer is scripted under the branch expected to be used, so finding its seek among the
    // statements shows which branch was chosen.
    Customer("", "0", "0", "0", "C1", c.used);
    PlainWorld();
    EXPECT_EQ(Explain({"C1", "P1", c.given}), ui::kExitOk) << err_.str();
    const auto& sent = db_->statements();
    EXPECT_NE(std::find(sent.begin(), sent.end(), orderstest::CustomerSeek("C1", c.used)),
              sent.end());
    const bool looked_up =
        std::find(sent.begin(), sent.end(), MainBranchSeek("C1")) != sent.end();
    // The main-branch lookup must be sent exactly when the given branch is not the one used.
    EXPECT_EQ(looked_up, c.used != "S2");
  }
}

TEST_F(ExplainPriceTest, MissingSettingsRowExitsTwoWithAMessage) {
  // With no CONFIEST row, the explanation exits refused, names the import's own problem text on
  // stdout, and writes one line to the error stream.
  Settings(std::nullopt);
  PlainWorld();
  EXPECT_EQ(Explain({"C1", "P1", "S1"}), ui::kExitRefused);
  EXPECT_TRUE(HasLinesInOrder(
      out_.str(), {"settings: no CONFIEST row for EMPRESA '01' and MODALIDAD 'M1'",
                   std::string("result: no price; the order import stops with \"") +
                       orders::kNoSettingsProblem + "\""}));
  EXPECT_EQ(err_.str(),
            "quorix-velmora: company '01' has no settings row (CONFIEST) for modality 'M1'; "
            "set the modality in Parámetros->Empresas\n");
}

TEST_F(ExplainPriceTest, TypedQuotesStayLiterals) {
  // Every quote typed by the operator must reach the statements doubled. That includes the main
  // branch S'1 read back from the database, which the customer seek carries as S''1.
  db_->On(MainBranchSeek("O''Hara")).Returns({{"SUEN", SQL_CHAR, 10, 0}}, {{"S'1"}});
  Settings("TABPP01P");
  Customer("", "0", "0", "0", "O''Hara", "S''1");
  Tax("P''1", std::nullopt);
  Vat("P''1", "19");
  PriceRow("P''1", "01P", "N", "0", "pp01ud+2");
  DiscountRow("P''1", "01P", std::nullopt);
  db_->On("SELECT 1.0*TABPRE.PP01UD+2 AS RESUL FROM TABPRE WHERE TABPRE.KOPR='P''1' AND "
          "TABPRE.KOLT='01P'")
      .Returns({{"RESUL", SQL_NUMERIC, 38, 6}}, {{"2"}});
  // Scripting ends here, so from now on any statement that was not scripted, such as one with an
  // undoubled quote, fails.
  db_->FailUnscripted();

  EXPECT_EQ(Explain({"O'Hara", "P'1", std::nullopt}), ui::kExitOk) << err_.str();
  EXPECT_EQ(Lines(out_.str()).back(), "result: price 2, DCTO1 0, DCTO2 0, DCTO3 0, DCTO4 0");
  // Every statement sent during the explanation goes through the T-SQL check, not only the ones
  // compared above.
  EXPECT_ALL_TSQL(db_->statements());
}

}  // namespace
}  // namespace shell
