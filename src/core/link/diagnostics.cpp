// Where diagnostic and warning lines go.
#include "core/link/diagnostics.h"

#include <atomic>
#include <cstdarg>

namespace {
// Both printers send their lines through one shared stream, where null stands for standard output;
// the verbose flag gates diagnostics but not warnings. Both settings are atomic, so another thread
// may change them between lines.
std::atomic<FILE*> diagStream{nullptr};
std::atomic<bool> verboseOn{false};

void vprint(const char* format, va_list args) {
  FILE* out = diagStream.load();
  if (!out)
    out = stdout;
  std::vfprintf(out, format, args);
  // Each line is flushed at once, so it is not left in the buffer after an abrupt end.
  std::fflush(out);
}
} // namespace

void setDiagnosticStream(FILE* stream) {
  diagStream = stream;
}

void setDiagnosticsVerbose(bool verbose) {
  verboseOn = verbose;
}

void diagPrintf(const char* format, ...) {
  if (!verboseOn.load())
    return;
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

void warnPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}
