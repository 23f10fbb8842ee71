// The KYM analysis on records of the virtual panel: its thresholds, the merge of the two
// banks, the open test switched off, the two-bank DAC texts.
#include "core/sensortest/analysis_kym.h"
#include "core/sensortest/configuration.h"
#include "core/sensortest/sensor_reports.h"
#include "sim/sim_panel.h"

#include <QtTest>

namespace {

ConfigSection sectionDefaults(const char* section) {
  ConfigSection s;
  for (const ConfigDefault& d : testDefaults(section))
    s[QLatin1String(d.group) + '/' + QLatin1String(d.key)] = d.value;
  return s;
}

// A KYM panel of TX 30 × RX 50 read as the KYM test reads it.
PanelRecord kymRecord(const QByteArray& defects,
                      const ConfigSection& kym = sectionDefaults("KYM")) {
  Scenario s;
  std::string error;
  const QByteArray json = R"({"variant": "KYM", "tx": 30, "rx": 50, "touches": [],
                              "panel": {"noiseSeed": 5, "defects": [)" +
                          defects + "]}}";
  if (!parseScenario(json, &s, &error))
    qFatal("%s", error.c_str());
  const PanelModel model(s);
  PanelRecord r;
  r.variant = QStringLiteral("KYM");
  r.method = QStringLiteral("kym");
  r.tx = 30;
  r.rx = 50;
  for (int t = 0; t < 30; ++t)
    for (int c = 0; c < 50; ++c)
      r.uframe.push_back(static_cast<uint8_t>(model.rawLevel(t, c)));
  for (int bank = 0; bank < 2; ++bank) {
    const auto& layout = bank == 0 ? model.chips() : model.txChips();
    for (size_t k = 0; k < layout.size(); ++k) {
      ChipFrame f;
      f.type = 1;
      f.rows = bank == 0 ? 30 : 50;
      f.cols = layout[k].cols;
      f.startPin = layout[k].startPin;
      f.endPin = layout[k].endPin;
      f.rowEnd = f.rows;
      f.data = model.blockData(bank, static_cast<int>(k));
      (bank == 0 ? r.chipFrames : r.chipFramesY).push_back(f);
    }
  }
  for (int c = 0; c < 50; ++c)
    r.rxShort.push_back(static_cast<uint8_t>(model.shortValue(false, c)));
  for (int t = 0; t < 30; ++t)
    r.txShort.push_back(static_cast<uint8_t>(model.shortValue(true, t)));
  r.rxShortValid = r.txShortValid = true;
  r.detectionResult = 1;
  r.config = kymEffectiveSection(kym, sectionDefaults("W516"));
  return r;
}

// The default virtual panel of a variant (KY: TX 40 × RX 24, one chip; KYM: TX 30 × RX 50)
// at a noise level and seed, read as its test reads it (KY: one short value per pin).
PanelRecord goodPanelRecord(bool kym, int noise, int seed) {
  Scenario s;
  std::string error;
  const QByteArray json = QStringLiteral(R"({"variant": "%1", "touches": [],
                                             "panel": {"noise": %2, "noiseSeed": %3}})")
                              .arg(kym ? "KYM" : "KY")
                              .arg(noise)
                              .arg(seed)
                              .toUtf8();
  if (!parseScenario(json, &s, &error))
    qFatal("%s", error.c_str());
  const PanelModel model(s);
  PanelRecord r;
  r.variant = kym ? QStringLiteral("KYM") : QStringLiteral("KY");
  r.method = kym ? QStringLiteral("kym") : QStringLiteral("single-pass");
  r.tx = model.tx();
  r.rx = model.rx();
  for (int t = 0; t < r.tx; ++t)
    for (int c = 0; c < r.rx; ++c)
      r.uframe.push_back(static_cast<uint8_t>(model.rawLevel(t, c)));
  for (int bank = 0; bank < (kym ? 2 : 1); ++bank) {
    const auto& layout = bank == 0 ? model.chips() : model.txChips();
    for (size_t k = 0; k < layout.size(); ++k) {
      ChipFrame f;
      f.type = 1;
      f.rows = bank == 0 ? r.tx : r.rx;
      f.cols = layout[k].cols;
      f.startPin = layout[k].startPin;
      f.endPin = layout[k].endPin;
      f.rowEnd = f.rows;
      f.data = model.blockData(bank, static_cast<int>(k));
      (bank == 0 ? r.chipFrames : r.chipFramesY).push_back(f);
      if (!kym)
        for (int c = 0; c < f.cols; ++c) {
          const int line = PanelModel::lineOfPin(layout, static_cast<int>(k), c);
          r.rxShort.push_back(
              static_cast<uint8_t>(line >= 0 && line < r.rx ? model.shortValue(false, line) : 120));
        }
    }
  }
  if (kym)
    for (int c = 0; c < r.rx; ++c)
      r.rxShort.push_back(static_cast<uint8_t>(model.shortValue(false, c)));
  for (int t = 0; t < r.tx; ++t)
    r.txShort.push_back(static_cast<uint8_t>(model.shortValue(true, t)));
  r.rxShortValid = r.txShortValid = true;
  r.detectionResult = 1;
  r.config = kym ? kymEffectiveSection(sectionDefaults("KYM"), sectionDefaults("W516"))
                 : sectionDefaults("W516");
  return r;
}

} // namespace

