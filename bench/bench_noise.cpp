// kyctl noise --frames 1000 on a TX 40 x RX 70 panel whose every exchange takes 1 ms,
// against the bus floor of its reads: the exchanges it made times what one 1 ms wait of
// the virtual controller really costs on this machine (measured in the same run, before
// and after, since a sleep always overshoots its request a little).
#include "core/device/frame_noise.h"
#include "core/link/device_clock.h"
#include "core/session/device_session.h"
#include "sim/sim_backend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

constexpr int kLatencyMs = 1;
constexpr int kFrames = 1000;

// Seconds one wait of the virtual controller's latency takes, over n waits.
double sleepCost(int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(kLatencyMs));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

// noise_over_floor: the capture's time over (its exchanges × one wait's cost); 1.0 means
// the host adds nothing to the link's own time.
void BM_Noise1000_Latency(benchmark::State& state) {
  resetConnectionState();
  deviceClock().setVirtual(false); // latency only applies on the real clock
  Scenario s = builtinScenario("ky");
  s.tx = 40;
  s.rx = 70;
  s.latencyMs = 0; // set-up and parameter block quickly first
  auto vc = installSimulator(s);
  DeviceSession session;
  if (!session.openForCommandLine()) {
    state.SkipWithError("no controller");
    return;
  }
  vc->updateScenario([](Scenario& sc) { sc.latencyMs = kLatencyMs; });
  double ratio = 0;
  double exchanges = 0;
  double cost = 0;
  for (auto _ : state) {
    const double before = sleepCost(500);
    vc->clearExchanges();
    NoiseCaptureOperation op('R', kFrames);
    const auto start = std::chrono::steady_clock::now();
    const OperationResult r = runOperation(op, session);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    exchanges = static_cast<double>(vc->totalExchangeCount());
    if (!r.ok) {
      state.SkipWithError(r.message.c_str());
      break;
    }
    cost = (before + sleepCost(500)) / 2;
    ratio = seconds / (exchanges * cost);
  }
  state.counters["noise_over_floor"] = ratio;
  state.counters["exchanges"] = exchanges;
  state.counters["sleep_cost_ms"] = cost * 1e3;
  resetConnectionState();
}
BENCHMARK(BM_Noise1000_Latency)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
