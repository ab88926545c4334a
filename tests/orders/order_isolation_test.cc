// The isolation of refused orders against the scripted database: the double
// answers each attempt for the orders its staging statement allows, and
// refuses the inbox lines of an attempt holding a bad order, as a CHECK
// constraint of the ERP does. Which orders commit, which are held and named,
// how many attempts it takes, which failures end the cycle without a search,
// and the held-orders record across cycles.
#include "orders/order_isolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "orders/held_orders.h"
#include "orders/numbering.h"
#include "orders/order_statements.h"
#include "orders_fixture.h"

namespace orders {
namespace {

using namespace std::chrono_literals;

using orderstest::kHeaderColumns;
using orderstest::kVerifyColumns;
const db::Date kToday{2024, 3, 5};
const HeldClock::time_point kNoon = HeldClock::time_point(std::chrono::seconds(1717156800));
const char* const kRefusal =
    "[FreeTDS][SQL Server]The INSERT statement conflicted with the CHECK constraint \"CK_X\".";

// The ids of "AND E.ID_PEDIDO <op> (...)" in a staging statement.
std::vector<std::string> IdsAfter(const std::string& sql, const std::string& op) {
  std::vector<std::string> ids;
  const std::string key = "AND E.ID_PEDIDO " + op + " (";
  const size_t at = sql.find(key);
  if (at == std::string::npos) return ids;
  const size_t end = sql.find(')', at);
  std::string list = sql.substr(at + key.size(), end - at - key.size());
  size_t pos = 0;
  while ((pos = list.find('\'', pos)) != std::string::npos) {
    const size_t close = list.find('\'', pos + 1);
    ids.push_back(list.substr(pos + 1, close - pos - 1));
    pos = close + 1;
  }
  return ids;
}

struct Pending {
  std::string id, customer, seller;
};

class IsolationTest : public orderstest::ScriptedSessionTest {
 protected:
  IsolationTest() {
    orderstest::SetImportCompany(ini_);
  }

  static std::vector<Pending> Orders(int n) {
    std::vector<Pending> orders;
    for (int i = 1; i <= n; ++i) {
      orders.push_back({"P" + std::to_string(i), "C" + std::to_string(i), "V01"});
    }
    return orders;
  }

  // The destination holds `orders` pending; the ERP refuses the lines of
  // any attempt holding one of `bad_`. Every attempt's staging is followed.
  void Script(std::vector<Pending> orders) {
    pending_ = std::move(orders);
    const ImportStatements s = Sql();
    // Never answers: follows which orders each staging allows.
    db_->OnMatch([this, stage = s.stage_headers.substr(0, 40)](const std::string& sql) {
      if (sql.rfind(stage, 0) == 0 && sql.find("INTO #PASO_PDAENCA") != std::string::npos) {
        Stage(sql);
      }
      return false;
    });
    auto& headers = db_->On(s.read_headers);
    headers.Runs([this, &headers] {
      std::vector<testsupport::ScriptedRow> rows;
      for (const Pending& p : staged_) rows.push_back({p.id, p.customer, p.seller});
      headers.Returns(kHeaderColumns, rows);
    });
    for (const auto& [seller, max] : maxima_) {
      db_->On(MaxNumberQuery(seller)).Returns({{"MAXNUDO", SQL_VARCHAR, 10, 0}}, {{max}});
    }
    db_->OnPrefix("SELECT COALESCE(MAX(NUMERONVV)")
        .Returns({{"MAXNUDO", SQL_VARCHAR, 10, 0}}, {{"0000000000"}});
    db_->OnMatch([this](const std::string& sql) {
         return sql.rfind("INSERT INTO [ERP].dbo.PDADETA", 0) == 0 && HoldsBad();
       })
        .FailsWith(refusal_state_, refusal_native_, refusal_text_);
    auto& inserted = db_->OnPrefix("INSERT INTO [ERP].dbo.PDAENCA");
    inserted.Runs([this, &inserted] { inserted.Affects(static_cast<SQLLEN>(staged_.size())); });
    auto& verify = db_->On(s.verify);
    verify.Runs([this, &verify] {
      std::vector<testsupport::ScriptedRow> rows;
      for (const Pending& p : staged_) rows.push_back({p.id, "0", "1", "0", "1", "0"});
      verify.Returns(kVerifyColumns, rows);
    });
    db_->On(s.commit).Runs([this] {
      for (const Pending& p : staged_) committed_.push_back(p.id);
    });
  }

