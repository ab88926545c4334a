#include "ui/qt/desktop_face.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <ctime>
#include <iostream>

#include "shell/connection_checker.h"
#include "shell/service_cycles.h"
#include "ui/qt/config_dialog.h"
#include "ui/qt/main_window.h"
#include "ui/qt/parameters_window.h"
#include "ui/qt/qt_timer.h"

namespace qtface {

namespace {

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return shell::FormatRunTime(local);
}

}  // namespace

int RunDesktop(shell::ProcessContext& ctx, const shell::CommandLine& line,
               DesktopWiring wiring) {
  if (!wiring.configure) {
    wiring.configure = [](shell::ProcessContext& c, shell::CycleScheduler* scheduler) {
      const auto checker = shell::MakeConnectionChecker(c.platform, &c.ini);
      if (scheduler) {
        PIDECONFIG(c.ini, c.platform, *checker, *scheduler);
      } else {
        PIDECONFIG(c.ini, c.platform, *checker, static_cast<ui::Timer*>(nullptr));
      }
    };
  }
  if (!wiring.startup.incomplete_configuration) {
    wiring.startup.incomplete_configuration = [configure = wiring.configure](
                                                  shell::ProcessContext& c) {
      configure(c, nullptr);
    };
  }
  if (!wiring.startup.load_catalogue) {
    wiring.startup.load_catalogue = [](shell::ProcessContext& c) {
      orders::LLENATABMACRO(c, c.TABMACRO);
    };
  }
  wiring.startup.monitor = wiring.startup.monitor || line.monitor;
  const int status = shell::StartUp(ctx, shell::ProgramDirectory(line), wiring.startup);
  if (status != ui::kExitOk) return status;

  // The window exists only after the scheduler; the hooks reach it through
  // this pointer, and nothing runs a cycle before the window is up.
  MainWindow* window_ptr = nullptr;

  // The cycles as the headless face runs them (summaries to the journal,
  // the status file after every run), and the window's counters. The
  // summaries come from the cycles' threads: the window is updated on its
  // own thread, in the order the runs told them.
  shell::ServiceCycles cycles(ctx, "desktop", std::cerr);
  shell::CycleObservers observers;
  observers.exported = [&window_ptr](const exporter::ExportSummary& summary) {
    if (!window_ptr) return;
    QMetaObject::invokeMethod(
        window_ptr,
        [window = window_ptr, counters = exporter::CountersOf(summary), time = NowText()] {
          window->ShowExport(counters, time);
        },
        Qt::QueuedConnection);
  };
  observers.imported = [&window_ptr](const orders::ImportSummary& summary) {
    if (window_ptr && summary.committed && summary.orders > 0) {
      QMetaObject::invokeMethod(
          window_ptr, [window = window_ptr, time = NowText()] { window->SetLastUpdate(time); },
          Qt::QueuedConnection);
    }
  };
  observers.held = [&window_ptr](std::size_t count) {
    if (!window_ptr) return;
    QMetaObject::invokeMethod(
        window_ptr,
        [window = window_ptr, count] { window->SetHeldOrders(static_cast<int64_t>(count)); },
        Qt::QueuedConnection);
  };
  auto chained_last_run = wiring.cycles.on_last_run;
  wiring.cycles.on_last_run = [&window_ptr, chained_last_run](const std::string& time) {
    if (chained_last_run) chained_last_run(time);
    if (window_ptr) window_ptr->SetLastRun(time);
  };

  // A run's end is collected on this thread as soon as its work ends (the
  // counter back to 0, the last run time), not at the next tick: the timer
  // may be held by the configuration dialog meanwhile. `collector` outlives
  // the scheduler, so a late call finds it or is dropped with it.
  QObject collector;
  shell::CycleScheduler* scheduler_ptr = nullptr;
  auto ended = [&collector, &scheduler_ptr](shell::CycleKind) {
    QMetaObject::invokeMethod(
        &collector,
        [&scheduler_ptr] {
          if (scheduler_ptr) scheduler_ptr->CollectEndedRuns();
        },
        Qt::QueuedConnection);
  };
  // A run that must end the program asks for it from its thread: the event
  // loop ends, the other run finishes, and the process ends from this thread
  // with the first request's status.
  wiring.cycles.on_end_request = [&collector, given = std::move(wiring.cycles.on_end_request)](
                                     int status) {
    if (given) given(status);
    QMetaObject::invokeMethod(
        &collector, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
  };
  std::unique_ptr<shell::CycleRunner> runner =
      wiring.runner ? wiring.runner(ended) : std::make_unique<shell::ThreadRunner>(ended);
  shell::CycleScheduler scheduler(
      ctx, [] { return std::make_unique<QtTimer>(); },
      cycles.Hooks(std::move(wiring.cycles), std::move(observers)), std::move(runner));
  scheduler_ptr = &scheduler;
  cycles.SetScheduler(&scheduler);
  // Waits for the runs in progress with the window's events handled
  // meanwhile: a run may be waiting for a message box on this thread, and
  // each run's end comes here as an event. No new run starts.
  auto wait_for_runs = [&scheduler] {
    scheduler.Suspend();
    while (scheduler.running()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      scheduler.CollectEndedRuns();
    }
  };
  cycles.PublishStatus();
  auto activate = [&scheduler, &cycles] {
    if (scheduler.ACTIVAR()) cycles.PublishStatus();
  };

  MainWindowHooks hooks;
  hooks.activate = activate;
  hooks.monitoring_changed = [&cycles] { cycles.PublishStatus(); };
  hooks.before_exit = wait_for_runs;
  hooks.configure = [&ctx, &scheduler, &cycles, configure = wiring.configure] {
    configure(ctx, &scheduler);
    cycles.PublishStatus();  // the interval may have changed
  };
  if (wiring.companies) {
    hooks.companies = [&ctx, companies = wiring.companies] { companies(ctx); };
  } else {
    hooks.companies = [&ctx, &window_ptr, &cycles] {
      PARAM(ctx, "EMPRESAS", window_ptr);
      cycles.PublishStatus();  // opening it may have set the active company
    };
  }
  MainWindow window(ctx, hooks);
  window_ptr = &window;
  // The held orders as start-up's status read them; each order run tells anew.
  window.SetHeldOrders(static_cast<int64_t>(cycles.status().held.orders.size()));
  window.show();
  if (shell::IsAutoArgument(line.argument)) {
    // Once the window is up and the event loop runs, as "Activar Interface".
    QTimer::singleShot(0, &window, activate);
  }
  QApplication::exec();
  // The event loop may also end without the window's confirmation (the
  // session ending, a run that ended the program): the runs are waited for
  // and the resources are ended all the same.
  if (!window.closing()) {
    wait_for_runs();
    shell::Shutdown(ctx);
  }
  window_ptr = nullptr;
  return scheduler.end_status().value_or(ui::kExitOk);
}

}  // namespace qtface
