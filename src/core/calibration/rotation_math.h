// Touch rotation: panel and screen sizes, rotation and mirroring turned into the four
// calibration points of a KYM controller; the diagonal and aspect-ratio helpers of its dialog.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ParamEntry;

enum class CalFlip { None, Horizontal, Vertical };

// Sizes in tenths of a millimetre; tx and rx are the controller's channel counts.
struct RotationInput {
  int screenWidth = 0;
  int screenHeight = 0;
  int panelWidth = 0;
  int panelHeight = 0;
  int tx = 0;
  int rx = 0;
  int quarterTurns = 0; // clockwise, 0..3
  CalFlip flip = CalFlip::None;
};

struct RotationPoints {
  enum Status {
    Ok,
    SizeError,    // a size below 3
    ChannelError, // fewer than 3 channels on the shorter side
  };
  Status status = SizeError;
  // Points 1..4 (top left, top right, bottom left, bottom right after the transformations),
  // in 1/256 channel pitch, not yet truncated.
  std::array<double, 4> x{};
  std::array<double, 4> y{};
};

RotationPoints computeRotationPoints(const RotationInput& in);

// The values of calibrateX1, calibrateY1, … calibrateX4, calibrateY4 (truncated toward
// zero). false when a point is not finite or its truncated value lies outside the range
// of its entry in params (or params has no such entry): nothing may be written then.
bool rotationParamValues(const RotationPoints& points, const std::vector<ParamEntry>& params,
                         std::vector<std::pair<std::string, int32_t>>* values);

// The diagonal of the "inch" box in tenths of a millimetre (inches × 254, truncated);
// 0 for a text that is not a finite number or whose diagonal does not fit.
int diagonalTenths(const QString& inchText);
// "a:b" → a and b; false unless both are positive integers.
bool parseAspectRatio(const QString& text, int* a, int* b);
// Width and height of diagonal d for the ratio a:b (single precision, as the dialog has it).
void sizeFromDiagonal(int d, int a, int b, int* width, int* height);
// The diagonal in inches of a width × height screen, one decimal ("14.0").
QString diagonalText(int width, int height);
