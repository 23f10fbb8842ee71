// Threshold blocks of the sensor test: a fixed part and the values of one Test.ini section.
#pragma once

#include "core/sensortest/configuration.h"

#include <array>
#include <string>
#include <vector>

struct ChipLimits {
  int firstColumn = 0;
  int inner = 0;
  int lastColumn = 0;
};

struct TestThresholds {
  // Fixed part (the two-pass gradient analysis).
  int chipCount = 3;
  std::array<ChipLimits, 3> chipLimits{{{180, 120, 150}, {150, 120, 150}, {150, 120, 240}}};
  std::array<int, 3> leftReference{};  // computed by the two-pass analysis
  std::array<int, 3> rightReference{}; // computed by the two-pass analysis
  int shortDifferenceLimit = 125;
  double roughnessRatio = 2.2;
  int roughnessFloor = 5; // 5 in the x block, 8 in the y block

  // Configured part.
  int edgeStart = 2;
  int edgeEnd = 2;
  int openLow = 105;
  int openHigh = 170;
  int openThreshTx = 30;
  int shortMaxTx = 30;
  int shortMaxRx = 20;
  int openThreshRx = 12;
  int shortOn = 1;
  int planOn = 1;
  int planThreshOn = 90;
  int filmOn = 0;
  int planFilmThresh = 80;
  int edgeThresh = 12;
  double chipEdgeRatio = 5;
  int direction = 1;
  int planenessNum = 30;
  int planenessBad = 50;
  int detectNumTx = 6;
  int fEdgeThresh = 20;
  int backEndThresh = 70;
  int overValue = 200;
  int openOn = 1;
  int maxValue = 130;
  int detectNumRx = 500;
};

// The fixed part of a block (roughness floor 5 for the x block, 8 for the y block).
void setFixedThresholds(TestThresholds& block, bool yBlock);

// Fills the configured part from a Test.ini section ("group/key" → value): integers,
// "ChipEdge Ratio" as a floating-point number; text that is no number is taken as missing
// (the default, with a line in *warnings). A fractional
// value is rounded to the nearest integer and one beyond ±1,000,000 clamped, each with a
// line in *warnings. Values that
// would divide by zero or index outside the data ("ChipEdge Ratio" ≤ 0, edge rows
// outside 0..152) fall back to their default and add a line to *warnings.
void loadConfiguredThresholds(TestThresholds& block, const ConfigSection& values,
                              std::vector<std::string>* warnings = nullptr);

// Both blocks of a KY test from section W516: fixed part, then the configured values.
struct ThresholdPair {
  TestThresholds x;
  TestThresholds y;
};
ThresholdPair loadThresholdPair(const ConfigSection& values,
                                std::vector<std::string>* warnings = nullptr);

// The values with every key of the Test.ini section ("W516" or "KYM"): a key that is
// missing takes its default, as a Test.ini without it would.
ConfigSection withDefaults(const ConfigSection& values, const QString& section);

// The values the thresholds were loaded from, as numbers ("group/key" → int or double):
// what a panel record keeps so that its verdict can be recomputed.
ConfigSection effectiveSection(const ConfigSection& values, const QString& section);
