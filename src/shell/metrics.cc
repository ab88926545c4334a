/*
 * Turns the run records of the export and order cycles into Prometheus counters and gauges held in
 * a registry of its own, and can expose that registry over HTTP. The constructor registers every
 * family through Families and creates the zero-valued series for both cycles, the order counts and
 * the mail outcomes. RecordExport and RecordOrders both pass through RecordRun, then add their own
 * table or import counts. Text serializes the same registry for callers that print it. Serve
 * checks the address with MetricsAddressProblem before starting an Exposer, and port reads back
 * what it bound.
 */
#include "shell/metrics.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <chrono>
#include <exception>

#include "config/ini_file.h"
#include "config/text.h"

namespace shell {
namespace {

using prometheus::Counter;
using prometheus::Family;
using prometheus::Gauge;

// Threads answering the scrapes, and how long one waits for a client's
// request: an idle or trickling client holds one thread for at most that long.
constexpr const char* kServerThreads = "8";
// Both values are text because the Exposer takes its options as a list of name and value strings.
constexpr const char* kRequestTimeoutMillis = "5000";

// Fractional seconds since StatusClock's epoch; the start-time and last-success gauges publish
// this figure as Unix time.
double UnixSeconds(StatusClock::time_point when) {
  return std::chrono::duration<double>(when.time_since_epoch()).count();
}

}  // namespace

// The registry owns the families, and these are references to them; families_ is declared after
// registry_, so it is destroyed first and never holds a dangling reference.
struct ServiceMetrics::Families {
  explicit Families(prometheus::Registry& r)
      : build_info(prometheus::BuildGauge()
                       .Name("quorix_velmora_build_info")
                       .Help("The program's version, face and instance name; always 1")
                       .Register(r)),
        start_time(prometheus::BuildGauge()
                       .Name("quorix_velmora_start_time_seconds")
                       .Help("When the process started, in seconds since the Unix epoch")
                       .Register(r)),
        runs(prometheus::BuildCounter()
                 .Name("quorix_velmora_runs_total")
                 .Help("Runs of each cycle by outcome: ok (no problem), problems, error "
                       "(ended by an unexpected error)")
                 .Register(r)),
        duration(prometheus::BuildGauge()
                     .Name("quorix_velmora_last_run_duration_seconds")
                     .Help("Duration of the last run of each cycle, retries included")
                     .Register(r)),
        last_success(prometheus::BuildGauge()
                         .Name("quorix_velmora_last_success_timestamp_seconds")
                         .Help("End of the last run of each cycle without problems, in "
                               "seconds since the Unix epoch")
                         .Register(r)),
        problems(prometheus::BuildCounter()
                     .Name("quorix_velmora_problems_total")
                     .Help("Problem lines of the runs of each cycle")
                     .Register(r)),
        inserted(prometheus::BuildCounter()
                     .Name("quorix_velmora_rows_inserted_total")
                     .Help("Rows the export inserted into each destination table")
                     .Register(r)),
        updated(prometheus::BuildCounter()
                    .Name("quorix_velmora_rows_updated_total")
                    .Help("Rows the export updated in each destination table")
                    .Register(r)),
        orders(prometheus::BuildCounter()
                   .Name("quorix_velmora_orders_imported_total")
                   .Help("Handheld orders the order import committed into the ERP")
                   .Register(r)),
        lines(prometheus::BuildCounter()
                  .Name("quorix_velmora_order_lines_imported_total")
                  .Help("Order lines the order import committed into the ERP")
                  .Register(r)),
        held(prometheus::BuildGauge()
                 .Name("quorix_velmora_orders_held")
                 .Help("Orders the ERP refused, held out of the order import until they "
                       "change, their wait ends or a retry is asked")
                 .Register(r)),
        mail(prometheus::BuildCounter()
                 .Name("quorix_velmora_mail_total")
                 .Help("Attempts to deliver a problem mail by outcome: sent, or failed "
                       "(refused, unreachable, or no transport configured)")
                 .Register(r)),
        interval(prometheus::BuildGauge()
                     .Name("quorix_velmora_interval_seconds")
                     .Help("Configured time from the end of one run of each cycle to the "
                           "start of the next (Intervalo de Actualizacion)")
                     .Register(r)) {}

