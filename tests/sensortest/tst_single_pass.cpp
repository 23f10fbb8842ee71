// The single-pass analysis on hand-built chip frames: marks, statistics, guards.
#include "core/sensortest/analysis_single_pass.h"
#include "core/sensortest/configuration.h"
#include "core/sensortest/sensor_reports.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <random>

namespace {

// A panel of `chips` chips, each with one reference pin, `valid` pins wired to RX lines
// and one spare pin; every chip's pins are followed by one spare RX column.
struct Bench {
  int tx = 20;
  int chips = 2;
  int valid = 14;
  // Sample of (chip, pin within the chip, row); the default is a good panel.
  std::function<int(int, int, int)> level = [this](int, int pin, int row) {
    if (pin == 0)
      return 200;
    if (pin > valid)
      return 70;
    return 140 + (pin * 7 + row * 3) % 5 - 2;
  };
  int rx() const { return chips * (valid + 1); }
  int pin(int chip, int c) const { return chip * (valid + 2) + c; }

  PanelRecord record() const {
    PanelRecord r;
    r.tx = tx;
    r.rx = rx();
    for (int k = 0; k < chips; ++k) {
      ChipFrame f;
      f.type = 1;
      f.rows = tx;
      f.cols = valid + 2;
      f.startPin = 1;
      f.endPin = valid + 1;
      f.rowEnd = tx;
      for (int row = 0; row < tx; ++row)
        for (int c = 0; c < f.cols; ++c)
          f.data.push_back(static_cast<uint8_t>(std::clamp(level(k, c, row), 0, 255)));
      r.chipFrames.push_back(f);
    }
    r.uframe.assign(static_cast<size_t>(r.tx * r.rx), 140);
    r.rxShort.assign(static_cast<size_t>(chips * (valid + 2)), 120);
    r.txShort.assign(static_cast<size_t>(tx), 120);
    r.rxShortValid = r.txShortValid = true;
    r.detectionResult = 1;
    r.config = defaults();
    return r;
  }
  static ConfigSection defaults() {
    ConfigSection s;
    for (const ConfigDefault& d : testDefaults("W516"))
      s[QLatin1String(d.group) + '/' + QLatin1String(d.key)] = d.value;
    return s;
  }
};

// RX columns (0-based) whose whole column holds `code`.
QList<int> fullColumns(const ResultMatrix& m, uint8_t code) {
  QList<int> out;
  for (int c = 0; c < m.columns(); ++c) {
    bool all = true;
    for (int t = 0; t < m.lines(); ++t)
      all = all && m.at(t, c) == code;
    if (all)
      out << c;
  }
  return out;
}

QList<int> fullLines(const ResultMatrix& m, uint8_t code) {
  QList<int> out;
  for (int t = 0; t < m.lines(); ++t) {
    bool all = true;
    for (int c = 0; c < m.columns(); ++c)
      all = all && m.at(t, c) == code;
    if (all)
      out << t;
  }
  return out;
}

} // namespace

class TestSinglePass : public QObject {
  Q_OBJECT

private slots:
  void goodPanel() {
    const Bench b;
    const PanelVerdict v = analysePanel(b.record());
    QCOMPARE(v.resultText, QStringLiteral("OK"));
    QVERIFY(v.resultReason.isEmpty());
    for (uint8_t c : v.result.cells())
      QCOMPARE(int(c), 0);
    QCOMPARE(v.result.lines(), 20);
    QCOMPARE(v.result.columns(), 30);
    // dacform.log has four lines, the bench log one per pin.
    QCOMPARE(v.logs.size(), size_t(2));
    QCOMPARE(v.logs[0].first, QStringLiteral("dacform.log"));
    QCOMPARE(v.logs[0].second.count("\r\n"), 4);
    QVERIFY(v.logs[0].second.startsWith("flu:"));
    QCOMPARE(v.logs[1].first, QStringLiteral("x_Dacform_bench_cal.log"));
    QCOMPARE(v.logs[1].second.count("\r\n"), 2 * 16);
    QCOMPARE(v.stats.backEndPin, b.pin(1, 15)); // the last chip's first spare pin
    QCOMPARE(v.stats.referenceLevel, 200);
    QCOMPARE(v.reports.size(), size_t(1));
    QCOMPARE(v.reports[0].uniformityDeviation, QString::number(v.stats.paritySpread));
  }

