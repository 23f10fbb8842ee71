// The KYM analysis: two pin-analysis passes over the DAC banks, short test, merge, report.
#include "core/sensortest/analysis_kym.h"

#include "core/sensortest/pin_analysis.h"
#include "core/sensortest/short_test.h"

#include <cstdio>

namespace {

// Fields of the KYM thresholds that only section W516 holds.
const char* const kFromW516[] = {"rx/Edge Thresh",   "rx/ChipEdge Ratio", "rx/Direction",
                                 "rx/Planeness Bad", "tx/Detect Num",     "tx/Max Value"};

} // namespace

ConfigSection kymEffectiveSection(const ConfigSection& kym, const ConfigSection& w516) {
  ConfigSection out = effectiveSection(kym, QStringLiteral("KYM"));
  const ConfigSection w = effectiveSection(w516, QStringLiteral("W516"));
  for (const char* key : kFromW516) {
    const auto it = w.find(QLatin1String(key));
    out[QLatin1String(key)] = it == w.end() ? QVariant(0) : it->second;
  }
  out[QStringLiteral("tx/Open Thresh")] = 0;
  return out;
}

ConfigSection KymAnalysis::configFrom(const QString& iniPath) const {
  return kymEffectiveSection(readTestSection(iniPath, QStringLiteral("KYM")),
                             readTestSection(iniPath, QStringLiteral("W516")));
}

ConfigSection KymAnalysis::completeConfig(const ConfigSection& values) const {
  ConfigSection out = withDefaults(values, QStringLiteral("KYM"));
  for (const char* key : kFromW516) {
    if (out.count(QLatin1String(key)))
      continue;
    // The W516 default of the key (its first registration).
    for (const ConfigDefault& d : testDefaults(QStringLiteral("W516")))
      if (QLatin1String(d.group) + QLatin1Char('/') + QLatin1String(d.key) == QLatin1String(key)) {
        out.emplace(QLatin1String(key), d.value);
        break;
      }
  }
  out.emplace(QStringLiteral("tx/Open Thresh"), 0);
  return out;
}

PanelVerdict KymAnalysis::analyse(const PanelRecord& record,
                                  const ThresholdPair& thresholds) const {
  const TestThresholds& th = thresholds.x; // block x serves both banks
  PanelVerdict out;
  const PinAnalysis::Options optionsX{3, false, 'x'};
  const PinAnalysis::Options optionsY{3, false, 'y'};

  ResultMatrix& resultX = out.result;
  resultX.reset(record.tx, record.rx);
  PinAnalysis x(record.chipFrames, th, resultX, optionsX);
  out.margins.setPass('x', false);
  x.recordMargins(out.margins);
  x.computeStatistics();
  x.referenceValues();
  out.logs.push_back({x.benchLogName(), x.benchLog()});
  if (th.openOn != 0)
    x.openAndFlatnessScan();
  // The short values are one per RX line and one per TX line; the TX mean is taken over
  // the rows of bank 0.
  if (th.shortOn != 0)
    if (const QString missing = shortTest(resultX, th, record, x.pinRows(), nullptr, &out.margins);
        !missing.isEmpty())
      out.untested << missing;
  expandLines(resultX);

  ResultMatrix resultY(record.rx, record.tx);
  PinAnalysis y(record.chipFramesY, th, resultY, optionsY);
  // The y pass's lines are the panel's RX lines (its result is transposed below).
  out.margins.setPass('y', true);
  y.recordMargins(out.margins);
  y.computeStatistics();
  y.referenceValues();
  out.logs.push_back({y.benchLogName(), y.benchLog()});
  if (th.openOn != 0)
    y.openAndFlatnessScan();
  expandLines(resultY);
  transpose(resultY);

  for (size_t i = 0; i < resultX.cells().size(); ++i) {
    const uint8_t v = resultY.atIndex(static_cast<long>(i));
    if (v != 0)
      resultX.cells()[i] = v;
  }

  // Each pass rewrites the statistics: what stays is the y pass's.
  out.stats = y.stats();
  out.logs.push_back({QStringLiteral("dacform.log"), y.dacformLog()});
  char uniformity[64];
  std::snprintf(uniformity, sizeof uniformity, "%f", y.stats().uniformity);
  out.uniformityText = QString::fromLatin1(uniformity);

  PassReport report;
  report.lines = record.tx;
  report.columns = record.rx;
  report.frame = record.uframe;
  report.result = resultX;
  report.dacBanks = {record.chipFrames, record.chipFramesY};
  report.uniformityDeviation = QString::number(y.stats().paritySpread);
  out.reports.push_back(std::move(report));

  out.resultText = classifyResult(resultX, th.planenessNum, &out.margins);
  out.resultReason = resultReasonText(reportLists(resultX));
  return out;
}
