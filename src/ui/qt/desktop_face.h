// The desktop face: start-up, then the main window on the Qt event loop with
// the cycle scheduler on a Qt timer. Each cycle the timer starts runs on a
// thread of its own, so the window answers during every run; the window's
// counters and times are updated on the window's thread when a run ends.
// Closing the window (after the exit confirmation) waits for the runs in
// progress and ends the run. A run that ends the program (an error answered
// with quit, a broken calling contract) ends the event loop instead of the
// process: the other run finishes, and RunDesktop returns that run's exit
// status.
#pragma once

#include <functional>
#include <memory>

#include "shell/command_line.h"
#include "shell/process_context.h"
#include "shell/scheduler.h"
#include "shell/startup.h"

namespace qtface {

struct DesktopWiring {
  // The cycles and connection switch; main leaves the defaults.
  shell::CycleHooks cycles;
  shell::StartupHooks startup;
  // PIDECONFIG(oIni): the configuration dialog, opened on an incomplete
  // configuration (no scheduler yet: null) and by the menu (the scheduler, to
  // hold its timer while the dialog is open). Empty: the Qt dialog.
  std::function<void(shell::ProcessContext&, shell::CycleScheduler*)> configure;
  // PARAM(oLog, oMainWindow, oIni, "EMPRESAS"): the company parameters window.
  std::function<void(shell::ProcessContext&)> companies;
  // What carries out the runs the timer starts; `ended` is to be called
  // (from any thread) when a run's work has ended. Empty: a
  // shell::ThreadRunner.
  std::function<std::unique_ptr<shell::CycleRunner>(std::function<void(shell::CycleKind)> ended)>
      runner;
};

// Runs the desktop face on `ctx` (built by main, on a Qt platform) and returns
// the exit status. A QApplication must exist.
int RunDesktop(shell::ProcessContext& ctx, const shell::CommandLine& line,
               DesktopWiring wiring = {});

}  // namespace qtface
