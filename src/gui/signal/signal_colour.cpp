// Colour rule and shown values of the CDC table.
#include "gui/signal/signal_colour.h"

#include "core/device/frame_noise.h"

// Turns signal and noise values into colours and keeps the one buffer of shown values, whose
// positions frameIndex computes.
QColor signalColour(int v) {
  if (v > 0)
    return QColor(255, 0, 50, (3 * v) % 256);
  if (v < 0)
    return QColor(50, 0, 255, (-3 * v) % 256);
  return QColor("#FFFFFF");
}

QColor noiseColour(double sigma, double scaleMax) {
  return QColor(static_cast<QRgb>(noiseShade(sigma, scaleMax)));
}

ShownValues& shownValues() {
  static ShownValues values{};
  return values;
}

long frameIndex(int t, int r, int stride, int origin) {
  // With stride 40 and origin 2, cell (3, 5) is at 120 + 2 + 5 = 127.
  const long idx = static_cast<long>(t) * stride + origin + r;
  return idx >= 0 && idx < kFrameBufferSize ? idx : -1;
}
