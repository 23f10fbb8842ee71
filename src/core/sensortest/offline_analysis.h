// Offline re-analysis of panel records (kyctl analyse): the verdict without the panel.
#pragma once

#include "core/sensortest/panel_analysis.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

struct RecordAnalysis {
  QString path;
  bool readable = false;
  std::string error; // why the record could not be analysed
  PanelRecord record;
  PanelVerdict verdict;
};

// Analyses one record with its own configuration, or with the matching section of the
// Test.ini at configPath when one is given.
RecordAnalysis analyseRecordFile(const QString& path, const QString& configPath = QString());

// kyctl analyse --json: one record's object.
QJsonObject recordAnalysisJson(const RecordAnalysis& a);

// Yield over analysed records: count per verdict (in first-seen order) and the share of "OK".
struct YieldSummary {
  std::vector<std::pair<QString, int>> counts;
  int analysed = 0;
  int unreadable = 0;
  double okPercent = 0;
};
YieldSummary yieldOf(const std::vector<RecordAnalysis>& analyses);
