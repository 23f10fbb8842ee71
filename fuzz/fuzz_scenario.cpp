// Fuzzes the reader of virtual-controller scenario files.
#include "sim/scenario.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scenario s;
  std::string error;
  const bool ok = parseScenario(
      QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), &s, &error);
  // A refusal always says why; an accepted scenario holds only what the reader promises.
  if (!ok && error.empty())
    __builtin_trap();
  if (ok && ((s.variant != "KY" && s.variant != "KYM") || (s.mode != "app" && s.mode != "loader") ||
             s.tx < 0 || s.tx > 255 || s.rx < 0 || s.rx > 255))
    __builtin_trap();
  return 0;
}
