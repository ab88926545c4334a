// The headless face end to end on the scripted database double: start-up,
// --once and its exit statuses, the scheduler refused, and the orderly stop on
// SIGTERM with a cycle running.
#include "ui/headless/headless_service.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <latch>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "config/cipher.h"
#include "support/files.h"
#include "support/odbc_test_env.h"
#include "support/active_company_script.h"
#include "support/program_dir.h"
#include "support/notify_socket.h"
#include "support/scripted_db.h"
#include "db/statement.h"
#include "platform/recording_platform.h"

namespace headless {
namespace {

using namespace shell;  // NOLINT: the face is tested through the shell it runs

using testsupport::ScriptedConnection;

std::filesystem::path ProgramDir(const std::string& name) {
  return testsupport::ProgramDirWithIni(name);
}

struct HeadlessServiceTest : ::testing::Test {
  HeadlessServiceTest() {
    wiring.startup.connect = [this](ProcessContext&, const std::string&, const std::string&,
                                    const std::string&) { return db; };
    wiring.cycles.switch_connection = [this](db::Session& s) { s.OODBC = db; };  // the double
    wiring.cycles.send_problems = [this](shell::CycleKind, const config::TInicio&,
                                         const ProblemList& problems) {
      mailed.push_back(problems);
    };
    wiring.out = &out;
    wiring.journal = &journal;
  }
  // EMPRESAS with company 01 active in VENTA, with or without its CONFIEST row.
  void ScriptConfiest(bool found) { testsupport::ScriptActiveCompany(*db, found); }
  CommandLine Line(const std::string& dir_name) {
    CommandLine line;
    line.headless = true;
    line.home = ProgramDir(dir_name);
    return line;
  }

  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("headless-trace")};
  ProcessContext ctx{platform, trace};
  std::shared_ptr<ScriptedConnection> db = std::make_shared<ScriptedConnection>();
  ServiceWiring wiring;
  std::ostringstream out;
  std::ostringstream journal;
  std::vector<ProblemList> mailed;
};

nlohmann::json StatusIn(const CommandLine& line) {
  return nlohmann::json::parse(testsupport::ReadFile(*line.home / "status.json"));
}

TEST_F(HeadlessServiceTest, OnceReportsItsRunAndExitsByItsProblems) {
  ScriptConfiest(true);
  CommandLine line = Line("headless-once");
  line.once = "orders";
  int runs = 0;
  wiring.cycles.SECUENCIAPDA = [&](db::Session&, config::TInicio& ini, ProblemList& problems) {
    ++runs;
    EXPECT_EQ(ini.cSucursal, "001");
    problems.push_back("Problema -> disk full");
  };
  EXPECT_EQ(RunHeadless(ctx, line, wiring), kExitProblems);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(out.str(), "orders: 1 problem(s); first: Problema -> disk full\n");
  ASSERT_EQ(mailed.size(), 1u);
  EXPECT_TRUE(db->ended());
  EXPECT_FALSE(ctx.oLog.IsOpen());

  // A run without problems: exit 0 and no mail.
  db = std::make_shared<ScriptedConnection>();
  ScriptConfiest(true);
  ProcessContext again(platform, trace);
  line.once = "export";
  wiring.cycles.SECUENCIAPDA = nullptr;
  out.str("");
  EXPECT_EQ(RunHeadless(again, line, wiring), ui::kExitOk);
  EXPECT_EQ(out.str(), "export: 0 problem(s)\n");
  EXPECT_EQ(mailed.size(), 1u);
}

TEST_F(HeadlessServiceTest, EmptyModalityRefusesTheScheduler) {
  ScriptConfiest(false);  // no CONFIEST row: the modality is emptied
  EXPECT_EQ(RunHeadless(ctx, Line("headless-nomodality"), wiring), ui::kExitRefused);
  ASSERT_FALSE(platform.messages.empty());
  EXPECT_EQ(platform.messages.back().text,
            "Modalidada vacía. Establéscala en Parámetros->Empresas y continúe");
  EXPECT_TRUE(db->ended());
}

TEST_F(HeadlessServiceTest, SigtermLetsTheRunningCycleFinishThenEndsInOrder) {
  ScriptConfiest(true);
  int runs = 0;
  bool finished = false;
  wiring.cycles.SECUENCIAPDA = [&](db::Session&, config::TInicio&, ProblemList&) {
    ++runs;
    // Arrives in the middle of the run (which has a thread of its own), for
    // the process as systemd sends it.
    ::kill(::getpid(), SIGTERM);
    finished = true;
  };
  const CommandLine line = Line("headless-sigterm");
  EXPECT_EQ(RunHeadless(ctx, line, wiring), ui::kExitOk);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(db->ended());
  EXPECT_FALSE(ctx.oLog.IsOpen());
  // The status of the finished run stays behind for monitoring.
  const nlohmann::json status = StatusIn(line);
  EXPECT_EQ(status["scheduler"]["activated"], true);
  EXPECT_EQ(status["last_orders"]["problems"], 0);
  EXPECT_TRUE(status["last_export"].is_null());
}

// Under systemd: READY=1 once the scheduler runs, WATCHDOG=1 after each
// statement of a run (the watchdog's clock moves a whole interval per
// statement here), the run's STATUS= line, and STOPPING=1 on SIGTERM.
TEST_F(HeadlessServiceTest, TellsSystemdReadinessSignsOfLifeStatusAndStop) {
  testsupport::NotifySocket socket("headless-notify", std::chrono::hours(1));
  ASSERT_TRUE(socket.ok());
  ScriptConfiest(true);
  SystemdNotifier::Clock::time_point now{};
  wiring.watchdog_clock = [&now] { return now += std::chrono::hours(1); };
  std::vector<std::string> before_run;
  std::vector<std::vector<std::string>> after_statement;
  wiring.cycles.SECUENCIAPDA = [&](db::Session& session, config::TInicio&, ProblemList& problems) {
    before_run = socket.Received();
    for (const char* sql : {"UPDATE A SET X=1", "UPDATE B SET X=1", "UPDATE C SET X=1"}) {
      db::EJECUTESQL(session, sql);
      after_statement.push_back(socket.Received());
    }
    problems.push_back("Problema -> disk full");
    ::kill(::getpid(), SIGTERM);
  };
  EXPECT_EQ(RunHeadless(ctx, Line("headless-notify-run"), wiring), ui::kExitOk);

  ASSERT_EQ(before_run.size(), 1u);
  EXPECT_EQ(before_run[0], "READY=1\nSTATUS=no run yet");
  const std::vector<std::string> one_ping{"WATCHDOG=1"};
  EXPECT_EQ(after_statement,
            (std::vector<std::vector<std::string>>{one_ping, one_ping, one_ping}));
  const std::vector<std::string> rest = socket.Received();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_TRUE(std::regex_match(rest[0], std::regex("STATUS=orders \\d\\d:\\d\\d:\\d\\d: 1 problema")))
      << rest[0];
  EXPECT_EQ(rest[1], "STOPPING=1\nSTATUS=stopping");
  // The hook into the access layer goes with the face.
  EXPECT_FALSE(ctx.after_statement);
}

// With the cycles on threads of their own, a cycle wedged inside a statement
// stops the watchdog's signs of life even while the other cycle goes on
// working; its statement's end brings them back.
TEST_F(HeadlessServiceTest, AWedgedExportStopsTheSignsOfLifeWhileOrdersGoOn) {
  testsupport::NotifySocket socket("hl-wedge", std::chrono::hours(1));
  ASSERT_TRUE(socket.ok());
  ScriptConfiest(true);
  std::atomic<int> clock_calls{0};
  wiring.watchdog_clock = [&clock_calls] {
    // A whole interval passes between any two readings.
    return SystemdNotifier::Clock::time_point{} + std::chrono::hours(++clock_calls);
  };
  std::latch release(1);
  db->On("EXPORT").Runs([&release] { release.wait(); });
  std::atomic<bool> export_entered{false};
  std::atomic<int> orders_during{0};
  std::vector<std::string> during_wedge, after_release;
  wiring.cycles.SECUENCIAINSERT = [&](db::Session& session, config::TInicio&, ProblemList&) {
    export_entered = true;
    db::EJECUTESQL(session, "EXPORT");
    ::kill(::getpid(), SIGTERM);
  };
  // Only order runs started once the export is held count: an order run of
  // the export's own tick may have spoken before the export began.
  wiring.cycles.SECUENCIAPDA = [&](db::Session& session, config::TInicio&, ProblemList&) {
    const bool during = export_entered;
    // What came before the hold is not this test's (and the socket's queue
    // is short: it is read as systemd would).
    if (!during || orders_during == 0) socket.Received();
    db::EJECUTESQL(session, "ORDERS");
    if (!during) return;
    const int run = ++orders_during;
    if (run == 3) {
      during_wedge = socket.Received();
      release.count_down();
    } else if (run > 3) {
      const std::vector<std::string> more = socket.Received();
      after_release.insert(after_release.end(), more.begin(), more.end());
    }
  };
  EXPECT_EQ(RunHeadless(ctx, Line("headless-notify-wedge"), wiring), ui::kExitOk);

  EXPECT_GE(orders_during.load(), 3);
  EXPECT_EQ(std::count(during_wedge.begin(), during_wedge.end(), "WATCHDOG=1"), 0)
      << "no sign while the export is wedged";
  EXPECT_EQ(during_wedge.size(), 2u) << "the status lines of the order runs that ended";
  std::vector<std::string> rest = after_release;
  const std::vector<std::string> last = socket.Received();
  rest.insert(rest.end(), last.begin(), last.end());
  ASSERT_FALSE(rest.empty());
  EXPECT_NE(std::find(rest.begin(), rest.end(), "WATCHDOG=1"), rest.end())
      << "the export's statement ended";
  EXPECT_EQ(rest.back(), "STOPPING=1\nSTATUS=stopping");
}

// --monitor traces start-up from its first statement (the company and the
// catalogue reads): every statement start-up sent is in the trace, in the
// order sent, before the run's.
TEST_F(HeadlessServiceTest, MonitorTracesTheWholeStartUpFromItsFirstStatement) {
  ScriptConfiest(true);
  CommandLine line = Line("headless-monitor");
  line.once = "orders";
  line.monitor = true;
  size_t before_run = 0;
  wiring.cycles.SECUENCIAPDA = [&](db::Session& session, config::TInicio&, ProblemList&) {
    before_run = db->statements().size();
    session.Trace("the run");
  };
  EXPECT_EQ(RunHeadless(ctx, line, wiring), ui::kExitOk);
  EXPECT_TRUE(ctx.LMONITOREO);
  std::ifstream in(trace.FileName(1), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  const std::vector<std::string> sent(db->statements().begin(),
                                      db->statements().begin() + before_run);
  ASSERT_GE(sent.size(), 7u);
  EXPECT_EQ(text.rfind(sent.front() + "\r\ngo\r\n", 0), 0u) << text;
  size_t at = 0;
  for (const std::string& statement : sent) {
    const size_t found = text.find(statement + "\r\ngo\r\n", at);
    ASSERT_NE(found, std::string::npos) << "not traced in order: " << statement << "\n" << text;
    at = found + statement.size();
  }
  EXPECT_NE(text.find("the run\r\ngo\r\n", at), std::string::npos) << text;
}

}  // namespace
}  // namespace headless

