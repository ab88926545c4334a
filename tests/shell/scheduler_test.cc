#include "shell/scheduler.h"

#include <gtest/gtest.h>

#include "support/files.h"

#include <algorithm>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "config/error_handler.h"
#include "db/odbc_connection.h"
#include "db/statement.h"
#include "support/odbc_test_env.h"
#include "support/scripted_db.h"
#include "platform/manual_timer.h"
#include "platform/recording_platform.h"

namespace shell {
namespace {

using testsupport::ReadFile;

// A scheduler on a manual timer and a fake clock, with cycle bodies that
// record what happens in `events`.
struct SchedulerTest : ::testing::Test {
  SchedulerTest() {
    ctx.ini.cModalidad = "PDA";
    ctx.ini.nLapso = 1;
    ctx.ini.cRuta = dir.string() + "/";
    scheduler = std::make_unique<CycleScheduler>(ctx, [this] { return MakeTimer(); },
                                                 Hooks());
    // The error dialog answers from `answers`, quit when they run out.
    config::SetErrorReportDirectory(dir);
    config::SetErrorDialog([this](const config::ErrorRecord& error,
                                  const std::vector<config::StackFrame>&,
                                  const std::filesystem::path&) {
      reported.push_back(error);
      events.push_back("report");
      if (answers.empty()) return config::ErrorChoice::kQuit;
      config::ErrorChoice answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  ~SchedulerTest() override {
    config::SetErrorDialog(nullptr);
    config::SetErrorReportDirectory({});
  }

  std::unique_ptr<ui::Timer> MakeTimer() {
    ++timers_made;
    auto made = std::make_unique<ui::ManualTimer>();
    timer = made.get();
    return made;
  }

  CycleHooks Hooks() {
    CycleHooks hooks;
    // Every run gets a new scripted connection, as the real switch opens one.
    hooks.switch_connection = [this](db::Session& c) {
      c.OODBC = std::make_shared<testsupport::ScriptedConnection>();
      events.push_back("switch");
    };
    hooks.SECUENCIAPDA = [this](db::Session& session, config::TInicio& ini,
                                ProblemList& problems) {
      // The run reads its cycle's own session and snapshot.
      EXPECT_EQ(&session, &scheduler->session(CycleKind::kOrders));
      EXPECT_EQ(&ini, &scheduler->session(CycleKind::kOrders).ini);
      EXPECT_EQ(ini.cModalidad, ctx.ini.cModalidad);
      running = &session;
      EXPECT_TRUE(problems.empty());
      events.push_back("orders");
      problems.insert(problems.end(), orders_problems.begin(), orders_problems.end());
      if (inside_orders) inside_orders();
    };
    hooks.SECUENCIAINSERT = [this](db::Session& session, config::TInicio&,
                                   ProblemList& problems) {
      EXPECT_EQ(&session, &scheduler->session(CycleKind::kExport));
      EXPECT_TRUE(problems.empty());
      events.push_back("export");
      problems.insert(problems.end(), export_problems.begin(), export_problems.end());
      if (inside_export) inside_export();
    };
    hooks.send_problems = [this](shell::CycleKind, const config::TInicio&, const ProblemList& problems) {
      std::string line = "mail";
      for (const auto& p : problems) line += ":" + p;
      events.push_back(line);
    };
    hooks.clock = [this] {
      std::tm t{};
      t.tm_hour = 7;
      t.tm_min = 5;
      t.tm_sec = seconds++;
      return t;
    };
    hooks.on_last_run = [this](const std::string& time) { events.push_back("last " + time); };
    return hooks;
  }

  void Ticks(int n) {
    for (int i = 0; i < n; ++i) timer->Tick();
  }
  int Count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }

  std::filesystem::path dir = testsupport::FreshDir(
      ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  ProcessContext ctx{platform, trace};
  std::unique_ptr<CycleScheduler> scheduler;
  ui::ManualTimer* timer = nullptr;
  int timers_made = 0;
  int seconds = 0;
  std::vector<std::string> events;
  ProblemList orders_problems, export_problems;
  std::function<void()> inside_orders, inside_export;
  db::Session* running = nullptr;  // the session of the order run in progress
  std::deque<config::ErrorChoice> answers;
  std::vector<config::ErrorRecord> reported;
};

TEST_F(SchedulerTest, ActivationStartsOneTimerAndRefusesASecond) {
  ASSERT_TRUE(scheduler->ACTIVAR());
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->IsActive());
  EXPECT_EQ(timer->period(), std::chrono::milliseconds(18));
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_TRUE(events.empty()) << "activation runs nothing by itself";

  Ticks(2);
  EXPECT_FALSE(scheduler->ACTIVAR());
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].kind, ui::MessageKind::kStop);
  EXPECT_EQ(platform.messages[0].title, "ATENCION");
  EXPECT_EQ(platform.messages[0].text, "El sistema ya esta trabajando...");
  EXPECT_EQ(timers_made, 1);
  EXPECT_EQ(scheduler->export_count(), 2) << "a second activation changes nothing";
}

TEST_F(SchedulerTest, EmptyOrBlankModalityIsRefused) {
  for (const char* modality : {"", " ", "   \t "}) {
    platform.messages.clear();
    ctx.ini.cModalidad = modality;
    EXPECT_FALSE(scheduler->ACTIVAR());
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].kind, ui::MessageKind::kStop);
    EXPECT_EQ(platform.messages[0].title, "ATENCION");
    EXPECT_EQ(platform.messages[0].text,
              "Modalidada vacía. Establéscala en Parámetros->Empresas y continúe");
  }
  EXPECT_EQ(timers_made, 0);
  EXPECT_FALSE(scheduler->activated());

