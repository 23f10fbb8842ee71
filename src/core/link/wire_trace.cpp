// Writes the wire trace lines, flushed per line so a crash keeps the trace.
#include "core/link/wire_trace.h"

#include "core/link/device_clock.h"

#include <cstdio>
#include <mutex>

namespace {
// Guards traceFile. It is not recursive, so no function here may call another while holding it;
// report calls enabled and event one after the other.
std::mutex traceMutex;
FILE* traceFile = nullptr;
} // namespace

namespace wiretrace {

// An earlier file is closed first, and a failed open leaves tracing off.
bool open(const std::string& path) {
  std::lock_guard<std::mutex> lock(traceMutex);
  if (traceFile)
    std::fclose(traceFile);
  traceFile = std::fopen(path.c_str(), "a");
  return traceFile != nullptr;
}

void close() {
  std::lock_guard<std::mutex> lock(traceMutex);
  if (traceFile)
    std::fclose(traceFile);
  traceFile = nullptr;
}

bool enabled() {
  std::lock_guard<std::mutex> lock(traceMutex);
  return traceFile != nullptr;
}

void event(const std::string& text) {
  std::lock_guard<std::mutex> lock(traceMutex);
  if (!traceFile)
    return;
  std::fprintf(traceFile, "t=%lld %s\n", static_cast<long long>(deviceClock().nowMs()),
               text.c_str());
  std::fflush(traceFile);
}

// The high half of each byte comes first, so 0x5E gives "5e" and byte i fills characters 2i and
// 2i+1.
std::string hex64(const uint8_t report[64]) {
  static const char digits[] = "0123456789abcdef";
  std::string out(128, '0');
  for (int i = 0; i < 64; ++i) {
    out[2 * i] = digits[report[i] >> 4];
    out[2 * i + 1] = digits[report[i] & 15];
  }
  return out;
}

// The early test saves the conversion; event checks again because the file may be closed in
// between.
void report(const char* kind, const uint8_t rep[64]) {
  if (!enabled())
    return;
  event(std::string(kind) + " " + hex64(rep));
}

void fail(const char* kind) {
  event(std::string("FAIL ") + kind);
}

} // namespace wiretrace