namespace headless {
namespace {

using namespace shell;  // NOLINT: the face is tested through the shell it runs

TEST_F(HeadlessServiceTest, OnceOrdersRunsTheRealImportInOneTransaction) {
  ScriptConfiest(true);
  CommandLine line = Line("headless-orders");
  line.once = "orders";
  wiring.cycles.SECUENCIAPDA = nullptr;  // the service's own order import
  EXPECT_EQ(RunHeadless(ctx, line, wiring), ui::kExitOk) << out.str();
  const auto& sent = db->statements();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "BEGIN TRANSACTION"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "COMMIT TRANSACTION"), sent.end());
  EXPECT_EQ(std::find(sent.begin(), sent.end(), "ROLLBACK TRANSACTION"), sent.end());
  EXPECT_EQ(out.str(), "orders: 0 problem(s)\n");
  const nlohmann::json status = StatusIn(line);
  EXPECT_EQ(status["last_orders"]["committed"], true);
  EXPECT_EQ(status["last_orders"]["orders"], 0);
}

// The status file is there once start-up is done, before the run, and is
// rewritten after it; a --once run leaves the scheduler not activated.
TEST_F(HeadlessServiceTest, OnceWritesTheStatusAfterStartUpAndAfterTheRun) {
  ScriptConfiest(true);
  CommandLine line = Line("headless-status");
  line.once = "export";
  std::optional<nlohmann::json> before_run;
  wiring.cycles.SECUENCIAINSERT = [&](db::Session&, config::TInicio&, ProblemList& problems) {
    before_run = StatusIn(line);
    problems.push_back("Problema -> disk full");
  };
  EXPECT_EQ(RunHeadless(ctx, line, wiring), kExitProblems);

  ASSERT_TRUE(before_run.has_value());
  EXPECT_EQ((*before_run)["face"], "headless");
  EXPECT_EQ((*before_run)["company"], "01");
  EXPECT_EQ((*before_run)["modality"], "VENTA");
  EXPECT_EQ((*before_run)["scheduler"],
            (nlohmann::json{{"activated", false}, {"interval_ticks", 1}}));
  EXPECT_TRUE((*before_run)["last_export"].is_null());
  EXPECT_TRUE((*before_run)["last_orders"].is_null());

  const nlohmann::json after = StatusIn(line);
  EXPECT_EQ(after["last_export"]["problems"], 1);
  EXPECT_EQ(after["last_export"]["first_problem"], "Problema -> disk full");
  EXPECT_TRUE(after["last_orders"].is_null());
  EXPECT_EQ(after["started"], (*before_run)["started"]);
}

