// Price resolution against the scripted database double: the look-up texts,
// the list chosen, due dates, net and gross lists, active and inactive
// formulas, discount pairs, the missing settings row, failed look-ups and the
// reuse of look-ups within one import.
#include "orders/price_resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "db/lookups.h"
#include "orders/catalogue.h"
#include "orders/formula_source.h"
#include "pricing_script.h"
#include "support/tsql_grammar.h"

namespace orders {
namespace {

using orderstest::CustomerSeek;
using orderstest::DiscountSeek;
using orderstest::Opera;
using orderstest::PriceRowSeek;
using orderstest::RateSeek;
using orderstest::SettingsSeek;
using orderstest::TabpreColumns;
using orderstest::TaxSeek;
using orderstest::VatSeek;

// Sent() filters this layout read out, so each expected statement list names only the pricing
// look-ups, however often the layout is read.
const std::string kLayout = "SELECT TOP 1 * FROM TABPRE WITH ( NOLOCK ) ";

// PricingScript's helpers reach the double through Db(). Tests swap db_ for a fresh double between
// cases, and Db() returns *db_ at each call, so the helpers always script the current one.
class PricingTest : public orderstest::ScriptedSessionTest, protected orderstest::PricingScript {
 protected:
  // The layout read answers with TABPRE's columns and no rows. The observer is attached before any
  // test runs, so every priced line leaves its steps in observer_.
  PricingTest() {
    db_->On(kLayout).Returns(TabpreColumns(), {});
    resolver_.set_observer(&observer_);
  }
  orderstest::ScriptedConnection& Db() override { return *db_; }

  // The fixed codes M1, C1, S1 and company 01 are the ones the expected seeks are built from, such
  // as SettingsSeek("01", "M1") and CustomerSeek("C1", "S1").
  ResolvedPrice Resolve(const std::string& product = "P1") {
    return resolver_.RESUELVEPRECIO("M1", product, "C1", "S1", "01");
  }
  // Keeps the order in which statements were sent, since several tests compare positions or the
  // last few entries.
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const std::string& s : db_->statements()) {
      if (s != kLayout) out.push_back(s);
    }
    return out;
  }
  // Returns the texts of one step kind in the order the resolver reported them; other step kinds
  // are dropped.
  std::vector<std::string> Steps(PriceStep step) const {
    std::vector<std::string> out;
    for (const auto& [s, text] : observer_.steps) {
      if (s == step) out.push_back(text);
    }
    return out;
  }

  // Appends every reported step unchanged; the formula cases clear steps before each case so that
  // one base price step is counted per case.
  struct Recorder : PriceObserver {
    void OnPriceStep(PriceStep step, const std::string& text) override {
      steps.push_back({step, text});
    }
    std::vector<std::pair<PriceStep, std::string>> steps;
  };

  // Members are built in declaration order, and each later one takes earlier ones by reference:
  // evaluator_ uses source_, catalogue_ and clock_, and resolver_ uses evaluator_ and clock_.
  // Reordering them would hand out unbuilt objects.
  Catalogue catalogue_ = orderstest::BuiltinCatalogue();
  // The clock reads 1 March 2024 at 10:00 (10 * 3600 seconds), the issue date the due date steps
  // expect.
  Clock clock_ = [] { return ClockReading{{2024, 3, 1}, 10 * 3600}; };
  SessionFormulaSource source_{session_};
  FormulaEvaluator evaluator_{source_, catalogue_, "01", clock_};
  PriceResolver resolver_{session_, evaluator_, clock_};
  Recorder observer_;
};

