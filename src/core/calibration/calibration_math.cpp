// Calibration geometry: the payload, target positions, the orientation mapping, area limits, radii.
#include "core/calibration/calibration_math.h"

#include "core/device/device_info.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Each field is written at a fixed offset instead of copying the struct, so padding and host byte
// order cannot change the record: an xMax of 4095 becomes FF 0F at offsets 4 and 5.
std::array<uint8_t, 10> CalPayload::bytes() const {
  std::array<uint8_t, 10> b{};
  b[0] = calDone;
  b[1] = areaMode;
  writeLe16(&b[2], xMin);
  writeLe16(&b[4], xMax);
  writeLe16(&b[6], yMin);
  writeLe16(&b[8], yMax);
  return b;
}

// The inverse of bytes(). The caller must supply at least ten readable bytes; the values are taken
// as they come, without a check that a minimum lies below its maximum.
CalPayload CalPayload::fromBytes(const uint8_t* b) {
  CalPayload p;
  p.calDone = b[0];
  p.areaMode = b[1];
  p.xMin = readLe16(&b[2]);
  p.xMax = readLe16(&b[4]);
  p.yMin = readLe16(&b[6]);
  p.yMax = readLe16(&b[8]);
  return p;
}

// The casts keep the low 16 bits as a pattern: 4095 stays 4095, while 65535 is held as -1 and goes
// out as FF FF. The remaining fields keep their zero defaults.
CalPayload fullRangePayload(int maxCoordinate) {
  CalPayload p;
  p.xMax = static_cast<int16_t>(static_cast<uint16_t>(maxCoordinate & 0xFFFF));
  p.yMax = p.xMax;
  return p;
}

// An invalid geometry yields (0, 0) and so never reaches the divisions. Orientations 1 and 3 swap
// the axes. On a 1920 x 1080 screen with range 4095 and orientation 1, controller point (0, 0)
// maps to (1920, 0), so the far edge is the full width, not the last pixel.
CalPoint calToScreen(double x, double y, const CalGeometry& g) {
  if (!g.valid())
    return {};
  const double e = g.maxCoordinate;
  const double W = g.width;
  const double H = g.height;
  // (1 − v / e) · S is computed as (e − v) · S / e: the same value, without the rounding
  // of 1 − 0.1 that would move a target on an exact pixel one pixel to the left.
  double sx = 0;
  double sy = 0;
  switch (g.orientation) {
  case 1:
    sx = (e - y) * W / e;
    sy = x * H / e;
    break;
  case 2:
    sx = (e - x) * W / e;
    sy = (e - y) * H / e;
    break;
  case 3:
    sx = y * W / e;
    sy = (e - x) * H / e;
    break;
  // Orientation 0 and any value outside 1..3 are treated as unrotated.
  default:
    sx = W * x / e;
    sy = H * y / e;
    break;
  }
  return {static_cast<int>(std::trunc(sx)), static_cast<int>(std::trunc(sy))};
}

// The corners go round the rectangle in controller space: low x and low y, high x and low y, high
// x and high y, low x and high y. calTargetPosition depends on this order. For 0..4095 the limits
// are 409.5 and 3685.5, which on an unrotated screen 1000 pixels wide give x = 100 and 900.
std::array<CalPoint, 4> calCornerTargets(const CalPayload& p, const CalGeometry& g) {
  const double xr = static_cast<double>(p.xMax) - p.xMin;
  const double yr = static_cast<double>(p.yMax) - p.yMin;
  const double xa = p.xMin + xr / 10.0;
  const double xb = p.xMin + 9.0 * xr / 10.0;
  const double ya = p.yMin + yr / 10.0;
  const double yb = p.yMin + 9.0 * yr / 10.0;
  return {calToScreen(xa, ya, g), calToScreen(xb, ya, g), calToScreen(xb, yb, g),
          calToScreen(xa, yb, g)};
}

