/*
 * Checks MainWindow's menus, caption, template layout in dialog units, menu actions, close
 * confirmation and counter displays through a fixture that builds a process context over a
 * recording platform and a monitor trace in a fresh directory. The fixture's hooks append their
 * names to calls, so tests can see which hooks fired and in what order. Messages and questions go
 * to the recording platform instead of real boxes, and its queued answers decide each yes/no
 * question. One test links a CycleScheduler to the window through on_last_run to see a run's time
 * reach the window.
 */
#include "ui/qt/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <ctime>
#include <memory>
#include <vector>

#include "config/trace.h"
#include "shell/scheduler.h"
#include "support/odbc_test_env.h"
#include "platform/manual_timer.h"
#include "ui/qt/dialog_units.h"
#include "platform/recording_platform.h"

namespace qtface {
namespace {

// Members are built in declaration order, so dir, platform and trace must stay declared above ctx,
// which is built from platform and trace.
struct MainWindowTest : ::testing::Test {
  MainWindowTest() {
    // The company number is what the caption shows after its prefix.
    ctx.CNUMEROEMPRESA = "07";
    // Hooks are filled in before the window is made from them.
    hooks.activate = [this] { calls.push_back("activate"); };
    hooks.configure = [this] { calls.push_back("configure"); };
    hooks.companies = [this] { calls.push_back("companies"); };
    window = std::make_unique<MainWindow>(ctx, hooks);
    window->show();
  }
  ~MainWindowTest() override {
    // Let the fixture's window go without the confirmation.
    platform.answers.assign({true});
    window->close();
  }

