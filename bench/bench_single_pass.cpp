// Single-pass panel analysis of a TX 40 × RX 70 panel with 12 chips (goal: 1 ms or less).
#include "core/sensortest/analysis_single_pass.h"
#include "core/sensortest/configuration.h"
#include "sim/sim_panel.h"

#include <benchmark/benchmark.h>

namespace {

// The record of a good panel with some defects, built from the virtual panel's chips.
PanelRecord panel(const char* defects) {
  Scenario s;
  std::string error;
  QByteArray json = R"({"tx": 40, "rx": 70, "touches": [], "chips": [)";
  // The comma goes before every chip but the first, which keeps the JSON array valid.
  for (int k = 0; k < 12; ++k)
    json += QByteArray(k ? "," : "") + R"({"cols": 7, "startPin": 1, "endPin": 6})";
  // The defects are bare JSON objects separated by commas, without brackets; an empty string gives
  // an empty list, the good panel.
  json += R"(], "panel": {"noise": 3, "defects": [)" + QByteArray(defects) + "]}}";
  if (!parseScenario(json, &s, &error))
    abort();
  const PanelModel model(s);
  PanelRecord r;
  r.tx = 40;
  r.rx = 70;
  // The frames repeat the geometry of the JSON above (7 columns, pins 1 to 6), so change both
  // together.
  for (int k = 0; k < 12; ++k) {
    ChipFrame f;
    f.type = 1;
    f.rows = 40;
    f.cols = 7;
    f.startPin = 1;
    f.endPin = 6;
    f.rowEnd = 40;
    f.data = model.blockData(0, k);
    r.chipFrames.push_back(f);
  }
  // Row by row with TX outermost: level (t, c) lands at index t * 70 + c, 2800 values in all.
  for (int t = 0; t < 40; ++t)
    for (int c = 0; c < 70; ++c)
      r.uframe.push_back(static_cast<uint8_t>(model.rawLevel(t, c)));
  // 84 is 12 chips times 7 columns, more than the 70 RX lines; the TX side has one value per line.
  r.rxShort.assign(84, 120);
  r.txShort.assign(40, 120);
  r.rxShortValid = r.txShortValid = true;
  r.detectionResult = 1;
  for (const ConfigDefault& d : testDefaults("W516"))
    r.config[QLatin1String(d.group) + '/' + QLatin1String(d.key)] = d.value;
  return r;
}

void analyse(benchmark::State& state, const char* defects) {
  // Built once outside the loop, so only analysePanel is timed.
  const PanelRecord r = panel(defects);
  for (auto _ : state) {
    PanelVerdict v = analysePanel(r);
    benchmark::DoNotOptimize(v.result.cells().data());
  }
}

void BM_SinglePassGood(benchmark::State& state) {
  analyse(state, "");
}
void BM_SinglePassDefects(benchmark::State& state) {
  analyse(state, R"({"kind": "openRx", "line": 20}, {"kind": "openTx", "line": 9},
                   {"kind": "patch", "tx0": 20, "tx1": 30, "rx0": 40, "rx1": 55, "delta": 70})");
}

} // namespace

BENCHMARK(BM_SinglePassGood)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SinglePassDefects)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
