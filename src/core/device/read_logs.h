// Text forms of the logs the facade's reads write (DAC tables, detection logs, serial log)
// and the one writer of those files.
#pragma once

#include "core/device/dac_block.h"

#include <QString>

#include <cstdint>
#include <string>

class Collect;

// Value of node (t, r) of the last frame of `kind`: 'R' signed through frameStride and
// frameOrigin, 'S'/'U' unsigned from the plain TX-major matrix; 0 outside the buffer.
int frameValue(const Collect& facade, uint8_t kind, int t, int r, int rxCount);

// The blocks of one DAC table up to the end of its list: per block an empty line,
// "rows cols", then `cols` lines with the column's values over the rows (the
// transpose of the stored rows), then an empty line. Numbers in "%4d".
std::string dacTableText(const DacBlock* blocks);

// The whole KYM detection log: "dac tx - rx", bank 0, "dac rx - tx", bank 1, then
// the short-value sections of the valid flags (TX/RX counts bound the values).
std::string detectionLogText(const Collect& facade, int txCount, int rxCount);

// A number as the logs write it: "%4d".
void appendLogNumber(std::string& out, int value);

// 64 answer bytes as "%4x" each, without separators.
std::string serialLogText(const uint8_t answer[64]);

// Writes `text` to `path` through the one writer (a link there is replaced, never written
// through), creating its folder when needed. false, with a warning that names the file,
// when it cannot be written (callers keep their data in memory).
bool writeLogFile(const QString& path, const std::string& text);