// The customer's LVEN 'TABPP05P' overrides the settings' TABPP01P, and the list code 05P is used
// in the price row and discount seeks. The expected 922.481 fits a gross 1190 over 1 + 0.19 VAT +
// 0.10 ILA: 1190 / 1.29 = 922.4806.
TEST_F(PricingTest, LookUpTextsInOrderAndCustomerListOverDefault) {
  Settings("TABPP01P");
  Customer("TABPP05P");
  Tax("P1", std::array<std::string, 3>{"ILA", "", "10"});
  Vat("P1", "19");
  PriceRow("P1", "05P", "B", "1190");
  DiscountRow("P1", "05P", Opera(" "), {"5"});

  const ResolvedPrice r = Resolve();
  EXPECT_TRUE(r.priced());
  EXPECT_DOUBLE_EQ(r.price, 922.481);
  EXPECT_EQ(r.discounts, (std::array<double, 4>{5, 0, 0, 0}));
  const std::vector<std::string> expected = {SettingsSeek("01", "M1"),
                                             CustomerSeek("C1", "S1"),
                                             TaxSeek("P1"),
                                             VatSeek("P1"),
                                             PriceRowSeek("P1", "05P"),
                                             RateSeek("ILA"),
                                             DiscountSeek("P1", "05P")};
  // The additional tax's rate is read only after the list row, and the discounts come last.
  EXPECT_EQ(Sent(), expected);
  EXPECT_EQ(Steps(PriceStep::kList),
            std::vector<std::string>{"05P from the customer's LVEN 'TABPP05P'"});

  // A quote in handheld data is doubled in every look-up (the rest of this
  // world is unscripted and reads as failed look-ups).
  Settings("TABPP0'P", "M''1");
  // Each quote in the handheld codes must reach the seeks doubled, as in P''1, C''1 and the list
  // code 0''P taken from TABPP0'P.
  resolver_.RESUELVEPRECIO("M'1", "P'1", "C'1", "S1", "01");
  std::vector<std::string> all = db_->statements();
  // The six statements this second line sent are the last six; no rate seek appears among them.
  const std::vector<std::string> quoted(all.end() - 6, all.end());
  EXPECT_EQ(quoted,
            (std::vector<std::string>{SettingsSeek("01", "M''1"), CustomerSeek("C''1", "S1"),
                                      TaxSeek("P''1"), VatSeek("P''1"),
                                      PriceRowSeek("P''1", "0''P"), DiscountSeek("P''1", "0''P")}));
  // Two statements built here from raw quoted codes are added, so that EXPECT_ALL_TSQL checks them
  // along with everything sent.
  all.push_back(ListPriceStatement("P'1", "01P"));
  all.push_back(db::SeekStatement(VatFrom("0'1"), {"MAEPR.KOPR"}, {db::Value::Text("P'1")}));
  EXPECT_ALL_TSQL(all);
}

TEST_F(PricingTest, EmptyCustomerListTakesTheCompanyDefault) {
  // An empty LVEN and an all-blank one both fall back to the company's list 01P.
  for (const char* lven : {"", "        "}) {
    // Each pass gets a new double and an empty cache, so the customer row is read again rather
    // than reused.
    db_ = std::make_shared<orderstest::ScriptedConnection>();
    session_.OODBC = db_;
    db_->On(kLayout).Returns(TabpreColumns(), {});
    resolver_.ClearCache();
    Customer(lven);
    PlainWorld();
    const ResolvedPrice r = Resolve();
    EXPECT_EQ(r.price, 1000) << "'" << lven << "'";
    // Index 4 is the fifth look-up, after settings, customer, tax and VAT.
    EXPECT_EQ(Sent().at(4), PriceRowSeek("P1", "01P"));
  }
}

