// What the status file tells the people who monitor the service: which
// process runs, for which company, in which state, and what its last export
// and last order import did. Plain data; ServiceCycles keeps it up to date and
// status_file writes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "export/runner.h"
#include "orders/order_import.h"

namespace shell {

using StatusClock = std::chrono::system_clock;

// One run of a cycle as the scheduler saw it: from the start of the run to the
// end of its problem mail, retries included.
struct RunRecord {
  StatusClock::time_point started;
  StatusClock::time_point ended;
  std::size_t problems = 0;   // lines of the run's final problem list
  std::string first_problem;  // its first line; empty when there were none
};

struct ExportRunRecord : RunRecord {
  // The export's own summary; absent when the run ended on an unexpected
  // error (the "default" answer) before the export returned one.
  std::optional<exporter::ExportSummary> summary;
};

struct OrdersRunRecord : RunRecord {
  // As for the export: absent when the import did not return a summary.
  std::optional<orders::ImportSummary> summary;
};

// The held orders as the record last read told them.
struct HeldOrdersState {
  std::vector<orders::HeldOrder> orders;
  // Why the record could not be read at the last try (then `orders` is what
  // the read before found); empty when it was read.
  std::string error;
};

// The last attempt to deliver a problem mail, or to say that none could go.
struct MailRecord {
  StatusClock::time_point at;
  std::string transport;  // "smtp", "sendmail", "command", "jar" or "none"
  std::vector<std::string> recipients;
  bool ok = false;
  std::string error;  // why it was not sent; empty when it was
};

struct ServiceStatus {
  std::string version;  // the program's version
  long pid = 0;
  StatusClock::time_point started;  // process start
  StatusClock::time_point written;  // when this status was taken
  std::string face;                 // "desktop" or "headless"
  std::string instance;             // --instance; empty for a service of its own
  std::string company;              // CNUMEROEMPRESA
  std::string modality;             // cModalidad
  bool monitoring = false;          // LMONITOREO
  bool scheduler_activated = false;
  long interval = 0;  // nLapso, in ticks
  std::optional<ExportRunRecord> last_export;
  std::optional<OrdersRunRecord> last_orders;
  HeldOrdersState held;
  std::optional<MailRecord> last_mail;  // absent until the first mail
};

}  // namespace shell
