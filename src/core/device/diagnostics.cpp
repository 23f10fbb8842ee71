// Where diagnostic lines go.
#include "core/device/diagnostics.h"

#include <atomic>
#include <cstdarg>

namespace {
// Prints diagnostics to a stream that can be switched at run time; null means standard output, and
// each message is flushed.
std::atomic<FILE*> diagStream{nullptr};
}

void setDiagnosticStream(FILE* stream) {
  diagStream = stream;
}

void diagPrintf(const char* format, ...) {
  FILE* out = diagStream.load();
  if (!out)
    out = stdout;
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fflush(out);
}
