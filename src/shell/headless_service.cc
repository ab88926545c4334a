/*
 * Runs the service without a window: start-up with the headless hooks, then either one cycle
 * (--once) with a summary and its exit status, or the scheduler on an event loop until the loop
 * ends. The export, order and problem-mail actions are filled in only where the wiring leaves them
 * empty, so a caller can supply its own. After a successful start-up, each return path calls
 * Shutdown first.
 */
#include "shell/headless_service.h"

#include <iostream>

#include "config/ini_file.h"
#include "export/sequencer.h"
#include "shell/monitoring.h"
#include "shell/order_cycle.h"
#include "shell/problem_mail.h"
#include "shell/startup.h"
#include "ui/headless/event_loop.h"

namespace shell {

// Example: an order cycle that ran with two problems gives "orders: 2 problem(s); first: "
// followed by the first problem.
std::string OnceSummary(CycleKind kind, const CycleRun& run) {
  std::string line = kind == CycleKind::kOrders ? "orders" : "export";
  if (!run.ran) return line + ": not run, the cycle was already running";
  line += ": " + std::to_string(run.problems.size()) + " problem(s)";
  if (!run.problems.empty()) line += "; first: " + run.problems.front();
  return line;
}

// The mail program is read from the INI file on disk, under "Comando correo" in the other section.
std::string ReadMailProgram(const config::TInicio& ini) {
  config::IniFile file(ini.IniPath());
  file.Load();
  return file.GetString(config::kSectionOther, "Comando correo");
}

// Only empty hooks get the headless defaults, so hooks the caller supplied win.
StartupHooks HeadlessStartupHooks(StartupHooks hooks) {
  if (!hooks.incomplete_configuration) {
    hooks.incomplete_configuration = [](ProcessContext& c) {
      std::cerr << "quorix-velmora: the configuration in " << c.ini.IniPath().string()
                << " is incomplete; run: quorix-velmora --configure"
                << " --home " << c.ini.cRuta << "\n";
    };
  }
  if (!hooks.load_catalogue) {
    hooks.load_catalogue = [](ProcessContext& c) { orders::LLENATABMACRO(c, c.TABMACRO); };
  }
  return hooks;
}

int RunHeadless(ProcessContext& ctx, const CommandLine& line, ServiceWiring wiring) {
  std::ostream& out = wiring.out ? *wiring.out : std::cout;
  wiring.startup = HeadlessStartupHooks(std::move(wiring.startup));
  const int status = StartUp(ctx, ProgramDirectory(line), wiring.startup);
  if (status != ui::kExitOk) return status;
  if (line.monitor) ctx.LMONITOREO = true;

  if (!wiring.cycles.SECUENCIAINSERT) {
    // The whole export; its summary is one line in the journal per cycle.
    wiring.cycles.SECUENCIAINSERT = [&ctx](config::TInicio& ini, ProblemList& problems) {
      std::cerr << exporter::SECUENCIAINSERT(ctx, ini, problems).Line() << std::endl;
    };
  }
  // order_cycle and mail are captured by reference in the cycle actions. They are declared before
  // the scheduler, so they outlive it.
  OrderCycle order_cycle(ctx);
  if (!wiring.cycles.SECUENCIAPDA) {
    wiring.cycles.SECUENCIAPDA = [&order_cycle](config::TInicio& ini, ProblemList& problems) {
      const orders::ImportSummary summary = order_cycle.Run(ini, problems);
      // Idle cycles, with no orders and no problems, write nothing to the journal.
      if (summary.orders > 0 || !problems.empty()) {
        std::cerr << OrderSummaryLine(summary) << std::endl;
      }
    };
  }
  ProblemMail mail(ReadMailProgram(ctx.ini));
  if (!wiring.cycles.send_problems) {
    wiring.cycles.send_problems = [&mail](const config::TInicio& ini,
                                          const ProblemList& problems) {
      mail.SendProblems(ini, problems);
    };
  }

  ui::EventLoop loop;
  // A loop that cannot be set up still ends with Shutdown, since start-up has already succeeded.
  if (!loop.ok()) {
    std::cerr << "quorix-velmora: " << loop.error() << "\n";
    Shutdown(ctx);
    return ui::kExitProgramError;
  }
  // The scheduler gets its timers from this loop, so they tick on the loop's thread.
  CycleScheduler scheduler(ctx, [&loop] { return loop.CreateTimer(); }, wiring.cycles);

  if (line.once) {
    const CycleKind kind = *line.once == "export" ? CycleKind::kExport : CycleKind::kOrders;
    const CycleRun run = scheduler.RunOnce(kind);
    out << OnceSummary(kind, run) << std::endl;
    Shutdown(ctx);
    // A cycle that did not run because one was already running also exits with kExitProblems.
    return run.ran && run.problems.empty() ? ui::kExitOk : kExitProblems;
  }

  // Headless always starts the scheduler, as "AUTO" does on the desktop.
  if (!scheduler.ACTIVAR()) {
    Shutdown(ctx);
    return ui::kExitRefused;
  }
  // The user signal toggles the monitoring trace while the loop runs.
  loop.OnUserSignal([&ctx] { ToggleMonitoring(ctx); });
  const auto reason = loop.Run();
  Shutdown(ctx);
  // Shutdown has already run before a loop error is reported.
  if (reason == ui::EventLoop::EndReason::kError) {
    std::cerr << "quorix-velmora: " << loop.error() << "\n";
    return ui::kExitProgramError;
  }
  return ui::kExitOk;
}

}  // namespace shell
