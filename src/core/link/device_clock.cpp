// Real and virtual time for protocol waits.
#include "core/link/device_clock.h"

#include <chrono>
#include <thread>

namespace {
// Supplies the time since program start, or in virtual mode a counter that sleepMs advances
// without waiting. Code that measures timeouts with nowMs thus sees its waits pass at once.
const auto programStart = std::chrono::steady_clock::now();
}

int64_t DeviceClock::nowMs() const {
  if (virtual_.load())
    return virtualNow_.load();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               programStart)
      .count();
}

void DeviceClock::sleepMs(int n) {
  if (n <= 0)
    return;
  // Added up in both modes, so slept_ holds the total wait requested since the last reset.
  slept_ += n;
  if (virtual_.load()) {
    virtualNow_ += n;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(n));
}

void DeviceClock::setVirtual(bool on) {
  virtual_ = on;
}

void DeviceClock::resetVirtualTime() {
  virtualNow_ = 0;
  slept_ = 0;
}

DeviceClock& deviceClock() {
  static DeviceClock clock;
  return clock;
}