TEST_F(HeadlessServiceTest, AStatusFileThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
  ScriptConfiest(true);
  CommandLine line = Line("headless-status-unwritable");
  line.once = "orders";
  std::filesystem::create_directory(*line.home / "status.json");
  int runs = 0;
  wiring.cycles.SECUENCIAPDA = [&](db::Session&, config::TInicio&, ProblemList&) { ++runs; };
  EXPECT_EQ(RunHeadless(ctx, line, wiring), ui::kExitOk);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(out.str(), "orders: 0 problem(s)\n");
  const std::string text = journal.str();
  EXPECT_EQ(text.rfind("quorix-velmora: status file " + (*line.home / "status.json").string() +
                           " not written",
                       0),
            0u)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "reported once:\n" << text;
}

}  // namespace
}  // namespace headless

namespace headless {
namespace {

using namespace shell;  // NOLINT: the face is tested through the shell it runs

TEST_F(HeadlessServiceTest, DryRunPrintsItsReportRollsBackAndMailsNothing) {
  struct Case {
    const char* name;
    const char* failing;  // statements starting with this fail
    int status;
    const char* ending;   // how the printed report ends
  } cases[] = {
      {"would commit", nullptr, ui::kExitOk, "no new orders\nwould commit: 0 order(s), 0 line(s)\n"},
      {"meets a problem", "INSERT INTO [QUORIX].dbo.PDAENCA", kExitProblems,
       "problems:\n  Problema -> disk full\nwould roll back: nothing would be imported\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db = std::make_shared<ScriptedConnection>();
    ScriptConfiest(true);
    if (c.failing) db->OnPrefix(c.failing).Fails("disk full");
    ProcessContext run(platform, trace);
    CommandLine line = Line("headless-dry-run");
    line.once = "orders";
    line.dry_run = true;
    wiring.cycles.SECUENCIAPDA = nullptr;  // the service's own order import
    out.str("");
    mailed.clear();
    EXPECT_EQ(RunHeadless(run, line, wiring), c.status) << out.str();
    const auto& sent = db->statements();
    EXPECT_EQ(sent.back(), "ROLLBACK TRANSACTION");
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "COMMIT TRANSACTION"), sent.end());
    EXPECT_TRUE(mailed.empty());
    // The status file tells of the service's real runs only.
    EXPECT_FALSE(std::filesystem::exists(*line.home / "status.json"));
    const std::string printed = out.str();
    EXPECT_EQ(printed.rfind("dry run: the order cycle ends with ROLLBACK TRANSACTION", 0), 0u);
    ASSERT_GE(printed.size(), std::string(c.ending).size());
    EXPECT_EQ(printed.substr(printed.size() - std::string(c.ending).size()), c.ending);
    EXPECT_TRUE(db->ended());
  }
}

}  // namespace
}  // namespace headless