class TestKymAnalysis : public QObject {
  Q_OBJECT

private slots:
  // Section KYM with the six fields only W516 has; "Open Thresh" (tx) is 0.
  void thresholds() {
    ConfigSection kym = sectionDefaults("KYM");
    kym["rx/Open Low"] = 111;
    kym["rx/Planeness Bad"] = 5; // not a KYM key: W516 decides
    ConfigSection w516 = sectionDefaults("W516");
    w516["rx/Planeness Bad"] = 77;
    w516["rx/ChipEdge Ratio"] = QStringLiteral("2.5");
    w516["tx/Max Value"] = 99;
    w516["rx/Open Low"] = 105;
    const ConfigSection s = kymEffectiveSection(kym, w516);
    const ThresholdPair p = loadThresholdPair(s);
    QCOMPARE(p.x.openLow, 111);
    QCOMPARE(p.x.planenessBad, 77);
    QCOMPARE(p.x.chipEdgeRatio, 2.5);
    QCOMPARE(p.x.maxValue, 99);
    QCOMPARE(p.x.direction, 1);
    QCOMPARE(p.x.edgeThresh, 12);
    QCOMPARE(p.x.detectNumTx, 6);
    QCOMPARE(p.x.openThreshTx, 0);
    QCOMPARE(p.x.planOn, 0); // the KYM default
    QCOMPARE(p.x.planenessNum, 5);
    QCOMPARE(p.x.roughnessFloor, 5);
    QCOMPARE(p.y.roughnessFloor, 8);
    QCOMPARE(s.at("tx/Open Thresh").toInt(), 0);
  }

  // Bank 1 (after transposition) wins wherever it marked a node: an open TX line seen by
  // bank 1 replaces the short that the detection values put on the same line.
  void bankOneWins() {
    const PanelRecord r = kymRecord(
        R"({"kind": "short", "axis": "tx", "a": 6, "b": 7}, {"kind": "openTx", "line": 6})");
    const PanelVerdict v = analysePanel(r);
    for (int c = 0; c < 50; ++c) {
      QCOMPARE(int(v.result.at(6, c)), 1);
      QCOMPARE(int(v.result.at(7, c)), 2);
    }
    QCOMPARE(v.resultText, QStringLiteral("Open ciruit"));
    // The open and short runs share their start: both name the later line.
    QCOMPARE(v.resultReason, QStringLiteral("Short circuit:TX8, ;Open circuit:TX8, ;"));
  }

  // A hot RX line (above the RX high limit, or above "Over Value") before or after an
  // open one: the open line is found, and a hot line marks at most its own column.
  void hotLineAndOpenLine_data() {
    QTest::addColumn<QByteArray>("defects");
    QTest::addColumn<QString>("reason");
    QTest::newRow("hot before open")
        << QByteArray(R"({"kind": "patch", "tx0": 0, "tx1": 29, "rx0": 3, "rx1": 3, "delta": 45},
                         {"kind": "openRx", "line": 20})")
        << "Open circuit:RX21, ;";
    QTest::newRow("open before hot") << QByteArray(R"({"kind": "openRx", "line": 5},
                         {"kind": "patch", "tx0": 0, "tx1": 29, "rx0": 12, "rx1": 12, "delta": 45})")
                                     << "Open circuit:RX6, ;";
    QTest::newRow("over value alone")
        << QByteArray(
               R"({"kind": "patch", "tx0": 0, "tx1": 29, "rx0": 10, "rx1": 10, "delta": 60})")
        << "Open circuit:RX11, ;";
  }
  void hotLineAndOpenLine() {
    QFETCH(QByteArray, defects);
    const PanelVerdict v = analysePanel(kymRecord(defects));
    QCOMPARE(v.resultText, QStringLiteral("Open ciruit"));
    QTEST(v.resultReason, "reason");
  }

  // A record without "config" (or with part of it) reads the missing keys as the KYM
  // section's defaults, the six W516 fields as W516's: the same verdict as the defaults.
  void missingConfigTakesDefaults() {
    PanelRecord r = kymRecord(
        R"({"kind": "openRx", "line": 20}, {"kind": "short", "axis": "rx", "a": 30, "b": 31})");
    const PanelVerdict full = analysePanel(r);
    QCOMPARE(full.resultReason, QStringLiteral("Short circuit:RX31-32, ;Open circuit:RX21, ;"));
    for (const ConfigSection& partial :
         {ConfigSection(), ConfigSection{{"rx/Open Low", 100}, {"tx/Edge Start", 2}}}) {
      r.config = partial;
      const PanelVerdict v = analysePanel(r);
      QCOMPARE(v.resultReason, full.resultReason);
      QVERIFY(v.result.cells() == full.result.cells());
    }
  }

