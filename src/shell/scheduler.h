// The cycle scheduler: once activated, a periodic timer on the face's event
// loop counts ticks; every nLapso ticks it runs the order import (REVISARPDA),
// every nLapso x 100 ticks the full export (REVISAR). Each run starts on a
// fresh origin connection with an empty problem list and mails the problems it
// collected.
//
// Threads: the counting, the start of a run and the end of a run (counter
// back to 0, last run time) happen on the face's thread. The run itself goes
// to the scheduler's CycleRunner: with a ThreadRunner each cycle runs on a
// thread of its own, so a long export delays neither the order import nor the
// window; with the InlineRunner (tests, one-shot runs) it runs in the caller,
// with the timer stopped meanwhile. Each cycle works on its own session
// (CycleSession: connection, local-table directory, monitoring switch) and on
// a snapshot of the configuration taken when its run starts, so the two
// cycles never share a connection and the configuration dialog may change the
// live configuration during a run (the change counts from the next run).
// While a cycle runs, its counter does not count; the other cycle's does.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/error_report.h"
#include "config/tinicio.h"
#include "shell/process_context.h"
#include "platform/holding_platform.h"
#include "platform/timer.h"

namespace shell {

inline constexpr std::chrono::milliseconds kCyclePeriod{18};
// The export threshold is this many orders thresholds.
inline constexpr int64_t kExportFactor = 100;

using ProblemList = std::vector<std::string>;

enum class CycleKind { kOrders, kExport };

// "orders" or "export": the cycle's name in files and records.
inline const char* CycleName(CycleKind kind) {
  return kind == CycleKind::kOrders ? "orders" : "export";
}

// The platform as a cycle's run sees it: messages and questions go to the
// face's platform (which carries them to its own thread); the wait pointer is
// left alone, since nobody waits for a cycle that runs beside the window (and
// every statement would otherwise be two calls to the window's thread). The
// end of the program is not carried out on the run's thread, where the other
// cycle may be inside its transaction: it leaves the run as ui::ProgramEnded,
// and the scheduler ends the run and asks the face to end the process from
// its own thread.
class CyclePlatform final : public ui::Platform {
 public:
  explicit CyclePlatform(ui::Platform& face) : face_(face) {}
  void Message(ui::MessageKind kind, const std::string& text,
               const std::string& title) override {
    face_.Message(kind, text, title);
  }
  bool Ask(const std::string& text, const std::string& title) override {
    return face_.Ask(text, title);
  }
  void WaitPointer(bool) override {}
  [[noreturn]] void EndProgram(int status) override { throw ui::ProgramEnded{status}; }