  // An open RX line: its pin reads low and the next one high; the run marks that column.
  void openRxLine() {
    Bench b;
    b.level = [&](int k, int pin, int row) {
      if (pin == 0)
        return 200;
      if (pin > b.valid)
        return 70;
      if (k == 1 && pin == 5)
        return 95;
      if (k == 1 && pin == 6)
        return 185;
      return 140 + (pin + row) % 3 - 1;
    };
    const PanelVerdict v = analysePanel(b.record());
    QCOMPARE(v.resultText, QStringLiteral("Open ciruit"));
    // Chip 1's fifth pin is RX column 15 + 4.
    QCOMPARE(fullColumns(v.result, 1), QList<int>({19}));
    QCOMPARE(v.resultReason, QStringLiteral("Open circuit:RX20, ;"));
  }

  // A pin whose mean reaches "Over Value" marks its own column open.
  void pinAboveOverValue() {
    Bench b;
    b.level = [&](int k, int pin, int row) {
      if (pin == 0)
        return 200;
      if (pin > b.valid)
        return 70;
      return k == 1 && pin == 9 ? 230 : 140 + (pin + row) % 3 - 1;
    };
    const PanelVerdict v = analysePanel(b.record());
    QVERIFY(fullColumns(v.result, 1).contains(23));
    QCOMPARE(v.resultText, QStringLiteral("Open ciruit"));
  }

  // A pin above the RX high limit next to an open line, in either order and on either
  // chip: the open line is found, and a pin below "Over Value" marks nothing itself. A
  // pin at or above "Over Value" marks its own column only (not the run from the chip's
  // first valid pin up to it).
  void hotPinAndOpenLine_data() {
    QTest::addColumn<int>("chip");
    QTest::addColumn<int>("hotPin");
    QTest::addColumn<int>("hotLevel");
    QTest::addColumn<int>("openPin"); // 0: none
    QTest::addColumn<QList<int>>("open");
    // Column of chip k's pin c: k * 15 + c - 1.
    QTest::newRow("hot before open") << 1 << 3 << 180 << 8 << QList<int>({22});
    QTest::newRow("open before hot") << 1 << 11 << 180 << 4 << QList<int>({18});
    QTest::newRow("hot before open, chip 0") << 0 << 2 << 180 << 9 << QList<int>({8});
    QTest::newRow("two hot pins before open") << 1 << 2 << 180 << 10 << QList<int>({24});
    QTest::newRow("over value before open") << 1 << 3 << 230 << 8 << QList<int>({17, 22});
    QTest::newRow("over value after open") << 0 << 12 << 230 << 5 << QList<int>({4, 11});
    QTest::newRow("over value alone, chip 0") << 0 << 9 << 230 << 0 << QList<int>({8});
    QTest::newRow("over value alone, chip 1") << 1 << 9 << 230 << 0 << QList<int>({23});
  }
  void hotPinAndOpenLine() {
    QFETCH(int, chip);
    QFETCH(int, hotPin);
    QFETCH(int, hotLevel);
    QFETCH(int, openPin);
    const bool twoHot = QByteArray(QTest::currentDataTag()).startsWith("two hot");
    Bench b;
    b.level = [&](int k, int pin, int row) {
      if (pin == 0)
        return 200;
      if (pin > b.valid)
        return 70;
      if (k == chip && (pin == hotPin || (twoHot && pin == hotPin + 2)))
        return hotLevel;
      if (k == chip && openPin > 0 && pin == openPin)
        return 95;
      if (k == chip && openPin > 0 && pin == openPin + 1)
        return 185;
      return 140 + (pin + row) % 3 - 1;
    };
    const PanelVerdict v = analysePanel(b.record());
    QTEST(fullColumns(v.result, 1), "open");
    QCOMPARE(v.resultText, QStringLiteral("Open ciruit"));
  }

