#include "shell/scheduler.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "config/error_handler.h"
#include "config/text.h"
#include "db/odbc_connection.h"

namespace shell {

namespace {

constexpr const char* kEmptyModality =
    "Modalidada vacía. Establéscala en Parámetros->Empresas y continúe";
constexpr const char* kAlreadyWorking = "El sistema ya esta trabajando...";
constexpr const char* kOrdersTrace = "Entrando a revisar los pedidos ingresados";
constexpr const char* kExportTrace = "Entrando a revisar todas las tablas maestras";
constexpr const char* kProblemPrefix = "Problema -> ";
constexpr const char* kUnknownException = "Unknown exception";

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Holds an active timer stopped for the life of the object and starts it
// again at the end, also when a run leaves by an exception, so that a run
// never stops the scheduler.
class TimerHold {
 public:
  explicit TimerHold(ui::Timer* timer)
      : timer_(timer != nullptr && timer->IsActive() ? timer : nullptr) {
    if (timer_ != nullptr) timer_->Stop();
  }
  ~TimerHold() {
    if (timer_ != nullptr) timer_->Start(kCyclePeriod);
  }
  TimerHold(const TimerHold&) = delete;
  TimerHold& operator=(const TimerHold&) = delete;

 private:
  ui::Timer* timer_;
};

// Clears a busy flag at the end of a run, also when the run leaves by an
// exception.
class BusyRelease {
 public:
  explicit BusyRelease(std::atomic<bool>& flag) : flag_(flag) {}
  ~BusyRelease() { flag_ = false; }
  BusyRelease(const BusyRelease&) = delete;
  BusyRelease& operator=(const BusyRelease&) = delete;