  // The refusal leaves no timer behind: once the modality is set, it starts.
  ctx.ini.cModalidad = "PDA";
  platform.messages.clear();
  EXPECT_TRUE(scheduler->ACTIVAR());
  EXPECT_TRUE(platform.messages.empty());
}

// With a constant nLapso the export runs exactly on every 100th orders run,
// in the same tick and after it.
TEST_F(SchedulerTest, ExportRunsOnTheHundredthOrdersThresholdAfterTheOrders) {
  for (int lapso : {1, 3, 7}) {
    SCOPED_TRACE(lapso);
    ctx.ini.nLapso = lapso;
    scheduler = std::make_unique<CycleScheduler>(ctx, [this] { return MakeTimer(); },
                                                 Hooks());
    events.clear();
    ASSERT_TRUE(scheduler->ACTIVAR());

    Ticks(lapso * 100 - 1);
    EXPECT_EQ(Count("orders"), 99);
    EXPECT_EQ(Count("export"), 0);
    EXPECT_EQ(scheduler->orders_count(), lapso - 1);

    events.clear();
    seconds = 0;
    Ticks(1);
    EXPECT_EQ(events, (std::vector<std::string>{"switch", "orders", "last 07:05:00",
                                                "switch", "export", "last 07:05:01"}));
    EXPECT_EQ(scheduler->orders_count(), 0);
    EXPECT_EQ(scheduler->export_count(), 0);

    events.clear();
    Ticks(lapso * 100);
    EXPECT_EQ(Count("orders"), 100);
    EXPECT_EQ(Count("export"), 1);
    EXPECT_EQ(*(events.end() - 2), "export");
    EXPECT_EQ(events.back().rfind("last ", 0), 0u);
  }
}

TEST_F(SchedulerTest, NLapsoIsReadAtEveryTick) {
  ctx.ini.nLapso = 10;
  ASSERT_TRUE(scheduler->ACTIVAR());
  Ticks(4);
  EXPECT_EQ(Count("orders"), 0);

  // Lowered below the current count: the next tick runs the orders.
  ctx.ini.nLapso = 2;
  Ticks(1);
  EXPECT_EQ(Count("orders"), 1);
  EXPECT_EQ(scheduler->orders_count(), 0);
  Ticks(1);
  EXPECT_EQ(Count("orders"), 1);
  Ticks(1);
  EXPECT_EQ(Count("orders"), 2);

  // The export threshold follows too: 7 ticks counted, threshold now 200.
  EXPECT_EQ(scheduler->export_count(), 7);
  ctx.ini.nLapso = 0;  // 0 x 100: the next tick reaches both thresholds
  Ticks(1);
  EXPECT_EQ(Count("orders"), 3);
  EXPECT_EQ(Count("export"), 1);
}

