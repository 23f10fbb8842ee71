// Diagnostic and warning lines (printf-style, no behaviour). Diagnostics are for a
// service engineer and appear only with --verbose; warnings always appear. Standard
// output by default; kyctl sends both to standard error so that its own output stays
// parseable.
#pragma once

#include <cstdio>

void setDiagnosticStream(FILE* stream);
// --verbose: diagnostic lines are printed (off by default).
void setDiagnosticsVerbose(bool verbose);
// A diagnostic line: printed only when verbose.
void diagPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A warning the user must see (something went wrong or was not done): always printed.
void warnPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
