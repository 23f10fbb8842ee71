// The device clock: every protocol wait goes through it so tests can run it virtually.
#pragma once

#include <atomic>
#include <cstdint>

class DeviceClock {
public:
  // Milliseconds since program start (real) or virtual milliseconds (virtual mode).
  int64_t nowMs() const;
  // Waits n ms: really in production, by advancing the virtual time in virtual mode.
  void sleepMs(int n);
  void setVirtual(bool on);
  bool isVirtual() const { return virtual_.load(); }
  // Counts every wait; tests assert on waits without timing them.
  int64_t totalSleptMs() const { return slept_.load(); }
  void resetVirtualTime();

private:
  std::atomic<bool> virtual_{false};
  std::atomic<int64_t> virtualNow_{0};
  std::atomic<int64_t> slept_{0};
};

DeviceClock& deviceClock();