TEST_F(SchedulerTest, TimerIsInactiveDuringARunAndActiveAfter) {
  ASSERT_TRUE(scheduler->ACTIVAR());
  std::vector<bool> seen;
  inside_orders = [&] {
    seen.push_back(timer->IsActive());
    seen.push_back(timer->Tick());  // a tick queued before the stop: ignored
    seen.push_back(scheduler->orders_busy());
  };
  Ticks(1);
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(timer->IsActive());
  EXPECT_EQ(timer->period(), std::chrono::milliseconds(18));
  EXPECT_FALSE(scheduler->orders_busy());
  EXPECT_EQ(Count("orders"), 1);
  EXPECT_EQ(scheduler->export_count(), 1) << "the ignored tick was not counted";
}

TEST_F(SchedulerTest, ARunningCycleRefusesToStartAgain) {
  int inner_runs = 0;
  inside_orders = [&] {
    if (inner_runs++ > 0) return;
    scheduler->REVISARPDA();
    CycleRun nested = scheduler->RunOnce(CycleKind::kOrders);
    EXPECT_FALSE(nested.ran);
    // The other cycle has its own flag.
    EXPECT_FALSE(scheduler->export_busy());
  };
  scheduler->REVISARPDA();
  EXPECT_EQ(inner_runs, 1);
  EXPECT_EQ(Count("orders"), 1);
  EXPECT_EQ(Count("switch"), 1);
  EXPECT_FALSE(scheduler->orders_busy());
}

TEST_F(SchedulerTest, TraceLinesOnlyWhenMonitoring) {
  scheduler->REVISARPDA();
  scheduler->REVISAR();
  EXPECT_EQ(trace.current_number(), 0);

  ctx.LMONITOREO = true;
  scheduler->REVISARPDA();
  scheduler->REVISAR();
  std::string text = ReadFile(trace.FileName(1));
  auto orders = text.find("Entrando a revisar los pedidos ingresados\r\ngo\r\n");
  auto exports = text.find("Entrando a revisar todas las tablas maestras\r\ngo\r\n");
  ASSERT_NE(orders, std::string::npos) << text;
  ASSERT_NE(exports, std::string::npos) << text;
  EXPECT_LT(orders, exports);
}

TEST_F(SchedulerTest, ProblemsAreMailedAndTheRunIsStillStamped) {
  ASSERT_TRUE(scheduler->ACTIVAR());
  Ticks(1);
  EXPECT_EQ(Count("mail"), 0);
  EXPECT_EQ(events.back(), "last 07:05:00");

  orders_problems = {"Problema -> a", "Problema -> b"};
  events.clear();
  Ticks(1);
  EXPECT_EQ(events, (std::vector<std::string>{"switch", "orders",
                                              "mail:Problema -> a:Problema -> b",
                                              "last 07:05:01"}));
  EXPECT_EQ(scheduler->last_run(), "07:05:01");
  EXPECT_TRUE(timer->IsActive()) << "problems never stop the scheduler";

  // Each run starts from an empty list (checked in the bodies).
  Ticks(1);
  EXPECT_EQ(Count("mail:Problema -> a:Problema -> b"), 2);
}

TEST_F(SchedulerTest, RunOnceRunsLikeATickAndReturnsTheProblems) {
  export_problems = {"Problema -> x SELECT 1"};
  CycleRun run = scheduler->RunOnce(CycleKind::kExport);
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(run.problems, export_problems);
  EXPECT_EQ(events, (std::vector<std::string>{"switch", "export", "mail:Problema -> x SELECT 1",
                                              "last 07:05:00"}));

  run = scheduler->RunOnce(CycleKind::kOrders);
  EXPECT_TRUE(run.ran);
  EXPECT_TRUE(run.problems.empty());

  // With the scheduler running, the timer is held for the run and the counters
  // are left alone.
  ASSERT_TRUE(scheduler->ACTIVAR());
  ctx.ini.nLapso = 5;
  Ticks(2);
  bool active_inside = true;
  inside_orders = [&] { active_inside = timer->IsActive(); };
  scheduler->RunOnce(CycleKind::kOrders);
  EXPECT_FALSE(active_inside);
  EXPECT_TRUE(timer->IsActive());
  EXPECT_EQ(scheduler->orders_count(), 2);
}

