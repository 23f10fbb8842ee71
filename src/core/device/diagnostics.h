// Diagnostic lines (printf-style, no behaviour): standard output by default;
// kyctl sends them to standard error so that its own output stays parseable.
#pragma once

#include <cstdio>

void setDiagnosticStream(FILE* stream);
void diagPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
