// An 'R' frame read of a TX 40 x RX 70 panel against the virtual controller.
#include "core/device/collect.h"
#include "core/link/device_clock.h"
#include "core/link/usb_hid.h"
#include "core/session/device_session.h"
#include "sim/sim_backend.h"
#include "sleep_cost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// A 2952-byte bordered frame: one set and 47 gets.
constexpr int kGets = 47;

std::unique_ptr<Collect> openPanel(int latencyMs) {
  resetConnectionState();
  deviceClock().setVirtual(false); // latency only applies on the real clock
  Scenario s = builtinScenario("ky");
  s.tx = 40;
  s.rx = 70;
  s.latencyMs = 0; // the facade reads its parameter block quickly first
  auto vc = installSimulator(s);
  auto facade = makeFacade(false);
  facade->readDeviceInfo();
  if (latencyMs > 0) {
    s.latencyMs = latencyMs;
    resetConnectionState();
    installSimulator(s);
    USB_HID::ensureConnected();
  }
  return facade;
}

// Time per read divided by 47 × L: 1.0 means the host adds nothing to the link's
// own latency (the set adds one more exchange, so about 48/47 is the floor).
// perRead_over_47L divides by the nominal latency; perRead_over_47sleep by what the
// virtual controller's sleep of L costs on this machine, measured in the same run
// (sleep_ms), which is the floor the host is really measured against.
void BM_ReadFrameR_Latency(benchmark::State& state) {
  const int latency = static_cast<int>(state.range(0));
  auto facade = openPanel(latency);
  const double sleepMs = measuredSleepMs(latency);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (facade->readFrame('R') != 1)
      state.SkipWithError("frame read failed");
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["sleep_ms"] = sleepMs;
  if (state.iterations() > 0) {
    const double perRead = seconds / static_cast<double>(state.iterations());
    state.counters["perRead_over_47L"] = perRead / (kGets * latency * 1e-3);
    state.counters["perRead_over_47sleep"] = perRead / (kGets * sleepMs * 1e-3);
  }
}
BENCHMARK(BM_ReadFrameR_Latency)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The host's own cost of one read (no latency): locking, framing, descrambling.
void BM_ReadFrameR_NoLatency(benchmark::State& state) {
  auto facade = openPanel(0);
  for (auto _ : state) {
    if (facade->readFrame('R') != 1)
      state.SkipWithError("frame read failed");
  }
}
BENCHMARK(BM_ReadFrameR_NoLatency)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
