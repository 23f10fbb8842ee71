// The analysis of the KYM test: the pin analysis on both DAC banks (bank 0 with the TX
// lines along the rows, bank 1 with the RX lines), the short test, and the merge.
#pragma once

#include "core/sensortest/panel_analysis.h"

// The values a KYM test reads: section KYM (completed with its defaults), the six fields the
// KYM section does not have taken from section W516 ("Edge Thresh", "ChipEdge Ratio",
// "Direction", "Planeness Bad", "Detect Num" (tx), "Max Value" (tx)), and "Open Thresh"
// (tx) 0, as a lookup of that missing KYM entry gives.
ConfigSection kymEffectiveSection(const ConfigSection& kym, const ConfigSection& w516);

class KymAnalysis : public AnalysisMethod {
public:
  QString name() const override { return QStringLiteral("kym"); }
  QString configSection() const override { return QStringLiteral("KYM"); }
  ConfigSection configFrom(const QString& iniPath) const override;
  ConfigSection completeConfig(const ConfigSection& values) const override;
  // Block x for both banks: pass x on bank 0 (TX × RX), short test, line expansion; pass y
  // on bank 1 (RX × TX), line expansion, transposed; every non-zero cell of y replaces x's.
  // One report with both DAC banks; the statistics and uniformity of the last pass (y).
  PanelVerdict analyse(const PanelRecord& record, const ThresholdPair& thresholds) const override;
};