TEST_F(SchedulerTest, SuspendedTicksAreNotCounted) {
  ctx.ini.nLapso = 5;
  ASSERT_TRUE(scheduler->ACTIVAR());
  Ticks(3);
  scheduler->Suspend();
  EXPECT_FALSE(timer->Tick());
  EXPECT_EQ(scheduler->orders_count(), 3);
  scheduler->Resume();
  Ticks(2);
  EXPECT_EQ(Count("orders"), 1);
}

// An exception escaping a cycle is reported with what it was and where; retry
// and default are offered. Quit (also what headless answers) ends the program
// with status 1 and leaves neither a busy flag set nor the timer stopped.
TEST_F(SchedulerTest, AnEscapingExceptionIsReportedAndQuitEndsTheProgram) {
  struct Case {
    CycleKind kind;
    std::function<void()> fault;
    const char* type;
    const char* description;
    const char* operation;
  };
  const Case cases[] = {
      {CycleKind::kOrders, [] { throw std::runtime_error("sin red"); }, "std::runtime_error",
       "sin red", "SECUENCIAPDA"},
      {CycleKind::kExport, [] { throw 42; }, "int", "Unknown exception", "SECUENCIAINSERT"},
  };
  ASSERT_TRUE(scheduler->ACTIVAR());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    reported.clear();
    events.clear();
    inside_orders = inside_export = nullptr;
    (c.kind == CycleKind::kOrders ? inside_orders : inside_export) = c.fault;
    try {
      scheduler->RunOnce(c.kind);
      ADD_FAILURE() << "the program did not end";
    } catch (const ui::ProgramEnded& ended) {
      EXPECT_EQ(ended.status, 1);
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].subSystem, c.type);
    EXPECT_EQ(reported[0].description, c.description);
    EXPECT_EQ(reported[0].operation, c.operation);
    EXPECT_EQ(reported[0].severity, 2);
    EXPECT_TRUE(reported[0].canRetry);
    EXPECT_TRUE(reported[0].canDefault);
    EXPECT_EQ(Count("mail"), 0);
    EXPECT_FALSE(scheduler->orders_busy() || scheduler->export_busy());
    EXPECT_TRUE(timer->IsActive());
    EXPECT_NE(ReadFile(dir / "Error.log").find(c.description), std::string::npos);
  }

  // A cycle that ends the program itself is not an error of the cycle.
  inside_export = [this] { platform.EndProgram(2); };
  reported.clear();
  EXPECT_THROW(scheduler->REVISAR(), ui::ProgramEnded);
  EXPECT_TRUE(reported.empty());
}

// Default abandons the run: the problems it had plus the error's line are
// mailed, and the scheduler goes on with its next run.
TEST_F(SchedulerTest, DefaultEndsTheRunWithOneMoreProblemLine) {
  ASSERT_TRUE(scheduler->ACTIVAR());
  answers = {config::ErrorChoice::kDefault};
  orders_problems = {"Problema -> antes"};
  inside_orders = [] { throw std::invalid_argument("precio & lista"); };
  Ticks(1);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "switch", "orders", "report",
                        "mail:Problema -> antes:Problema -> precio & lista", "last 07:05:00"}));
  EXPECT_TRUE(timer->IsActive());
  EXPECT_FALSE(scheduler->orders_busy());

  orders_problems.clear();
  inside_orders = nullptr;
  events.clear();
  Ticks(1);
  EXPECT_EQ(events, (std::vector<std::string>{"switch", "orders", "last 07:05:01"}));
}

