/*
 * Turns a ServiceStatus into the JSON text of status.json and writes it through StatusFile.
 * SerializeStatus builds one object from helper functions, one per section. An absent run or mail
 * becomes null, and a run without a summary keeps its count keys as null, so readers see the same
 * keys either way. Every time goes through FormatStatusTime, in local time with a colon in the
 * offset. StatusFile::Write serializes, replaces the file atomically and keeps one flag, so a
 * series of failures is reported only at its start and at its end.
 */
#include "shell/status_file.h"

#include <ctime>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/atomic_file.h"

namespace shell {

namespace {

using nlohmann::json;

// Empty text becomes JSON null, so a reader tests for null rather than for "" (first_problem and
// the error fields).
json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Cut to whole milliseconds, then divided: 1500 ms gives 1.5, and anything below a millisecond is
// dropped.
double Seconds(StatusClock::duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) /
         1000.0;
}

// The fields every run has.
json RunJson(const RunRecord& run) {
  return {{"started", FormatStatusTime(run.started)},
          {"ended", FormatStatusTime(run.ended)},
          {"duration_seconds", Seconds(run.ended - run.started)},
          {"problems", run.problems},
          {"first_problem", TextOrNull(run.first_problem)}};
}

json ExportJson(const std::optional<ExportRunRecord>& run) {
  if (!run) return nullptr;
  json out = RunJson(*run);
  if (run->summary) {
    const exporter::ExportSummary& summary = *run->summary;
    json tables = json::object();
    for (const auto& [table, counts] : summary.tables) {
      tables[table] = {{"inserted", counts.inserted}, {"updated", counts.updated}};
    }
    out["batches"] = summary.batches;
    out["inserted"] = summary.inserted();
    out["updated"] = summary.updated();
    out["tables"] = std::move(tables);
  } else {
    // Without a summary the keys are still written, as null, so last_export has the same shape as
    // a run that returned one.
    for (const char* key : {"batches", "inserted", "updated", "tables"}) out[key] = nullptr;
  }
  return out;
}

json OrdersJson(const std::optional<OrdersRunRecord>& run) {
  if (!run) return nullptr;
  json out = RunJson(*run);
  if (run->summary) {
    out["committed"] = run->summary->committed;
    out["orders"] = run->summary->orders;
    out["lines"] = run->summary->lines;
  } else {
    for (const char* key : {"committed", "orders", "lines"}) out[key] = nullptr;
  }
  return out;
}

json HeldJson(const HeldOrdersState& held) {
  json list = json::array();
  for (const orders::HeldOrder& order : held.orders) {
    list.push_back({{"id", order.order_id},
                    {"seller", order.seller},
                    {"customer", order.customer},
                    {"reason", order.reason},
                    {"since", FormatStatusTime(order.held_since)}});
  }
  // count is the length of the list written; error is null unless the last read failed.
  return {{"count", held.orders.size()},
          {"orders", std::move(list)},
          {"error", TextOrNull(held.error)}};
}

json MailJson(const std::optional<MailRecord>& mail) {
  if (!mail) return nullptr;
  return {{"at", FormatStatusTime(mail->at)},
          {"transport", mail->transport},
          {"recipients", mail->recipients},
          {"ok", mail->ok},
          {"error", TextOrNull(mail->error)}};
}

}  // namespace

std::string FormatStatusTime(StatusClock::time_point when) {
  const std::time_t t = StatusClock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  // %z gives "+0200"; ISO 8601's extended form wants "+02:00".
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime returns 0 when the text does not fit; a result shorter than the five-character offset
  // is returned without a colon inserted.
  if (n < 5) return std::string(text, n);
  // The last two characters are the offset's minutes: "+0200" is split into "+02" and "00", giving
  // "+02:00".
  return std::string(text, n - 2) + ":" + std::string(text + n - 2, 2);
}

std::string SerializeStatus(const ServiceStatus& status) {
  const json document = {
      {"version", status.version},
      {"pid", status.pid},
      {"started", FormatStatusTime(status.started)},
      {"written", FormatStatusTime(status.written)},
      {"face", status.face},
      {"instance", status.instance},
      {"company", status.company},
      {"modality", status.modality},
      {"monitoring", status.monitoring},
      {"scheduler", {{"activated", status.scheduler_activated},
                     {"interval_ticks", status.interval}}},
      {"last_export", ExportJson(status.last_export)},
      {"last_orders", OrdersJson(status.last_orders)},
      {"held_orders", HeldJson(status.held)},
      {"last_mail", MailJson(status.last_mail)},
  };
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

StatusFile::StatusFile(std::filesystem::path path, std::ostream& errors)
    : path_(std::move(path)), errors_(errors) {}

bool StatusFile::Write(const ServiceStatus& status) {
  std::string error;
  // 0640: monitoring agents run as another user in the service's group; the
  // file holds no data, unlike everything else in the directory (0600).
  const bool written =
      config::ReplaceFileAtomically(path_, SerializeStatus(status), 0640, error);
  // failing_ holds the previous write's outcome: the first failure is reported, later ones are
  // silent, and the first success after them reports the recovery once.
  if (!written && !failing_) {
    errors_ << "quorix-velmora: status file " << path_.string()
            << " not written (said once until it works again): " << error << std::endl;
  } else if (written && failing_) {
    errors_ << "quorix-velmora: status file " << path_.string() << " written again"
            << std::endl;
  }
  failing_ = !written;
  return written;
}

}  // namespace shell
