// How long an order waits for the ERP while an export runs: the headless
// service (the quorix-velmora executable) runs on the T-SQL engine
// (QV_TEST_SQLSERVER) over a generated data set, with an order interval of
// about a second and the export every hundred of them; handheld orders are
// inserted every few seconds from before the first export starts until after
// it ends, and each one's wait is the time from its insertion until the
// service has marked it processed. Reported: the longest wait of an order
// inserted while the export ran, the longest of all, the export's length, the
// order interval and the longest order run (a wait is at most two intervals
// and two runs: the run that just missed the order, the interval, and the
// run that imports it).
//
//   QV_TEST_SQLSERVER=... LD_PRELOAD=$QV_TSQL_SHIM order_wait_bench
//
// QV_BENCH_INVOICES sets the size of the ERP history (100000 by default, the
// large preset), which is what makes the export long; QV_BENCH_MONITOR=1 has
// the service trace its statements.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/tinicio.h"
#include "config/trace.h"
#include "db/cursor.h"
#include "db/literals.h"
#include "db/lookups.h"
#include "db/odbc_connection.h"
#include "db/session.h"
#include "db/statement.h"
#include "large_set.h"
#include "platform/recording_platform.h"
#include "shell/status_file.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/odbc_test_env.h"
#include "support/sqlserver.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Ticks of 18 ms in an order interval of about a second, unless
// QV_BENCH_INTERVAL_TICKS says otherwise (250, the service's default, is 4.5 s;
// the export then starts after a hundred intervals, 7.5 minutes).
constexpr int kIntervalTicks = 56;
constexpr double kTickSeconds = 0.018;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Measure(benchmark::State& state) {
  ui::RecordingPlatform platform;
  config::MonitorTrace trace{testsupport::FreshDir("order-wait-trace")};
  db::Session session{platform, trace};
  session.locals.SetDirectory(testsupport::FreshDir("order-wait"));
  const std::string connection = testsupport::SqlServerConnectionString();
  if (connection.empty()) {
    state.SkipWithError("QV_TEST_SQLSERVER is not set: no T-SQL server to measure on");
    return;
  }
  const char* ticks = std::getenv("QV_BENCH_INTERVAL_TICKS");
  const int interval_ticks = ticks && std::atoi(ticks) > 0 ? std::atoi(ticks) : kIntervalTicks;
  datagen::Scale scale = datagen::Scale::Issue();
  if (const char* invoices = std::getenv("QV_BENCH_INVOICES")) scale.invoices = std::atol(invoices);
  scale.orders = 20;
  scale.lines_per_order = 10;
  testsupport::SqlServerPair pair;
  std::string error;
  if (!testsupport::CreateSqlServerPair(session, "WAIT" + std::to_string(getpid()), &pair, &error,
                                        testsupport::PairLayout::kStagesFromDestination) ||
      !datagen::FillOrigin(session, pair.origin, scale, &error) ||
      !datagen::FillDestination(session, pair.destination, scale, &error) ||
      !datagen::UpdateStatistics(session, pair.origin, &error) ||
      !datagen::UpdateStatistics(session, pair.destination, &error)) {
    state.SkipWithError(("the data set could not be made: " + error).c_str());
    return;
  }

  // The program directory: a data source named as the ERP database, and the
  // configuration as the dialog saves it.
  const std::filesystem::path home = testsupport::FreshDir("order-wait-home");
  const char* odbcini = std::getenv("ODBCINI");
  testsupport::WriteFile(
      home / "odbc.ini",
      "[" + pair.origin + "]\n" +
          testsupport::IniSectionBody(testsupport::ReadFile(odbcini ? odbcini : "/etc/odbc.ini"),
                    testsupport::ConnectionAttribute(connection, "DSN")) +
          "Database=" + pair.origin + "\n");
  setenv("ODBCINI", (home / "odbc.ini").c_str(), 1);
  {
    bool complete = false;
    config::TInicio ini = config::TInicio::New(home, platform, complete);
    ini.cDSN = ini.cDSNDestino = pair.origin;
    ini.cUser = ini.cUserDestino = testsupport::ConnectionAttribute(connection, "UID");
    ini.cPassword = ini.cPasswordDestino = testsupport::ConnectionAttribute(connection, "PWD");
    ini.cCollationOrigen = "";
    ini.BaseDestino = pair.destination;
    ini.cCollation = "SQL_Latin1_General_CP1_CI_AS";
    ini.cDestinatario = "";
    ini.nLapso = interval_ticks;
    // The test engine runs without TLS.
    ini.oCifradoOrigen.encryption = ini.oCifradoDestino.encryption = config::Encryption::kNone;
    db::OdbcConnectionChecker checker(platform);
    if (!ini.Actualizar(platform, checker)) {
      state.SkipWithError(("the configuration was refused: " + platform.Transcript()).c_str());
      testsupport::DropSqlServerPair(session, pair);
      return;
    }
  }
  // A first start makes the company table; company 01 is then made active
  // with its modality, so that the service's start goes straight to the
  // cycles.
  // Run from the home, as systemd runs it: the problem page and the trace go
  // to the working directory.
  const std::string in_home = "cd " + testsupport::ShellQuoted(home.string()) + " && exec ";
  std::string binary = std::string(QV_BINARY) + " --headless --home " +
                       testsupport::ShellQuoted(home.string());
  // QV_BENCH_MONITOR=1: the service traces every statement with its time, in
  // the home.
  if (std::getenv("QV_BENCH_MONITOR")) {
    binary += " --monitor";
    std::fprintf(stderr, "order_wait_bench: the service's trace is in %s\n", home.c_str());
  }
  testsupport::RunCommand(in_home + binary + " --once orders");
  db::EJECUTESQL(session, "UPDATE EMPRESAS SET ACTIVA=1, MODALIDAD='MOVIL' WHERE EMPRESA='01'");

  const std::string journal = (home / "journal.txt").string();
  const std::string command = in_home + binary + " 2>" + testsupport::ShellQuoted(journal);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t service = 0;
  posix_spawn(&service, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);

  const Clock::time_point start = Clock::now();
  std::map<std::string, Clock::time_point> inserted;
  std::map<std::string, double> waited;
  long next = scale.orders;
  Clock::time_point last_insert{};
  std::optional<Clock::time_point> export_ended;
  double export_seconds = 0;
  double longest_order_run = 0;  // seconds, as the status file tells them
  const auto limit = std::chrono::minutes(30);
  for (auto _ : state) {
    while (Clock::now() - start < limit) {
      const Clock::time_point now = Clock::now();
      // Two orders every three seconds until the export has ended and ten
      // seconds more.
      if ((!export_ended || now - *export_ended < std::chrono::seconds(10)) &&
          now - last_insert > std::chrono::seconds(3)) {
        std::vector<std::string> ids;
        if (datagen::AddOrders(session, pair.destination, scale, next, 2, &ids, &error)) {
          for (const std::string& id : ids) inserted[id] = Clock::now();
          next += 2;
        }
        last_insert = now;
      }
      // The orders the service has marked processed.
      db::SqlRow row;
      bool more = false;
      db::Cursor cursor = db::CREARCURSOR(
          session, row,
          "SELECT ID_PEDIDO FROM [" + pair.destination +
              "].dbo.CABECERA_PEDIDOS WHERE FECHA_PROCESO IS NOT NULL",
          more, true);
      for (; cursor && more; more = db::SKIPSQL(cursor, row) == 1) {
        std::string id = db::VCC(session, row, "ID_PEDIDO").text();
        while (!id.empty() && id.back() == ' ') id.pop_back();
        if (inserted.count(id) && !waited.count(id)) {
          waited[id] = Seconds(Clock::now() - inserted[id]);
        }
      }
      db::LIBERACURSOR(session, cursor);
      const auto status = nlohmann::json::parse(
          testsupport::ReadFile(home / shell::kStatusFileName), nullptr, false);
      if (status.is_object() && status.contains("last_orders") &&
          status["last_orders"].is_object()) {
        longest_order_run =
            std::max(longest_order_run, status["last_orders"]["duration_seconds"].get<double>());
      }
      if (!export_ended && status.is_object() && status.contains("last_export") &&
          status["last_export"].is_object()) {
        export_ended = Clock::now();
        export_seconds = status["last_export"]["duration_seconds"].get<double>();
      }
      if (export_ended && Clock::now() - *export_ended > std::chrono::seconds(10) &&
          waited.size() == inserted.size()) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  kill(service, SIGTERM);
  int status = 0;
  waitpid(service, &status, 0);

  double longest = 0, longest_during = 0;
  long during = 0;
  for (const auto& [id, when] : inserted) {
    if (!waited.count(id)) continue;
    const double wait = waited[id];
    longest = std::max(longest, wait);
    if (export_ended &&
        when >= *export_ended - std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(export_seconds)) &&
        when <= *export_ended) {
      longest_during = std::max(longest_during, wait);
      ++during;
    }
  }
  state.counters["order_interval_s"] = interval_ticks * kTickSeconds;
  state.counters["export_s"] = export_seconds;
  state.counters["longest_order_run_s"] = longest_order_run;
  state.counters["orders_during_export"] = static_cast<double>(during);
  state.counters["longest_wait_during_export_s"] = longest_during;
  state.counters["longest_wait_s"] = longest;
  state.counters["not_imported"] = static_cast<double>(inserted.size() - waited.size());
  if (!export_ended) state.SkipWithError("the export did not end within 30 minutes");
  testsupport::DropSqlServerPair(session, pair);
}
BENCHMARK(Measure)->Name("BM_OrderWaitDuringExport")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
