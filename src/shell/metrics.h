// Prometheus metrics of the service, fed from the same run records as the
// status file (ServiceCycles publishes each run to both), and the HTTP
// endpoint that serves them. The endpoint is off unless "Metricas" of section
// "OTROS" names an address ("127.0.0.1:9464"); it serves /metrics from its own
// threads while the cycles run on the face's thread. The page has no
// authentication: the address must be a loopback one (127.x.x.x, [::1])
// unless "Metricas publicas=si" says that serving the network is meant.
//
// Metrics (all prefixed quorix_velmora_):
//   build_info{version,face,service_instance}       1 (service_instance: the
//                                                   --instance name, when given)
//   start_time_seconds                              process start (Unix time)
//   runs_total{cycle,outcome}                       runs per cycle; outcome
//                                                   "ok", "problems" or "error"
//   last_run_duration_seconds{cycle}                the last run's duration
//   last_success_timestamp_seconds{cycle}           end of the last run without
//                                                   problems (absent before one)
//   problems_total{cycle}                           problem lines
//   rows_inserted_total{table} / rows_updated_total{table}
//                                                   destination rows written
//   orders_imported_total / order_lines_imported_total
//                                                   committed by the order import
//   orders_held                                     orders the ERP refused, held
//                                                   out of the import now
//   mail_total{outcome}                             problem mail attempts:
//                                                   "sent" or "failed" (none
//                                                   possible counts as failed)
//   interval_seconds{cycle}                         the configured time between
//                                                   runs (nLapso ticks of 18 ms;
//                                                   x100 for the export)
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "config/tinicio.h"
#include "shell/scheduler.h"
#include "shell/service_status.h"

namespace prometheus {
class Registry;
class Exposer;
}  // namespace prometheus

namespace shell {

// "Metricas" of section "OTROS": the endpoint's address, empty when absent.
std::string ReadMetricsAddress(const config::TInicio& ini);

// "Metricas publicas" of section "OTROS" is "si": the endpoint may listen on
// any address, not only a loopback one.
bool ReadMetricsPublic(const config::TInicio& ini);

// Whether `address` is "host:port" with a numeric IPv4 host (or a bracketed
// IPv6 one) and a port 0 to 65535, and, unless `public_allowed`, a loopback
// host; the reason otherwise.
std::optional<std::string> MetricsAddressProblem(const std::string& address,
                                                 bool public_allowed = false);

// How a run ended, as runs_total tells it: no problem lines ("ok"), problem
// lines ("problems"), or no summary from its cycle at all ("error": an
// unexpected error ended it).
const char* RunOutcome(const RunRecord& run, bool has_summary);

class ServiceMetrics {
 public:
  ServiceMetrics(const std::string& version, const std::string& face,
                 StatusClock::time_point started, const std::string& instance = {});
  ~ServiceMetrics();
  ServiceMetrics(const ServiceMetrics&) = delete;
  ServiceMetrics& operator=(const ServiceMetrics&) = delete;

  void RecordExport(const ExportRunRecord& run);
  void RecordOrders(const OrdersRunRecord& run);
  // The number of held orders, as the record was last read.
  void SetOrdersHeld(std::size_t count);
  // One attempt to deliver a problem mail.
  void RecordMail(bool sent);

  // The configured interval, nLapso `ticks`, for both cycles.
  void SetInterval(long ticks);

  // The metrics as the endpoint serves them (Prometheus text format).
  std::string Text() const;

  // Serves the metrics on `address` over HTTP at /metrics, from enough
  // threads, each giving up on a client that has not sent its request within
  // a few seconds, that idle or slow clients cannot hold a scrape back. False
  // with the reason when the address is wrong (MetricsAddressProblem) or
  // cannot be bound.
  bool Serve(const std::string& address, bool public_allowed, std::string* error);
  // The port the endpoint listens on; 0 when it does not.
  int port() const;

 private:
  struct Families;
  void RecordRun(CycleKind kind, const RunRecord& run, bool has_summary);

  std::shared_ptr<prometheus::Registry> registry_;
  std::unique_ptr<Families> families_;
  std::unique_ptr<prometheus::Exposer> exposer_;
};

}  // namespace shell