// Gathered, a line's look-ups are read set-based: one read of the list row
// serves the price (read to six decimals) and the discount pairs (read as
// the discount look-up reads them), and the line prices as one by one.
TEST_F(PricingTest, SetBasedReadsPriceAsTheLookUpsOneByOne) {
  Settings("TABPP01P");
  Customer("");
  Tax("P1", std::nullopt);
  Vat("P1", "19");
  PriceRow("P1", "01P", "N", "1000.1234567");
  DiscountRow("P1", "01P", Opera(" "), {"2.1234567"});
  // The one-by-one result is the baseline the gathered reads must match; its values carry seven
  // decimals so that read precision shows.
  const ResolvedPrice one_by_one = Resolve();
  ASSERT_TRUE(one_by_one.priced());

  // Second world: the same data answered by the set-based statements, matched by prefix. QV_I is
  // each row's index into the gathered keys, here the single key (0, 'P1', '01P').
  db_ = std::make_shared<orderstest::ScriptedConnection>();
  session_.OODBC = db_;
  db_->On(kLayout).Returns(TabpreColumns(), {});
  resolver_.ClearCache();
  Settings("TABPP01P");
  const db::ColumnDescription index{"QV_I", SQL_INTEGER, 10, 0};
  db_->OnPrefix("SELECT LVEN,DIPRVE,NUVECR,DIASVENCI,KOFUEN,QV_K.QV_I FROM MAEEN")
      .Returns({{"LVEN", SQL_CHAR, 8, 0},
                {"DIPRVE", SQL_DOUBLE, 15, 0},
                {"NUVECR", SQL_DOUBLE, 15, 0},
                {"DIASVENCI", SQL_DOUBLE, 15, 0},
                {"KOFUEN", SQL_CHAR, 3, 0},
                index},
               {{"", "0", "0", "0", "V01", "0"}});
  db_->OnPrefix("SELECT TABIMPR.KOIM,TABIMPR.NOAPLICEN,QV_K.QV_I FROM ")
      .Returns({{"KOIM", SQL_CHAR, 3, 0}, {"NOAPLICEN", SQL_VARCHAR, 50, 0}, index}, {});
  db_->OnPrefix("SELECT MAEPR.POIVPR,QV_K.QV_I FROM ")
      .Returns({{"POIVPR", SQL_DOUBLE, 15, 0}, index}, {{"19", "0"}});
  auto columns = TabpreColumns();
  for (const char* name : {"OPERA", "MELT", "ECUDEF01UD", "ECUDEF02UD"}) {
    columns.push_back({name, SQL_VARCHAR, 250, 0});
  }
  columns.push_back(index);
  orderstest::ScriptedRow row = orderstest::TabpreRow(
      {{"KOLT", "01P"}, {"KOPR", "P1"}, {"PP01UD", "1000.1234567"}, {"DTO01", "2.1234567"}});
  // Values for the extra columns OPERA, MELT, ECUDEF01UD and ECUDEF02UD, then the index 0 matching
  // the VALUES row.
  for (const std::string& value : {Opera(" "), std::string("N"), std::string(), std::string(),
                                    std::string("0")}) {
    row.push_back(value);
  }
  db_->OnPrefix("SELECT TABPRE.*,TABPP.OPERA,TABPP.MELT,TABPP.ECUDEF01UD,TABPP.ECUDEF02UD,"
                "QV_K.QV_I FROM TABPRE INNER JOIN TABPP ON TABPP.KOLT=TABPRE.KOLT INNER JOIN "
                "(VALUES (0,'P1','01P'))")
      .Returns(columns, {row});

  resolver_.set_gathering(true);
  // While gathering, each Resolve may ask for one more fetch stage. The loop stops as soon as
  // FetchWanted() is false, and four passes bound it.
  for (int stage = 0; stage < 4; ++stage) {
    Resolve();
    if (!resolver_.FetchWanted()) break;
  }
  resolver_.set_gathering(false);
  // With gathering off, this Resolve prices from what the stages fetched.
  const ResolvedPrice set_based = Resolve();
  EXPECT_TRUE(set_based.priced());
  EXPECT_DOUBLE_EQ(set_based.price, one_by_one.price);
  // 1000.1234567 read to six decimals gives 1000.123457, and the first discount 2.1234567 is
  // expected as 2.12346.
  EXPECT_DOUBLE_EQ(set_based.price, 1000.123457);
  EXPECT_EQ(set_based.discounts, one_by_one.discounts);
  EXPECT_DOUBLE_EQ(set_based.discounts[0], 2.12346);
  // No single-row TABPRE read may be sent: the joined set read must have served the price and the
  // discounts.
  for (const std::string& sent : Sent()) {
    EXPECT_EQ(sent.find("SELECT TOP 1 TABPRE"), std::string::npos) << sent;
  }
}