  // A record whose "config" lacks keys reads them at their Test.ini defaults: the open
  // and short tests stay on, and the verdict is the one of the complete defaults.
  void missingConfigKeysTakeDefaults_data() {
    QTest::addColumn<QStringList>("kept"); // the keys the record still holds
    QTest::newRow("no config") << QStringList();
    QTest::newRow("Edge Start only") << QStringList({"tx/Edge Start"});
    QTest::newRow("all but the switches") << QStringList({"*", "-tx/Open On", "-tx/Short On"});
  }
  void missingConfigKeysTakeDefaults() {
    QFETCH(QStringList, kept);
    Bench b;
    b.level = [&](int k, int pin, int row) {
      if (pin == 0)
        return 200;
      if (pin > b.valid)
        return 70;
      if (k == 0 && pin == 6)
        return 95;
      if (k == 0 && pin == 7)
        return 185;
      return 140 + (pin + row) % 3 - 1;
    };
    PanelRecord r = b.record();
    r.rxShort[static_cast<size_t>(b.pin(1, 3))] = 40;
    const PanelVerdict full = analysePanel(r);
    QCOMPARE(full.resultReason, QStringLiteral("Short circuit:RX18, ;Open circuit:RX6, ;"));
    ConfigSection partial;
    for (const auto& [key, value] : r.config)
      if ((kept.contains("*") && !kept.contains("-" + key)) || kept.contains(key))
        partial[key] = value;
    r.config = partial;
    const PanelVerdict v = analysePanel(r);
    QCOMPARE(v.resultText, full.resultText);
    QCOMPARE(v.resultReason, full.resultReason);
    QVERIFY(v.result.cells() == full.result.cells());
  }

  // A "ChipEdge Ratio" so small that its quotients leave the integer range: the reference
  // pin's limit is simply out of reach (no line marked, nothing undefined).
  void tinyChipEdgeRatio_data() {
    QTest::addColumn<int>("filmOn");
    QTest::newRow("film off") << 0;
    QTest::newRow("film on") << 1;
  }
  void tinyChipEdgeRatio() {
    QFETCH(int, filmOn);
    PanelRecord r = Bench().record();
    r.config["rx/ChipEdge Ratio"] = 1e-300;
    r.config["rx/Film On"] = filmOn;
    const PanelVerdict v = analysePanel(r);
    QCOMPARE(v.resultText, QStringLiteral("OK"));
    QVERIFY(v.resultReason.isEmpty());
  }

  // An open TX line shows on the spare pins (the back-end pin): that line only.
  void openTxLineAtTheBackEnd() {
    Bench b;
    b.level = [&](int, int pin, int row) {
      if (pin == 0)
        return 200;
      if (pin > b.valid)
        return row == 7 ? 140 : 70;
      return row == 7 ? 50 : 140 + (pin + row) % 3 - 1;
    };
    const PanelVerdict v = analysePanel(b.record());
    QCOMPARE(fullLines(v.result, 1), QList<int>({7}));
    QCOMPARE(v.resultReason, QStringLiteral("Open circuit:TX8, ;"));
  }