  // Each test gets its own directory, named after the running test.
  std::filesystem::path dir = testsupport::FreshDir(
      ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{dir};
  shell::ProcessContext ctx{platform, trace};
  std::vector<std::string> calls;
  MainWindowHooks hooks;
  std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, MenuIsExactlyTheTwoDropDownsInOrder) {
  std::vector<std::pair<QString, std::vector<QString>>> seen;
  for (QAction* top : window->menuBar()->actions()) {
    ASSERT_NE(top->menu(), nullptr);
    std::vector<QString> items;
    for (QAction* item : top->menu()->actions()) {
      // Separators are recorded as a dash so the positions of the dividers are compared along with
      // the item texts.
      items.push_back(item->isSeparator() ? QStringLiteral("—") : item->text());
    }
    seen.emplace_back(top->text(), items);
  }
  const std::vector<std::pair<QString, std::vector<QString>>> expected = {
      {QStringLiteral("&Acciones"),
       {QStringLiteral("Activar Interface"), QStringLiteral("—"),
        QStringLiteral("Activar Monitoreo"), QStringLiteral("Desactivar Monitoreo"),
        QStringLiteral("—"), QStringLiteral("Configuración"), QStringLiteral("—"),
        QStringLiteral("&Salir")}},
      {QStringLiteral("&Parámetros"), {QStringLiteral("Empresas")}},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(MainWindowTest, CaptionNamesTheActiveCompany) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Empresa Activa : 07"));
  // A context with no company and empty hooks still gives the caption prefix, with nothing after
  // it.
  shell::ProcessContext none{platform, trace};
  MainWindow empty(none, {});
  EXPECT_EQ(empty.windowTitle(), QStringLiteral("Empresa Activa : "));
}

TEST_F(MainWindowTest, ValueControlsSitAtTheTemplatePositions) {
  const DialogUnits du;
  struct Case {
    int id, x, y, w, h;
    const char* text;
  };
  // Each case is a value control's id, its template position and size in dialog units, and its
  // starting text: counters start at "0" and the two time fields start empty.
  const Case cases[] = {
      {100, 128, 21, 39, 8, "0"}, {110, 128, 32, 39, 8, "0"},
      {120, 128, 43, 39, 8, "0"}, {130, 128, 54, 39, 8, "0"},
      {200, 128, 86, 48, 8, ""},  {210, 128, 98, 45, 8, ""},
      {220, 128, 110, 39, 8, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    QLabel* control = window->findChild<QLabel*>(QString::number(c.id));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control, window->Control(c.id));
    // Compared through du.Rect, so the expected pixels follow the dialog font instead of being
    // fixed.
    EXPECT_EQ(control->geometry(), du.Rect(c.x, c.y, c.w, c.h));
    EXPECT_EQ(control->text(), QString::fromUtf8(c.text));
  }
  // The central area is 188 by 121 dialog units.
  EXPECT_EQ(window->centralWidget()->size(), QSize(du.X(188), du.Y(121)));

  // The right-aligned labels end where the values begin.
  QStringList labels;
  for (QLabel* label : window->centralWidget()->findChildren<QLabel*>()) {
    // Captions have no object name, which sets them apart from the value controls named by their
    // ids; each starts at 18 units and is right-aligned.
    if (label->objectName().isEmpty()) {
      labels << label->text();
      EXPECT_EQ(label->geometry().x(), du.X(18));
      EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    }
  }
  EXPECT_EQ(labels, QStringList({"Productos :", "Entidades :",
                                 "Documentos Administrativos :", "Pagos :",
                                 "Ultima Ejecución :", "Ultima Actualización :",
                                 "Pedidos retenidos :"}));
}

TEST(DialogUnitsTest, UnitsFollowTheFontMetrics) {
  const DialogUnits du;
  const QFontMetrics metrics(DialogFont());
  EXPECT_EQ(DialogFont().pointSize(), 8);
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // A horizontal unit is a quarter of the average letter width: the 52 letters' advance divided by
  // 26 is twice the average, halved with rounding. For example, an advance of 312 gives 312 / 26 =
  // 12, then (12 + 1) / 2 = 6, so X(4) is 6.
  EXPECT_EQ(du.X(4), (letters / 26 + 1) / 2);
  // Eight vertical units equal the font's height.
  EXPECT_EQ(du.Y(8), metrics.height());
  // Scaling is linear, so 400 units are exactly 100 times 4 units.
  EXPECT_EQ(du.X(400), 100 * du.X(4));
  // A larger font gives larger units: the templates scale with it.
  QFont big = DialogFont();
  big.setPointSize(16);
  EXPECT_GT(DialogUnits(big).Y(121), du.Y(121));
}

TEST_F(MainWindowTest, MonitoringItemsSetTheFlagAndShowTheMessage) {
  // Actions are found by their menu text; each toggles LMONITOREO and shows one information
  // message.
  window->MenuAction(QStringLiteral("Activar Monitoreo"))->trigger();
  EXPECT_TRUE(ctx.LMONITOREO);
  window->MenuAction(QStringLiteral("Desactivar Monitoreo"))->trigger();
  EXPECT_FALSE(ctx.LMONITOREO);
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[0].kind, ui::MessageKind::kInformation);
  EXPECT_EQ(platform.messages[0].title, "Information");
  EXPECT_EQ(platform.messages[0].text, "Monitoreo : ACTIVADO");
  EXPECT_EQ(platform.messages[1].title, "Information");
  // The off message keeps its CR LF break and names the monitoring file.
  EXPECT_EQ(platform.messages[1].text,
            "Monitoreo : DESACTIVADO\r\nArchivo queda en Monitoreo_001.TXT");
}

TEST_F(MainWindowTest, OtherItemsCallTheirHooks) {
  window->MenuAction(QStringLiteral("Activar Interface"))->trigger();
  window->MenuAction(QStringLiteral("Configuración"))->trigger();
  window->MenuAction(QStringLiteral("Empresas"))->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"activate", "configure", "companies"}));
  // These three items only call their hooks and show nothing.
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_TRUE(platform.questions.empty());
}

TEST_F(MainWindowTest, EveryCloseAsksAndNoKeepsTheWindowOpen) {
  // Two answers of no, one for each close attempt: the window's own close returns false when
  // refused, and the Salir item is refused the same way.
  platform.answers.assign({false, false});
  EXPECT_FALSE(window->close());  // the window's own close command
  window->MenuAction(QStringLiteral("&Salir"))->trigger();
  EXPECT_TRUE(window->isVisible());
  // A refused close leaves the closing state unset.
  EXPECT_FALSE(window->closing());
  ASSERT_EQ(platform.questions.size(), 2u);
  for (const auto& q : platform.questions) {
    EXPECT_EQ(q.text, "Desea salir ?");
    EXPECT_EQ(q.title, "Select an option");
  }
  EXPECT_TRUE(platform.messages.empty());
}