 private:
  std::atomic<bool>& flag_;
};

// The error report allows one error at a time in the process (a second one
// while a report is in progress ends it); the two cycles' threads take turns.
std::mutex& ReportLock() {
  static std::mutex lock;
  return lock;
}

// The cycle's own folder of local tables under DEFATMP (none when the process
// has no DEFATMP, as in tests that use no local tables).
std::filesystem::path LocalsOf(const std::filesystem::path& defatmp, CycleKind kind) {
  if (defatmp.empty()) return {};
  std::filesystem::path dir = defatmp / (kind == CycleKind::kOrders ? "orders" : "export");
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

}  // namespace

ThreadRunner::ThreadRunner(std::function<void(CycleKind)> ended) : ended_(std::move(ended)) {}

ThreadRunner::~ThreadRunner() {
  Wait(CycleKind::kOrders);
  Wait(CycleKind::kExport);
}

void ThreadRunner::Start(CycleKind kind, std::function<void()> work) {
  Slot& slot = SlotOf(kind);
  if (slot.thread.joinable()) slot.thread.join();
  slot.ended = false;
  slot.thread = std::thread([this, kind, &slot, work = std::move(work)] {
    work();
    slot.ended = true;
    if (ended_) ended_(kind);
  });
}

bool ThreadRunner::Ended(CycleKind kind) { return SlotOf(kind).ended; }

void ThreadRunner::Wait(CycleKind kind) {
  Slot& slot = SlotOf(kind);
  if (slot.thread.joinable()) slot.thread.join();
}

std::string FormatRunTime(const std::tm& when) {
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &when);
  return text;
}

CycleScheduler::CycleScheduler(ProcessContext& ctx, TimerFactory make_timer,
                               CycleHooks hooks, std::unique_ptr<CycleRunner> runner)
    : ctx_(ctx),
      make_timer_(std::move(make_timer)),
      hooks_(std::move(hooks)),
      platform_(ctx.platform),
      orders_session_(orders_platform_, ctx.trace),
      export_session_(platform_, ctx.trace),
      runner_(runner ? std::move(runner) : std::make_unique<InlineRunner>()) {
  // A broken contract inside the import's transaction ends the connection
  // before its stop box is shown.
  orders_platform_.SetBeforeEnd([this] {
    if (orders_session_.OODBC) orders_session_.OODBC->End();
  });
}

CycleScheduler::~CycleScheduler() {
  // The runs in progress end before the sessions and hooks they use go; each
  // cycle's last connection is ended with it.
  runner_.reset();
  for (CycleSession* session : {&orders_session_, &export_session_}) {
    if (session->OODBC) session->OODBC->End();
  }
}

bool CycleScheduler::ACTIVAR() {
  if (config::IsBlank(ctx_.ini.cModalidad)) {
    ctx_.platform.Stop(kEmptyModality, "ATENCION");
    return false;
  }
  if (timer_ != nullptr) {
    ctx_.platform.Stop(kAlreadyWorking, "ATENCION");
    return false;
  }
  timer_ = make_timer_();
  // The clock is read for the date only when someone wants to hear of it.
  if (hooks_.on_new_day) day_ = Today();
  orders_count_ = 0;
  export_count_ = 0;
  timer_->SetAction([this] { OnTick(); });
  timer_->Start(kCyclePeriod);
  return true;
}

void CycleScheduler::OnTick() {
  CollectEndedRuns();
  if (hooks_.on_new_day) {
    const int today = Today();
    if (today != day_) {
      day_ = today;
      hooks_.on_new_day();
    }
  }
  // nLapso is read afresh at every tick: a change made in the configuration
  // takes effect at the next tick. 64-bit so that x100 cannot overflow. A
  // cycle's counter does not count while that cycle runs.
  if (!orders_running_) {
    ++orders_count_;
    if (orders_count_ >= static_cast<int64_t>(ctx_.ini.nLapso)) {
      StartFromTick(CycleKind::kOrders);
    }
  }
  if (!export_running_) {
    ++export_count_;
    if (export_count_ >= static_cast<int64_t>(ctx_.ini.nLapso) * kExportFactor) {
      StartFromTick(CycleKind::kExport);
    }
  }
}

void CycleScheduler::StartFromTick(CycleKind kind) {
  if (!Begin(kind)) return;
  (kind == CycleKind::kOrders ? orders_running_ : export_running_) = true;
  {
    // A run that holds the face's thread holds the timer too, so that no
    // tick piles up behind it.
    TimerHold hold(runner_->synchronous() ? timer_.get() : nullptr);
    const bool own_thread = !runner_->synchronous();
    runner_->Start(kind, [this, kind, own_thread] { Execute(kind, nullptr, own_thread); });
  }
  if (runner_->Ended(kind)) Collect(kind);
}

void CycleScheduler::CollectEndedRuns() {
  if (orders_running_ && runner_->Ended(CycleKind::kOrders)) Collect(CycleKind::kOrders);
  if (export_running_ && runner_->Ended(CycleKind::kExport)) Collect(CycleKind::kExport);
}

void CycleScheduler::Collect(CycleKind kind) {
  runner_->Wait(kind);
  if (kind == CycleKind::kOrders) {
    orders_running_ = false;
    orders_count_ = 0;
  } else {
    export_running_ = false;
    export_count_ = 0;
  }
  StampLastRun();
}

void CycleScheduler::WaitForRuns() {
  for (CycleKind kind : {CycleKind::kOrders, CycleKind::kExport}) {
    const bool running = kind == CycleKind::kOrders ? orders_running_ : export_running_;
    if (running) Collect(kind);
  }
}

void CycleScheduler::REVISARPDA() { Revisar(CycleKind::kOrders, nullptr); }

void CycleScheduler::REVISAR() { Revisar(CycleKind::kExport, nullptr); }

bool CycleScheduler::Revisar(CycleKind kind, ProblemList* problems_out) {
  if (!Begin(kind)) return false;
  Execute(kind, problems_out, false);
  return true;
}

bool CycleScheduler::Begin(CycleKind kind) {
  std::atomic<bool>& busy = kind == CycleKind::kOrders ? orders_busy_ : export_busy_;
  if (busy.exchange(true)) return false;
  // The snapshot: what the run reads of the process, as it stands now. The
  // last switch's connection of the live configuration is not the cycle's
  // to end.
  CycleSession& session = SessionOf(kind);
  session.ini = ctx_.ini;
  session.ini.oODBC.reset();
  session.LMONITOREO = ctx_.LMONITOREO;
  if (hooks_.after_statement) {
    session.after_statement = [this, kind] { hooks_.after_statement(kind); };
  } else {
    session.after_statement = ctx_.after_statement;
  }
  session.locals.SetDirectory(LocalsOf(ctx_.DEFATMP(), kind));
  if (hooks_.on_run_start) hooks_.on_run_start(kind);
  return true;
}

void CycleScheduler::Execute(CycleKind kind, ProblemList* problems_out, bool own_thread) {
  BusyRelease release(kind == CycleKind::kOrders ? orders_busy_ : export_busy_);
  CycleSession& session = SessionOf(kind);
  ProblemList problems;
  try {
    RunWithRetries(kind, session, problems);
  } catch (const ui::ProgramEnded& ended) {
    // Neither mailed nor told as a run: the program ends.
    Settle(session);
    EndRun(ended.status, own_thread);
    return;
  }
  if (!problems.empty() && hooks_.send_problems) hooks_.send_problems(kind, session.ini, problems);
  if (problems.empty() && hooks_.clean_run) hooks_.clean_run(kind, session.ini);
  if (hooks_.on_run_end) hooks_.on_run_end(kind, problems);

  if (problems_out != nullptr) *problems_out = std::move(problems);
}

void CycleScheduler::RunWithRetries(CycleKind kind, CycleSession& session,
                                    ProblemList& problems) {
  const bool orders = kind == CycleKind::kOrders;
  const CycleHooks::Cycle& cycle = orders ? hooks_.SECUENCIAPDA : hooks_.SECUENCIAINSERT;
  for (;;) {
    // A retry starts here too: the fresh connection discards whatever
    // transaction the failed run left open.
    if (hooks_.switch_connection) {
      hooks_.switch_connection(session);
    } else {
      db::ODBCREMOTO(session, session.ini, "o");
    }
    session.Trace(orders ? kOrdersTrace : kExportTrace);

    problems.clear();
    std::optional<config::ErrorRecord> failure = RunCycle(cycle, session, problems, orders);
    if (!failure) return;
    // The error dialog waits for a person: nothing of the run may hold
    // locks meanwhile.
    Settle(session);
    config::ErrorChoice choice;
    {
      std::lock_guard<std::mutex> one_report(ReportLock());
      choice = config::ReportError(*failure);
    }
    if (choice == config::ErrorChoice::kRetry) continue;
    if (choice == config::ErrorChoice::kQuit) throw ui::ProgramEnded{ui::kExitProgramError};
    // Default: the run ends here with the error as one more problem line.
    problems.push_back(kProblemPrefix + failure->description);
    return;
  }
}

void CycleScheduler::Settle(CycleSession& session) {
  // Only a run left inside the import's transaction holds anything (its
  // boxes are held until then).
  if (&session != &orders_session_ || !orders_platform_.holding()) return;
  if (session.OODBC) session.OODBC->End();
  orders_platform_.ReleaseMessages();
}

void CycleScheduler::EndRun(int status, bool own_thread) {
  // On the face's thread (a run in the caller) the face ends the process
  // itself; nothing else runs a cycle there.
  if (!own_thread) ctx_.platform.EndProgram(status);
  int none = kNoEnd;
  end_status_.compare_exchange_strong(none, status);
  if (hooks_.on_end_request) {
    hooks_.on_end_request(status);
  } else {
    ctx_.platform.EndProgram(status);
  }
}

std::optional<config::ErrorRecord> CycleScheduler::RunCycle(const CycleHooks::Cycle& cycle,
                                                            CycleSession& session,
                                                            ProblemList& problems,
                                                            bool orders) {
  std::string type;
  std::string description;
  try {
    if (cycle) cycle(session, session.ini, problems);
    return std::nullopt;
  } catch (const ui::ProgramEnded&) {
    throw;  // the cycle ended the program: not an error of the cycle
  } catch (const std::exception& e) {
    type = config::CurrentExceptionType();
    description = e.what();
  } catch (...) {
    type = config::CurrentExceptionType();
    description = kUnknownException;
  }
  config::ErrorRecord error;
  error.severity = 2;
  error.subSystem = type;
  error.description = description;
  error.operation = orders ? "SECUENCIAPDA" : "SECUENCIAINSERT";
  error.canRetry = true;
  error.canDefault = true;
  return error;
}

CycleRun CycleScheduler::RunOnce(CycleKind kind) {
  TimerHold hold(timer_.get());
  CycleRun run;
  run.ran = Revisar(kind, &run.problems);
  if (run.ran) StampLastRun();
  return run;
}

void CycleScheduler::Suspend() {
  if (timer_ != nullptr) timer_->Stop();
}

void CycleScheduler::Resume() {
  if (timer_ != nullptr) timer_->Start(kCyclePeriod);
}

int CycleScheduler::Today() const {
  const std::tm now = hooks_.clock ? hooks_.clock() : LocalNow();
  return now.tm_year * 400 + now.tm_yday;
}

void CycleScheduler::StampLastRun() {
  last_run_ = FormatRunTime(hooks_.clock ? hooks_.clock() : LocalNow());
  if (hooks_.on_last_run) hooks_.on_last_run(last_run_);
}

}  // namespace shell
