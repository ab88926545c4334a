// The order import on the T-SQL engine (QV_TEST_SQLSERVER), over a generated
// data set: 200 orders x 10 lines over 5,000 products and 2,000 customers
// (the large preset without its invoice history, which the import does not
// read). Each mode imports the same orders as a dry run, so every statement
// of the real import is sent and the rollback leaves the data for the next
// iteration: set-based, and one look-up, number and line at a time.
// Reported: statements per import, lines per second, and seconds per import.
//
//   QV_TEST_SQLSERVER=... LD_PRELOAD=$QV_TSQL_SHIM order_import_bench
//
// QV_BENCH_ORDERS / QV_BENCH_ORDER_LINES change the size of the import;
// QV_BENCH_TRACE=DIR traces every statement with its time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/tinicio.h"
#include "config/trace.h"
#include "db/session.h"
#include "large_set.h"
#include "orders/cached_formula_source.h"
#include "orders/catalogue.h"
#include "orders/formula.h"
#include "orders/formula_source.h"
#include "orders/order_import.h"
#include "orders/price_resolution.h"
#include "platform/recording_platform.h"
#include "support/odbc_test_env.h"
#include "support/sqlserver.h"

namespace {

long FromEnvironment(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atol(value) : fallback;
}

// The engine's databases, filled once for every benchmark of the run.
struct World {
  World() {
    session.locals.SetDirectory(testsupport::FreshDir("order-import-bench"));
    scale = datagen::Scale::Issue();
    scale.invoices = 0;
    scale.orders = FromEnvironment("QV_BENCH_ORDERS", 200);
    scale.lines_per_order = static_cast<int>(FromEnvironment("QV_BENCH_ORDER_LINES", 10));
    if (SqlServerConnectionStringMissing()) {
      error = "QV_TEST_SQLSERVER is not set: no T-SQL server to measure on";
      return;
    }
    if (!testsupport::CreateSqlServerPair(session, "BENCH" + std::to_string(getpid()), &pair,
                                          &error,
                                          testsupport::PairLayout::kStagesFromDestination) ||
        !datagen::FillOrigin(session, pair.origin, scale, &error) ||
        !datagen::FillDestination(session, pair.destination, scale, &error) ||
        !datagen::UpdateStatistics(session, pair.origin, &error) ||
        !datagen::UpdateStatistics(session, pair.destination, &error)) {
      if (error.empty()) error = "the data set could not be made";
      return;
    }
    ini.cDSN = pair.origin;
    ini.BaseDestino = pair.destination;
    ini.cEmpresa = datagen::kCompany;
    ini.cModalidad = datagen::kModality;
    ini.cSucursal = datagen::kBranch;
    ini.cBodega = datagen::kWarehouse;
    ini.cLista = datagen::kDefaultList;
    // One import takes every generated order, however many are asked for.
    ini.nPedidosPorCiclo = static_cast<int>(std::max<long>(scale.orders, ini.nPedidosPorCiclo));
    orders::LLENATABMACRO(session, catalogue);
    resolver.set_formula_cache(&cached);
  }
  ~World() {
    if (!pair.origin.empty()) testsupport::DropSqlServerPair(session, pair);
  }
  static bool SqlServerConnectionStringMissing() {
    return testsupport::SqlServerConnectionString().empty();
  }

  ui::RecordingPlatform platform;
  // QV_BENCH_TRACE=DIR: every statement, with the time it was sent, in the
  // monitoring trace in DIR.
  config::MonitorTrace trace{std::getenv("QV_BENCH_TRACE")
                                 ? std::filesystem::path(std::getenv("QV_BENCH_TRACE"))
                                 : testsupport::FreshDir("order-import-bench-trace")};
  db::Session session{platform, trace};
  testsupport::SqlServerPair pair;
  datagen::Scale scale;
  std::string error;
  config::TInicio ini;
  orders::Clock clock = [] { return orders::ClockReading{{2024, 3, 15}, 10 * 3600}; };
  orders::Catalogue catalogue;
  orders::SessionFormulaSource source{session};
  orders::CachedFormulaSource cached{source};
  orders::FormulaEvaluator evaluator{cached, catalogue, datagen::kCompany, clock};
  orders::PriceResolver resolver{session, evaluator, clock};
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_OrderImport(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.error.empty()) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  orders::ImportOptions options;
  options.dry_run = true;
  options.per_line = state.range(0) != 0;
  long statements = 0;
  long lines = 0;
  world.session.after_statement = [&statements] { ++statements; };
  world.session.LMONITOREO = std::getenv("QV_BENCH_TRACE") != nullptr;
  // One import first, untimed: the server's plans and caches warm, as in a
  // service that has been running.
  {
    std::vector<std::string> problems;
    world.cached.Clear();
    orders::SECUENCIAPDA(world.session, world.resolver, world.ini, problems, world.clock,
                         options);
  }
  for (auto _ : state) {
    statements = 0;
    std::vector<std::string> problems;
    world.cached.Clear();
    const orders::ImportSummary summary = orders::SECUENCIAPDA(
        world.session, world.resolver, world.ini, problems, world.clock, options);
    if (!summary.would_commit || !problems.empty()) {
      state.SkipWithError(problems.empty() ? "the import did not get to its end"
                                           : problems.front().c_str());
      break;
    }
    lines = summary.lines;
  }
  world.session.after_statement = nullptr;
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["lines_per_s"] = benchmark::Counter(
      static_cast<double>(lines) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrderImport)
    ->ArgName("per_line")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