  // Back-end high values: a run shorter than "Detect Num" rows marks its lines, Detect
  // Num 0 marks every high row, a run to the last row marks it.
  void backEndRuns_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("detectNum");
    QTest::addColumn<QList<int>>("marked");
    QTest::newRow("one row") << 5 << 1 << 6 << QList<int>({5});
    QTest::newRow("five rows") << 5 << 5 << 6 << QList<int>({5, 6, 7, 8, 9});
    // The run's first row sees Detect Num high rows and marks nothing; its rise and fall
    // within Detect Num rows mark the whole run.
    QTest::newRow("as long as Detect Num") << 5 << 6 << 6 << QList<int>({5, 6, 7, 8, 9, 10});
    // Longer: each row sees a run of Detect Num rows until the last Detect Num - 1 rows.
    QTest::newRow("seven rows") << 5 << 7 << 6 << QList<int>({7, 8, 9, 10, 11});
    QTest::newRow("Detect Num 0") << 5 << 8 << 0 << QList<int>({5, 6, 7, 8, 9, 10, 11, 12});
    QTest::newRow("to the last row") << 17 << 3 << 6 << QList<int>({17, 18, 19});
  }
  void backEndRuns() {
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(int, detectNum);
    Bench b;
    b.level = [&](int k, int pin, int row) {
      if (pin == 0)
        return 200;
      if (pin > b.valid)
        return k == 1 && pin == b.valid + 1 && row >= from && row < from + length ? 135 : 70;
      return 140 + (pin + row) % 3 - 1;
    };
    PanelRecord r = b.record();
    r.config["tx/Detect Num"] = detectNum;
    const PanelVerdict v = analysePanel(r);
    QTEST(fullLines(v.result, 1), "marked");
  }

  // The short test: each valid pin's detection value judges its own RX column (chip 1's
  // lines too), a low TX value its line; with "Open On" 0 nothing else is marked.
  void shortValuesByPin() {
    Bench b;
    PanelRecord r = b.record();
    r.rxShort[static_cast<size_t>(b.pin(1, 3))] = 40; // chip 1, third valid pin
    r.rxShort[static_cast<size_t>(b.pin(1, 4))] = 40;
    r.txShort[11] = 60;
    r.config["tx/Open On"] = 0;
    // Without the open checks an open-looking pin stays unmarked.
    r.chipFrames[0].data[static_cast<size_t>(3)] = 230;
    const PanelVerdict v = analysePanel(r);
    QCOMPARE(fullColumns(v.result, 2), QList<int>({17, 18}));
    QCOMPARE(fullLines(v.result, 2), QList<int>({11}));
    QCOMPARE(v.resultText, QStringLiteral("Short ciruit"));
    QCOMPARE(v.logs.size(), size_t(1)); // no bench log without the open checks
  }

  void detectionAndDimensions_data() {
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("detection");
    QTest::addColumn<int>("shortOn");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("detection failed") << 20 << -1 << 1 << "Failed"
                                      << "Short-circuit detection failed;";
    QTest::newRow("detection not needed") << 20 << 0 << 0 << "OK"
                                          << "";
    QTest::newRow("4 TX lines") << 4 << 1 << 1 << "Failed"
                                << "Panel dimensions out of range";
  }
  void detectionAndDimensions() {
    QFETCH(int, tx);
    QFETCH(int, detection);
    QFETCH(int, shortOn);
    Bench b;
    b.tx = tx;
    PanelRecord r = b.record();
    r.detectionResult = detection;
    r.config["tx/Short On"] = shortOn;
    const PanelVerdict v = analysePanel(r);
    QTEST(v.resultText, "text");
    QFETCH(QString, reason);
    QVERIFY2(reason.isEmpty() ? v.resultReason.isEmpty() : v.resultReason.startsWith(reason),
             qPrintable(v.resultText + " " + v.resultReason));
    if (tx <= 4)
      QVERIFY(v.reports.empty());
  }

  // A severe patch (deviation above "Planeness Bad") marks 4 at the patch's own nodes;
  // with "Planeness Bad" above "Plan Thresh On" the same patch is slight (3).
  void unevenPatch_data() {
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("planenessBad");
    QTest::addColumn<int>("code");
    QTest::newRow("severe") << 70 << 50 << 4;
    QTest::newRow("slight") << 100 << 150 << 3;
  }
  void unevenPatch() {
    QFETCH(int, delta);
    QFETCH(int, planenessBad);
    QFETCH(int, code);
    Bench b;
    b.tx = 30;
    b.level = [&](int k, int pin, int row) {
      if (pin == 0)
        return 200;
      if (pin > b.valid)
        return 70;
      const bool patch = k == 1 && pin >= 4 && pin <= 9 && row >= 10 && row <= 15;
      return 140 + (pin + row) % 3 - 1 + (patch ? delta : 0);
    };
    PanelRecord r = b.record();
    r.config["rx/Planeness Bad"] = planenessBad;
    const PanelVerdict v = analysePanel(r);
    QCOMPARE(v.resultText, QStringLiteral("Out Flatness"));
    int inside = 0, outside = 0;
    for (int t = 0; t < v.result.lines(); ++t)
      for (int c = 0; c < v.result.columns(); ++c) {
        const bool patch = c >= 18 && c <= 23 && t >= 10 && t <= 15;
        if (v.result.at(t, c) == code)
          (patch ? inside : outside) += 1;
        else if (v.result.at(t, c) != 0)
          ++outside;
      }
    QVERIFY2(inside >= 30, qPrintable(QString::number(inside)));
    QCOMPARE(outside, 0);
  }

  // The report's "RX Short Value" section labels each value with the RX line the verdict
  // judged it for (one value per pin: reference and spare pins by their pin number).
  void rxShortValuesLabelledByLine() {
    Bench b;
    PanelRecord r = b.record();
    r.rxShort[static_cast<size_t>(b.pin(1, 3))] = 40;
    r.rxShort[static_cast<size_t>(b.pin(1, 4))] = 40;
    const PanelVerdict v = analysePanel(r);
    QCOMPARE(v.resultReason, QStringLiteral("Short circuit:RX18-19, ;"));
    const QByteArray report = buildReportTexts(v.reports[0], reportContextOf(r)).report;
    const int from = report.indexOf("RX Short Value ");
    const QByteArray section = report.mid(from, report.indexOf("TX Short Value ") - from);
    QVERIFY(section.contains("\r\nRX18\t40\r\nRX19\t40\r\n"));
    QVERIFY(section.contains("\r\nPin1\t120\r\nRX1\t120\r\n"));
    QVERIFY(section.contains("\r\nRX14\t120\r\nPin16\t120\r\nPin17\t120\r\nRX16\t120\r\n"));
    QCOMPARE(section.count("\t40\r\n"), 2);
  }

  // Parts of the panel that were never tested make it "Failed", saying what is missing:
  // no chip frames, a frame of type 0 (the end of the controller's list), short values
  // flagged valid that do not reach every pin or line the short test judges.
  void untestedParts_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no chip frames") << "none"
                                    << "No chip frames;";
    QTest::newRow("type 0 frame") << "type0"
                                  << "Chip frames: chip 1 is of type 0 (the end of the list);";
    QTest::newRow("RX values short")
        << "rx"
        << "Short-circuit detection incomplete: 20 values for 31 RX pins;";
    QTest::newRow("TX values short")
        << "tx"
        << "Short-circuit detection incomplete: 12 values for 20 TX lines;";
    QTest::newRow("short lists not valid") << "invalid"
                                           << "";
  }
  void untestedParts() {
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    PanelRecord r = Bench().record();
    if (fault == "none")
      r.chipFrames.clear();
    if (fault == "type0")
      r.chipFrames[1].type = 0;
    if (fault == "rx" || fault == "invalid")
      r.rxShort.resize(20);
    if (fault == "tx" || fault == "invalid")
      r.txShort.resize(12);
    if (fault == "invalid")
      r.rxShortValid = r.txShortValid = false;
    const PanelVerdict v = analysePanel(r);
    QCOMPARE(v.resultText, reason.isEmpty() ? QStringLiteral("OK") : QStringLiteral("Failed"));
    QCOMPARE(v.resultReason, reason);
  }

  // Chip headers that do not fit the chip or the panel are refused before any analysis
  // (the live test gets "Failed", a record file is not read), naming chip and field.
  void chipHeadersChecked_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("problem"); // empty: accepted
    QTest::newRow("as written") << "" << 0 << "";
    QTest::newRow("endPin = cols") << "endPin" << 16 << "";
    QTest::newRow("startPin 0") << "startPin" << 0 << "";
    QTest::newRow("endPin beyond cols")
        << "endPin" << 30000 << "chip 1: endPin 30000 lies outside its columns 1..16";
    QTest::newRow("startPin negative")
        << "startPin" << -5 << "chip 1: startPin -5 lies outside its 16 columns";
    QTest::newRow("startPin after endPin")
        << "startPin" << 16 << "chip 1: endPin 15 lies outside its columns 16..16";
    QTest::newRow("rowEnd beyond the panel")
        << "rowEnd" << 21 << "chip 1: rowEnd 21 lies outside the panel's rows 0..20";
    QTest::newRow("rowStart negative")
        << "rowStart" << -1 << "chip 1: rowStart -1 lies outside the panel's 20 rows";
    QTest::newRow("wide cols")
        << "cols" << 30000
        << "chip 1: cols 30000 exceeds the frame limit (18080 samples over 20 rows)";
    QTest::newRow("cols 0")
        << "cols" << 0 << "chip 1: cols 0 exceeds the frame limit (18080 samples over 20 rows)";
  }
  void chipHeadersChecked() {
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(QString, problem);
    PanelRecord r = Bench().record();
    ChipFrame& f = r.chipFrames[1];
    if (field == "endPin")
      f.endPin = value;
    else if (field == "startPin")
      f.startPin = value;
    else if (field == "rowEnd")
      f.rowEnd = value;
    else if (field == "rowStart")
      f.rowStart = value;
    else if (field == "cols")
      f.cols = value;
    QCOMPARE(QString::fromStdString(chipFrameProblem(r.chipFrames, r.tx)), problem);
    const PanelVerdict v = analysePanel(r);
    if (problem.isEmpty()) {
      QVERIFY2(v.resultText != QLatin1String("Failed"), qPrintable(v.resultReason));
      return;
    }
    QCOMPARE(v.resultText, QStringLiteral("Failed"));
    QCOMPARE(v.resultReason, "Invalid chip frames: " + problem + ";");
    QVERIFY(v.reports.empty());
    // The same record as a file is refused, naming the list.
    std::string error;
    QVERIFY(!panelRecordFromJson(panelRecordToJson(r), &error));
    if (f.cols > 0) // without columns the data are refused first
      QCOMPARE(QString::fromStdString(error), "chipFrames " + problem);
  }

  // A record whose data does not fit its method is refused: a single-pass record
  // relabelled two-pass has no y pass, a KY record cannot be "kym".
  void recordMethodMustFitItsData_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("error");
    QTest::newRow("single-pass") << "KY"
                                 << "single-pass"
                                 << "";
    QTest::newRow("relabelled two-pass")
        << "KY"
        << "two-pass"
        << "a two-pass record needs the U frames of both passes (uframe, uframeY)";
    QTest::newRow("KY as kym") << "KY"
                               << "kym"
                               << "method \"kym\" is not one of a KY controller";
    QTest::newRow("KYM as single-pass") << "KYM"
                                        << "single-pass"
                                        << "method \"single-pass\" is not one of a KYM controller";
  }
  void recordMethodMustFitItsData() {
    QFETCH(QString, variant);
    QFETCH(QString, method);
    QFETCH(QString, error);
    PanelRecord r = Bench().record();
    r.variant = variant;
    r.method = method;
    std::string why;
    const std::optional<PanelRecord> back = panelRecordFromJson(panelRecordToJson(r), &why);
    QCOMPARE(QString::fromStdString(why), error);
    QCOMPARE(back.has_value(), error.isEmpty());
  }

  // Headers that point past the data, more chip rows than TX lines, a reference pin
  // that reads 0, "ChipEdge Ratio" 0: no crash, no write outside the TX × RX matrix.
  void degenerateInputs() {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
      PanelRecord r;
      r.tx = 5 + static_cast<int>(rng() % 20);
      r.rx = 5 + static_cast<int>(rng() % 40);
      r.detectionResult = 1;
      r.rxShortValid = r.txShortValid = rng() % 2;
      r.rxShort.assign(rng() % 300, static_cast<uint8_t>(rng()));
      r.txShort.assign(rng() % 200, static_cast<uint8_t>(rng()));
      r.config = Bench::defaults();
      r.config["rx/ChipEdge Ratio"] = 0;
      r.config["rx/Film On"] = static_cast<int>(rng() % 2);
      r.config["tx/Edge Start"] = static_cast<int>(rng() % 6);
      r.config["tx/Edge End"] = static_cast<int>(rng() % 40);
      const int chips = static_cast<int>(rng() % 13);
      for (int k = 0; k < chips; ++k) {
        ChipFrame f;
        f.type = 1;
        f.rows = static_cast<int>(rng() % 160);
        f.cols = static_cast<int>(rng() % 50);
        f.startPin = static_cast<int>(rng() % 60) - 5;
        f.endPin = static_cast<int>(rng() % 60) - 5;
        f.rowStart = static_cast<int>(rng() % 200) - 20;
        f.rowEnd = static_cast<int>(rng() % 200) - 20;
        f.data.resize(static_cast<size_t>(f.rows * f.cols));
        for (uint8_t& s : f.data)
          s = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 140);
        r.chipFrames.push_back(f);
      }
      const PanelVerdict v = analysePanel(r);
      QCOMPARE(v.result.lines(), r.tx);
      QCOMPARE(v.result.columns(), r.rx);
      QVERIFY(!v.resultText.isEmpty());
    }
  }
};

QTEST_MAIN(TestSinglePass)
#include "tst_single_pass.moc"
