// The headless face's side of systemd's notify protocol (Type=notify), through
// libsystemd's sd_notify: READY=1 once start-up has succeeded, a STATUS= line
// after every run for `systemctl status`, WATCHDOG=1 as a sign of life while
// the process works, and STOPPING=1 when it stops. Without NOTIFY_SOCKET (not
// started by systemd) nothing is sent and the service behaves as without it.
//
// The signs of life come from the cycles' statements (the access layer's
// after_statement, on each cycle's thread) and from the idle event loop; the
// headless face sends one only when every cycle in progress has spoken since
// the last. A process wedged inside a statement or a loop sends none, and
// systemd's watchdog ends it (SIGABRT: Error.log names where it hung) and
// restarts it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "shell/service_status.h"

namespace shell {

class SystemdNotifier {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads NOTIFY_SOCKET and the watchdog interval (WATCHDOG_USEC, for this
  // process when WATCHDOG_PID is set) as systemd passes them. `now` measures
  // the time between signs of life; empty: the steady clock.
  explicit SystemdNotifier(std::function<Clock::time_point()> now = {});
  SystemdNotifier(const SystemdNotifier&) = delete;
  SystemdNotifier& operator=(const SystemdNotifier&) = delete;

  // Whether a service manager listens (NOTIFY_SOCKET is set).
  bool notifying() const { return notifying_; }
  // The watchdog interval; zero when there is no watchdog.
  std::chrono::microseconds watchdog() const { return watchdog_; }

  // READY=1 with a first status line; the watchdog counts from here.
  void Ready(const std::string& status);
  // STATUS=`status`: the line `systemctl status` shows.
  void Status(const std::string& status);
  // STOPPING=1: the stop request was taken and the process is ending.
  void Stopping();
  // A sign of life: WATCHDOG=1 when the watchdog is on and at least half its
  // interval has passed since the last one (or since READY=1), so that a
  // statement-heavy run sends a few datagrams, not one per statement. Any
  // thread: both cycles' statements and the idle loop call it.
  void Alive();

 private:
  void Send(const std::string& message);

  std::function<Clock::time_point()> now_;
  bool notifying_ = false;
  std::chrono::microseconds watchdog_{0};
  std::mutex lock_;  // last_sign_ and the clock
  Clock::time_point last_sign_;
};

// The status line of the last runs, orders first:
//   "orders 14:03:19: 2 pedidos, 9 lineas; export 13:57:02: 352 filas, 1 problema"
// with each run's end as local hh:mm:ss, the order import's orders and lines,
// the export's rows written (inserted and updated), and the run's problems
// when there were any. A run whose counts are unknown (ended on an unexpected
// error) shows its problems only. "no run yet" before the first run.
std::string StatusLine(const ServiceStatus& status);

}  // namespace shell
