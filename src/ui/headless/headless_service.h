// The headless face: start-up, then the scheduler on the headless event loop
// until SIGTERM or SIGINT (exit 0), or one cycle for --once (exit 0 without
// problems, 3 with). SIGUSR1 toggles the monitoring trace between runs. The
// status file is written after start-up, on activation, on every monitoring
// toggle and after every run. Under systemd (Type=notify) the scheduler's
// start is told as READY=1, every run's end as a STATUS= line, the stop as
// STOPPING=1, and the watchdog hears from every statement and the idle loop.
// Each cycle the timer starts runs on a thread of its own; a stop signal ends
// the loop at once and the face waits for the runs in progress before it
// ends in order. So does a run that ends the program (an error answered with
// quit, a broken calling contract): the other run finishes, and the face
// returns the first such run's exit status. --once runs its cycle on the
// face's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "shell/command_line.h"
#include "shell/process_context.h"
#include "shell/scheduler.h"
#include "shell/service_cycles.h"
#include "shell/startup.h"
#include "shell/systemd_notifier.h"

namespace headless {

// Exit status of --once when the run recorded problems.
inline constexpr int kExitProblems = 3;

struct ServiceWiring {
  // The cycles and connection switch; main leaves the defaults.
  shell::CycleHooks cycles;
  shell::StartupHooks startup;
  // Where the one-line summary of --once goes; null: standard output.
  std::ostream* out = nullptr;
  // Where the cycles' summaries and the status file's failures go; null:
  // standard error (the journal).
  std::ostream* journal = nullptr;
  // The clock of the watchdog's signs of life; empty: the steady clock.
  std::function<shell::SystemdNotifier::Clock::time_point()> watchdog_clock;
  // What carries out the runs the timer starts; empty: a shell::ThreadRunner.
  std::function<std::unique_ptr<shell::CycleRunner>()> runner;
};

// Runs the headless face on `ctx` (built by main) and returns the exit status.
int RunHeadless(shell::ProcessContext& ctx, const shell::CommandLine& line, ServiceWiring wiring);

// The face as both executables run it: RunHeadless with the default wiring.
int RunFace(shell::ProcessContext& ctx, const shell::CommandLine& line);

// The one-line summary of a run made with --once.
std::string OnceSummary(shell::CycleKind kind, const shell::CycleRun& run);

}  // namespace headless
