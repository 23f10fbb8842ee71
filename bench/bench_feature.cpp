// Time our stack adds to one queryFeature over a direct backend call, against the simulator.
#include "core/link/device_clock.h"
#include "core/link/hid_backend.h"
#include "core/link/usb_hid.h"
#include "sim/sim_backend.h"

#include <benchmark/benchmark.h>

namespace {

void setUp() {
  deviceClock().setVirtual(true);
  installSimulator(builtinScenario("ky"));
  USB_HID::ensureConnected();
}

// One set + get through USB_HID (device lock, framing, trace check, failure rule).
void BM_QueryFeature(benchmark::State& state) {
  setUp();
  uint8_t out[64];
  for (auto _ : state) {
    if (USB_HID::queryFeature(0x50, out) != 1)
      state.SkipWithError("query failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_QueryFeature)->Repetitions(5)->ReportAggregatesOnly(true);

// The same set + get straight on the backend handle.
void BM_DirectBackend(benchmark::State& state) {
  setUp();
  std::unique_ptr<HidHandle> h = hidBackend()->open("sim:controller", nullptr);
  uint8_t rep[64] = {3, 0x50};
  for (auto _ : state) {
    rep[0] = 3;
    rep[1] = 0x50;
    if (!h->setFeature(rep) || !h->getFeature(rep))
      state.SkipWithError("exchange failed");
    benchmark::DoNotOptimize(rep);
  }
}
BENCHMARK(BM_DirectBackend)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
