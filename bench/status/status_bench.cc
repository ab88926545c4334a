// What writing status.json adds to every run: the JSON of a full status (an
// export that wrote to all 32 destination tables, an order run) and its
// atomic replacement on the disk of the program directory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

#include "shell/status_file.h"

namespace {

shell::ServiceStatus FullStatus() {
  shell::ServiceStatus status;
  status.version = "0.1.0";
  status.pid = 4242;
  status.face = "headless";
  status.company = "01";
  status.modality = "VENTA";
  status.interval = 250;
  status.scheduler_activated = true;
  shell::ExportRunRecord exported;
  exported.problems = 1;
  exported.first_problem = "Problema -> Timeout expired INSERT INTO [VELMORA].dbo.CLIENTES";
  exporter::ExportSummary summary;
  summary.batches = 32;
  for (int i = 0; i < 32; ++i) summary.tables["TABLE_" + std::to_string(i)] = {12, 340};
  exported.summary = summary;
  status.last_export = exported;
  shell::OrdersRunRecord imported;
  imported.summary = orders::ImportSummary{true, 4, 11};
  status.last_orders = imported;
  return status;
}

void BM_Serialize(benchmark::State& state) {
  const shell::ServiceStatus status = FullStatus();
  for (auto _ : state) benchmark::DoNotOptimize(shell::SerializeStatus(status));
}
BENCHMARK(BM_Serialize)->Unit(benchmark::kMicrosecond);

void BM_WriteAtomically(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "qv-status-bench";
  std::filesystem::create_directories(dir);
  std::ostringstream errors;
  shell::StatusFile file(dir / shell::kStatusFileName, errors);
  const shell::ServiceStatus status = FullStatus();
  for (auto _ : state) benchmark::DoNotOptimize(file.Write(status));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteAtomically)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
