// Loading the threshold blocks from a Test.ini section.
#include "core/sensortest/sensor_thresholds.h"

#include "core/config/ini_values.h"

#include <climits>
#include <cmath>
#include <optional>

namespace {

struct IntField {
  const char* path;
  int TestThresholds::*member;
};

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

const char* const kRatio = "rx/ChipEdge Ratio";
// The chip frames hold at most 152 rows; edge rows beyond them index outside the data.
constexpr int kMaxRows = 152;
// Integer thresholds are compared with samples (0..255), their squares and counts of
// rows or pins: beyond this magnitude every value has the same effect, and the analysis
// arithmetic stays inside the integer range.
constexpr int kThresholdLimit = 1000000;

QVariant lookup(const ConfigSection& values, const QString& path) {
  const auto it = values.find(path);
  return it == values.end() ? QVariant(0) : it->second;
}

// The paths of kIntFields as text, made once.
const std::vector<QString>& intFieldPaths() {
  static const std::vector<QString> paths = [] {
    std::vector<QString> out;
    for (const IntField& f : kIntFields)
      out.push_back(QLatin1String(f.path));
    return out;
  }();
  return paths;
}

// The "group/key" paths of a section's defaults, in their order, made once per section.
const std::vector<QString>& defaultPaths(const QString& section) {
  auto make = [](const char* name) {
    std::vector<QString> out;
    for (const ConfigDefault& d : testDefaults(QLatin1String(name)))
      out.push_back(QLatin1String(d.group) + QLatin1Char('/') + QLatin1String(d.key));
    return out;
  };
  static const std::vector<QString> w516 = make("W516"), kym = make("KYM"), none;
  if (section == QLatin1String("W516"))
    return w516;
  if (section == QLatin1String("KYM"))
    return kym;
  return none;
}

// The number a value holds: integers and floating-point numbers as they are, text when
// it reads as a number (surrounding spaces allowed); nothing otherwise.
std::optional<double> numberOf(const QVariant& v) {
  if (v.userType() == QMetaType::Bool)
    return v.toBool() ? 1.0 : 0.0;
  return iniNumber(v);
}

std::string numberText(double d) {
  return QString::number(d, 'g', 17).toStdString();
}

// An integer threshold: the nearest integer to a fractional value, the limit for one
// beyond it, the default for text that is no number (each with a warning).
int integerThreshold(const QVariant& v, const char* path, int fallback,
                     std::vector<std::string>* warnings) {
  const std::optional<double> n = numberOf(v);
  auto warn = [&](const std::string& why, int used) {
    if (warnings)
      warnings->push_back(std::string("Test.ini \"") + path + "\" " + why + ": " +
                          std::to_string(used) + " is used");
  };
  if (!n) {
    warn("\"" + iniValueText(v).toStdString() + "\" is not a number: the default", fallback);
    return fallback;
  }
  if (*n > kThresholdLimit || *n < -kThresholdLimit) {
    const int used = *n > 0 ? kThresholdLimit : -kThresholdLimit;
    warn(numberText(*n) + " is out of range", used);
    return used;
  }
  const int rounded = static_cast<int>(std::round(*n));
  if (static_cast<double>(rounded) != *n)
    warn(numberText(*n) + " is not an integer", rounded);
  return rounded;
}

} // namespace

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
  const std::vector<QString>& paths = intFieldPaths();
  for (size_t i = 0; i < paths.size(); ++i)
    block.*(kIntFields[i].member) = integerThreshold(lookup(values, paths[i]), kIntFields[i].path,
                                                     defaults.*(kIntFields[i].member), warnings);
  block.chipEdgeRatio = numberOf(lookup(values, QLatin1String(kRatio))).value_or(0.0);

  auto fallBack = [&](const char* path, const std::string& why) {
    if (warnings)
      warnings->push_back(std::string("Test.ini \"") + path + "\" " + why +
                          ": the default is used");
  };
  if (!(block.chipEdgeRatio > 0) || !std::isfinite(block.chipEdgeRatio)) {
    fallBack(kRatio, "must be greater than 0");
    block.chipEdgeRatio = defaults.chipEdgeRatio;
  }
  if (block.edgeStart < 0 || block.edgeStart > kMaxRows) {
    fallBack("tx/Edge Start", "must be 0..152");
    block.edgeStart = defaults.edgeStart;
  }
  if (block.edgeEnd < 0 || block.edgeEnd > kMaxRows) {
    fallBack("tx/Edge End", "must be 0..152");
    block.edgeEnd = defaults.edgeEnd;
  }
}

ThresholdPair loadThresholdPair(const ConfigSection& values, std::vector<std::string>* warnings) {
  ThresholdPair p;
  setFixedThresholds(p.x, false);
  loadConfiguredThresholds(p.x, values, warnings);
  // The configured part is the same in both blocks (and so are its warnings); only the
  // fixed part differs.
  p.y = p.x;
  setFixedThresholds(p.y, true);
  return p;
}

ConfigSection withDefaults(const ConfigSection& values, const QString& section) {
  ConfigSection out = values;
  const std::vector<ConfigDefault>& defaults = testDefaults(section);
  const std::vector<QString>& paths = defaultPaths(section);
  for (size_t i = 0; i < defaults.size(); ++i)
    out.try_emplace(paths[i], defaults[i].value);
  return out;
}

ConfigSection effectiveSection(const ConfigSection& values, const QString& section) {
  const ConfigSection complete = withDefaults(values, section);
  TestThresholds t;
  loadConfiguredThresholds(t, complete);
  ConfigSection out;
  for (const ConfigDefault& d : testDefaults(section)) {
    const QString path = QLatin1String(d.group) + QLatin1Char('/') + QLatin1String(d.key);
    if (path == QLatin1String(kRatio)) {
      out[path] = t.chipEdgeRatio;
      continue;
    }
    // A whole number is kept as the integer it is; anything else as the number it reads
    // as, so that loading the thresholds from the record again rounds it (and says so)
    // the same way.
    const std::optional<double> n = numberOf(complete.at(path));
    if (!n)
      out[path] = d.value; // no number: taken as missing
    else if (*n >= INT_MIN && *n <= INT_MAX && *n == std::floor(*n))
      out[path] = static_cast<int>(*n);
    else
      out[path] = *n;
  }
  return out;
}
