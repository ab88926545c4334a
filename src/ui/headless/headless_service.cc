#include "ui/headless/headless_service.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>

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

// The watchdog's signs of life with the cycles on threads of their own: a
// sign goes out only once every cycle in progress has sent a statement since
// the last one (and from the idle loop only when no cycle is in progress),
// so a cycle wedged inside a statement stops the signs even while the other
// cycle goes on working.
class CycleSignsOfLife {
 public:
  explicit CycleSignsOfLife(SystemdNotifier& notifier) : notifier_(notifier) {}
  void SetScheduler(const CycleScheduler* scheduler) { scheduler_ = scheduler; }

  // After a statement of `kind`'s run (that run's thread).
  void Statement(CycleKind kind) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      (kind == CycleKind::kOrders ? orders_ : export_) = true;
      if (!EveryRunningCycleSpoke()) return;
      orders_ = export_ = false;
    }
    notifier_.Alive();
  }
  // From the idle loop's timer (the face's thread).
  void Idle() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!EveryRunningCycleSpoke()) return;
      orders_ = export_ = false;
    }
    notifier_.Alive();
  }

 private:
  bool EveryRunningCycleSpoke() const {
    if (scheduler_ == nullptr) return true;
    return (!scheduler_->orders_busy() || orders_) && (!scheduler_->export_busy() || export_);
  }

  SystemdNotifier& notifier_;
  const CycleScheduler* scheduler_ = nullptr;
  std::mutex lock_;
  bool orders_ = false;
  bool export_ = false;
};

}  // namespace

int RunHeadless(ProcessContext& ctx, const CommandLine& line, ServiceWiring wiring) {
  std::ostream& out = wiring.out ? *wiring.out : std::cout;
  std::ostream& journal = wiring.journal ? *wiring.journal : std::cerr;
  wiring.startup = HeadlessStartupHooks(std::move(wiring.startup));
  wiring.startup.monitor = wiring.startup.monitor || line.monitor;
  const int status = StartUp(ctx, ProgramDirectory(line), wiring.startup);
  if (status != ui::kExitOk) return status;
  // Start-up is under systemd's start timeout; the watchdog hears from the
  // statements of the runs.
  SystemdNotifier notifier(std::move(wiring.watchdog_clock));
  const StatementSignsOfLife signs_of_life(ctx, notifier);

  ServiceCycles cycles(ctx, "headless", journal);
  // A dry run's report and outcome (--once orders --dry-run).
  orders::ImportReport dry_report;
  orders::ImportSummary dry_summary;
  if (line.dry_run) cycles.SetDryRun(&dry_report, &dry_summary);
  CycleHooks hooks = cycles.Hooks(std::move(wiring.cycles));
  CycleSignsOfLife cycle_signs(notifier);
  if (notifier.watchdog().count() > 0) {
    hooks.after_statement = [&cycle_signs](CycleKind kind) { cycle_signs.Statement(kind); };
  }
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
  // A run that must end the program asks for it here, from its thread: the
  // loop stops, the other run finishes, and the process ends from this
  // thread with the first request's status.
  hooks.on_end_request = [&loop, given = std::move(hooks.on_end_request)](int status) {
    if (given) given(status);
    loop.Quit();
  };
  std::unique_ptr<CycleRunner> runner =
      wiring.runner ? wiring.runner() : std::make_unique<ThreadRunner>();
  CycleScheduler scheduler(ctx, [&loop] { return loop.CreateTimer(); }, hooks,
                           std::move(runner));
  cycles.SetScheduler(&scheduler);
  cycle_signs.SetScheduler(&scheduler);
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
    // The run's mail is delivered (or kept in the outbox) before the process
    // ends; a transport that does not answer in its time limit leaves it kept.
    cycles.FinishMail(std::chrono::duration_cast<std::chrono::milliseconds>(
        mail::MailSettings().time_limit + std::chrono::seconds(5)));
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
    watchdog_timer->SetAction([&cycle_signs] { cycle_signs.Idle(); });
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
  if (const std::optional<int> ended = scheduler.end_status()) {
    journal << "quorix-velmora: a run ended the program (exit status " << *ended << ")"
            << std::endl;
    return *ended;
  }
  if (reason == ui::EventLoop::EndReason::kError) {
    std::cerr << "quorix-velmora: " << loop.error() << "\n";
    return ui::kExitProgramError;
  }
  return ui::kExitOk;
}

int RunFace(ProcessContext& ctx, const CommandLine& line) { return RunHeadless(ctx, line, {}); }

}  // namespace headless