  // Add on a family with labels it already has returns the existing series, which is how each
  // Record call reaches the series the constructor made.
  Family<Gauge>& build_info;
  Family<Gauge>& start_time;
  Family<Counter>& runs;
  Family<Gauge>& duration;
  Family<Gauge>& last_success;
  Family<Counter>& problems;
  Family<Counter>& inserted;
  Family<Counter>& updated;
  Family<Counter>& orders;
  Family<Counter>& lines;
  Family<Gauge>& held;
  Family<Counter>& mail;
  Family<Gauge>& interval;
};

// Loads the INI file again on every call instead of using fields of ini, so it reads the file as
// it stands now.
std::string ReadMetricsAddress(const config::TInicio& ini) {
  config::IniFile file(ini.IniPath());
  file.Load();
  return config::Trim(file.GetString(config::kSectionOther, "Metricas"));
}

bool ReadMetricsPublic(const config::TInicio& ini) {
  config::IniFile file(ini.IniPath());
  file.Load();
  std::string value = config::Trim(file.GetString(config::kSectionOther, "Metricas publicas"));
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Only ASCII letters change case here, so "SI", "Si" and "si" all match.
  return value == "si" || value == "sí";
}

std::optional<std::string> MetricsAddressProblem(const std::string& address,
                                                 bool public_allowed) {
  // The last colon splits the text so that an IPv6 host keeps its own colons: "[::1]:9464" gives
  // host "[::1]" and port "9464". A colon at position 0 leaves no host.
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return "expected HOST:PORT, for example 127.0.0.1:9464";
  const std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  // The length check runs before stoi, so stoi never sees more than five digits; "99999" passes
  // the length check and fails the range check. Port 0 is accepted.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535) {
    return "the port \"" + port + "\" is not a number from 0 to 65535";
  }
  // Sixteen bytes hold an in6_addr, and an IPv4 address uses the first four; the alignment makes
  // the cast to in6_addr below valid.
  alignas(in6_addr) unsigned char buffer[16];
  // Needing more than two characters keeps "[]" from counting as bracketed; it falls through to
  // the IPv4 parse and fails there.
  const bool v6 = host.size() > 2 && host.front() == '[' && host.back() == ']';
  // inet_pton accepts only numeric forms, so a name such as "localhost" is refused.
  const bool valid =
      v6 ? inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), buffer) == 1
         : inet_pton(AF_INET, host.c_str(), buffer) == 1;
  if (!valid) return "the host \"" + host + "\" is not a numeric IPv4 or [IPv6] address";
  // The page is served without authentication: only this machine reads it,
  // unless serving the network was asked for.
  const bool loopback = v6 ? IN6_IS_ADDR_LOOPBACK(reinterpret_cast<const in6_addr*>(buffer))
                           : buffer[0] == 127;
  if (!loopback && !public_allowed) {
    return "the host \"" + host +
           "\" is not a loopback address (127.0.0.1, [::1]); the page has no authentication: "
           "set \"Metricas publicas=si\" in [OTROS] to serve it on the network";
  }
  return std::nullopt;
}

// A run with a summary and 3 problems gives "problems"; a run without a summary gives "error",
// whatever its problem count.
const char* RunOutcome(const RunRecord& run, bool has_summary) {
  if (!has_summary) return "error";
  return run.problems == 0 ? "ok" : "problems";
}

ServiceMetrics::ServiceMetrics(const std::string& version, const std::string& face,
                               StatusClock::time_point started, const std::string& instance)
    : registry_(std::make_shared<prometheus::Registry>()),
      families_(std::make_unique<Families>(*registry_)) {
  // The instance's name goes in a label of its own ("instance" is the label
  // Prometheus gives every scraped target); a service of its own has none.
  prometheus::Labels build{{"version", version}, {"face", face}};
  // With an empty instance the build_info series carries only version and face.
  if (!instance.empty()) build.emplace("service_instance", instance);
  families_->build_info.Add(build).Set(1);
  families_->start_time.Add({}).Set(UnixSeconds(started));
  // Both cycles are shown from the start, at zero, so that a rate or an
  // increase over them is defined before their first run.
  for (CycleKind kind : {CycleKind::kExport, CycleKind::kOrders}) {
    // This creates two cycles times three outcomes, six runs series at zero, plus two problems
    // series. The duration and last-success gauges are not created, so they stay absent until a
    // run sets them.
    for (const char* outcome : {"ok", "problems", "error"}) {
      families_->runs.Add({{"cycle", CycleName(kind)}, {"outcome", outcome}});
    }
    families_->problems.Add({{"cycle", CycleName(kind)}});
  }
  families_->orders.Add({});
  families_->lines.Add({});
  families_->held.Add({});
  for (const char* outcome : {"sent", "failed"}) families_->mail.Add({{"outcome", outcome}});
}

