// The desktop face end to end on the scripted database: start-up, the main
// window with the active company, "Activar Interface" running the real cycles
// on the Qt timer, the counters and times fed by the runs, the status file,
// and the exit confirmation ending the run in order.
#include "ui/qt/desktop_face.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <latch>

#include "support/active_company_script.h"
#include "support/files.h"
#include "support/program_dir.h"
#include "ui/qt/main_window.h"
#include "platform/recording_platform.h"

namespace qtface {
namespace {

MainWindow* OpenMainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<MainWindow*>(widget); window && window->isVisible()) {
      return window;
    }
  }
  return nullptr;
}

TEST(DesktopFaceTest, CyclesFeedTheWindowUntilTheUserLeaves) {
  const std::filesystem::path dir = testsupport::ProgramDirWithIni("desktop-face");
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  shell::ProcessContext ctx{platform, trace};
  auto db = std::make_shared<testsupport::ScriptedConnection>();
  testsupport::ScriptActiveCompany(*db);
  // The export writes 12 products and 3 customers.
  db->OnPrefix("INSERT INTO [VELMORA].dbo.ARTICULOS").Affects(12);
  db->OnPrefix("INSERT INTO [VELMORA].dbo.CLIENTES ").Affects(3);

  DesktopWiring wiring;
  wiring.startup.connect = [db](shell::ProcessContext&, const std::string&, const std::string&,
                                const std::string&) { return db; };
  wiring.cycles.switch_connection = [db](db::Session& s) { s.OODBC = db; };  // the double
  std::vector<shell::ProblemList> mailed;
  wiring.cycles.send_problems = [&mailed](shell::CycleKind, const config::TInicio&,
                                          const shell::ProblemList& problems) {
    mailed.push_back(problems);
  };

  QString caption, products, entities, last_run, last_update;
  bool window_seen = false;
  QTimer::singleShot(0, [&] {
    MainWindow* window = OpenMainWindow();
    if (window == nullptr) {
      ADD_FAILURE() << "the main window is not open";
      QApplication::quit();
      return;
    }
    window_seen = true;
    caption = window->windowTitle();
    window->MenuAction(QStringLiteral("Activar Interface"))->trigger();
    // With an interval of 1 the export runs after 100 ticks of the timer.
    const bool exported =
        QTest::qWaitFor([&] { return window->Control(kIdProducts)->text() != "0"; }, 30000);
    EXPECT_TRUE(exported) << "no export ran";
    products = window->Control(kIdProducts)->text();
    entities = window->Control(kIdEntities)->text();
    last_run = window->Control(kIdLastRun)->text();
    last_update = window->Control(kIdLastUpdate)->text();
    platform.answers.assign({true});  // "Desea salir ?"
    window->MenuAction(QStringLiteral("&Salir"))->trigger();
  });
  shell::CommandLine line;
  line.home = dir;
  EXPECT_EQ(RunDesktop(ctx, line, wiring), ui::kExitOk);

  ASSERT_TRUE(window_seen);
  EXPECT_EQ(caption, QStringLiteral("Empresa Activa : 01"));
  EXPECT_EQ(products, QStringLiteral("12"));
  EXPECT_EQ(entities, QStringLiteral("3"));
  EXPECT_EQ(last_run.size(), 8);  // hh:mm:ss
  EXPECT_EQ(last_update.size(), 8);
  EXPECT_TRUE(mailed.empty());
  const std::string status = testsupport::ReadFile(dir / "status.json");
  EXPECT_NE(status.find("\"face\": \"desktop\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"ARTICULOS\""), std::string::npos) << status;
  // The exit confirmation ended the run in order.
  EXPECT_TRUE(db->ended());
  EXPECT_FALSE(ctx.oLog.IsOpen());
}