  // The default virtual panel without defects is a good panel at every noise level up to
  // 10 and every seed, for both variants (its unbonded spare pins must not set the
  // baseline).
  void goodVirtualPanelAtEveryNoise_data() {
    QTest::addColumn<bool>("kym");
    QTest::newRow("KY") << false;
    QTest::newRow("KYM") << true;
  }
  void goodVirtualPanelAtEveryNoise() {
    QFETCH(bool, kym);
    for (int noise = 0; noise <= 10; ++noise)
      for (int seed = 1; seed <= 12; ++seed) {
        const PanelVerdict v = analysePanel(goodPanelRecord(kym, noise, seed));
        QVERIFY2(v.resultText == QLatin1String("OK"),
                 qPrintable(QStringLiteral("noise %1, seed %2: %3 %4")
                                .arg(noise)
                                .arg(seed)
                                .arg(v.resultText, v.resultReason)));
      }
  }

  // With "Open On" 0 the passes only compute their statistics and bench logs: the result
  // holds the short marks and their lines.
  void openTestOff() {
    ConfigSection kym = sectionDefaults("KYM");
    kym["tx/Open On"] = 0;
    const PanelRecord r = kymRecord(
        R"({"kind": "openRx", "line": 20}, {"kind": "short", "axis": "rx", "a": 30, "b": 31})",
        kym);
    const PanelVerdict v = analysePanel(r);
    QCOMPARE(v.resultText, QStringLiteral("Short ciruit"));
    QCOMPARE(v.resultReason, QStringLiteral("Short circuit:RX31-32, ;"));
    QStringList logs;
    for (const auto& [name, text] : v.logs)
      logs << name;
    QCOMPARE(logs,
             QStringList({"x_Dacform_bench_cal.log", "y_Dacform_bench_cal.log", "dacform.log"}));
    // One line per pin of each bank.
    QCOMPARE(v.logs[0].second.count("\r\n"), 80);
    QCOMPARE(v.logs[1].second.count("\r\n"), 40);
  }

  // The report's two DAC parts; an empty bank 1 repeats bank 0's pins and rows in
  // dacSpecText and adds a section without chips. The same data give the same texts.
  void dacTexts_data() {
    QTest::addColumn<bool>("emptyBank1");
    QTest::addColumn<QString>("spec");
    QTest::newRow("both banks") << false << "2;80;30;120;50";
    QTest::newRow("bank 1 empty") << true << "2;80;30;80;30";
  }
  void dacTexts() {
    QFETCH(bool, emptyBank1);
    QFETCH(QString, spec);
    PanelRecord r = kymRecord("");
    if (emptyBank1)
      r.chipFramesY.clear();
    const PanelVerdict v = analysePanel(r);
    // A bank without chip frames has tested nothing: the report is written all the same.
    QCOMPARE(v.resultText, emptyBank1 ? QStringLiteral("Failed") : QStringLiteral("OK"));
    QCOMPARE(v.resultReason, emptyBank1 ? QStringLiteral("No chip frames of bank 1;") : QString());
    QCOMPARE(v.reports.size(), size_t(1));
    const ReportTexts a = buildReportTexts(v.reports[0], reportContextOf(r));
    const ReportTexts b = buildReportTexts(analysePanel(r).reports[0], reportContextOf(r));
    QCOMPARE(a.dacSpecText, spec);
    QCOMPARE(a.dacSpecText, b.dacSpecText);
    QCOMPARE(a.dacResultText, b.dacResultText);
    QCOMPARE(a.report, b.report);
    QVERIFY(a.dacResultText.startsWith("['RX: Reference pin(No connected pin): Rx1, Rx39-Rx40;"));
    QCOMPARE(a.dacResultText.endsWith("'end','end',]"), emptyBank1);
    QCOMPARE(a.dacResultText.count("'end',"), 2);
    const int exchange = a.report.indexOf("\r\nExchange TX and RX\r\n");
    QVERIFY(exchange > 0);
    QCOMPARE(a.report.mid(exchange).count("Chip0: "), emptyBank1 ? 0 : 1);
    QVERIFY(a.upload.contains("\r\nDAC1,") && a.upload.contains("\r\nDAC2,"));
    QCOMPARE(a.adcSpecText, QStringLiteral("1;50;30"));
  }
};

QTEST_MAIN(TestKymAnalysis)
#include "tst_kym_analysis.moc"
