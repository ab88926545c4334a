/*
 * Sends systemd notify datagrams and builds the STATUS= text from a ServiceStatus. The constructor
 * decides once whether anything is sent and how long the watchdog interval is. Every message then
 * goes through Send, which drops it when no socket was given. Alive and Ready share last_sign_
 * under the mutex, so the spacing of watchdog signs holds across threads.
 */
#include "shell/systemd_notifier.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <ctime>

#include "shell/scheduler.h"

namespace shell {
namespace {

// "1 pedido", "2 pedidos".
std::string Count(std::size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string EndTime(StatusClock::time_point ended) {
  const std::time_t when = StatusClock::to_time_t(ended);
  std::tm local{};
  localtime_r(&when, &local);
  return FormatRunTime(local);
}

// "name hh:mm:ss: counts[, problems]"
std::string RunPart(const std::string& name, const RunRecord& run, std::string counts) {
  // Problems follow the counts: counts "352 filas" with 1 problem give "352 filas, 1 problema"; no
  // counts and no problems give "sin cambios".
  if (run.problems > 0) {
    if (!counts.empty()) counts += ", ";
    counts += Count(run.problems, "problema", "problemas");
  }
  return name + " " + EndTime(run.ended) + ": " + (counts.empty() ? "sin cambios" : counts);
}

}  // namespace

SystemdNotifier::SystemdNotifier(std::function<Clock::time_point()> now)
    : now_(now ? std::move(now) : [] { return Clock::now(); }) {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  notifying_ = socket != nullptr && *socket != '\0';
  uint64_t usec = 0;
  // sd_watchdog_enabled answers above zero only when a watchdog is set for this process; otherwise
  // watchdog_ stays zero and Alive sends nothing.
  if (notifying_ && sd_watchdog_enabled(0, &usec) > 0) {
    watchdog_ = std::chrono::microseconds(usec);
  }
  last_sign_ = now_();
}

void SystemdNotifier::Send(const std::string& message) {
  // A failed datagram is systemd's to notice (the watchdog, the start
  // timeout); the service goes on either way.
  if (notifying_) sd_notify(0, message.c_str());
}

void SystemdNotifier::Ready(const std::string& status) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    last_sign_ = now_();
  }
  Send("READY=1\nSTATUS=" + status);
}

void SystemdNotifier::Status(const std::string& status) { Send("STATUS=" + status); }

void SystemdNotifier::Stopping() { Send("STOPPING=1\nSTATUS=stopping"); }

void SystemdNotifier::Alive() {
  if (watchdog_.count() == 0) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const Clock::time_point now = now_();
    // With a 30-second watchdog, a sign is sent at most every 15 seconds, which leaves half the
    // interval as margin.
    if (now - last_sign_ < watchdog_ / 2) return;
    last_sign_ = now;
  }
  // Sent outside the lock, so a slow datagram does not hold up other threads' Alive calls.
  Send("WATCHDOG=1");
}

std::string StatusLine(const ServiceStatus& status) {
  std::string line;
  if (status.last_orders) {
    const OrdersRunRecord& run = *status.last_orders;
    std::string counts;
    if (run.summary) {
      counts = Count(static_cast<std::size_t>(run.summary->orders), "pedido", "pedidos") +
               ", " + Count(static_cast<std::size_t>(run.summary->lines), "linea", "lineas");
    }
    line = RunPart("orders", run, counts);
  }
  if (status.last_export) {
    const ExportRunRecord& run = *status.last_export;
    std::string counts;
    if (run.summary) {
      counts = Count(static_cast<std::size_t>(run.summary->inserted() + run.summary->updated()),
                     "fila", "filas");
    }
    if (!line.empty()) line += "; ";
    line += RunPart("export", run, counts);
  }
  return line.empty() ? "no run yet" : line;
}

}  // namespace shell
