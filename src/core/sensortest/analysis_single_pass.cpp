// The single-pass method: the pin analysis and the short test over one panel record, line
// expansion and classification.
#include "core/sensortest/analysis_single_pass.h"

#include "core/sensortest/pin_analysis.h"
#include "core/sensortest/short_test.h"

#include <cstdio>

// Passes one result matrix through the short test, the open and flatness scan and the line
// expansion, then draws the report, the verdict text and its reason from that matrix. Only
// threshold block x is read.
PanelVerdict SinglePassAnalysis::analyse(const PanelRecord& record,
                                         const ThresholdPair& thresholds) const {
  const TestThresholds& th = thresholds.x;
  PanelVerdict out;
  ResultMatrix& result = out.result;
  result.reset(record.tx, record.rx);
  PinAnalysis pins(record.chipFrames, th, result);
  pins.recordMargins(out.margins);
  pins.computeStatistics();
  // With the switch off or detectionResult other than 1 the short test is skipped and nothing is
  // added to untested.
  if (th.shortOn != 0 && record.detectionResult == 1)
    if (const QString missing = shortTest(result, th, record, pins.pinRows(), &pins, &out.margins);
        !missing.isEmpty())
      out.untested << missing;
  if (th.openOn != 0) {
    pins.backEndCheck();
    pins.referenceValues();
    pins.openAndFlatnessScan();
  }
  // Has to come before the report copies the matrix and before classification, so that both see
  // the expanded lines.
  expandLines(result);

  out.stats = pins.stats();
  char uniformity[64];
  std::snprintf(uniformity, sizeof uniformity, "%f", pins.stats().uniformity);
  out.uniformityText = QString::fromLatin1(uniformity);
  out.logs.push_back({QStringLiteral("dacform.log"), pins.dacformLog()});
  if (th.openOn != 0)
    out.logs.push_back({pins.benchLogName(), pins.benchLog()});

  PassReport report;
  report.lines = record.tx;
  report.columns = record.rx;
  report.frame = record.uframe;
  report.result = result;
  report.dacBanks.push_back(record.chipFrames);
  report.uniformityDeviation = QString::number(pins.stats().paritySpread);
  // The detection values are one per pin: each valid pin's judges its own RX column.
  report.rxShortLines.assign(record.rxShort.size(), 0);
  // Columns are stored 1-based, leaving 0 for a pin without a column inside the panel: column 0 is
  // stored as 1, column rx - 1 as rx.
  for (const auto& [pin, col] : pins.validPinColumns())
    if (pin < static_cast<int>(record.rxShort.size()) && col >= 0 && col < record.rx)
      report.rxShortLines[static_cast<size_t>(pin)] = col + 1;
  out.reports.push_back(std::move(report));

  out.resultText = classifyResult(result, th.planenessNum, &out.margins);
  out.resultReason = resultReasonText(reportLists(result));
  return out;
}
