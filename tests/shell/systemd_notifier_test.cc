// The notify protocol on a real unix datagram socket named in NOTIFY_SOCKET
// (no systemd needed): what each call sends, the watchdog's rate limit, and
// the status line of the last runs.
#include "shell/systemd_notifier.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/notify_socket.h"

namespace shell {
namespace {

using std::chrono::seconds;
using Strings = std::vector<std::string>;

TEST(SystemdNotifierTest, WithoutNotifySocketNothingIsSent) {
  testsupport::NotifySocket socket("notify-absent", seconds(10));
  ASSERT_TRUE(socket.ok());
  unsetenv("NOTIFY_SOCKET");  // as when not run by systemd
  SystemdNotifier notifier([] { return SystemdNotifier::Clock::time_point(seconds(100)); });
  EXPECT_FALSE(notifier.notifying());
  EXPECT_EQ(notifier.watchdog().count(), 0);
  notifier.Ready("no run yet");
  notifier.Alive();
  notifier.Status("x");
  notifier.Stopping();
  EXPECT_EQ(socket.Received(), Strings{});
}

// WATCHDOG=1 at most once per half interval, counted from READY=1.
TEST(SystemdNotifierTest, SignsOfLifeComeAtMostEveryHalfInterval) {
  testsupport::NotifySocket socket("notify-watchdog", seconds(10));
  ASSERT_TRUE(socket.ok());
  SystemdNotifier::Clock::time_point now{};
  SystemdNotifier notifier([&now] { return now; });
  ASSERT_TRUE(notifier.notifying());
  EXPECT_EQ(notifier.watchdog(), seconds(10));

  notifier.Ready("no run yet");
  EXPECT_EQ(socket.Received(), Strings{"READY=1\nSTATUS=no run yet"});
  const struct {
    int at_seconds;
    bool sent;
  } cases[] = {{4, false}, {5, true}, {9, false}, {10, true}, {10, false}, {16, true}};
  for (const auto& c : cases) {
    now = SystemdNotifier::Clock::time_point(seconds(c.at_seconds));
    notifier.Alive();
    EXPECT_EQ(socket.Received(), c.sent ? Strings{"WATCHDOG=1"} : Strings{})
        << "at " << c.at_seconds << " s";
  }
  notifier.Status("orders 14:03:19: 2 pedidos, 9 lineas");
  notifier.Stopping();
  EXPECT_EQ(socket.Received(), (Strings{"STATUS=orders 14:03:19: 2 pedidos, 9 lineas",
                                        "STOPPING=1\nSTATUS=stopping"}));
}

TEST(SystemdNotifierTest, WithoutWatchdogNoSignsOfLife) {
  testsupport::NotifySocket socket("notify-nowatchdog");
  ASSERT_TRUE(socket.ok());
  SystemdNotifier::Clock::time_point now{};
  SystemdNotifier notifier([&now] { return now += std::chrono::hours(1); });
  notifier.Alive();
  EXPECT_EQ(socket.Received(), Strings{});
}

StatusClock::time_point Today(int hour, int minute, int second) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return StatusClock::from_time_t(std::mktime(&local));
}

OrdersRunRecord Orders(std::optional<std::pair<long, long>> counts, std::size_t problems) {
  OrdersRunRecord run;
  run.ended = Today(14, 3, 19);
  run.problems = problems;
  if (counts) {
    run.summary.emplace();
    run.summary->orders = counts->first;
    run.summary->lines = counts->second;
  }
  return run;
}

ExportRunRecord Export(bool counted, std::size_t problems) {
  ExportRunRecord run;
  run.ended = Today(13, 57, 2);
  run.problems = problems;
  if (counted) {
    run.summary.emplace();
    run.summary->tables["ARTICULOS"] = {12, 300};
    run.summary->tables["DETALLE_PRECIOS"] = {0, 40};
  }
  return run;
}

TEST(StatusLineTest, TellsTheLastRunOfEachCycle) {
  const struct {
    std::optional<OrdersRunRecord> orders;
    std::optional<ExportRunRecord> exported;
    std::string line;
  } cases[] = {
      {std::nullopt, std::nullopt, "no run yet"},
      {Orders(std::pair(2L, 9L), 0), Export(true, 1),
       "orders 14:03:19: 2 pedidos, 9 lineas; export 13:57:02: 352 filas, 1 problema"},
      {Orders(std::pair(1L, 1L), 0), std::nullopt, "orders 14:03:19: 1 pedido, 1 linea"},
      {Orders(std::pair(0L, 0L), 2), std::nullopt,
       "orders 14:03:19: 0 pedidos, 0 lineas, 2 problemas"},
      // Ended on an unexpected error: the counts are unknown.
      {Orders(std::nullopt, 1), Export(false, 1),
       "orders 14:03:19: 1 problema; export 13:57:02: 1 problema"},
      {std::nullopt, Export(true, 0), "export 13:57:02: 352 filas"},
  };
  for (const auto& c : cases) {
    ServiceStatus status;
    status.last_orders = c.orders;
    status.last_export = c.exported;
    EXPECT_EQ(StatusLine(status), c.line);
  }
}

}  // namespace
}  // namespace shell