ServiceMetrics::~ServiceMetrics() = default;

// The duration is run.ended minus run.started: a run from 10:00:00 to 10:00:02.5 sets 2.5.
// Problems are added even for an "error" run, while the last-success time moves only on an "ok"
// one.
void ServiceMetrics::RecordRun(CycleKind kind, const RunRecord& run, bool has_summary) {
  const std::string cycle = CycleName(kind);
  families_->runs.Add({{"cycle", cycle}, {"outcome", RunOutcome(run, has_summary)}}).Increment();
  families_->duration.Add({{"cycle", cycle}})
      .Set(std::chrono::duration<double>(run.ended - run.started).count());
  families_->problems.Add({{"cycle", cycle}}).Increment(static_cast<double>(run.problems));
  if (has_summary && run.problems == 0) {
    families_->last_success.Add({{"cycle", cycle}}).Set(UnixSeconds(run.ended));
  }
}

void ServiceMetrics::RecordExport(const ExportRunRecord& run) {
  RecordRun(CycleKind::kExport, run, run.summary.has_value());
  if (!run.summary) return;
  // A table's series appears the first time a summary names it; the constructor creates none of
  // them.
  for (const auto& [table, counts] : run.summary->tables) {
    families_->inserted.Add({{"table", table}}).Increment(static_cast<double>(counts.inserted));
    families_->updated.Add({{"table", table}}).Increment(static_cast<double>(counts.updated));
  }
}

void ServiceMetrics::RecordOrders(const OrdersRunRecord& run) {
  RecordRun(CycleKind::kOrders, run, run.summary.has_value());
  // Rolled-back imports, and imports whose commit went unanswered, still count as runs above but
  // add no orders or lines.
  if (!run.summary || !run.summary->committed) return;
  families_->orders.Add({}).Increment(static_cast<double>(run.summary->orders));
  families_->lines.Add({}).Increment(static_cast<double>(run.summary->lines));
}

void ServiceMetrics::SetOrdersHeld(std::size_t count) {
  // The gauge is overwritten, not added to, so each call replaces the previous count.
  families_->held.Add({}).Set(static_cast<double>(count));
}

void ServiceMetrics::RecordMail(bool sent) {
  families_->mail.Add({{"outcome", sent ? "sent" : "failed"}}).Increment();
}

void ServiceMetrics::SetInterval(long ticks) {
  // The orders interval is ticks times kCyclePeriod in seconds, and the export interval is that
  // figure times kExportFactor. With the 18 ms and ×100 that metrics.h describes, 500 ticks give 9
  // s and 900 s.
  const double orders = std::chrono::duration<double>(kCyclePeriod).count() * ticks;
  families_->interval.Add({{"cycle", CycleName(CycleKind::kOrders)}}).Set(orders);
  families_->interval.Add({{"cycle", CycleName(CycleKind::kExport)}}).Set(orders * kExportFactor);
}

std::string ServiceMetrics::Text() const {
  // Collects afresh on every call, and works whether or not Serve has run.
  return prometheus::TextSerializer().Serialize(registry_->Collect());
}

bool ServiceMetrics::Serve(const std::string& address, bool public_allowed,
                           std::string* error) {
  // error must point to a string, since both failure paths write through it.
  if (const auto problem = MetricsAddressProblem(address, public_allowed)) {
    *error = *problem;
    return false;
  }
  try {
    // Several threads, each waiting a few seconds at most for a request: one
    // client that connects and says nothing, or sends its request a byte at a
    // time, cannot make a scrape wait.
    exposer_ = std::make_unique<prometheus::Exposer>(std::vector<std::string>{
        "listening_ports", address, "num_threads", kServerThreads, "request_timeout_ms",
        kRequestTimeoutMillis});
  } catch (const std::exception& e) {
    *error = e.what();
    // On failure exposer_ keeps its previous value, so after a first failed call port() still
    // returns 0.
    return false;
  }
  // exposer_ is declared last, so it is destroyed before the registry and families it reads.
  exposer_->RegisterCollectable(registry_);
  return true;
}

int ServiceMetrics::port() const {
  if (!exposer_) return 0;
  const std::vector<int> ports = exposer_->GetListeningPorts();
  return ports.empty() ? 0 : ports.front();
}

}  // namespace shell