 private:
  ui::Platform& face_;
};

// One cycle's own access-layer session: its current connection, its
// local-table directory (a folder of DEFATMP per cycle, so the two cycles'
// local tables cannot clash), its monitoring switch, and `ini`, the snapshot
// of the configuration its run reads. Refreshed from the process context on
// the face's thread when a run starts; used only by that run meanwhile.
struct CycleSession : db::Session {
  CycleSession(ui::Platform& platform, config::MonitorTrace& trace)
      : db::Session(platform, trace) {}
  config::TInicio ini;
};

// What the runs do, injected so that each piece can be replaced in tests.
// The cycles, the mail and the run end are called on the run's thread.
struct CycleHooks {
  using Cycle = std::function<void(db::Session&, config::TInicio&, ProblemList&)>;
  // SECUENCIAPDA(oIni, problems): one order import on the cycle's connection.
  Cycle SECUENCIAPDA;
  // SECUENCIAINSERT(oIni, problems): one full export on the cycle's connection.
  Cycle SECUENCIAINSERT;
  // The problem mail of a run of `kind` that recorded problems (a page of
  // the run's own, AGREGAALCORREO mode 2).
  std::function<void(CycleKind, const config::TInicio&, const ProblemList&)> send_problems;
  // Told after a run that recorded no problem, with the run's snapshot (the
  // problem mail's recovery note), before the run end.
  std::function<void(CycleKind, const config::TInicio&)> clean_run;
  // Makes a fresh origin connection current in the cycle's session before
  // each run. Empty: the scheduler uses db::ODBCREMOTO(session, session.ini, "o").
  std::function<void(db::Session&)> switch_connection;
  // The local time of day. Empty: the system clock.
  std::function<std::tm()> clock;
  // Told on the face's thread at the first tick of each new local day (the
  // clock's date differs from the previous tick's), before that tick's runs:
  // the daily housekeeping.
  std::function<void()> on_new_day;
  // Told the last run time (hh:mm:ss) after every run, for the window to show.
  std::function<void(const std::string&)> on_last_run;
  // Told after every statement of a run, on the run's thread, with the
  // run's cycle (the watchdog's signs of life). Empty: the process's own
  // after_statement hook, as the run started.
  std::function<void(CycleKind)> after_statement;
  // Told when a run begins (on the thread that starts it, before its
  // connection switch) and when it has ended (on the run's thread, after its
  // problem mail) with the run's final problem list; a retry is part of the
  // same run. A run refused because the same cycle is already running is not
  // told, nor a run whose error answer ended the program.
  std::function<void(CycleKind)> on_run_start;
  std::function<void(CycleKind, const ProblemList&)> on_run_end;
  // Told, on the run's thread, when a run on a thread of its own asks the
  // program to end (an error answered with quit, a broken calling contract),
  // with the exit status asked for (CycleScheduler::end_status keeps the
  // first). The run has ended its connection (the server rolls back what it
  // left open) and shown its held boxes; it then returns. The face stops its
  // loop, waits for the other run, which finishes, and ends the process from
  // its own thread. Empty: the face's EndProgram, on the run's thread.
  std::function<void(int status)> on_end_request;
};

// The outcome of a run started on demand.
struct CycleRun {
  bool ran = false;  // false: that cycle was already running (re-entrant call)
  ProblemList problems;
};

// Carries out the runs the timer starts: one piece of work per cycle at a time.
// Start, Ended and Wait are called on the face's thread.
class CycleRunner {
 public:
  virtual ~CycleRunner() = default;
  // True when Start does the work in the caller before it returns.
  virtual bool synchronous() const = 0;
  // Starts `work` for `kind`; the previous work of `kind` has been waited for.
  virtual void Start(CycleKind kind, std::function<void()> work) = 0;
  // True when the work last started for `kind` has ended (or none was).
  virtual bool Ended(CycleKind kind) = 0;
  // Waits until the work last started for `kind` has ended.
  virtual void Wait(CycleKind kind) = 0;
};

// Does the work in the caller: the face's thread is held for the run.
class InlineRunner final : public CycleRunner {
 public:
  bool synchronous() const override { return true; }
  void Start(CycleKind, std::function<void()> work) override { work(); }
  bool Ended(CycleKind) override { return true; }
  void Wait(CycleKind) override {}
};

// Does each cycle's work on a thread of its own. `ended`, when given, is
// called on that thread once its work has ended, so that a face can ask its
// own thread to collect the run (CycleScheduler::CollectEndedRuns) at once
// instead of at the next tick. The destructor waits for work in progress.
class ThreadRunner final : public CycleRunner {
 public:
  explicit ThreadRunner(std::function<void(CycleKind)> ended = {});
  ~ThreadRunner() override;
  ThreadRunner(const ThreadRunner&) = delete;
  ThreadRunner& operator=(const ThreadRunner&) = delete;

  bool synchronous() const override { return false; }
  void Start(CycleKind kind, std::function<void()> work) override;
  bool Ended(CycleKind kind) override;
  void Wait(CycleKind kind) override;

 private:
  struct Slot {
    std::thread thread;
    std::atomic<bool> ended{true};
  };
  Slot& SlotOf(CycleKind kind) { return kind == CycleKind::kOrders ? orders_ : export_; }

  std::function<void(CycleKind)> ended_;
  Slot orders_;
  Slot export_;
};

class CycleScheduler {
 public:
  using TimerFactory = std::function<std::unique_ptr<ui::Timer>()>;

  // `make_timer` is called once, by the first successful activation. `ctx`
  // must outlive the scheduler. `runner` carries out the runs the timer
  // starts; null: the InlineRunner. The scheduler's destructor waits for the
  // runs in progress.
  CycleScheduler(ProcessContext& ctx, TimerFactory make_timer, CycleHooks hooks,
                 std::unique_ptr<CycleRunner> runner = nullptr);
  ~CycleScheduler();
  CycleScheduler(const CycleScheduler&) = delete;
  CycleScheduler& operator=(const CycleScheduler&) = delete;

  // Starts the scheduler. A blank modality ("Modalidada vacía...") or a
  // second activation ("El sistema ya esta trabajando...") shows its stop box
  // and returns false; true when this call started the timer.
  bool ACTIVAR();

  // One run of the order import / of the export, in the caller: refused at
  // once while the same run is in progress; otherwise takes the cycle's
  // snapshot, switches its connection, writes the trace line when
  // monitoring, runs the cycle on a new problem list and mails the list when
  // it is not empty.
  //
  // An exception escaping the cycle is reported (config::ReportError: Error.log
  // and, on the desktop, the error dialog) and the answer decides: retry runs
  // the cycle again from the connection switch on a new problem list; default
  // ends the run with "Problema -> " + the error's description as one more
  // problem line, mailed like the others; quit ends the program with status 1.
  void REVISARPDA();
  void REVISAR();