// Retry runs the cycle again from the connection switch, on a new connection
// (the failed run's open transaction stays behind on the old one) and a new
// problem list.
TEST_F(SchedulerTest, RetryRunsTheCycleAgainOnAFreshConnection) {
  answers = {config::ErrorChoice::kRetry, config::ErrorChoice::kRetry};
  orders_problems = {"Problema -> a"};
  std::vector<std::shared_ptr<db::Connection>> connections;
  inside_orders = [&] {
    connections.push_back(running->OODBC);
    db::EJECUTESQL(*running, "BEGIN TRANSACTION");
    if (connections.size() < 3) throw std::runtime_error("interbloqueo");
  };
  CycleRun run = scheduler->RunOnce(CycleKind::kOrders);
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(run.problems, orders_problems);
  EXPECT_EQ(events, (std::vector<std::string>{"switch", "orders", "report", "switch", "orders",
                                              "report", "switch", "orders",
                                              "mail:Problema -> a", "last 07:05:00"}));
  ASSERT_EQ(connections.size(), 3u);
  EXPECT_NE(connections[0], connections[1]);
  EXPECT_NE(connections[1], connections[2]);
  for (const auto& connection : connections) {
    auto* scripted = dynamic_cast<testsupport::ScriptedConnection*>(connection.get());
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(scripted->statements(), std::vector<std::string>{"BEGIN TRANSACTION"});
  }
}

// Each report replaces the previous one.
TEST_F(SchedulerTest, TwoErrorsInARowLeaveOnlyTheSecondReport) {
  answers = {config::ErrorChoice::kDefault, config::ErrorChoice::kDefault};
  for (const char* text : {"primer fallo", "segundo fallo"}) {
    inside_orders = [text] { throw std::runtime_error(text); };
    scheduler->REVISARPDA();
  }
  EXPECT_EQ(Count("mail:Problema -> primer fallo"), 1);
  EXPECT_EQ(Count("mail:Problema -> segundo fallo"), 1);
  std::string log = ReadFile(dir / "Error.log");
  EXPECT_EQ(log.find("primer fallo"), std::string::npos);
  EXPECT_NE(log.find("   Error description: Error std::runtime_error/???  segundo fallo: "
                     "SECUENCIAPDA\r\n"),
            std::string::npos)
      << log;
}

// Without an injected switch, each run opens the origin anew through the
// connection layer; a failed connection is one Log.txt line and the run goes on.
TEST(SchedulerConnectionTest, EachRunOpensTheOriginAnew) {
  const auto& env = testsupport::OdbcTestEnv::Get();
  auto dir = testsupport::FreshDir("scheduler-odbc");
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  ProcessContext ctx{platform, trace};
  ctx.ini.cRuta = dir.string() + "/";
  ctx.ini.cDSN = env.sqlite_dsn;
  ctx.ini.cUser = "u";
  ctx.ini.cPassword = "p";

  std::vector<std::shared_ptr<db::TOdbc>> seen;
  CycleHooks hooks;
  hooks.SECUENCIAPDA = [&](db::Session& session, config::TInicio&, ProblemList&) {
    seen.push_back(std::dynamic_pointer_cast<db::TOdbc>(session.OODBC));
  };
  CycleScheduler scheduler(ctx, [] { return std::make_unique<ui::ManualTimer>(); }, hooks);

  scheduler.REVISARPDA();
  scheduler.REVISARPDA();
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0] && seen[1]);
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_TRUE(seen[0]->hDbc == SQL_NULL_HDBC) << "the previous connection was ended";
  EXPECT_TRUE(seen[1]->lSuccess);

  ctx.ini.cDSN = "qv_no_such_source";
  scheduler.REVISARPDA();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[2]->lSuccess);
  EXPECT_EQ(ReadFile(dir / "Log.txt").rfind("Fallo de conexion: qv_no_such_source u **** -> ", 0),
            0u);
}

