#include "ui/headless/headless_service.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>

#include "shell/dry_run_report.h"
#include "shell/monitoring.h"
#include "shell/startup.h"
#include "platform/event_loop.h"

namespace headless {

using namespace shell;

std::string OnceSummary(CycleKind kind, const CycleRun& run) {
  std::string line = kind == CycleKind::kOrders ? "orders" : "export";
  if (!run.ran) return line + ": not run, the cycle was already running";
  line += ": " + std::to_string(run.problems.size()) + " problem(s)";
  if (!run.problems.empty()) line += "; first: " + run.problems.front();
  return line;
}

namespace {

// Points the access layer's after-statement hook at the notifier for the
// life of the face, so that every statement is a sign of life.
class StatementSignsOfLife {
 public:
  StatementSignsOfLife(ProcessContext& ctx, SystemdNotifier& notifier) : ctx_(ctx) {
    if (notifier.watchdog().count() > 0) {
      ctx_.after_statement = [&notifier] { notifier.Alive(); };
    }
  }
  ~StatementSignsOfLife() { ctx_.after_statement = nullptr; }
  StatementSignsOfLife(const StatementSignsOfLife&) = delete;
  StatementSignsOfLife& operator=(const StatementSignsOfLife&) = delete;

 private:
  ProcessContext& ctx_;
};

}  // namespace

int RunHeadless(ProcessContext& ctx, const CommandLine& line, ServiceWiring wiring) {
  std::ostream& out = wiring.out ? *wiring.out : std::cout;
  std::ostream& journal = wiring.journal ? *wiring.journal : std::cerr;
  wiring.startup = HeadlessStartupHooks(std::move(wiring.startup));
  const int status = StartUp(ctx, ProgramDirectory(line), wiring.startup);
  if (status != ui::kExitOk) return status;
  // Start-up is under systemd's start timeout; the watchdog hears from the
  // statements of the runs.
  SystemdNotifier notifier(std::move(wiring.watchdog_clock));
  const StatementSignsOfLife signs_of_life(ctx, notifier);
  if (line.monitor) ctx.LMONITOREO = true;

  ServiceCycles cycles(ctx, "headless", journal);
  // A dry run's report and outcome (--once orders --dry-run).
  orders::ImportReport dry_report;
  orders::ImportSummary dry_summary;
  if (line.dry_run) cycles.SetDryRun(&dry_report, &dry_summary);
  CycleHooks hooks = cycles.Hooks(std::move(wiring.cycles));
  // After the status is recorded, systemctl status shows it too.
  hooks.on_run_end = [&notifier, &cycles, recorded = std::move(hooks.on_run_end)](
                         CycleKind kind, const ProblemList& problems) {
    if (recorded) recorded(kind, problems);
    notifier.Status(StatusLine(cycles.status()));
  };

  ui::EventLoop loop;
  if (!loop.ok()) {
    std::cerr << "quorix-velmora: " << loop.error() << "\n";
    Shutdown(ctx);
    return ui::kExitProgramError;
  }
  std::unique_ptr<CycleRunner> runner =
      wiring.runner ? wiring.runner() : std::make_unique<ThreadRunner>();
  CycleScheduler scheduler(ctx, [&loop] { return loop.CreateTimer(); }, hooks,
                           std::move(runner));
  cycles.SetScheduler(&scheduler);
  cycles.PublishStatus();

  if (line.once) {
    const CycleKind kind = *line.once == "export" ? CycleKind::kExport : CycleKind::kOrders;
    const CycleRun run = scheduler.RunOnce(kind);
    if (line.dry_run) {
      out << DryRunReport(dry_report, dry_summary, run.problems) << std::flush;
      Shutdown(ctx);
      return dry_summary.would_commit && run.problems.empty() ? ui::kExitOk : kExitProblems;
    }
    out << OnceSummary(kind, run) << std::endl;
    Shutdown(ctx);
    return run.ran && run.problems.empty() ? ui::kExitOk : kExitProblems;
  }

  // Headless always starts the scheduler, as "AUTO" does on the desktop.
  if (!scheduler.ACTIVAR()) {
    Shutdown(ctx);
    return ui::kExitRefused;
  }
  cycles.PublishStatus();
  loop.OnUserSignal([&ctx, &cycles] {
    ToggleMonitoring(ctx);
    cycles.PublishStatus();
  });
  // While no run keeps the statements coming, the idle loop tells the
  // watchdog; a quarter of its interval keeps the signs well inside it.
  std::unique_ptr<ui::Timer> watchdog_timer;
  if (notifier.watchdog().count() > 0) {
    watchdog_timer = loop.CreateTimer();
    watchdog_timer->SetAction([&notifier] { notifier.Alive(); });
    watchdog_timer->Start(std::max(std::chrono::milliseconds(1),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       notifier.watchdog() / 4)));
  }
  notifier.Ready(StatusLine(cycles.status()));
  const auto reason = loop.Run();
  // The runs in progress finish first (their status lines go out before the
  // stop); no new run starts, the loop no longer ticks.
  scheduler.Suspend();
  scheduler.WaitForRuns();
  notifier.Stopping();
  Shutdown(ctx);
  if (reason == ui::EventLoop::EndReason::kError) {
    std::cerr << "quorix-velmora: " << loop.error() << "\n";
    return ui::kExitProgramError;
  }
  return ui::kExitOk;
}

int RunFace(ProcessContext& ctx, const CommandLine& line) { return RunHeadless(ctx, line, {}); }

}  // namespace headless
