/*
 * Times opening a fixture file with openDB, reading its whole catalogue and closing it again, for
 * a small file and for a thousand-table one; the table count seen on the last pass is reported as
 * a counter.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "source/source_connection.h"

namespace {

// Opening a file and reading its whole catalogue, as every run does once.
void openAndRead(benchmark::State& state, const std::string& relative) {
  const std::string path = std::string(LUMBREL_FIXTURES_DIR) + "/" + relative;
  std::size_t tables = 0;
  for (auto _ : state) {
    lumbrel::SourceConnection source = lumbrel::openDB(path);
    tables = source.catalogue.tables.size();
    benchmark::DoNotOptimize(tables);
    // The close is inside the timed loop, so each pass's time includes it.
    lumbrel::closeDB(source);
  }
  state.counters["tables"] = static_cast<double>(tables);
}

BENCHMARK_CAPTURE(openAndRead, nwind, std::string("real/nwind.mdb"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openAndRead, schema1000, std::string("synthetic/schema1000.mdb"))
    ->Unit(benchmark::kMillisecond);

}  // namespace
