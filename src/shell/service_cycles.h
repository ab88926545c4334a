// The service's own cycle wiring, shared by both faces: the export and the
// order import, the problem mail, and what a run tells the people who watch
// the service, the held orders among it (read from bases/held_orders.db after
// every order run and whenever the status is published). A run's result is
// published in one place (PublishRun), after the run and its mail: its
// one-line journal summary, the status file and the Prometheus metrics
// (served when "Metricas" of "OTROS" names an address). The problem mail's
// messages go to one mail worker (a thread of its own); each delivery attempt
// is said on the journal when it failed, counted in the metrics and shown in
// the status file as last_mail.
// The status file is also written after start-up. At the first tick of each
// day the old trace files and problem pages are removed (shell/housekeeping.h).
//
// Threads: the cycles, the mail and the run's end come from the cycles' own
// threads (both may end at once); the status, the journal and the metrics
// are written under one lock. What the status tells of the process (company,
// modality, monitoring, interval, scheduler) is taken on the face's thread
// (PublishStatus, and when a run starts), never from a cycle's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "export/runner.h"
#include "orders/order_import.h"
#include "shell/order_cycle.h"
#include "shell/mail_worker.h"
#include "shell/problem_mail.h"
#include "shell/metrics.h"
#include "shell/process_context.h"
#include "shell/scheduler.h"
#include "shell/service_status.h"
#include "shell/status_file.h"

namespace shell {

// What a face does with a cycle's summary besides the journal and the status
// (the desktop's counters); an empty hook does nothing.
struct CycleObservers {
  std::function<void(const exporter::ExportSummary&)> exported;
  std::function<void(const orders::ImportSummary&)> imported;
  // The number of held orders, after each order run (from its thread).
  std::function<void(std::size_t)> held;
};

class ServiceCycles {
 public:
  // Built after start-up: the order cycle reads the catalogue and the active
  // company; the status file, the problem pages and the mail outbox go to
  // the program directory (cRuta). `face` is "desktop" or "headless";
  // `journal` receives the summaries and the status file's failures.
  ServiceCycles(ProcessContext& ctx, std::string face, std::ostream& journal);
  ServiceCycles(const ServiceCycles&) = delete;
  ServiceCycles& operator=(const ServiceCycles&) = delete;

  // The scheduler's hooks: `given` with its empty SECUENCIAINSERT,
  // SECUENCIAPDA and send_problems filled with the service's own, and run
  // start and end hooks (chained after any given) that record each run and
  // write the status file when it ends. The hooks refer to this object.
  CycleHooks Hooks(CycleHooks given, CycleObservers observers = {});

  // Makes the order cycle a dry run (--once orders --dry-run): the import
  // ends with its rollback, fills `report` and `summary` (afresh for each
  // attempt), sends no mail and leaves the status file alone, which tells of
  // the service's real runs only. Call before Hooks.
  void SetDryRun(orders::ImportReport* report, orders::ImportSummary* summary);

  // The scheduler whose state the status shows; null before there is one.
  void SetScheduler(const CycleScheduler* scheduler) { scheduler_ = scheduler; }

  // Takes the process's state afresh and writes the status file (after
  // start-up, and when the scheduler or the monitoring changes). Never fails
  // the caller: a failure goes to the journal. Face's thread.
  void PublishStatus();

  // A copy of the status as last recorded (any thread).
  ServiceStatus status() const;
  const ServiceMetrics& metrics() const { return metrics_; }
  // The problem mail the runs send through (its directory, its sink).
  ProblemMail& mail() { return mail_; }
  // The worker that delivers the problem mail (its transport, its outbox).
  MailWorker& mail_worker() { return *mail_worker_; }
  // Waits, at most `limit`, for the mail handed over to be delivered or
  // kept (a one-shot run before the process ends); true when it was.
  bool FinishMail(std::chrono::milliseconds limit) { return mail_worker_->Flush(limit); }
  const std::filesystem::path& status_path() const { return file_.path(); }

 private:
  void RunStarted(CycleKind kind);
  void RunEnded(CycleKind kind, const ProblemList& problems);
  // A mail attempt's outcome into the status, the metrics and the journal;
  // a note into the journal. Any thread.
  void MailDone(const MailOutcome& outcome);
  void MailNote(const std::string& line);

  // The daily housekeeping (on_new_day): trace files and problem pages older
  // than nDiasRegistros days go; what was removed, or could not be, is told
  // in the journal. Face's thread.
  void KeepHouse();
  // The journal line, the metrics and the status file of the run just ended.
  void PublishRun(CycleKind kind);
  // The process's state into status_ (face's thread; `lock_` held).
  void TakeProcessState();
  void WriteStatus();  // `lock_` held
  // Reads the held-orders record into status_ and the metrics; a failure to
  // read keeps the list last read and says why in the status. `lock_` held.
  void TakeHeldOrders();
  // The order cycle over `session` (the scheduler's orders session, the same
  // for every run): made at the first run.
  OrderCycle& OrderCycleOn(db::Session& session);

  ProcessContext& ctx_;
  std::ostream& journal_;
  // Made on the face's thread with the catalogue and company start-up left.
  const std::string company_;
  std::unique_ptr<OrderCycle> order_cycle_;
  mutable std::mutex lock_;  // status_, journal_, metrics_, file_
  orders::ImportOptions import_options_;
  orders::ImportSummary* dry_summary_ = nullptr;
  ProblemMail mail_;
  const CycleScheduler* scheduler_ = nullptr;
  // bases/held_orders.db; absent when start-up set no DEFABASES.
  std::optional<orders::HeldOrders> held_record_;
  std::function<void(std::size_t)> held_observer_;
  ServiceStatus status_;
  StatusFile file_;
  ServiceMetrics metrics_;
  // The run of each cycle in progress: its start and the summary its cycle
  // returned (one per cycle: the two cycles' runs overlap).
  StatusClock::time_point export_started_;
  StatusClock::time_point orders_started_;
  std::optional<exporter::ExportSummary> export_summary_;
  std::optional<orders::ImportSummary> orders_summary_;
  // Last: its thread reports into what is above, and ends first.
  std::unique_ptr<MailWorker> mail_worker_;
};

}  // namespace shell