#include <thread>

#include "config/error_handler.h"

namespace headless {
namespace {

using namespace shell;  // NOLINT: the face is tested through the shell it runs

// A run that must end the program while the other cycle is inside its run
// (here an order run's error, which the headless face answers with quit,
// while the export is held in a statement): the export's run completes, and
// the end comes from the face's thread, RunHeadless returning the order
// run's exit status. Nothing ends the process on a run's thread (the
// recording platform would throw there, which ends a thread-run test).
TEST_F(HeadlessServiceTest, ARunEndingTheProgramLetsTheOtherFinishAndEndsOnTheMainThread) {
  ScriptConfiest(true);
  const CommandLine line = Line("headless-end-request");
  config::SetErrorReportDirectory(*line.home);
  const std::thread::id main_thread = std::this_thread::get_id();
  std::latch export_held(1), release(1);
  std::atomic<bool> export_entered{false};
  db->On("EXPORT").Runs([&] {
    export_held.count_down();
    release.wait();
  });
  std::atomic<bool> export_finished{false};
  wiring.cycles.SECUENCIAINSERT = [&](db::Session& session, config::TInicio&, ProblemList&) {
    export_entered = true;
    db::EJECUTESQL(session, "EXPORT");
    db::EJECUTESQL(session, "EXPORT DONE");
    export_finished = true;
  };
  wiring.cycles.SECUENCIAPDA = [&](db::Session&, config::TInicio&, ProblemList&) {
    if (!export_entered) return;
    export_held.wait();
    throw std::runtime_error("sin red");
  };
  std::vector<int> requests;
  std::thread::id requested_on;
  wiring.cycles.on_end_request = [&](int status) {
    requests.push_back(status);
    requested_on = std::this_thread::get_id();
    EXPECT_FALSE(export_finished) << "the export was still inside its run";
    release.count_down();
  };
  const int status = RunHeadless(ctx, line, wiring);
  config::SetErrorReportDirectory({});

  EXPECT_EQ(status, ui::kExitProgramError);
  EXPECT_EQ(requests, std::vector<int>{ui::kExitProgramError});
  EXPECT_NE(requested_on, main_thread);
  EXPECT_TRUE(export_finished);
  const auto& sent = db->statements();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "EXPORT DONE"), sent.end());
  // The export's run was told and recorded; then the face ended in order.
  EXPECT_FALSE(StatusIn(line)["last_export"].is_null());
  EXPECT_FALSE(ctx.oLog.IsOpen());
  EXPECT_NE(journal.str().find("a run ended the program (exit status 1)"), std::string::npos)
      << journal.str();
  EXPECT_NE(testsupport::ReadFile(*line.home / "Error.log").find("sin red"), std::string::npos);
}

}  // namespace
}  // namespace headless
