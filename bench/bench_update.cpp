// A 120 KB KY firmware update at 1 ms per exchange (real clock) against its bus floor:
// the exchanges of the write, read-back, commit, copy poll and finish at 1 ms each (and at
// what the virtual controller's 1 ms sleep really costs, measured in the same run).
#include "core/link/device_clock.h"
#include "core/link/diagnostics.h"
#include "core/session/device_session.h"
#include "core/update/firmware_image.h"
#include "core/update/run_update.h"
#include "core/update/update_config.h"
#include "sim/sim_backend.h"
#include "sleep_cost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kImageBytes = 120000;

Scenario loaderScenario() {
  // Already in its loader and without a core part: the update is the one part's write,
  // read-back, commit, one copy poll, finish and the restart wait.
  Scenario s;
  std::string error;
  parseScenario(R"({"variant": "KY", "loaderName": "L2", "mode": "loader", "latencyMs": 1,
                    "update": {"restartMs": 0, "copyMs": 0}})",
                &s, &error);
  return s;
}

OfflineImages images() {
  OfflineImages o;
  o.ok = true;
  o.fileLoaderName = "L2";
  o.fileProductLine = "KY";
  o.fileProductLines = {"KY"};
  std::vector<uint8_t> fw(kImageBytes);
  for (size_t i = 0; i < fw.size(); ++i)
    fw[i] = static_cast<uint8_t>(i * 31 + 7);
  o.userImage.imageBytes = appendTrailer(fw);
  o.userImage.imageLength = kImageBytes;
  return o;
}

void BM_KyUpdate120KB(benchmark::State& state) {
  setDiagnosticStream(std::tmpfile()); // WriteBegin's diagnostic line stays out of the report
  deviceClock().setVirtual(false);
  updateConfig::reset();
  double exchangeMs = 0;
  double waitMs = 0;
  double totalMs = 0;
  int64_t exchanges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto vc = installSimulator(loaderScenario());
    DeviceSession session;
    if (!session.openForCommandLine()) {
      state.SkipWithError("no controller");
      return;
    }
    vc->clearExchanges();
    UpdateRequest r;
    r.offline = images();
    r.backupFolder = "/tmp/kyctl-bench-confback";
    const int64_t slept = deviceClock().totalSleptMs();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const UpdateOutcome o = runUpdate(session, r);
    const auto t1 = std::chrono::steady_clock::now();
    if (!o.ok()) {
      state.SkipWithError(("update failed: " + o.errorText() + " " + o.detail).c_str());
      return;
    }
    totalMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    waitMs = static_cast<double>(deviceClock().totalSleptMs() - slept);
    exchangeMs = totalMs - waitMs;
    exchanges = static_cast<int64_t>(vc->exchanges().size());
  }
  const int part = (kImageBytes + 59) / 60 + (kImageBytes + 63) / 64 + 3;
  state.counters["part_floor_ms"] = part; // one part's reports at 1 ms: the bus floor
  state.counters["exchanges"] = static_cast<double>(exchanges);
  state.counters["exchange_ms"] = exchangeMs;
  state.counters["protocol_waits_ms"] = waitMs;
  state.counters["total_ms"] = totalMs;
  // ratio_to_floor takes the nominal 1 ms per exchange; ratio_to_sleep what the virtual
  // controller's 1 ms sleep costs here, measured in this run (sleep_ms).
  const double sleepMs = measuredSleepMs(1);
  state.counters["sleep_ms"] = sleepMs;
  state.counters["ratio_to_floor"] = exchangeMs / static_cast<double>(exchanges);
  state.counters["ratio_to_sleep"] = exchangeMs / (static_cast<double>(exchanges) * sleepMs);
}
BENCHMARK(BM_KyUpdate120KB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