  void Stage(const std::string& sql) {
    const std::vector<std::string> only = IdsAfter(sql, "IN");
    const std::vector<std::string> excluded = IdsAfter(sql, "NOT IN");
    staged_.clear();
    for (const Pending& p : pending_) {
      const bool allowed = only.empty() || std::count(only.begin(), only.end(), p.id) > 0;
      const bool left_out = std::count(excluded.begin(), excluded.end(), p.id) > 0;
      if (allowed && !left_out) staged_.push_back(p);
    }
  }

  bool HoldsBad() const {
    for (const Pending& p : staged_) {
      if (bad_.count(p.id) > 0) return true;
    }
    return false;
  }

  ImportSummary Import(const ImportOptions& given = {}) {
    ImportOptions options = given;
    options.per_line = true;
    options.held_now = [this] { return now_; };
    const PriceLookup price = [](const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&) {
      ResolvedPrice priced;
      priced.price = 100;
      return priced;
    };
    const Clock clock = [] { return ClockReading{kToday, 10 * 3600}; };
    return SECUENCIAPDA(session_, price, ini_, problems_, clock, options);
  }

  ImportStatements Sql() const { return ComposeImportStatements(ini_, "", "10:00:00", kToday); }

  long Count(const std::string& text) const {
    const auto& sent = db_->statements();
    return static_cast<long>(std::count(sent.begin(), sent.end(), text));
  }
  long Attempts() const { return Count("BEGIN TRANSACTION"); }

  std::string HeldLine(const std::string& id, const std::string& reason = kRefusal) const {
    for (const Pending& p : pending_) {
      if (p.id == id) return HeldOrderProblem(id, p.seller, p.customer, reason);
    }
    return "";
  }

  void Restart() {
    db_ = std::make_shared<orderstest::ScriptedConnection>();
    session_.OODBC = db_;
    problems_.clear();
    committed_.clear();
  }

