// Fuzzes the reader of virtual-controller scenario files, and the controller built
// from every scenario it accepts: no key may crash it or make it allocate or loop
// without bound (libFuzzer's memory and time limits watch).
#include "core/link/device_clock.h"
#include "sim/scenario.h"
#include "sim/virtual_controller.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>

// Qt 5.15's JSON reader leaks a little when an object repeats a key whose first
// value is an object or array ({"a": {}, "a": 1}). That is Qt's, not the reader's,
// so leaks from inside QJsonDocument::fromJson are not reported; every other leak
// is. QtCore has no frame pointers: only the slow unwinder sees that frame.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:QJsonDocument::fromJson\n";
}

namespace {

// One set and the gets that follow it, as a host would send them.
void exchange(VirtualController& vc, uint8_t command, int gets) {
  uint8_t report[64] = {vc.reportId(), command};
  if (!vc.setFeature(vc.generation(), report))
    return;
  for (int i = 0; i < gets; ++i) {
    report[0] = vc.reportId();
    if (!vc.getFeature(vc.generation(), report))
      return;
  }
  // Drain what a KYM controller streams, bounded as the host bounds its reads.
  for (int i = 0; i < 5000 && vc.readInput(vc.generation(), report, 0); ++i) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scenario s;
  std::string error;
  const bool ok = parseScenario(
      QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), &s, &error);
  // A refusal always says why; an accepted scenario holds only what the reader promises.
  if (!ok && error.empty())
    __builtin_trap();
  if (!ok)
    return 0;
  if ((s.variant != "KY" && s.variant != "KYM") || (s.mode != "app" && s.mode != "loader") ||
      s.tx < 0 || s.tx > 255 || s.rx < 0 || s.rx > 255)
    __builtin_trap();
  deviceClock().setVirtual(true);
  VirtualController vc(s);
  for (const uint8_t command : {0x5D, 0x50, 0x57, 0x51, 0x64, 0x5E})
    exchange(vc, command, 1);
  exchange(vc, 0x56, 4);  // loader area
  exchange(vc, 0x63, 60); // KY detection answers
  exchange(vc, 0x13, 0);  // KYM detection stream
  exchange(vc, 'R', 4);
  exchange(vc, 0x60, 1);
  exchange(vc, 0x61, 4);
  return 0;
}
