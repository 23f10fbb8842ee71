// Two-pass gradient analysis of a TX 40 × RX 70 panel (both passes and the merge) and the KYM
// analysis of a TX 30 × RX 50 panel (both banks); goal: 1 ms or less each.
#include "core/sensortest/analysis_kym.h"
#include "core/sensortest/configuration.h"
#include "sim/sim_panel.h"

#include <benchmark/benchmark.h>

namespace {

ConfigSection sectionDefaults(const char* section) {
  ConfigSection s;
  for (const ConfigDefault& d : testDefaults(section))
    s[QLatin1String(d.group) + '/' + QLatin1String(d.key)] = d.value;
  return s;
}

// The record of a virtual panel as the test reads it: both scan directions (two-pass) or
// both DAC banks (KYM).
PanelRecord panel(bool kym, int tx, int rx, const char* chips, const char* defects) {
  Scenario s;
  std::string error;
  const QByteArray json = QByteArray(R"({"tx": )") + QByteArray::number(tx) + R"(, "rx": )" +
                          QByteArray::number(rx) + R"(, "touches": [])" + QByteArray(chips) +
                          R"(, "panel": {"noise": 2, "uNoise": 20, "defects": [)" + defects + "]}}";
  if (!parseScenario(json, &s, &error))
    abort();
  const PanelModel model(s);
  PanelRecord r;
  r.variant = QLatin1String(kym ? "KYM" : "KY");
  r.method = QLatin1String(kym ? "kym" : "two-pass");
  r.tx = tx;
  r.rx = rx;
  for (int t = 0; t < tx; ++t)
    for (int c = 0; c < rx; ++c)
      r.uframe.push_back(static_cast<uint8_t>(kym ? model.rawLevel(t, c) : model.uLevel(t, c)));
  if (!kym)
    r.uframeY = r.uframe; // the controller sends TX rows in both directions
  for (int bank = 0; bank < 2; ++bank) {
    const auto& layout = bank == 0 ? model.chips() : model.txChips();
    for (size_t k = 0; k < layout.size(); ++k) {
      ChipFrame f;
      f.type = 1;
      f.rows = bank == 0 ? tx : rx;
      f.cols = layout[k].cols;
      f.startPin = layout[k].startPin;
      f.endPin = layout[k].endPin;
      f.rowEnd = f.rows;
      f.data = model.blockData(bank, static_cast<int>(k));
      (bank == 0 ? r.chipFrames : r.chipFramesY).push_back(f);
    }
  }
  for (int c = 0; c < rx; ++c)
    r.rxShort.push_back(static_cast<uint8_t>(model.shortValue(false, c)));
  for (int t = 0; t < tx; ++t)
    r.txShort.push_back(static_cast<uint8_t>(model.shortValue(true, t)));
  r.rxShortValid = r.txShortValid = true;
  r.detectionResult = 1;
  r.config = kym ? kymEffectiveSection(sectionDefaults("KYM"), sectionDefaults("W516"))
                 : sectionDefaults("W516");
  return r;
}

// Three RX-side chips of 23, 23 and 21 valid pins: 70 RX lines with their spare lines.
const char* const kTwoPassChips =
    R"(, "chips": [{"cols": 25, "startPin": 1, "endPin": 24}, {"cols": 25, "startPin": 1,
       "endPin": 24}, {"cols": 23, "startPin": 1, "endPin": 22}])";

void analyse(benchmark::State& state, const PanelRecord& r, const char* expected) {
  if (analysePanel(r).resultText != QLatin1String(expected)) {
    state.SkipWithError(qPrintable("unexpected verdict " + analysePanel(r).resultText));
    return;
  }
  for (auto _ : state) {
    PanelVerdict v = analysePanel(r);
    benchmark::DoNotOptimize(v.result.cells().data());
  }
}

void BM_TwoPassGood(benchmark::State& state) {
  analyse(state, panel(false, 40, 70, kTwoPassChips, ""), "OK");
}
void BM_TwoPassDefects(benchmark::State& state) {
  analyse(
      state,
      panel(false, 40, 70, kTwoPassChips,
            R"({"kind": "short", "axis": "tx", "a": 12, "b": 13}, {"kind": "openRx", "line": 30})"),
      "Failed"); // the open line's deviating column comes first in the scan
}
void BM_KymGood(benchmark::State& state) {
  analyse(state, panel(true, 30, 50, "", ""), "OK");
}
void BM_KymDefects(benchmark::State& state) {
  analyse(state,
          panel(true, 30, 50, "",
                R"({"kind": "openRx", "line": 20}, {"kind": "openTx", "line": 11},
                    {"kind": "short", "axis": "rx", "a": 8, "b": 9})"),
          "Short ciruit");
}

} // namespace

BENCHMARK(BM_TwoPassGood)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoPassDefects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KymGood)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KymDefects)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