  config::TInicio ini_;
  std::vector<Pending> pending_;
  std::vector<Pending> staged_;
  std::set<std::string> bad_;
  std::map<std::string, std::string> maxima_;  // seller: MAX(NUMERONVV)
  std::string refusal_state_ = "23000";
  SQLINTEGER refusal_native_ = 547;
  std::string refusal_text_ = kRefusal;
  std::vector<std::string> committed_;
  std::vector<std::string> problems_;
  HeldClock::time_point now_ = kNoon;
};

TEST_F(IsolationTest, RefusedOrdersAreHeldAndEveryOtherOrderIsImported) {
  struct Case {
    const char* name;
    int orders;
    std::set<std::string> bad;
  };
  const std::vector<Case> cases = {
      {"first", 8, {"P1"}},
      {"last", 8, {"P8"}},
      {"middle", 8, {"P4"}},
      {"middle of an odd count", 7, {"P4"}},
      {"two of one seller", 8, {"P3", "P6"}},
      {"every order", 4, {"P1", "P2", "P3", "P4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    bad_ = c.bad;
    Script(Orders(c.orders));
    const ImportSummary summary = Import();

    std::vector<std::string> good, held_lines;
    for (const Pending& p : pending_) {
      if (bad_.count(p.id) > 0) {
        held_lines.push_back(HeldLine(p.id));
      } else {
        good.push_back(p.id);
      }
    }
    std::vector<std::string> committed = committed_;
    std::sort(committed.begin(), committed.end());
    std::sort(good.begin(), good.end());
    EXPECT_EQ(committed, good);
    EXPECT_EQ(summary.orders, static_cast<long>(good.size()));
    EXPECT_EQ(summary.committed, !good.empty());
    // Only the held orders are named, each once; the failed attempts' own
    // lines are not given.
    EXPECT_EQ(problems_, held_lines);
    // Every attempt ends with its commit or its rollback.
    EXPECT_EQ(Attempts(), Count("COMMIT TRANSACTION") + Count("ROLLBACK TRANSACTION"));
    if (bad_.size() == 1) {
      EXPECT_LE(Attempts(), 1 + 2 * static_cast<long>(std::ceil(std::log2(c.orders))));
    }
    EXPECT_EQ(db_->open_statements(), 0);
  }
}

// A seller's counter with no next number of its width refuses only that
// seller's order; no statement failed.
TEST_F(IsolationTest, ExhaustedCounterHoldsOnlyItsSellersOrder) {
  std::vector<Pending> orders = Orders(4);
  orders[2].seller = "V09";
  maxima_["V09"] = "9999999999";
  Script(orders);
  const ImportSummary summary = Import();
  EXPECT_EQ(summary.orders, 3);
  EXPECT_EQ(committed_.size(), 3u);
  EXPECT_EQ(problems_, std::vector<std::string>{HeldLine("P3", ExhaustedCounterText("V09"))});
}

// Failures no single order's data causes end the cycle at once with their
// problem line, as a single import: no search, nothing held.
TEST_F(IsolationTest, OtherFailuresEndTheCycleWithoutASearch) {
  struct Case {
    const char* name;
    std::string state;
    SQLINTEGER native;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"timeout", "HYT00", 0, "[FreeTDS][SQL Server]Timeout expired"},
      {"syntax or name", "42S22", 207, "[FreeTDS][SQL Server]Invalid column name 'X'."},
      {"syntax under 42000", "42000", 207, "[FreeTDS][SQL Server]Invalid column name 'X'."},
      {"deadlock", "40001", 1205, "[FreeTDS][SQL Server]Transaction was deadlocked"},
      {"connection", "08S01", 0, "[FreeTDS][SQL Server]Communication link failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    bad_ = {"P2"};
    refusal_state_ = c.state;
    refusal_native_ = c.native;
    refusal_text_ = c.text;
    Script(Orders(4));
    const ImportSummary summary = Import();
    EXPECT_FALSE(summary.committed);
    EXPECT_EQ(Attempts(), 1);
    EXPECT_TRUE(committed_.empty());
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_EQ(problems_[0].find("Problema -> pedido"), std::string::npos) << problems_[0];
    EXPECT_NE(problems_[0].find(c.text), std::string::npos) << problems_[0];
  }
}

// A data failure before any order is staged cannot be traced to an order.
TEST_F(IsolationTest, FailureBeforeStagingIsNotSearched) {
  db_->OnPrefix("SELECT TOP (").FailsWith("22003", 8115, "Arithmetic overflow");
  Script(Orders(4));
  Import();
  EXPECT_EQ(Attempts(), 1);
  EXPECT_EQ(problems_.size(), 1u);
}

// With no failure the cycle sends exactly the statements of a single import:
// the same single transaction, no added round trip, even with a record of
// held orders that holds none.
TEST_F(IsolationTest, CleanCycleSendsTheStatementsOfASingleImport) {
  Script(Orders(3));
  ImportOptions single;
  single.per_line = true;
  std::vector<std::string> problems;
  const Clock clock = [] { return ClockReading{kToday, 10 * 3600}; };
  const PriceLookup price = [](const std::string&, const std::string&, const std::string&,
                               const std::string&, const std::string&) {
    ResolvedPrice priced;
    priced.price = 100;
    return priced;
  };
  PDAENCAYDETA_PEDIDOS(session_, price, ini_, "", problems, clock, single);
  const std::vector<std::string> expected = db_->statements();

  Restart();
  Script(Orders(3));
  HeldOrders record(dir_ / kHeldOrdersFileName);
  ImportOptions options;
  options.held = &record;
  const ImportSummary summary = Import(options);
  EXPECT_TRUE(summary.committed);
  EXPECT_EQ(db_->statements(), expected);
  EXPECT_EQ(Attempts(), 1);
  EXPECT_TRUE(problems_.empty());
}

// A held order is named once, left out while nothing changed and its wait
// runs, tried again after it (held again, not named again for the same
// reason), and released when it imports.
TEST_F(IsolationTest, HeldOrderIsLeftOutTriedAgainAndReleased) {
  HeldOrders record(dir_ / kHeldOrdersFileName);
  ImportOptions options;
  options.held = &record;
  options.retry_after = 30min;
  bad_ = {"P2"};
  Script(Orders(4));
  Import(options);
  EXPECT_EQ(problems_, std::vector<std::string>{HeldLine("P2")});
  std::vector<HeldOrder> held;
  ASSERT_TRUE(record.List(&held));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].order_id, "P2");
  EXPECT_EQ(held[0].seller, "V01");
  EXPECT_EQ(held[0].customer, "C2");
  EXPECT_EQ(held[0].reason, kRefusal);

  // The next cycle leaves it out: one attempt, nothing said.
  Restart();
  Script({{"P2", "C2", "V01"}});  // P1, P3 and P4 were imported
  now_ = kNoon + 5min;
  Import(options);
  EXPECT_EQ(Attempts(), 1);
  EXPECT_TRUE(problems_.empty());
  bool left_out = false;
  for (const std::string& sql : db_->statements()) {
    left_out = left_out || sql.find("AND E.ID_PEDIDO NOT IN ('P2')") != std::string::npos;
  }
  EXPECT_TRUE(left_out);
  EXPECT_TRUE(committed_.empty());

  // After the wait it is tried again, refused again: held, not named again.
  Restart();
  Script({{"P2", "C2", "V01"}});
  now_ = kNoon + 40min;
  Import(options);
  EXPECT_TRUE(problems_.empty());
  ASSERT_TRUE(record.List(&held));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].last_tried, kNoon + 40min);

