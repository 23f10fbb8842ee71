// Re-analysis of panel records and the yield over a set of them.
#include "core/sensortest/offline_analysis.h"

#include <QJsonArray>

// Loads a panel record, picks the configuration to judge it by and hands both to analysePanel; the
// outcome is then written as JSON or tallied into a yield. An empty configPath leaves the record's
// own configuration in force. A record that fails to load carries just its path and error, so the
// other two functions test readable before they touch the verdict.
RecordAnalysis analyseRecordFile(const QString& path, const QString& configPath) {
  RecordAnalysis a;
  a.path = path;
  std::string error;
  const std::optional<PanelRecord> record = loadPanelRecord(path, &error);
  if (!record) {
    a.error = error;
    return a;
  }
  a.readable = true;
  a.record = *record;
  if (configPath.isEmpty()) {
    a.verdict = analysePanel(a.record);
  } else {
    // The method decides what it reads from the file. For an unregistered method the variant picks
    // the section, and analysePanel still turns the record into a "Failed" verdict, so it counts
    // as analysed, not as unreadable.
    const std::shared_ptr<const AnalysisMethod> method = findAnalysis(a.record.method);
    const ConfigSection config =
        method ? method->configFrom(configPath)
               : readTestSection(configPath, a.record.variant == QLatin1String("KYM")
                                                 ? QStringLiteral("KYM")
                                                 : QStringLiteral("W516"));
    a.verdict = analysePanel(a.record, &config);
  }
  return a;
}

QJsonObject recordAnalysisJson(const RecordAnalysis& a) {
  if (!a.readable)
    return QJsonObject{{"record", a.path}, {"error", QString::fromStdString(a.error)}};
  const ResultMatrix& m = a.verdict.result;
  QJsonArray rows;
  // One inner array per matrix line, holding its result codes in column order.
  for (int t = 0; t < m.lines(); ++t) {
    QJsonArray row;
    for (int c = 0; c < m.columns(); ++c)
      row.append(m.at(t, c));
    rows.append(row);
  }
  const AnalysisStats& s = a.verdict.stats;
  return QJsonObject{{"record", a.path},
                     {"resultText", a.verdict.resultText},
                     {"resultReason", a.verdict.resultReason},
                     {"result", rows},
                     {"uniformityText", a.verdict.uniformityText},
                     {"baseline", s.baseline},
                     {"flu", s.flu},
                     {"rxLow", s.rxLow},
                     {"rxHigh", s.rxHigh},
                     {"backEndPin", s.backEndPin},
                     {"paritySpread", s.paritySpread},
                     {"margins", marginsJson(a.verdict.margins.margins())},
                     {"limitsHash", limitsHash(a.verdict.limits)}};
}

YieldSummary yieldOf(const std::vector<RecordAnalysis>& analyses) {
  YieldSummary y;
  int ok = 0;
  for (const RecordAnalysis& a : analyses) {
    if (!a.readable) {
      ++y.unreadable;
      continue;
    }
    ++y.analysed;
    ok += a.verdict.resultText == QLatin1String("OK");
    // A linear search over a vector keeps the verdicts in first-seen order, which a map keyed by
    // text would lose.
    auto it = std::find_if(y.counts.begin(), y.counts.end(),
                           [&](const auto& c) { return c.first == a.verdict.resultText; });
    if (it == y.counts.end())
      y.counts.push_back({a.verdict.resultText, 1});
    else
      ++it->second;
  }
  // Unreadable records stay out of the share: 3 OK among 4 analysed plus 1 unreadable gives 75,
  // not 60. With nothing analysed it is 0 instead of a division by zero.
  y.okPercent = y.analysed == 0 ? 0.0 : 100.0 * ok / y.analysed;
  return y;
}
