// Costs of the calls that run once per unit of work or once per name.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/debuglog.h"
#include "foundation/helpers.h"
#include "foundation/statusmodel.h"

namespace {

// Step between refreshes, on the real tick count: once per sector in the scans.
void BM_StatusStep(benchmark::State& state) {
  pelmore::TStatusDialog dialog;
  dialog.Setup("bench", "", "", "", "", true, true);
  dialog.Total = 0xFFFFFFFFu;
  dialog.StepSize = 1;
  dialog.RefreshInterval = 500;
  for (auto _ : state) {
    dialog.Step();
    benchmark::DoNotOptimize(dialog.Done);
  }
}
BENCHMARK(BM_StatusStep);

// Find by name: one pattern against many 8.3 and long names.
void BM_MatchWildcard(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    names.push_back("IMG_" + std::to_string(i) + (i % 3 ? ".JPG" : ".txt"));
    names.push_back("a rather long file name number " + std::to_string(i) + ".document.txt");
  }
  size_t hits = 0;
  for (auto _ : state) {
    for (const auto& n : names) hits += pelmore::MatchWildcard(n, "*.t?t");
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_MatchWildcard);

// The boot sector dump written when a volume opens.
void BM_LogHexDump512(benchmark::State& state) {
  uint8_t sector[512];
  for (int i = 0; i < 512; ++i) sector[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    pelmore::LogHexDump(sector, sizeof sector);
    pelmore::AppDebugBox().Clear();
  }
}
BENCHMARK(BM_LogHexDump512);

}  // namespace

BENCHMARK_MAIN();