// The run start and end hooks enclose each run once: a retry is part of its
// run, the end sees the final problem list (the default's line included),
// a refused re-entrant run is not told, and a run of the other cycle inside
// a run is told with its own kind.
TEST_F(SchedulerTest, RunStartAndEndEncloseEachRun) {
  CycleHooks hooks = Hooks();
  auto name = [](CycleKind kind) { return kind == CycleKind::kOrders ? "orders" : "export"; };
  hooks.on_run_start = [&](CycleKind kind) { events.push_back(std::string("start ") + name(kind)); };
  hooks.on_run_end = [&](CycleKind kind, const ProblemList& problems) {
    std::string line = std::string("end ") + name(kind);
    for (const auto& p : problems) line += ":" + p;
    events.push_back(line);
  };
  scheduler = std::make_unique<CycleScheduler>(ctx, [this] { return MakeTimer(); }, hooks);
  ASSERT_TRUE(scheduler->ACTIVAR());

  Ticks(1);
  EXPECT_EQ(events, (std::vector<std::string>{"start orders", "switch", "orders", "end orders",
                                              "last 07:05:00"}));

  events.clear();
  answers = {config::ErrorChoice::kRetry, config::ErrorChoice::kDefault};
  orders_problems = {"Problema -> a"};
  inside_orders = [] { throw std::runtime_error("b"); };
  Ticks(1);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "start orders", "switch", "orders", "report", "switch", "orders",
                        "report", "mail:Problema -> a:Problema -> b",
                        "end orders:Problema -> a:Problema -> b", "last 07:05:01"}));

  events.clear();
  orders_problems.clear();
  int depth = 0;
  inside_orders = [&] {
    if (depth++ > 0) return;
    scheduler->REVISARPDA();  // refused: the orders run is in progress
    scheduler->REVISAR();
  };
  scheduler->REVISARPDA();
  EXPECT_EQ(events, (std::vector<std::string>{"start orders", "switch", "orders",
                                              "start export", "switch", "export",
                                              "end export", "end orders"}));
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// Counts the runs whose work has ended, per cycle, as the ThreadRunner tells
// them from the runs' threads; a test waits for a given count.
class EndedRuns {
 public:
  void Add(CycleKind kind) {
    std::lock_guard<std::mutex> hold(lock_);
    ++(kind == CycleKind::kOrders ? orders_ : export_);
    changed_.notify_all();
  }
  void WaitFor(CycleKind kind, int count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return (kind == CycleKind::kOrders ? orders_ : export_) >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int orders_ = 0;
  int export_ = 0;
};

// The order cycle keeps its interval while an export runs: with each cycle on
// a thread and a connection of its own, order runs start and end on every
// orders threshold while the export is held inside one of its statements;
// the export's counter does not count meanwhile and starts again at 0 once
// its run has ended. Each run reads the configuration as it stood when it
// started.
TEST(SchedulerThreadsTest, OrderRunsGoOnWhileAnExportIsHeld) {
  const auto dir = testsupport::FreshDir("scheduler-threads");
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  ProcessContext ctx{platform, trace};
  ctx.ini.cModalidad = "PDA";
  ctx.ini.nLapso = 1;
  ctx.ini.cRuta = dir.string() + "/";
  ctx.ini.BaseDestino = "VELMORA";
  ctx.locals.SetDirectory(dir / "tmp");

  auto orders_db = std::make_shared<testsupport::ScriptedConnection>();
  auto export_db = std::make_shared<testsupport::ScriptedConnection>();
  std::latch export_entered(1), export_release(1);
  export_db->On("EXPORT").Runs([&] {
    export_entered.count_down();
    export_release.wait();
  });

  CycleScheduler* scheduler = nullptr;
  std::mutex seen_lock;
  std::vector<std::string> orders_saw;  // BaseDestino of each order run
  std::string export_saw;
  CycleHooks hooks;
  hooks.switch_connection = [&](db::Session& s) {
    s.OODBC = &s == &scheduler->session(CycleKind::kOrders) ? orders_db : export_db;
  };
  hooks.SECUENCIAPDA = [&](db::Session& s, config::TInicio& ini, ProblemList&) {
    db::EJECUTESQL(s, "ORDERS");
    std::lock_guard<std::mutex> hold(seen_lock);
    orders_saw.push_back(ini.BaseDestino);
  };
  hooks.SECUENCIAINSERT = [&](db::Session& s, config::TInicio& ini, ProblemList&) {
    db::EJECUTESQL(s, "EXPORT");
    std::lock_guard<std::mutex> hold(seen_lock);
    export_saw = ini.BaseDestino;
  };
  hooks.clock = [] { return std::tm{}; };
  int stamped = 0;  // last run times set, on this (the face's) thread
  hooks.on_last_run = [&](const std::string&) { ++stamped; };
  EndedRuns ended;
  ui::ManualTimer* timer = nullptr;
  CycleScheduler made(
      ctx,
      [&timer] {
        auto t = std::make_unique<ui::ManualTimer>();
        timer = t.get();
        return t;
      },
      hooks, std::make_unique<ThreadRunner>([&ended](CycleKind kind) { ended.Add(kind); }));
  scheduler = &made;
  ASSERT_TRUE(made.ACTIVAR());

  // Each tick collects the order run that ended and starts the next.
  int order_runs = 0;
  auto tick = [&] {
    ASSERT_TRUE(timer->Tick());
    ended.WaitFor(CycleKind::kOrders, ++order_runs);
  };
  for (int i = 0; i < 99; ++i) tick();
  EXPECT_EQ(made.export_count(), 99);
  EXPECT_FALSE(made.export_busy());

  // The 100th tick starts an order run and the export, which is held.
  tick();
  export_entered.wait();
  EXPECT_TRUE(made.export_busy());
  EXPECT_EQ(made.export_count(), 100);
  // A change of configuration meanwhile counts from the next run on.
  ctx.ini.BaseDestino = "OTRA";
  EXPECT_EQ(made.session(CycleKind::kExport).ini.BaseDestino, "VELMORA");

  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(orders_db->statements().size(), 105u) << "every orders threshold ran";
  EXPECT_EQ(made.export_count(), 100) << "no tick counted for the running export";
  EXPECT_TRUE(made.export_busy());
  EXPECT_EQ(stamped, 104) << "each order run collected so far was stamped";
  {
    std::lock_guard<std::mutex> hold(seen_lock);
    ASSERT_EQ(orders_saw.size(), 105u);
    EXPECT_EQ(orders_saw[99], "VELMORA");
    EXPECT_EQ(orders_saw[100], "OTRA");
  }

  // The export ends; collecting it (as a tick or the face does) puts its
  // counter back to 0 and stamps it; the next tick counts it again.
  export_release.count_down();
  ended.WaitFor(CycleKind::kExport, 1);
  made.CollectEndedRuns();
  EXPECT_EQ(made.export_count(), 0);
  EXPECT_EQ(made.orders_count(), 0);
  EXPECT_FALSE(made.export_busy());
  EXPECT_EQ(stamped, 106);
  tick();
  EXPECT_EQ(made.export_count(), 1);
  EXPECT_EQ(export_saw, "VELMORA");

  // Each cycle kept to its own connection and its own local tables.
  EXPECT_EQ(export_db->statements(), std::vector<std::string>{"EXPORT"});
  EXPECT_EQ(std::count(orders_db->statements().begin(), orders_db->statements().end(),
                       "ORDERS"),
            106);
  EXPECT_EQ(made.session(CycleKind::kOrders).locals.directory(), dir / "tmp" / "orders");
  EXPECT_EQ(made.session(CycleKind::kExport).locals.directory(), dir / "tmp" / "export");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "tmp" / "orders"));
  made.WaitForRuns();
}

}  // namespace
}  // namespace shell