  // Runs one cycle now, in the caller, as a tick does when its threshold is
  // reached (timer stopped during the run when there is one, last run time
  // set), without touching the counters. For one-shot operation of the
  // headless face.
  CycleRun RunOnce(CycleKind kind);

  // The configuration dialog holds the timer while it is open; the counters
  // keep their values and runs in progress go on. Both do nothing before
  // activation.
  void Suspend();
  void Resume();

  // Finishes the runs whose work has ended (counter to 0, last run time).
  // Every tick does it first; a face may call it when its runner says a run
  // ended. Face's thread only.
  void CollectEndedRuns();
  // True while a run started by the timer has not been collected.
  bool running() const { return orders_running_ || export_running_; }
  // Waits for the runs in progress and collects them (the end of the
  // process). The caller's thread is blocked meanwhile: a face whose
  // messages come to its own thread waits with running() in its loop instead.
  void WaitForRuns();

  // The exit status the first run that asked the program to end asked for;
  // empty while none did.
  std::optional<int> end_status() const {
    const int status = end_status_;
    return status == kNoEnd ? std::nullopt : std::optional<int>(status);
  }

  bool activated() const { return timer_ != nullptr; }
  int64_t orders_count() const { return orders_count_; }
  int64_t export_count() const { return export_count_; }
  bool orders_busy() const { return orders_busy_; }
  bool export_busy() const { return export_busy_; }
  // hh:mm:ss of the end of the last run; empty until the first run.
  const std::string& last_run() const { return last_run_; }
  // The cycle's own session (its snapshot in `ini`).
  const CycleSession& session(CycleKind kind) const {
    return kind == CycleKind::kOrders ? orders_session_ : export_session_;
  }

 private:
  void OnTick();
  // One half of the tick action: the run starts with the runner; the counter
  // goes back to 0 when it is collected.
  void StartFromTick(CycleKind kind);
  void Collect(CycleKind kind);
  // Takes the busy flag, the snapshot and tells the run start; false when the
  // cycle is already running. Caller's thread (the face's).
  bool Begin(CycleKind kind);
  // The run after Begin: connection switch, cycle, retries, mail, run end;
  // clears the busy flag. `problems` receives the run's list when given.
  // `own_thread`: the run has a thread of its own (the ThreadRunner's), and
  // an end of the program it asks for goes to the face as a request.
  void Execute(CycleKind kind, ProblemList* problems, bool own_thread);
  // Runs the cycle from its connection switch, again on retry; leaves by
  // ui::ProgramEnded when the run is to end the program.
  void RunWithRetries(CycleKind kind, CycleSession& session, ProblemList& problems);
  // A run left inside the import's transaction by an exception: before
  // anything waits for a person, its connection is ended (the server rolls
  // the transaction back), then the boxes held for it are shown.
  void Settle(CycleSession& session);
  // A run asked the program to end with `status`.
  void EndRun(int status, bool own_thread);
  // REVISARPDA / REVISAR in the caller.
  bool Revisar(CycleKind kind, ProblemList* problems);
  // Runs `cycle` once; an exception escaping it comes back as the record to
  // report (retry and default allowed).
  std::optional<config::ErrorRecord> RunCycle(const CycleHooks::Cycle& cycle,
                                              CycleSession& session, ProblemList& problems,
                                              bool orders);
  void StampLastRun();
  // The local date now, as day_ holds it.
  int Today() const;

  CycleSession& SessionOf(CycleKind kind) {
    return kind == CycleKind::kOrders ? orders_session_ : export_session_;
  }

  ProcessContext& ctx_;
  TimerFactory make_timer_;
  CycleHooks hooks_;
  std::unique_ptr<ui::Timer> timer_;
  CyclePlatform platform_;  // the export session's platform
  // The order session's: boxes raised inside the import's transaction wait
  // for its end.
  ui::HoldingPlatform orders_platform_{platform_};
  CycleSession orders_session_;
  CycleSession export_session_;
  int64_t orders_count_ = 0;
  int64_t export_count_ = 0;
  // Set from a run's start to the end of its work (any thread reads them).
  std::atomic<bool> orders_busy_{false};
  std::atomic<bool> export_busy_{false};
  // Set from a timer-started run's start until it is collected (face's thread).
  bool orders_running_ = false;
  bool export_running_ = false;
  std::string last_run_;
  // The local date of the last tick (year and day of the year), for
  // on_new_day; set at activation.
  int day_ = 0;
  static constexpr int kNoEnd = -1;
  std::atomic<int> end_status_{kNoEnd};
  // Last: destroyed first, so its threads end before what they use.
  std::unique_ptr<CycleRunner> runner_;
};

// "hh:mm:ss" of a local time.
std::string FormatRunTime(const std::tm& when);

}  // namespace shell
