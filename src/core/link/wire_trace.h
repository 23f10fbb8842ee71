// The wire trace: one text line per HID event, for support and protocol tests.
#pragma once

#include <cstdint>
#include <string>

namespace wiretrace {
// Opens (appends to) the trace file; false when it cannot be opened.
bool open(const std::string& path);
void close();
bool enabled();
// Lines of the form "t=<ms> <WHAT> ...".
void event(const std::string& text);
void report(const char* kind, const uint8_t report[64]); // SET, GET, OUT, IN
void fail(const char* kind);                             // SET, GET, OUT, IN, OPEN
std::string hex64(const uint8_t report[64]);
} // namespace wiretrace