// Codes 1 to 4 count the corners row by row while the array goes round, hence code 3 takes c[3]
// and code 4 takes c[2]. Code 5 is the centre, and 6 to 9 are the middles of the edges.
std::optional<CalPoint> calTargetPosition(int code, const std::array<CalPoint, 4>& c) {
  auto mean2 = [](CalPoint a, CalPoint b) { return CalPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  switch (code) {
  case 1:
    return c[0];
  case 2:
    return c[1];
  case 3:
    return c[3];
  case 4:
    return c[2];
  case 5:
    return CalPoint{(c[0].x + c[1].x + c[2].x + c[3].x) / 4,
                    (c[0].y + c[1].y + c[2].y + c[3].y) / 4};
  case 6:
    return mean2(c[0], c[1]);
  case 7:
    return mean2(c[0], c[3]);
  case 8:
    return mean2(c[2], c[3]);
  case 9:
    return mean2(c[1], c[2]);
  default:
    return std::nullopt;
  }
}

// On 1920 x 1080 the base is 1080 / 20 = 54; a shorter span of 2047 out of 4095 reduces it to 26.
// Limits in reverse order give a negative span, which ends as radius 0.
int calTargetRadius(const CalPayload& p, const CalGeometry& g) {
  if (!g.valid())
    return 0;
  const long s = std::min(g.width, g.height) / 20;
  const long span =
      std::min(static_cast<long>(p.xMax) - p.xMin, static_cast<long>(p.yMax) - p.yMin);
  return static_cast<int>(std::max(0L, s * span / g.maxCoordinate));
}

int clampCalProgress(int progress) {
  return std::clamp(progress, 0, kCalProgressMax);
}

// Multiplying before dividing keeps the fraction: radius 54 at progress 75 gives 27, and at 150
// the full 54.
int calProgressRadius(int radius, int progress) {
  return radius * clampCalProgress(progress) / kCalProgressMax;
}

// The absolute values make the drag direction irrelevant. On 1920 x 1080 the tenth decides (192 by
// 108), on 640 x 480 the 80 pixel floor does.
bool calAreaAccepted(const CalRect& r, const CalGeometry& g) {
  const int w = std::abs(r.width);
  const int h = std::abs(r.height);
  return g.valid() && w >= 80 && h >= 80 && w >= g.width / 10 && h >= g.height / 10;
}

// The reverse of calToScreen, applied to edges. An unrotated 1000 pixel wide window with range
// 4095 and a drag from x = 900 with width -800 has edges 100 and 900, giving xMin 409 and xMax
// 3685. An invalid geometry returns base untouched.
CalPayload calAreaLimits(const CalRect& r, const CalGeometry& g, CalPayload base) {
  if (!g.valid())
    return base;
  // Edges from the stored corner and size (not QRect::right(), which is one short), held
  // inside the window: a drag that left the window ends at its border.
  const long left =
      std::clamp<long>(std::min<long>(r.x, static_cast<long>(r.x) + r.width), 0, g.width);
  const long right =
      std::clamp<long>(std::max<long>(r.x, static_cast<long>(r.x) + r.width), 0, g.width);
  const long top =
      std::clamp<long>(std::min<long>(r.y, static_cast<long>(r.y) + r.height), 0, g.height);
  const long bottom =
      std::clamp<long>(std::max<long>(r.y, static_cast<long>(r.y) + r.height), 0, g.height);
  const long e = g.maxCoordinate;
  auto to16 = [](long v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); };
  const int16_t L = to16(e * left / g.width);
  const int16_t R = to16(e * right / g.width);
  const int16_t T = to16(e * top / g.height);
  const int16_t B = to16(e * bottom / g.height);
  const int16_t E = to16(e);
  // On a mirrored axis the larger pixel edge becomes the lower limit, which is why minimum and
  // maximum trade places below: with E = 4095, R = 3685 and L = 409 the limits are 410 and 3686.
  auto sub = [&](int16_t a, int16_t b) { return to16(static_cast<long>(a) - b); };
  switch (g.orientation) {
  case 1:
    base.xMin = T;
    base.xMax = B;
    base.yMin = sub(E, R);
    base.yMax = sub(E, L);
    break;
  case 2:
    base.xMin = sub(E, R);
    base.xMax = sub(E, L);
    base.yMin = sub(E, B);
    base.yMax = sub(E, T);
    break;
  case 3:
    base.xMin = sub(E, B);
    base.xMax = sub(E, T);
    base.yMin = L;
    base.yMax = R;
    break;
  default:
    base.xMin = L;
    base.xMax = R;
    base.yMin = T;
    base.yMax = B;
    break;
  }
  return base;
}

// Everything is measured in fortieths of the screen, so the controls stack without gaps. At 1920 x
// 1080 the units are 48 and 27: the check box starts at y = 486, the label at 513 and the quit
// button at 567.
CalControlLayout calControlLayout(int width, int height) {
  const int ux = width / 40;
  const int uy = height / 40;
  const int cx = width / 2;
  const int cy = height / 2;
  CalControlLayout l;
  l.checkBox = {cx - 3 * ux, cy - 2 * uy, 4 * ux, uy};
  l.label = {cx - 3 * ux, cy - uy, 4 * ux, 2 * uy};
  l.quit = {cx - ux, cy + uy, 2 * ux, 2 * uy};
  return l;
}