// The window answers while a cycle runs: with the export held inside one of
// its statements on its thread, a menu item acts at once, the order cycle's
// runs go on ending (each one stamps the last run time on the window's
// thread), and once the export is let go its counters and time reach the
// window. Leaving waits for the runs in progress.
TEST(DesktopFaceTest, TheWindowAnswersWhileTheExportIsHeld) {
  const std::filesystem::path dir = testsupport::ProgramDirWithIni("desktop-face-held");
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  shell::ProcessContext ctx{platform, trace};
  auto db = std::make_shared<testsupport::ScriptedConnection>();
  testsupport::ScriptActiveCompany(*db);
  std::latch export_entered(1), export_release(1);
  std::atomic<bool> held_once{false};
  db->OnPrefix("INSERT INTO [VELMORA].dbo.ARTICULOS").Affects(12).Runs([&] {
    if (held_once.exchange(true)) return;
    export_entered.count_down();
    export_release.wait();
  });
  // Let go on every way out of the test, so that leaving never waits forever.
  struct Release {
    std::latch& latch;
    bool released = false;
    void operator()() {
      if (!released) latch.count_down();
      released = true;
    }
    ~Release() { (*this)(); }
  } release{export_release};

  DesktopWiring wiring;
  wiring.startup.connect = [db](shell::ProcessContext&, const std::string&, const std::string&,
                                const std::string&) { return db; };
  wiring.cycles.switch_connection = [db](db::Session& s) { s.OODBC = db; };  // the double
  wiring.cycles.send_problems = [](shell::CycleKind, const config::TInicio&, const shell::ProblemList&) {};
  int stamped = 0;  // last run times given to the window (its thread only)
  wiring.cycles.on_last_run = [&stamped](const std::string&) { ++stamped; };

  bool answered_while_held = false;
  int stamped_while_held = 0;
  QString products_while_held, products_after, last_run_after;
  QTimer::singleShot(0, [&] {
    MainWindow* window = OpenMainWindow();
    if (window == nullptr) {
      ADD_FAILURE() << "the main window is not open";
      QApplication::quit();
      return;
    }
    window->MenuAction(QStringLiteral("Activar Interface"))->trigger();
    // The export starts after 100 ticks; the window's events go on meanwhile.
    const bool entered = QTest::qWaitFor([&] { return export_entered.try_wait(); }, 30000);
    EXPECT_TRUE(entered) << "no export started";
    if (entered) {
      const int stamped_at_hold = stamped;
      const size_t messages = platform.messages.size();
      window->MenuAction(QStringLiteral("Activar Interface"))->trigger();
      answered_while_held = platform.messages.size() == messages + 1 &&
                            platform.messages.back().text == "El sistema ya esta trabajando...";
      // Order runs end while the export is held.
      EXPECT_TRUE(QTest::qWaitFor([&] { return stamped >= stamped_at_hold + 3; }, 30000));
      stamped_while_held = stamped - stamped_at_hold;
      products_while_held = window->Control(kIdProducts)->text();
      release();
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return window->Control(kIdProducts)->text() != QStringLiteral("0"); }, 30000));
      products_after = window->Control(kIdProducts)->text();
      last_run_after = window->Control(kIdLastRun)->text();
    }
    release();
    platform.answers.assign({true});  // "Desea salir ?"
    window->MenuAction(QStringLiteral("&Salir"))->trigger();
  });
  shell::CommandLine line;
  line.home = dir;
  EXPECT_EQ(RunDesktop(ctx, line, wiring), ui::kExitOk);

  EXPECT_TRUE(answered_while_held) << platform.Transcript();
  EXPECT_GE(stamped_while_held, 3);
  EXPECT_EQ(products_while_held, QStringLiteral("0"));
  EXPECT_EQ(products_after, QStringLiteral("12"));
  EXPECT_EQ(last_run_after.size(), 8);  // hh:mm:ss
  EXPECT_TRUE(db->ended());
  EXPECT_FALSE(ctx.oLog.IsOpen());
}

}  // namespace
}  // namespace qtface

#include <thread>

#include "config/error_handler.h"

namespace qtface {
namespace {

// A run that must end the program (an order run's error answered with quit)
// ends the event loop, not the process on its thread: RunDesktop returns the
// run's exit status on this (the window's) thread, with the resources ended.
TEST(DesktopFaceTest, ARunEndingTheProgramEndsTheEventLoopWithItsStatus) {
  const std::filesystem::path dir = testsupport::ProgramDirWithIni("desktop-face-end");
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  shell::ProcessContext ctx{platform, trace};
  auto db = std::make_shared<testsupport::ScriptedConnection>();
  testsupport::ScriptActiveCompany(*db);
  config::SetErrorReportDirectory(dir);
  config::SetErrorDialog([](const config::ErrorRecord&, const std::vector<config::StackFrame>&,
                            const std::filesystem::path&) { return config::ErrorChoice::kQuit; });

  DesktopWiring wiring;
  wiring.startup.connect = [db](shell::ProcessContext&, const std::string&, const std::string&,
                                const std::string&) { return db; };
  wiring.cycles.switch_connection = [db](db::Session& s) { s.OODBC = db; };
  wiring.cycles.SECUENCIAPDA = [](db::Session&, config::TInicio&, shell::ProblemList&) {
    throw std::runtime_error("sin red");
  };
  std::thread::id requested_on;
  wiring.cycles.on_end_request = [&requested_on](int) {
    requested_on = std::this_thread::get_id();
  };
  QTimer::singleShot(0, [] {
    if (MainWindow* window = OpenMainWindow()) {
      window->MenuAction(QStringLiteral("Activar Interface"))->trigger();
    }
  });
  shell::CommandLine line;
  line.home = dir;
  const int status = RunDesktop(ctx, line, wiring);
  config::SetErrorDialog(nullptr);
  config::SetErrorReportDirectory({});

  EXPECT_EQ(status, ui::kExitProgramError);
  EXPECT_NE(requested_on, std::thread::id());
  EXPECT_NE(requested_on, std::this_thread::get_id());
  EXPECT_FALSE(ctx.oLog.IsOpen());
}

}  // namespace
}  // namespace qtface
