// What the virtual controller's per-exchange latency really costs on this machine: it
// sleeps with std::this_thread::sleep_for, which overshoots a nominal millisecond by a few
// percent (more on a loaded machine). Benchmarks that divide by the latency report their
// ratio to this measured cost beside the ratio to the nominal one.
#pragma once

#include <chrono>
#include <thread>

// The mean wall time of `count` sleeps of `ms` milliseconds, in milliseconds, measured the
// way the virtual controller sleeps.
inline double measuredSleepMs(int ms, int count = 200) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
             .count() /
         count;
}