TEST_F(MainWindowTest, YesEndsTheResourcesAndCloses) {
  // The log is opened so the test can see that quitting closes it.
  ASSERT_TRUE(ctx.oLog.Open((dir / "Log.txt").string()));
  platform.answers.assign({true});
  window->MenuAction(QStringLiteral("&Salir"))->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->closing());
  // Answering yes closes the log as well as the window, with a single question asked.
  EXPECT_FALSE(ctx.oLog.IsOpen());
  EXPECT_EQ(platform.questions.size(), 1u);
}

TEST_F(MainWindowTest, LastRunTimeShownAfterARun) {
  // PDA mode with an interval of 1; every cycle hook is a no-op and the clock is fixed at
  // 07:05:09, which the window shows zero-padded as hh:mm:ss.
  ctx.ini.cModalidad = "PDA";
  ctx.ini.nLapso = 1;
  shell::CycleHooks cycles;
  cycles.switch_connection = [](db::Session&) {};
  cycles.SECUENCIAPDA = [](db::Session&, config::TInicio&, shell::ProblemList&) {};
  cycles.send_problems = [](shell::CycleKind, const config::TInicio&, const shell::ProblemList&) {};
  cycles.clock = [] {
    std::tm t{};
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
  };
  cycles.on_last_run = [this](const std::string& time) { window->SetLastRun(time); };
  // ManualTimer fires nothing by itself, so the orders cycle runs only through RunOnce.
  shell::CycleScheduler scheduler(
      ctx, [] { return std::make_unique<ui::ManualTimer>(); }, cycles);
  EXPECT_TRUE(scheduler.RunOnce(shell::CycleKind::kOrders).ran);
  EXPECT_EQ(window->Control(kIdLastRun)->text(), QStringLiteral("07:05:09"));
  // A run sets only the last-run time: last update stays empty and the counters stay at "0".
  EXPECT_EQ(window->Control(kIdLastUpdate)->text(), QString());
  EXPECT_EQ(window->Control(kIdProducts)->text(), QStringLiteral("0"));
}

TEST_F(MainWindowTest, CountersShowTheLastExportAndUpdateTimeTheLastWrite) {
  struct Step {
    const char* what;
    exporter::ExportCounters counters;  // an export's rows per group; none: orders
    bool orders_written;
    std::string time;
    const char* products;
    const char* payments;
    const char* last_update;
  } steps[] = {
      {"export writing rows", {12, 3, 40, 2}, false, "08:00:01", "12", "2", "08:00:01"},
      {"export writing nothing", {0, 0, 0, 0}, false, "09:00:00", "0", "0", "08:00:01"},
      {"order import writing orders", {}, true, "09:30:00", "0", "0", "09:30:00"},
  };
  // Steps apply in order to the same window, so each expects what the one before left. An export
  // of all zeros shows zeros but keeps 08:00:01 as the last update, and writing orders sets the
  // time without touching the counters.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.orders_written) {
      window->SetLastUpdate(s.time);
    } else {
      window->ShowExport(s.counters, s.time);
    }
    // Products come from the first counter and payments from the fourth: {12, 3, 40, 2} shows 12
    // and 2.
    EXPECT_EQ(window->Control(kIdProducts)->text(), QString::fromUtf8(s.products));
    EXPECT_EQ(window->Control(kIdPayments)->text(), QString::fromUtf8(s.payments));
    EXPECT_EQ(window->Control(kIdLastUpdate)->text(), QString::fromStdString(s.last_update));
  }
  window->ShowExport({1, 22, 333, 4444}, "10:00:00");
  // Entities and documents come from the second and third counters.
  EXPECT_EQ(window->Control(kIdEntities)->text(), QStringLiteral("22"));
  EXPECT_EQ(window->Control(kIdDocuments)->text(), QStringLiteral("333"));
  window->SetHeldOrders(3);
  EXPECT_EQ(window->Control(kIdHeldOrders)->text(), QStringLiteral("3"));
  // Setting held orders leaves the other counters as they were.
  EXPECT_EQ(window->Control(kIdEntities)->text(), QStringLiteral("22"));
}

}  // namespace
}  // namespace qtface
