// The single-pass panel analysis of KY controllers: the pin analysis, the short test and
// the classification of one panel record.
#pragma once

#include "core/sensortest/panel_analysis.h"

class SinglePassAnalysis : public AnalysisMethod {
public:
  QString name() const override { return QStringLiteral("single-pass"); }
  PanelVerdict analyse(const PanelRecord& record, const ThresholdPair& thresholds) const override;
};