// The cases trace the terms: first due is issue plus DIPRVE days, and each later instalment adds
// DIASVENCI days, or DIPRVE when DIASVENCI is 0. For example, 30/3/0 gives 31 March plus two steps
// of 30, which is 30 May, and 0/2/10 gives 1 March plus one step of 10, which is 11 March.
TEST(DueDatesTest, CustomerTerms) {
  const db::Date march1{2024, 3, 1};
  struct Case {
    double diprve, nuvecr, diasvenci;
    db::Date first, last;
  } cases[] = {
      {0, 0, 0, march1, march1},
      {30, 0, 0, {2024, 3, 31}, {2024, 3, 31}},
      {30, 3, 0, {2024, 3, 31}, {2024, 5, 30}},  // two more steps of 30 days
      {30, 3, 15, {2024, 3, 31}, {2024, 4, 30}},
      {0, 2, 10, march1, {2024, 3, 11}},
      {0, 1, 10, march1, march1},
  };
  for (const Case& c : cases) {
    const DueDates d = CustomerDueDates(march1, c.diprve, c.nuvecr, c.diasvenci);
    EXPECT_EQ(d.issue, march1);
    EXPECT_EQ(d.first_due, c.first) << c.diprve << " " << c.nuvecr << " " << c.diasvenci;
    EXPECT_EQ(d.last_due, c.last) << c.diprve << " " << c.nuvecr << " " << c.diasvenci;
  }
  EXPECT_EQ(SUMAMESALCLIENTE(march1, 2, 0), (db::Date{2024, 4, 30}));
}

// The customer's terms 30/3/0 must appear in the dates step with dd/mm/yyyy dates, the same dates
// as the third due date case.
TEST_F(PricingTest, CustomerTermsReachTheContext) {
  Customer("", "30", "3", "0");
  PlainWorld();
  Resolve();
  EXPECT_EQ(
      Steps(PriceStep::kDates),
      std::vector<std::string>{"issue 01/03/2024, first due 31/03/2024, last due 30/05/2024"});
}

