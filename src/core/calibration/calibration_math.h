// Calibration geometry: the payload, target positions, the orientation mapping, area limits, radii.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// Target codes of the calibration status answer.
constexpr int kCalComplete = 127;
constexpr int kCalProgressMax = 150;

// The ten bytes of the calibration write (command 0x03, bytes 2..11).
struct CalPayload {
  uint8_t calDone = 0;
  uint8_t areaMode = 0;
  int16_t xMin = 0;
  int16_t xMax = 4095;
  int16_t yMin = 0;
  int16_t yMax = 4095;

  // calDone, areaMode, xMin, xMax, yMin, yMax; multi-byte fields little-endian.
  std::array<uint8_t, 10> bytes() const;
  static CalPayload fromBytes(const uint8_t* bytes);
  bool operator==(const CalPayload& o) const {
    return calDone == o.calDone && areaMode == o.areaMode && xMin == o.xMin && xMax == o.xMax &&
           yMin == o.yMin && yMax == o.yMax;
  }
  bool operator!=(const CalPayload& o) const { return !(*this == o); }
};

// The reset payload: not done, no area, the whole range (low 16 bits of maxCoordinate).
CalPayload fullRangePayload(int maxCoordinate);

// The screen the targets are shown on and the controller's coordinate range.
struct CalGeometry {
  int width = 0;
  int height = 0;
  int orientation = 0; // 0..3, the display's rotation
  int maxCoordinate = 4095;
  // A screen of no size (or a controller without a range) cannot show targets.
  bool valid() const { return width > 0 && height > 0 && maxCoordinate > 0; }
};

struct CalPoint {
  int x = 0;
  int y = 0;
  bool operator==(const CalPoint& o) const { return x == o.x && y == o.y; }
};

// A rectangle in window pixels; width and height may be negative (dragged up or left).
struct CalRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width == 0 && height == 0; }
};

// Maps a controller point to window pixels by the display orientation (truncated).
CalPoint calToScreen(double x, double y, const CalGeometry& g);
// P1..P4: the corners at 10 % and 90 % of the payload's range.
std::array<CalPoint, 4> calCornerTargets(const CalPayload& p, const CalGeometry& g);
// Where target `code` is drawn, or nothing for codes other than 1..9.
std::optional<CalPoint> calTargetPosition(int code, const std::array<CalPoint, 4>& corners);
// The target circle's radius: a twentieth of the shorter screen side, scaled by the
// shorter side of the payload's range.
int calTargetRadius(const CalPayload& p, const CalGeometry& g);
// The controller's progress held to 0..150.
int clampCalProgress(int progress);
// The green circle's radius for a progress figure.
int calProgressRadius(int radius, int progress);

// Whether a drawn rectangle is large enough: at least 80 pixels and a tenth of the screen
// in both directions.
bool calAreaAccepted(const CalRect& r, const CalGeometry& g);
// The payload's x and y limits for a drawn rectangle (the rest of base kept). The
// rectangle's edges are held inside the window first.
CalPayload calAreaLimits(const CalRect& r, const CalGeometry& g, CalPayload base);

// Placement of the window's three controls, centred on the screen.
struct CalControlLayout {
  CalRect checkBox;
  CalRect label;
  CalRect quit;
};
CalControlLayout calControlLayout(int width, int height);
