// What one keyset page of the grid costs apart from the database: composing
// the page query, taking the 20 rows into the held block and mirroring them
// into the local row table (SQLite). Rows come from memory, so the figure is
// the grid's own share of a page load; the server's is added on top.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "config/trace.h"
#include "db/cursor.h"
#include "db/session.h"
#include "params/table_grid.h"
#include "platform/headless_platform.h"

namespace {

using db::Value;

// `count` companies in key order, served as the server answers the pages.
class MemoryCompanies : public params::RowSource {
 public:
  explicit MemoryCompanies(int count) {
    for (int i = 1; i <= count; ++i) {
      char code[16], name[32];
      std::snprintf(code, sizeof code, "%05d", i);
      std::snprintf(name, sizeof name, "Empresa %06d", i);
      rows_.push_back({Value::Text(code), Value::Text(name), Value::Logical(false),
                       Value::Text("VENTA")});
    }
  }
  bool Describe(const std::string&, db::SqlRow& columns) override {
    columns = {db::DescribeColumn("EMPRESA", SQL_CHAR, 5, 0, true),
               db::DescribeColumn("RAZON", SQL_VARCHAR, 50, 0, false),
               db::DescribeColumn("ACTIVA", SQL_BIT, 1, 0, false),
               db::DescribeColumn("MODALIDAD", SQL_CHAR, 5, 0, false)};
    return true;
  }
  std::vector<params::GridValues> Page(const params::PageRequest& request,
                                       db::SqlRow&) override {
    // Rows after the held key: the key is RAZON, unique here, so the next
    // page starts right after it (positions are found by the numbered name).
    size_t from = 0;
    if (request.from == params::PageRequest::From::kAfter) {
      from = static_cast<size_t>(std::stoi(request.key[0].text().substr(8)));
    }
    std::vector<params::GridValues> page;
    for (size_t i = from; i < rows_.size() && page.size() < 20; ++i) page.push_back(rows_[i]);
    return page;
  }

 private:
  std::vector<params::GridValues> rows_;
};

params::GridDefinition Companies() {
  params::GridDefinition d;
  d.table = "EMPRESAS";
  d.select = {"EMPRESAS.*"};
  d.key = {"EMPRESAS.RAZON"};
  d.shownColumns = d.headers = {"RAZON", "ACTIVA", "MODALIDAD"};
  d.widths = {600, 12, 60};
  d.rightJustify = {false, false, false};
  return d;
}

// Scrolls down through `rows` rows one at a time: rows/s and pages/s.
void BM_ScrollDown(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "qv-grid-bench";
  std::filesystem::create_directories(dir);
  ui::HeadlessPlatform platform(std::cerr);
  config::MonitorTrace trace(dir);
  db::Session session(platform, trace);
  session.locals.SetDirectory(dir);
  MemoryCompanies source(rows);
  for (auto _ : state) {
    params::TbSQL grid(session, source);
    grid.Redefine(Companies());
    for (int i = 1; i < rows; ++i) grid.Skip(1);
    benchmark::DoNotOptimize(grid.RowCount());
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * rows / 20,
                         benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScrollDown)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