TEST_F(PricingTest, NetAndGrossLists) {
  struct Case {
    const char* name;
    std::string melt, pp01ud;
    std::optional<std::array<std::string, 3>> tax;
    double price;
  } cases[] = {
      {"gross", "B", "1190", std::nullopt, 1000},
      {"gross with additional tax", "B", "1190", std::array<std::string, 3>{"ILA", "", "10"},
       922.481},
      {"tax not for sales", "B", "1190", std::array<std::string, 3>{"ILA", "ventas", "10"}, 1000},
      {"net", "N", "1000", std::array<std::string, 3>{"ILA", "", "10"}, 1000},
      {"list numbers read to six decimals", "N", "0.1234567", std::nullopt, 0.123457},
      {"unknown kind", "X", "1000", std::nullopt, 0},
      {"not in the list", "", "", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // A fresh double and an empty cache per case keep one case's rows and cached look-ups out of
    // the next.
    db_ = std::make_shared<orderstest::ScriptedConnection>();
    session_.OODBC = db_;
    resolver_.ClearCache();
    Tax("P1", c.tax);
    PriceRow("P1", "01P", c.melt, c.pp01ud);
    PlainWorld();
    const ResolvedPrice r = Resolve();
    EXPECT_TRUE(r.priced()) << c.name;
    EXPECT_DOUBLE_EQ(r.price, c.price) << c.name;
  }
}

// The cases show a formula in lowercase field names being taken, and one in capitals being ignored
// unless stored PP01UD is 0. ECUDEF01UD is used when ECUACION is blank. A constant formula such as
// 450+50 is priced as 500 without any value query.
TEST_F(PricingTest, ActiveAndInactivePriceFormulas) {
  struct Case {
    std::string pp01ud, ecuacion, ecudef;
    std::optional<std::string> query_result;  // the value query's answer, when one is sent
    double price;
    std::string source;  // start of the base price step
  } cases[] = {
      {"1000", "pp01ud*1.1#3", "", "1100", 1100, "ECUACION 'pp01ud*1.1#3' (active)"},
      {"1000", "PP01UD*1.1#3", "", std::nullopt, 1000, "stored PP01UD 1000"},
      {"0", "PP01UD*1.1+5#3", "", "5", 5, "ECUACION 'PP01UD*1.1+5#3' (inactive, but PP01UD is 0)"},
      {"1000", "", "pp01ud*2", "2000", 2000, "ECUDEF01UD 'pp01ud*2' (active)"},
      {"1000", "PP01UD", "PP01UD*2", std::nullopt, 1000, "stored PP01UD 1000"},
      {"1000", "  ", "", std::nullopt, 1000, "stored PP01UD 1000"},
      // The rounding code plays no part in a price formula's activity.
      {"1000", "450+50 #X", "", std::nullopt, 500, "ECUACION '450+50 #X' (active)"},
      {"1000", "450+A #3", "", std::nullopt, 1000, "stored PP01UD 1000"},
  };
  for (const Case& c : cases) {
    db_ = std::make_shared<orderstest::ScriptedConnection>();
    session_.OODBC = db_;
    db_->On(kLayout).Returns(TabpreColumns(), {});
    // Steps are cleared per case, since exactly one base price step is expected from each.
    observer_.steps.clear();
    resolver_.ClearCache();
    PriceRow("P1", "01P", "N", c.pp01ud, c.ecuacion, c.ecudef);
    PlainWorld();
    // The value query is scripted only where a case expects it; the count below then confirms it
    // was sent exactly once, or not at all.
    if (c.query_result) {
      db_->OnPrefix("SELECT 1.0*").Returns({{"RESUL", SQL_NUMERIC, 38, 6}}, {{*c.query_result}});
    }
    const ResolvedPrice r = Resolve();
    EXPECT_DOUBLE_EQ(r.price, c.price) << c.ecuacion << " / " << c.ecudef;
    const auto base = Steps(PriceStep::kBasePrice);
    ASSERT_EQ(base.size(), 1u);
    EXPECT_EQ(base[0].substr(0, c.source.size()), c.source);
    size_t queries = 0;
    for (const std::string& s : Sent()) queries += s.rfind("SELECT 1.0*", 0) == 0;
    EXPECT_EQ(queries, c.query_result ? 1u : 0u) << c.ecuacion;
  }
}

// OPERA's X marks its pair as no discount (5, 7, 3 gives 5, 3), and a zero value is skipped,
// moving later ones up. An active formula replaces its value (9 becomes 7), while with #T or
// DTO01+1 the stored 9 stays.
TEST_F(PricingTest, DiscountPairs) {
  struct Case {
    const char* name;
    std::string opera;
    std::vector<std::string> values, formulas;
    std::array<double, 4> discounts;
  } cases[] = {
      {"X marks a non-discount pair", Opera(" X "), {"5", "7", "3"}, {}, {5, 3, 0, 0}},
      {"zero takes no place", Opera("   "), {"0", "4", "6"}, {}, {4, 6, 0, 0}},
      {"beyond OPERA counts as blank", Opera(""), {"1", "2", "3", "4"}, {}, {1, 2, 3, 4}},
      {"active formula", Opera("    "), {"9", "2"}, {"5+2", ""}, {7, 2, 0, 0}},
      {"rounding code T is a capital", Opera("    "), {"9"}, {"5+2#T"}, {9, 0, 0, 0}},
      {"inactive formula", Opera("    "), {"9"}, {"DTO01+1"}, {9, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    db_ = std::make_shared<orderstest::ScriptedConnection>();
    session_.OODBC = db_;
    db_->On(kLayout).Returns(TabpreColumns(), {});
    resolver_.ClearCache();
    DiscountRow("P1", "01P", c.opera, c.values, c.formulas);
    PlainWorld();
    EXPECT_EQ(Resolve().discounts, c.discounts) << c.name;
  }
}

// Without a settings row the resolver stops after the first seek and reports kNoSettingsRow.
TEST_F(PricingTest, NoSettingsRowIsReportedAndNothingElseIsRead) {
  Settings(std::nullopt);
  const ResolvedPrice r = Resolve();
  EXPECT_EQ(r.status, PriceStatus::kNoSettingsRow);
  EXPECT_EQ(Sent(), std::vector<std::string>{SettingsSeek("01", "M1")});
}

TEST_F(PricingTest, FailedLookUpIsReportedInsteadOfEndingTheProgram) {
  // Each look-up fails in turn on a fresh double, and the failed statement's exact text must be
  // reported.
  for (const std::string& failing :
       {CustomerSeek("C1", "S1"), TaxSeek("P1"), VatSeek("P1"), PriceRowSeek("P1", "01P"),
        DiscountSeek("P1", "01P"), SettingsSeek("01", "M1")}) {
    db_ = std::make_shared<orderstest::ScriptedConnection>();
    session_.OODBC = db_;
    resolver_.ClearCache();
    db_->On(failing).Fails("Invalid column name");
    PlainWorld();
    const ResolvedPrice r = Resolve();
    EXPECT_EQ(r.status, PriceStatus::kLookupFailed) << failing;
    EXPECT_EQ(r.failed_statement, failing);
  }
  // A failed query is not kept: the next line asks again.
  const size_t before = db_->statements().size();
  Resolve();
  EXPECT_EQ(db_->statements().size(), before + 1);
}

// Each read of pricing failing with each class of failure: a formula's own
// syntax or name error keeps the formula's defined value (0 for its value
// query, 1 for the master values, 0 for a list reference) and the line is
// priced; any other failure of a formula's read, and every failure of the
// resolver's own look-ups, leaves the price unknown, naming the statement and
// the driver's text.
TEST_F(PricingTest, EachReadFailingByEachClassOfFailure) {
  // A matrix of six reads by four failure classes. Only the syntax class, on a read made for a
  // formula, prices the line at the defined value in priced_at. A priced_at of -1 marks the
  // resolver's own look-ups, which fail the line under every class.
  const std::string value_query = "SELECT 1.0*";
  const std::string master = ProductMasterStatement("P1");
  const std::string list_row = "SELECT TOP 1 * FROM TABPRE WITH ( NOLOCK )  WHERE KOLT='02P' "
                               "AND KOPR='P1'";
  struct Read {
    const char* name;
    std::string statement;  // the text that fails (a value query by its prefix)
    std::string formula;    // ECUACION of the product's row
    double priced_at;       // the price when the failure is the formula's text
  };
  const Read reads[] = {
      {"value query", value_query, "pp01ud*2", 0},
      {"master read", master, "pp01ud*rlud", 7},
      // A failed list reference cuts the formula there, as a field the list
      // does not have: nothing is left, 0.
      {"list row", list_row, "<02p>pp01ud+3", 0},
      {"customer", CustomerSeek("C1", "S1"), "", -1},
      {"tax", TaxSeek("P1"), "", -1},
      {"vat", VatSeek("P1"), "", -1},
  };
  struct Class {
    const char* name;
    const char* state;
    SQLINTEGER native;
    const char* text;
    bool formula_text;  // the formula's own text at fault
  };
  const Class classes[] = {
      {"connection lost", "08S01", 0, "Communication link failure", false},
      {"timeout", "HYT00", 0, "Timeout expired", false},
      {"deadlock", "40001", 1205, "chosen as deadlock victim", false},
      {"syntax", "42000", 102, "Incorrect syntax near ')'", true},
  };
  for (const Read& read : reads) {
    for (const Class& kind : classes) {
      SCOPED_TRACE(std::string(read.name) + ", " + kind.name);
      db_ = std::make_shared<orderstest::ScriptedConnection>();
      session_.OODBC = db_;
      resolver_.ClearCache();
      db_->On(kLayout).Returns(TabpreColumns(), {});
      // The value query's full text varies, so its failure is matched by prefix; the other reads
      // fail on their exact text.
      if (read.statement == value_query) {
        db_->OnPrefix(value_query).FailsWith(kind.state, kind.native, kind.text);
      } else {
        db_->On(read.statement).FailsWith(kind.state, kind.native, kind.text);
      }
      db_->OnPrefix(value_query).Returns({{"RESUL", SQL_NUMERIC, 38, 6}}, {{"7"}});
      db_->On(master).Returns({{"RLUD", SQL_DOUBLE, 15, 0}, {"CAMICO", SQL_DOUBLE, 15, 0},
                               {"TTREPR", SQL_DOUBLE, 15, 0}, {"LTSUBIC", SQL_DOUBLE, 15, 0},
                               {"PESOUBIC", SQL_DOUBLE, 15, 0}},
                              {{"12", "1", "1", "1", "1"}});
      db_->On(list_row).Returns(TabpreColumns(),
                                {orderstest::TabpreRow({{"KOLT", "02P"}, {"KOPR", "P1"},
                                                        {"PP01UD", "40"}})});
      // With a formula the stored PP01UD is 0, so any price must come from the formula; without
      // one, PP01UD is 1000.
      PriceRow("P1", "01P", "N", read.formula.empty() ? "1000" : "0", read.formula);
      PlainWorld();
      const ResolvedPrice r = Resolve();
      if (kind.formula_text && read.priced_at >= 0) {
        EXPECT_EQ(r.status, PriceStatus::kPriced);
        EXPECT_DOUBLE_EQ(r.price, read.priced_at);
      } else {
        EXPECT_EQ(r.status, PriceStatus::kLookupFailed);
        // For the value query only the prefix of the reported statement can be checked; the
        // driver's text must come through unchanged in every failing case.
        if (read.statement == value_query) {
          EXPECT_EQ(r.failed_statement.rfind(value_query, 0), 0u) << r.failed_statement;
        } else {
          EXPECT_EQ(r.failed_statement, read.statement);
        }
        EXPECT_EQ(r.failed_text, kind.text);
      }
    }
  }
}

// The second line of the same product sends only the formula's value query again. P2 then sends
// only its four product look-ups, because settings and customer are reused.
TEST_F(PricingTest, SecondLineReusesEveryLookUp) {
  Customer("", "30", "3", "0");
  Tax("P1", std::array<std::string, 3>{"ILA", "", "10"});
  PriceRow("P1", "01P", "B", "1190", "pp01ud*1");
  DiscountRow("P1", "01P", Opera("  "), {"5", "3"});
  PlainWorld();
  Tax("P2", std::nullopt);
  Vat("P2", "19");
  PriceRow("P2", "01P", "N", "700");
  DiscountRow("P2", "01P", std::nullopt);
  db_->OnPrefix("SELECT 1.0*").Returns({{"RESUL", SQL_NUMERIC, 38, 6}}, {{"1190"}});

  const ResolvedPrice first = Resolve();
  const size_t after_first = Sent().size();
  const ResolvedPrice second = Resolve();
  EXPECT_EQ(Sent().size(), after_first + 1);  // only the formula's value query again
  EXPECT_EQ(Sent().back().rfind("SELECT 1.0*", 0), 0u);
  EXPECT_EQ(second.price, first.price);
  EXPECT_EQ(second.discounts, first.discounts);
  EXPECT_DOUBLE_EQ(first.price, 922.481);

  // Another product of the same customer: only the product's own look-ups.
  Resolve("P2");
  const std::vector<std::string> sent = Sent();
  EXPECT_EQ(std::vector<std::string>(sent.end() - 4, sent.end()),
            (std::vector<std::string>{TaxSeek("P2"), VatSeek("P2"), PriceRowSeek("P2", "01P"),
                                      DiscountSeek("P2", "01P")}));

  // Without the reuse every look-up is sent again, with the same result.
  resolver_.set_cache_enabled(false);
  const size_t before = Sent().size();
  const ResolvedPrice uncached = Resolve();
  // With the cache off, all eight statements go out again: settings, customer, tax, VAT, price
  // row, ILA rate, discounts and the value query.
  EXPECT_EQ(Sent().size(), before + 8);
  EXPECT_EQ(uncached.price, first.price);
  EXPECT_EQ(uncached.discounts, first.discounts);
}

}  // namespace
}  // namespace orders