  // Mended and asked for: imported and released.
  Restart();
  bad_.clear();
  Script({{"P2", "C2", "V01"}});
  ASSERT_EQ(record.RequestRetry("P2"), RetryRequest::kSet);
  now_ = kNoon + 45min;
  const ImportSummary summary = Import(options);
  EXPECT_TRUE(summary.committed);
  EXPECT_EQ(committed_, std::vector<std::string>{"P2"});
  ASSERT_TRUE(record.List(&held));
  EXPECT_TRUE(held.empty());
}

// A record that cannot be read is said once in the cycle, which goes on with
// nothing left out.
TEST_F(IsolationTest, UnreadableRecordIsSaidAndNothingIsLeftOut) {
  const auto file = dir_ / kHeldOrdersFileName;
  std::ofstream(file) << "not a record of held orders, not even SQLite";
  HeldOrders record(file);
  ImportOptions options;
  options.held = &record;
  Script(Orders(3));
  const ImportSummary summary = Import(options);
  EXPECT_TRUE(summary.committed);
  EXPECT_EQ(committed_.size(), 3u);
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find("pedidos retenidos"), std::string::npos) << problems_[0];
}

// A dry run searches the same way, every attempt rolled back, and reports the
// order it would hold without writing the record.
TEST_F(IsolationTest, DryRunReportsWhatItWouldHoldAndWritesNothing) {
  HeldOrders record(dir_ / kHeldOrdersFileName);
  ImportReport report;
  ImportOptions options;
  options.dry_run = true;
  options.report = &report;
  options.held = &record;
  bad_ = {"P3"};
  Script(Orders(4));
  const ImportSummary summary = Import(options);
  EXPECT_TRUE(summary.would_commit);
  EXPECT_FALSE(summary.committed);
  EXPECT_EQ(Count("COMMIT TRANSACTION"), 0);
  EXPECT_EQ(Attempts(), Count("ROLLBACK TRANSACTION"));
  ASSERT_EQ(report.held.size(), 1u);
  EXPECT_EQ(report.held[0].order_id, "P3");
  EXPECT_EQ(report.held[0].reason, kRefusal);
  std::vector<std::string> reported;
  for (const ReportedOrder& order : report.orders) reported.push_back(order.orderId);
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::string>{"P1", "P2", "P4"}));
  EXPECT_TRUE(problems_.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / kHeldOrdersFileName));
}

}  // namespace
}  // namespace orders
