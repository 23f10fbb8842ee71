// Text forms of the DAC tables, detection data and serial log, and the log file writer.
#include "core/device/read_logs.h"

#include "core/device/collect.h"
#include "core/link/diagnostics.h"
#include "core/link/file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

// Builds the log texts from frame values, DAC blocks, short values and a raw answer, then hands
// finished text to the file writer. The text builders only append to or return a string;
// writeLogFile alone touches the disk. Numbers are padded to four columns but not cut, so 7 takes
// four characters and 12345 takes five.
void appendLogNumber(std::string& out, int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%4d", value);
  out += buf;
}

namespace {

void shortValues(std::string& out, const uint8_t* values, int count) {
  for (int i = 0; i < count; ++i)
    appendLogNumber(out, values[i]);
}

} // namespace

// For kinds other than 'R' the node sits at t * rxCount + r: with 20 RX lines, node (2, 3) is
// entry 43. Callers keep r below rxCount, since r = 20 would address node (3, 0).
int frameValue(const Collect& f, uint8_t kind, int t, int r, int rxCount) {
  if (kind == 'R')
    return f.sample(t, r);
  const long idx = static_cast<long>(t) * rxCount + r;
  if (t < 0 || r < 0 || idx >= kFrameBufferSize)
    return 0;
  return f.frameData[static_cast<size_t>(idx)];
}

std::string dacTableText(const DacBlock* blocks) {
  std::string out;
  const int n = dacBlockCount(blocks);
  for (int b = 0; b < n; ++b) {
    const DacBlock& block = blocks[b];
    out += '\n';
    appendLogNumber(out, block.rows);
    appendLogNumber(out, block.cols);
    out += '\n';
    // A block without stored rows keeps its size line and closing empty line but gets no value
    // lines.
    const int rows = block.storedRows();
    if (rows > 0) {
      for (int j = 0; j < block.cols; ++j) {
        for (int k = 0; k < rows; ++k)
          appendLogNumber(out, block.at(k, j));
        out += '\n';
      }
    }
    out += '\n';
  }
  return out;
}

std::string detectionLogText(const Collect& f, int txCount, int rxCount) {
  std::string out = "dac tx - rx\n";
  out += dacTableText(f.dacBanks[0].data());
  out += "dac rx - tx\n";
  out += dacTableText(f.dacBanks[1].data());
  if (f.txShortValid) {
    out += "tx short\n";
    // The clamp keeps a negative count from printing anything and a large one from reading past
    // the array.
    shortValues(out, f.txShortData.data(),
                std::clamp<int>(txCount, 0, static_cast<int>(f.txShortData.size())));
  }
  if (f.rxShortValid) {
    out += "rx short\n";
    shortValues(out, f.rxShortData.data(),
                std::clamp<int>(rxCount, 0, static_cast<int>(f.rxShortData.size())));
  }
  return out;
}

std::string serialLogText(const uint8_t answer[64]) {
  std::string out;
  char buf[16];
  for (int i = 0; i < 64; ++i) {
    // A byte has at most two hex digits, so each takes exactly four characters and the text is 256
    // long.
    std::snprintf(buf, sizeof buf, "%4x", answer[i]);
    out += buf;
  }
  return out;
}

bool writeLogFile(const QString& path, const std::string& text) {
  std::string why;
  if (writeFileSafely(QFile::encodeName(path).toStdString(), text, &why))
    return true;
  warnPrintf("cannot write %s: %s\n", qPrintable(path), why.c_str());
  return false;
}
