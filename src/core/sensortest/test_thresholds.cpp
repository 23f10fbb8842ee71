// Loading the threshold blocks from a Test.ini section.
#include "core/sensortest/test_thresholds.h"

#include <cmath>

namespace {

// Fills threshold blocks from the values of a Test.ini section and turns the loaded values back
// into a section that can be stored. One table ties each integer key to its member, and both
// directions use it, so they cannot disagree about a key. Loading writes all configured members
// first and then replaces those outside their range by defaults; effectiveSection runs that same
// loading and therefore reports the values after replacement. The fixed members are set separately
// and never come from the section.
struct IntField {
  const char* path;
  int TestThresholds::*member;
};

// The group is part of the key: "Open Thresh", "Short Max" and "Detect Num" exist under both tx
// and rx with different members. A new integer threshold needs a row here to be loaded.
const IntField kIntFields[] = {
    {"tx/Edge Start", &TestThresholds::edgeStart},
    {"tx/Edge End", &TestThresholds::edgeEnd},
    {"rx/Open Low", &TestThresholds::openLow},
    {"rx/Open High", &TestThresholds::openHigh},
    {"tx/Open Thresh", &TestThresholds::openThreshTx},
    {"tx/Short Max", &TestThresholds::shortMaxTx},
    {"rx/Short Max", &TestThresholds::shortMaxRx},
    {"rx/Open Thresh", &TestThresholds::openThreshRx},
    {"tx/Short On", &TestThresholds::shortOn},
    {"rx/Plan On", &TestThresholds::planOn},
    {"rx/Plan Thresh On", &TestThresholds::planThreshOn},
    {"rx/Film On", &TestThresholds::filmOn},
    {"rx/Plan Film Thresh", &TestThresholds::planFilmThresh},
    {"rx/Edge Thresh", &TestThresholds::edgeThresh},
    {"rx/Direction", &TestThresholds::direction},
    {"rx/Planeness Num", &TestThresholds::planenessNum},
    {"rx/Planeness Bad", &TestThresholds::planenessBad},
    {"tx/Detect Num", &TestThresholds::detectNumTx},
    {"rx/FEdge Thresh", &TestThresholds::fEdgeThresh},
    {"rx/BackEnd Thresh", &TestThresholds::backEndThresh},
    {"rx/Over Value", &TestThresholds::overValue},
    {"tx/Open On", &TestThresholds::openOn},
    {"tx/Max Value", &TestThresholds::maxValue},
    {"rx/Detect Num", &TestThresholds::detectNumRx},
};

// Kept out of the table because its member is floating-point, which a pointer to an int member
// cannot address.
const char* const kRatio = "rx/ChipEdge Ratio";
// The chip frames hold at most 152 rows; edge rows beyond them index outside the data.
constexpr int kMaxRows = 152;

// Missing keys read as integer 0, as a lookup of an unknown entry does.
QVariant lookup(const ConfigSection& values, const char* path) {
  const auto it = values.find(QLatin1String(path));
  return it == values.end() ? QVariant(0) : it->second;
}

} // namespace

// Copies from a fresh block, so the type's own initialisers stay the single source of these
// values. Configured members are left alone, so this may run before or after loading.
void setFixedThresholds(TestThresholds& block, bool yBlock) {
  const TestThresholds fresh;
  block.chipCount = fresh.chipCount;
  block.chipLimits = fresh.chipLimits;
  block.shortDifferenceLimit = fresh.shortDifferenceLimit;
  block.roughnessRatio = fresh.roughnessRatio;
  block.roughnessFloor = yBlock ? 8 : 5;
}

void loadConfiguredThresholds(TestThresholds& block, const ConfigSection& values,
                              std::vector<std::string>* warnings) {
  const TestThresholds defaults;
  // A missing key or text that is no number overwrites the member with 0, not with its default;
  // only the checks below bring defaults back.
  for (const IntField& f : kIntFields)
    block.*(f.member) = lookup(values, f.path).toInt();
  block.chipEdgeRatio = lookup(values, kRatio).toDouble();

  // With no warning list the default is still applied, only silently.
  auto fallBack = [&](const char* path, const std::string& why) {
    if (warnings)
      warnings->push_back(std::string("Test.ini \"") + path + "\" " + why +
                          ": the default is used");
  };
  // The negated comparison also catches NaN, which a plain "<= 0" would let through; isfinite
  // rejects infinity. A missing key reads as 0 and so ends up here too.
  if (!(block.chipEdgeRatio > 0) || !std::isfinite(block.chipEdgeRatio)) {
    fallBack(kRatio, "must be greater than 0");
    block.chipEdgeRatio = defaults.chipEdgeRatio;
  }
  // Both bounds are allowed: 0 and 152 stay, -1 and 153 are replaced.
  if (block.edgeStart < 0 || block.edgeStart > kMaxRows) {
    fallBack("tx/Edge Start", "must be 0..152");
    block.edgeStart = defaults.edgeStart;
  }
  if (block.edgeEnd < 0 || block.edgeEnd > kMaxRows) {
    fallBack("tx/Edge End", "must be 0..152");
    block.edgeEnd = defaults.edgeEnd;
  }
}

// Both blocks are loaded from the same values and get the same replacements; they differ only in
// the roughness floor.
ThresholdPair loadThresholdPair(const ConfigSection& values, std::vector<std::string>* warnings) {
  ThresholdPair p;
  setFixedThresholds(p.x, false);
  setFixedThresholds(p.y, true);
  loadConfiguredThresholds(p.x, values, warnings);
  loadConfiguredThresholds(p.y, values, nullptr); // the same warnings once is enough
  return p;
}

// The section's defaults decide which keys appear, so other entries in values are dropped. An edge
// of 200 is returned as the default that replaced it, without a warning from here.
ConfigSection effectiveSection(const ConfigSection& values, const QString& section) {
  // The fixed part is not set because none of it is read back.
  TestThresholds t;
  loadConfiguredThresholds(t, values);
  ConfigSection out;
  for (const ConfigDefault& d : testDefaults(section)) {
    const QString path = QLatin1String(d.group) + QLatin1Char('/') + QLatin1String(d.key);
    if (path == QLatin1String(kRatio)) {
      out[path] = t.chipEdgeRatio;
      continue;
    }
    bool known = false;
    // Searching on after a match is harmless, since each path occurs once in the table.
    for (const IntField& f : kIntFields) {
      if (path == QLatin1String(f.path)) {
        out[path] = t.*(f.member);
        known = true;
      }
    }
    // The temporary byte array lives until the end of the statement, so the pointer stays valid
    // during the lookup.
    if (!known) // keys no threshold reads ("Disconnect Difference")
      out[path] = lookup(values, path.toLatin1().constData()).toInt();
  }
  return out;
}
