// Time our stack adds to one queryFeature over a direct backend call, against the simulator.
#include "core/link/device_clock.h"
#include "core/link/hid_backend.h"
#include "core/link/usb_hid.h"
#include "sim/sim_backend.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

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
BENCHMARK(BM_QueryFeature);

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
BENCHMARK(BM_DirectBackend);

// Five repetitions reported as their aggregates unless the command line says otherwise:
// --benchmark_repetitions and --benchmark_report_aggregates_only are the caller's.
std::vector<char*> withDefaults(int argc, char** argv, std::vector<std::string>* storage) {
  auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
        return true;
    return false;
  };
  if (!given("--benchmark_repetitions"))
    storage->push_back("--benchmark_repetitions=5");
  if (!given("--benchmark_report_aggregates_only") && !given("--benchmark_display_aggregates_only"))
    storage->push_back("--benchmark_report_aggregates_only=true");
  std::vector<char*> args(argv, argv + argc);
  for (std::string& s : *storage)
    args.push_back(&s[0]);
  return args;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> storage;
  storage.reserve(2);
  std::vector<char*> args = withDefaults(argc, argv, &storage);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data()))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
