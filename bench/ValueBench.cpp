// Builds result rows the way a grid holds them and reports what one cell costs.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelPlatform/Memory.h"

using namespace orvel;

namespace {
// Fills ten cells a row: two integers, two doubles, two texts, two timestamps and two nulls, so
// the cost averaged per cell is that of an even mix.
std::vector<Row> buildRows(long rowCount) {
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(rowCount));
  const Instant start{std::chrono::microseconds(1'700'000'000'000'000LL)};
  for (long r = 0; r < rowCount; ++r) {
    Row row;
    // Reserving exactly ten keeps spare capacity left by growth out of the measured bytes. The
    // count must match the cells pushed below and the factor 10 in the benchmark's sums.
    row.reserve(10);
    row.push_back(OrvelValue::fromInt(r));
    row.push_back(OrvelValue::fromDouble(static_cast<double>(r) * 0.5));
    row.push_back(OrvelValue::text("name-" + std::to_string(r % 100000).substr(0, 5)));  // 10 characters
    row.push_back(OrvelValue::timestamp(start + std::chrono::seconds(r), true));
    row.push_back(OrvelValue::null());
    row.push_back(OrvelValue::fromInt(r * 7));
    row.push_back(OrvelValue::text("city-00001"));
    row.push_back(OrvelValue::fromDouble(1.25));
    row.push_back(OrvelValue::timestamp(start, false));
    row.push_back(OrvelValue::null());
    rows.push_back(std::move(row));
  }
  return rows;
}
}  // namespace

static void BM_MillionRowsOfTenCells(benchmark::State& state) {
  const long rowCount = state.range(0);
  double bytesPerCell = 0;
  for (auto _ : state) {
    auto before = mallinfo2().uordblks;
    auto rows = buildRows(rowCount);
    // Read while the rows are still alive, so the difference is what they hold. They are freed at
    // the end of the pass, before the next pass reads its starting value; the last pass's figure
    // is the one reported.
    auto after = mallinfo2().uordblks;
    bytesPerCell = static_cast<double>(after - before) / static_cast<double>(rowCount * 10);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["bytes_per_cell"] = bytesPerCell;
  state.counters["sizeof_value"] = sizeof(OrvelValue);
  // Counts cells, not rows: 3 passes over 1,000,000 rows give 30,000,000 items.
  state.SetItemsProcessed(state.iterations() * rowCount * 10);
}
BENCHMARK(BM_MillionRowsOfTenCells)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  orvel::memory::configureAllocator();  // as the application does
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
