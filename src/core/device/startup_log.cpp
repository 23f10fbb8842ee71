// The start-up log: the facade's frame and frame-set reads in one text file.
#include "core/device/startup_log.h"

#include "core/device/collect.h"

#include <algorithm>

bool writeStartupLog(Collect& f, DacBlock* blocks, uint8_t* raw, const QString& path) {
  const auto op = f.operation();
  const DeviceInfo& info = f.info();
  const int tx = std::max<int>(info.tx, 0);
  const int rx = std::max<int>(info.rx, 0);
  std::string out;
  f.readFrame('S');
  appendLogNumber(out, tx);
  appendLogNumber(out, rx);
  out += '\n';
  // 'S' frames are plain TX-major matrices on both variants.
  for (int r = 0; r < rx; ++r) {
    for (int t = 0; t < tx; ++t)
      appendLogNumber(out, frameValue(f, 'S', t, r, rx));
    out += '\n';
  }
  out += '\n';
  f.readFrame('R');
  for (int r = 0; r < rx; ++r) {
    for (int t = 0; t < tx; ++t)
      appendLogNumber(out, frameValue(f, 'R', t, r, rx));
    out += '\n';
  }
  if (f.readFrameSet(blocks, raw) > 0)
    out += dacTableText(blocks);
  f.frameData.fill(0);
  return writeLogFile(path, out);
}