#include "orders/order_import.h"

namespace shell {
namespace {

// A face that notes, with every box it shows, the statements the orders
// connection had been sent by then.
class NotingPlatform : public ui::RecordingPlatform {
 public:
  void Message(ui::MessageKind kind, const std::string& text, const std::string& title) override {
    ui::RecordingPlatform::Message(kind, text, title);
    sent_before.push_back(db ? db->statements() : std::vector<std::string>{});
  }
  std::shared_ptr<testsupport::ScriptedConnection> db;
  std::vector<std::vector<std::string>> sent_before;
};

// A box raised inside the import's open transaction waits for its end: the
// access layer's "SIN EXITO" box of a failing cursor is shown only after the
// ROLLBACK was sent, so no person's click keeps the ERP's tables locked.
// Boxes outside the transaction are shown as they come.
TEST(SchedulerHoldTest, ABoxInsideTheImportIsShownAfterTheRollback) {
  const auto dir = testsupport::FreshDir("scheduler-hold");
  NotingPlatform platform;
  config::MonitorTrace trace{dir};
  ProcessContext ctx{platform, trace};
  ctx.ini.cModalidad = "PDA";
  ctx.ini.nLapso = 1;
  ctx.ini.BaseDestino = "VELMORA";
  ctx.locals.SetDirectory(dir / "tmp");
  auto db = std::make_shared<testsupport::ScriptedConnection>();
  platform.db = db;
  db->OnPrefix("SELECT * FROM #PASO_PDAENCA").Fails("la lectura fallo");

  CycleHooks hooks;
  hooks.switch_connection = [&db](db::Session& s) { s.OODBC = db; };
  hooks.SECUENCIAPDA = [](db::Session& session, config::TInicio& ini, ProblemList& problems) {
    session.platform.Information("antes de la transaccion");
    const orders::PriceLookup no_price = [](const std::string&, const std::string&,
                                            const std::string&, const std::string&,
                                            const std::string&) { return orders::ResolvedPrice{}; };
    orders::SECUENCIAPDA(session, no_price, ini, problems);
  };
  hooks.clock = [] { return std::tm{}; };
  CycleScheduler scheduler(ctx, [] { return std::make_unique<ui::ManualTimer>(); }, hooks);
  const CycleRun run = scheduler.RunOnce(CycleKind::kOrders);

  ASSERT_TRUE(run.ran);
  ASSERT_EQ(run.problems.size(), 1u);
  ASSERT_EQ(platform.messages.size(), 2u) << platform.Transcript();
  EXPECT_EQ(platform.messages[0].text, "antes de la transaccion");
  EXPECT_TRUE(platform.sent_before[0].empty());
  EXPECT_EQ(platform.messages[1].kind, ui::MessageKind::kInformation);
  EXPECT_EQ(platform.messages[1].text.rfind("SIN EXITO", 0), 0u) << platform.messages[1].text;
  const std::vector<std::string>& sent = platform.sent_before[1];
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "ROLLBACK TRANSACTION") << "the box came before the rollback";
  EXPECT_NE(std::find(sent.begin(), sent.end(), "BEGIN TRANSACTION"), sent.end());
}

// An exception that leaves the import inside its transaction: before the
// error dialog waits for a person, the connection is ended (the server rolls
// the transaction back) and the boxes held meanwhile are shown.
TEST(SchedulerHoldTest, AnExceptionInsideTheTransactionEndsTheConnectionBeforeTheDialog) {
  const auto dir = testsupport::FreshDir("scheduler-hold-exception");
  NotingPlatform platform;
  config::MonitorTrace trace{dir};
  ProcessContext ctx{platform, trace};
  ctx.ini.cModalidad = "PDA";
  ctx.ini.nLapso = 1;
  auto db = std::make_shared<testsupport::ScriptedConnection>();
  bool ended_at_dialog = false;
  size_t boxes_at_dialog = 0;
  config::SetErrorReportDirectory(dir);
  config::SetErrorDialog([&](const config::ErrorRecord&, const std::vector<config::StackFrame>&,
                             const std::filesystem::path&) {
    ended_at_dialog = db->ended();
    boxes_at_dialog = platform.messages.size();
    return config::ErrorChoice::kDefault;
  });
  CycleHooks hooks;
  hooks.switch_connection = [&db](db::Session& s) { s.OODBC = db; };
  hooks.SECUENCIAPDA = [](db::Session& session, config::TInicio&, ProblemList&) {
    db::EJECUTESQL(session, "BEGIN TRANSACTION");
    const ui::MessageHold hold(session.platform);
    session.platform.Information("dentro");
    throw std::runtime_error("sin memoria");
  };
  hooks.clock = [] { return std::tm{}; };
  CycleScheduler scheduler(ctx, [] { return std::make_unique<ui::ManualTimer>(); }, hooks);
  const CycleRun run = scheduler.RunOnce(CycleKind::kOrders);
  config::SetErrorDialog(nullptr);
  config::SetErrorReportDirectory({});

  EXPECT_TRUE(ended_at_dialog);
  EXPECT_EQ(boxes_at_dialog, 1u);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "dentro");
  EXPECT_EQ(run.problems, (ProblemList{"Problema -> sin memoria"}));
}

}  // namespace
}  // namespace shell
