// The analysis interface: a method turns a panel record into per-node verdicts, the
// classification and what the reports print. Methods: "single-pass" and "two-pass" (KY),
// "kym" (KYM).
#pragma once

#include "core/sensortest/panel_record.h"
#include "core/sensortest/result_matrix.h"
#include "core/sensortest/sensor_thresholds.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

// Panel statistics of the single-pass analysis (what kyctl analyse --json shows).
struct AnalysisStats {
  bool computed = false;
  int baseline = 0;
  int flu = 0;
  int rxLow = 0;
  int rxHigh = 0;
  int txLimit = 0;
  int backEndPin = 0;
  int paritySpread = 0;
  double uniformity = 0;
  int referenceLevel = 0;
};

// What one report file of a test holds (one per pass that writes a report).
struct PassReport {
  QString fileName;           // "" for the single-pass name; "x.xls" / "y.xls" in the two-pass test
  int lines = 0;              // TX count, or RX count in the y pass
  int columns = 0;            // RX count, or TX count in the y pass
  std::vector<uint8_t> frame; // lines × columns, the U frame ('S' frame of KYM) as reported
  ResultMatrix result;        // lines × columns as the pass left it
  // One DAC section per bank: one for KY, two for KYM ("Exchange TX and RX" between).
  std::vector<std::vector<ChipFrame>> dacBanks;
  // The RX line (from 1) each RX short value was judged for, by its index; 0 for a value
  // that judges no line. Empty: value i is that of RX line i + 1.
  std::vector<int> rxShortLines;
  // The "Uniformity deviation: " figure (the single-pass parity spread); empty when the
  // method computes none.
  QString uniformityDeviation;
};

// The outcome of analysing a whole panel.
struct PanelVerdict {
  ResultMatrix result; // TX × RX: the final (merged) result shown and classified
  QString resultText;
  QString resultReason;
  QString uniformityText; // "%f" of the uniformity (single-pass and KYM)
  AnalysisStats stats;    // single-pass statistics
  std::vector<PassReport> reports;
  // Diagnostic logs ("dacform.log", "x_Dacform_bench_cal.log" → text with CR LF ends),
  // named relative to the test folder; the engine writes them, kyctl analyse does not.
  std::vector<std::pair<QString, QByteArray>> logs;
  std::vector<std::string> warnings; // threshold fall-backs and the like
  // Parts of the panel the analysis could not test ("...;" each): the panel is "Failed".
  QStringList untested;
  // Per limit key, the value that came closest to its limit or went furthest past it.
  MarginRecorder margins;
  // The limits in force: the section the thresholds were loaded from, after defaults.
  ConfigSection limits;
};

class AnalysisMethod {
public:
  virtual ~AnalysisMethod() = default;
  // "single-pass", "two-pass" or "kym": the record's "method".
  virtual QString name() const = 0;
  // The test section of Test.ini the method reads ("W516" or "KYM").
  virtual QString configSection() const { return QStringLiteral("W516"); }
  // The values of a Test.ini file the method's thresholds come from (kyctl analyse
  // --config): its section, completed with the defaults.
  virtual ConfigSection configFrom(const QString& iniPath) const {
    return readTestSection(iniPath, configSection());
  }
  // The values of a test's configuration with every key the method reads: a missing key
  // takes the default Test.ini would give it.
  virtual ConfigSection completeConfig(const ConfigSection& values) const {
    return withDefaults(values, configSection());
  }
  // Analyses the record with the thresholds given. The record's dimensions have been
  // checked (TX and RX above 4, at most 41344 nodes). Fills result, resultText,
  // resultReason and what the reports need; writes no file.
  virtual PanelVerdict analyse(const PanelRecord& record,
                               const ThresholdPair& thresholds) const = 0;
};

// The method of that name: a built-in one or one registered; null when none.
// Shared, so that a method replaced meanwhile stays alive while it analyses.
std::shared_ptr<const AnalysisMethod> findAnalysis(const QString& method);
// Adds (or replaces) a method (tests put recording methods in place of the built-in ones).
void registerAnalysis(std::shared_ptr<const AnalysisMethod> method);

// The whole verdict of a record: thresholds from `config` (the record's own section when
// null), the method's analysis and the rules every method shares:
//  - TX or RX count 4 or less, or more than 41344 nodes: "Failed", no analysis;
//  - a short test that is on but whose detection read failed: "Failed";
//  - no analysis for the method: "Failed";
//  - chip frame headers outside the panel or the frame limit (chipFrameProblem): "Failed",
//    no analysis;
//  - a list of chip frames the method reads that is empty or holds a frame of type 0, or
//    short values that do not cover what the short test judges: "Failed", with the reason
//    naming what was not tested.
PanelVerdict analysePanel(const PanelRecord& record, const ConfigSection* config = nullptr);

// The most nodes a panel has (the size of the controller's frame buffer).
constexpr int kMaxPanelNodes = 41344;

// The panel dimensions every analysis needs (TX and RX above 4, at most kMaxPanelNodes).
bool dimensionsInRange(int tx, int rx);
