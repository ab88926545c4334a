/*
 * Wires the service's two cycles into the scheduler and reports on their runs. Hooks fills the
 * empty cycle, mail and housekeeping hooks and wraps the run start and end hooks, so each run is
 * timed, summarised and published in RunEnded and PublishRun. The mail worker's outcomes arrive
 * through MailDone on its own thread. Status, journal and metrics writes happen under `lock_`,
 * because both cycles and the mail worker may report at once. A dry run keeps the status file,
 * journal summaries and metrics untouched.
 */
#include "shell/service_cycles.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "export/sequencer.h"
#include "shell/housekeeping.h"
#include "orders/unsettled_orders.h"

#ifndef QV_VERSION
#error "QV_VERSION (the project's version) must be defined by the build"
#endif

namespace shell {

ServiceCycles::ServiceCycles(ProcessContext& ctx, std::string face, std::ostream& journal)
    : ctx_(ctx),
      journal_(journal),
      company_(ctx.CNUMEROEMPRESA),
      file_(std::filesystem::path(ctx.ini.cRuta) / kStatusFileName, journal),
      metrics_(QV_VERSION, face, ctx.started, ctx.instance) {
  status_.version = QV_VERSION;
  status_.pid = static_cast<long>(::getpid());
  status_.started = ctx.started;
  status_.face = std::move(face);
  status_.instance = ctx.instance;
  // Without DEFABASES there is no held-orders record, and TakeHeldOrders then does nothing.
  if (!ctx.DEFABASES.empty()) held_record_.emplace(ctx.DEFABASES / orders::kHeldOrdersFileName);
  // ProblemMail and the worker share these reports, so each outcome and note reaches MailDone or
  // MailNote, which take `lock_`.
  const MailReports reports{[this](const MailOutcome& outcome) { MailDone(outcome); },
                            [this](const std::string& line) { MailNote(line); }};
  mail_.SetReports(reports);
  // An empty cRuta puts the outbox under the working directory.
  const std::filesystem::path home =
      ctx.ini.cRuta.empty() ? std::filesystem::path(".") : std::filesystem::path(ctx.ini.cRuta);
  mail_worker_ = std::make_unique<MailWorker>(home / mail::kOutboxFolder,
                                              MailSettingsOf(ctx.ini), reports);
  // A command given a kept message again gets a page of its own.
  mail_worker_->SetPageWriter([this, home](const std::string& html) {
    std::string error;
    return mail_.WritePage(home, "retry", html, error);
  });
  mail_.SetSink([this](MailJob job) { mail_worker_->Enqueue(std::move(job)); });
  // A metrics endpoint that cannot start is said once; the service runs on
  // without it.
  const std::string address = ReadMetricsAddress(ctx.ini);
  std::string error;
  // Serve is only tried for a non-empty address; a failure is journaled once and the constructor
  // goes on.
  if (!address.empty() && !metrics_.Serve(address, ReadMetricsPublic(ctx.ini), &error)) {
    journal_ << "quorix-velmora: metrics endpoint " << address << " not started: " << error
             << std::endl;
  } else if (!address.empty() && address.size() >= 2 &&
             address.compare(address.size() - 2, 2, ":0") == 0) {
    // Port 0: the system chose one, and only this line says which.
    journal_ << "quorix-velmora: metrics endpoint " << address << " listening on port "
             << metrics_.port() << std::endl;
  }
}

// Hooks reads `import_options_.dry_run`, so this must come first; `summary` must outlive every
// order run, since each attempt writes through it.
void ServiceCycles::SetDryRun(orders::ImportReport* report, orders::ImportSummary* summary) {
  import_options_ = {true, report};
  dry_summary_ = summary;
}

// The dry-run import is set before the emptiness checks, so it replaces any given SECUENCIAPDA and
// is not overwritten by the default below.
CycleHooks ServiceCycles::Hooks(CycleHooks given, CycleObservers observers) {
  CycleHooks hooks = std::move(given);
  held_observer_ = observers.held;
  if (import_options_.dry_run) {
    hooks.SECUENCIAPDA = [this](db::Session& session, config::TInicio& ini,
                                ProblemList& problems) {
      // A retry calls this hook again, so the report is cleared for each attempt.
      if (import_options_.report) *import_options_.report = {};
      *dry_summary_ = OrderCycleOn(session).Run(ini, problems, import_options_);
    };
    // Its problems are printed, not mailed.
    hooks.send_problems = [](CycleKind, const config::TInicio&, const ProblemList&) {};
    // The no-op mail hooks make the default-filling checks below skip them in a dry run.
    hooks.clean_run = [](CycleKind, const config::TInicio&) {};
  } else {
    // The outbox an earlier process left is tried at once.
    mail_worker_->Start();
  }
  if (!hooks.SECUENCIAINSERT) {
    hooks.SECUENCIAINSERT = [this, exported = observers.exported](
                                db::Session& session, config::TInicio& ini,
                                ProblemList& problems) {
      const exporter::ExportSummary summary = exporter::SECUENCIAINSERT(session, ini, problems);
      // Kept for RunEnded, which moves it into the run's record; RunStarted cleared it, so a cycle
      // that throws leaves no summary.
      export_summary_ = summary;
      if (exported) exported(summary);
    };
  }
  if (!hooks.SECUENCIAPDA) {
    hooks.SECUENCIAPDA = [this, imported = observers.imported](
                             db::Session& session, config::TInicio& ini,
                             ProblemList& problems) {
      const orders::ImportSummary summary = OrderCycleOn(session).Run(ini, problems);
      orders_summary_ = summary;
      if (imported) imported(summary);
    };
  }
  if (!hooks.send_problems) {
    hooks.send_problems = [this](CycleKind kind, const config::TInicio& ini,
                                 const ProblemList& problems) {
      mail_.SendProblems(ini, CycleName(kind), problems);
    };
  }
  if (!hooks.clean_run) {
    hooks.clean_run = [this](CycleKind kind, const config::TInicio& ini) {
      mail_.RunClean(ini, CycleName(kind));
    };
  }
  if (!hooks.on_new_day) hooks.on_new_day = [this] { KeepHouse(); };
  // The given hook runs first, then the service's own recording.
  hooks.on_run_start = [this, chained = std::move(hooks.on_run_start)](CycleKind kind) {
    if (chained) chained(kind);
    RunStarted(kind);
  };
  hooks.on_run_end = [this, chained = std::move(hooks.on_run_end)](
                         CycleKind kind, const ProblemList& problems) {
    if (chained) chained(kind, problems);
    RunEnded(kind, problems);
  };
  return hooks;
}

OrderCycle& ServiceCycles::OrderCycleOn(db::Session& session) {
  // The cycle is cached per session and rebuilt only when a different session is passed.
  if (!order_cycle_ || &order_cycle_->session() != &session) {
    // The catalogue is start-up's, read only from then on.
    order_cycle_ = std::make_unique<OrderCycle>(session, ctx_.TABMACRO, company_);
    if (!ctx_.DEFABASES.empty()) {
      order_cycle_->set_unsettled_file(ctx_.DEFABASES / orders::kUnsettledOrdersFile);
      order_cycle_->set_held_file(ctx_.DEFABASES / orders::kHeldOrdersFileName);
    }
  }
  return *order_cycle_;
}

ServiceStatus ServiceCycles::status() const {
  std::lock_guard<std::mutex> hold(lock_);
  return status_;
}

// Called on the thread that starts the run, so the process state is taken there and not on a
// cycle's thread.
void ServiceCycles::RunStarted(CycleKind kind) {
  std::lock_guard<std::mutex> hold(lock_);
  TakeProcessState();
  if (kind == CycleKind::kExport) {
    export_started_ = StatusClock::now();
    export_summary_.reset();
  } else {
    orders_started_ = StatusClock::now();
    orders_summary_.reset();
  }
}

void ServiceCycles::RunEnded(CycleKind kind, const ProblemList& problems) {
  std::lock_guard<std::mutex> hold(lock_);
  RunRecord run;
  // The start stamp comes from RunStarted for the same kind; the two kinds keep separate stamps
  // because their runs overlap.
  run.started = kind == CycleKind::kExport ? export_started_ : orders_started_;
  run.ended = StatusClock::now();
  run.problems = problems.size();
  if (!problems.empty()) run.first_problem = problems.front();
  if (kind == CycleKind::kExport) {
    // std::exchange empties the pending summary so the next run cannot inherit it.
    ExportRunRecord record{run, std::exchange(export_summary_, std::nullopt)};
    status_.last_export = std::move(record);
  } else {
    OrdersRunRecord record{run, std::exchange(orders_summary_, std::nullopt)};
    status_.last_orders = std::move(record);
    if (!import_options_.dry_run) {
      // Held orders are re-read only after real order runs, and the observer gets the list's size
      // even when the read failed and the old list was kept.
      TakeHeldOrders();
      if (held_observer_) held_observer_(status_.held.orders.size());
    }
  }
  PublishRun(kind);
}

// Comes from the mail worker's thread.
void ServiceCycles::MailDone(const MailOutcome& outcome) {
  std::lock_guard<std::mutex> hold(lock_);
  MailRecord record;
  record.at = StatusClock::from_time_t(outcome.at);
  record.transport = outcome.transport;
  record.recipients = outcome.recipients;
  record.ok = outcome.ok;
  record.error = outcome.error;
  status_.last_mail = std::move(record);
  metrics_.RecordMail(outcome.ok);
  if (!outcome.ok) journal_ << MailFailureLine(outcome) << std::endl;
  // A dry run still records the outcome in memory but writes no status file.
  if (!import_options_.dry_run) WriteStatus();
}

void ServiceCycles::MailNote(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  journal_ << line << std::endl;
}

void ServiceCycles::KeepHouse() {
  const int days = ctx_.ini.nDiasRegistros;
  // Zero or a negative count turns housekeeping off.
  if (days <= 0) return;
  // The trace's folder and the problem pages' (the program directory both,
  // in the service), each once.
  std::vector<std::filesystem::path> folders;
  for (const std::filesystem::path& folder :
       {ctx_.trace.FileName(1).parent_path(), mail_.DirectoryOf(ctx_.ini)}) {
    std::error_code error;
    // Folders are compared in canonical form, so an empty trace folder resolving to "." and a
    // cRuta naming the same directory are swept once; if resolving fails the raw path is the key.
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(folder.empty() ? "." : folder, error);
    const std::filesystem::path& key = error ? folder : resolved;
    if (std::find(folders.begin(), folders.end(), key) == folders.end()) folders.push_back(key);
  }
  for (const std::filesystem::path& folder : folders) {
    const HousekeepingResult result =
        RemoveOldRecords(folder, days, std::filesystem::file_time_type::clock::now());
    // The lock covers only the journal lines; the removal itself runs unlocked.
    std::lock_guard<std::mutex> hold(lock_);
    if (result.removed > 0) {
      journal_ << "quorix-velmora: " << result.removed
               << " trace files and problem pages older than " << days << " days removed from "
               << folder.string() << std::endl;
    }
    for (const std::string& failure : result.failures) {
      journal_ << "quorix-velmora: old record not removed: " << failure << std::endl;
    }
  }
}

// Called from RunEnded with `lock_` held, just after the matching last_export or last_orders was
// set, so the dereference below has a value.
void ServiceCycles::PublishRun(CycleKind kind) {
  // A dry run tells nothing of the service's real runs.
  if (import_options_.dry_run) return;
  if (kind == CycleKind::kExport) {
    const ExportRunRecord& run = *status_.last_export;
    if (run.summary) journal_ << run.summary->Line() << std::endl;
    metrics_.RecordExport(run);
  } else {
    const OrdersRunRecord& run = *status_.last_orders;
    // A quiet import (nothing new, no problem) leaves the journal alone.
    if (run.summary && (run.summary->orders > 0 || run.problems > 0)) {
      journal_ << OrderSummaryLine(*run.summary) << std::endl;
    }
    metrics_.RecordOrders(run);
  }
  WriteStatus();
}

void ServiceCycles::PublishStatus() {
  // Returns before taking the lock, so a dry run never writes the status file from here.
  if (import_options_.dry_run) return;
  std::lock_guard<std::mutex> hold(lock_);
  TakeProcessState();
  TakeHeldOrders();
  WriteStatus();
}

void ServiceCycles::TakeProcessState() {
  status_.company = ctx_.CNUMEROEMPRESA;
  status_.modality = ctx_.ini.cModalidad;
  status_.monitoring = ctx_.LMONITOREO;
  // `scheduler_` is null until SetScheduler, which reads as not activated.
  status_.scheduler_activated = scheduler_ != nullptr && scheduler_->activated();
  status_.interval = static_cast<long>(ctx_.ini.nLapso);
  metrics_.SetInterval(status_.interval);
}

void ServiceCycles::TakeHeldOrders() {
  if (!held_record_) return;
  std::vector<orders::HeldOrder> orders;
  if (held_record_->List(&orders)) {
    status_.held.orders = std::move(orders);
    status_.held.error.clear();
  } else {
    // Said once until the record reads again; the status keeps saying it.
    if (status_.held.error.empty()) {
      journal_ << "quorix-velmora: " << held_record_->error() << std::endl;
    }
    status_.held.error = held_record_->error();
  }
  // After a failed read this counts the list last read well.
  metrics_.SetOrdersHeld(status_.held.orders.size());
}

void ServiceCycles::WriteStatus() {
  // Stamped on each write, so the file shows when it was last refreshed.
  status_.written = StatusClock::now();
  file_.Write(status_);
}

}  // namespace shell
