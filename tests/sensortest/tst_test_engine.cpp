// The sensor test engine against the virtual controller: verdicts, files, wire sequence
// and timing, the two-pass steps, faults, names.
#include "core/link/device_clock.h"
#include "core/sensortest/analysis_two_pass.h"
#include "core/sensortest/offline_analysis.h"
#include "core/sensortest/sensor_engine.h"
#include "core/sensortest/sensor_outcome.h"
#include "core/session/device_session.h"
#include "support/device_rig.h"
#include "support/test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

Scenario scenarioFile(const char* name) {
  Scenario s;
  std::string error;
  const QString path = QStringLiteral(KY_TEST_DATA "/sensortest/") + name + ".json";
  if (!loadScenario(path.toStdString(), &s, &error))
    qFatal("%s", error.c_str());
  return s;
}

ConfigSection sectionDefaults(const char* section) {
  ConfigSection s;
  for (const ConfigDefault& d : testDefaults(section))
    s[QLatin1String(d.group) + '/' + QLatin1String(d.key)] = d.value;
  return s;
}

// A two-pass analysis that keeps what it was given and files both pass reports.
struct RecordingTwoPass : AnalysisMethod {
  mutable PanelRecord seen;
  QString name() const override { return QStringLiteral("two-pass"); }
  PanelVerdict analyse(const PanelRecord& r, const ThresholdPair&) const override {
    seen = r;
    PanelVerdict v;
    v.result.reset(r.tx, r.rx);
    v.resultText = QStringLiteral("OK");
    for (const char* name : {"x.xls", "y.xls"}) {
      PassReport p;
      p.fileName = QLatin1String(name);
      p.lines = name[0] == 'x' ? r.tx : r.rx;
      p.columns = name[0] == 'x' ? r.rx : r.tx;
      p.result.reset(p.lines, p.columns);
      p.dacBanks.push_back(name[0] == 'x' ? r.chipFrames : r.chipFramesY);
      v.reports.push_back(p);
    }
    return v;
  }
};

} // namespace

class TestTestEngine : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::shared_ptr<VirtualController> vc_;
  std::unique_ptr<DeviceSession> session_;
  std::vector<int> percents_;
  std::function<void(int)> onTick_; // called with the number of progress reports so far

  void open(const Scenario& s) {
    session_.reset();
    vc_ = freshSimulator(s);
    session_ = std::make_unique<DeviceSession>();
    QVERIFY(session_->openForCommandLine());
  }
  const TestRunResult& run(const QString& barcode = QString(), int maxTicks = 0,
                           const QDateTime& start = QDateTime::currentDateTime()) {
    TestRequest request;
    request.barcode = barcode;
    request.start = start;
    request.w516 = sectionDefaults("W516");
    request.kym = sectionDefaults("KYM");
    SensorTestOperation op(request, maxTicks);
    percents_.clear();
    result_ = runOperation(op, *session_, [this](const OperationProgress& p) {
      percents_.push_back(p.percent);
      if (onTick_)
        onTick_(static_cast<int>(percents_.size()));
    });
    const auto* r = dynamic_cast<const TestRunResult*>(result_.data.get());
    if (!r)
      qFatal("no test result");
    return *r;
  }
  OperationResult result_;

private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(dir_->path()));
    onTick_ = nullptr;
  }
  void cleanup() {
    session_.reset();
    vc_.reset();
    QDir::setCurrent(QDir::tempPath());
    dir_.reset();
  }

  // Every verdict from its scenario; the files filed; the record gives the same verdict.
  void verdicts_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("good") << "good"
                          << "OK"
                          << "";
    QTest::newRow("open RX") << "open_rx"
                             << "Open ciruit"
                             << "Open circuit:RX11, ;";
    QTest::newRow("open TX") << "open_tx"
                             << "Open ciruit"
                             << "Open circuit:TX8, ;";
    QTest::newRow("short RX") << "short_rx"
                              << "Short ciruit"
                              << "Short circuit:RX6-7, ;";
    QTest::newRow("short TX") << "short_tx"
                              << "Short ciruit"
                              << "Short circuit:TX10-11, ;";
    QTest::newRow("uneven") << "uneven_severe"
                            << "Out Flatness"
                            << "Unevenness:(9,21), ";
    QTest::newRow("detection") << "failed_detection"
                               << "Failed"
                               << "Short-circuit detection failed;";
  }
  void verdicts() {
    QFETCH(QString, scenario);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    open(scenarioFile(scenario.toLatin1().constData()));
    const TestRunResult& r = run(scenario);
    QVERIFY(r.verdict);
    QCOMPARE(r.resultText, text);
    QVERIFY2(reason.isEmpty() ? r.resultReason.isEmpty() : r.resultReason.startsWith(reason),
             qPrintable(r.resultReason));
    QCOMPARE(r.method, QStringLiteral("single-pass"));
    const QString filed =
        QStringLiteral("./test/") + (text == "OK" ? "DeFault_OK/" : "DeFault_NG/") + scenario;
    QCOMPARE(r.filedFolder, filed);
    QVERIFY(r.reportPath.startsWith(filed + "/" + scenario + "_"));
    QVERIFY(r.reportPath.endsWith(".xls"));
    QVERIFY(QFile::exists(r.reportPath));
    QCOMPARE(r.recordPath, r.reportPath.chopped(4) + ".panel.json");
    QCOMPARE(r.picturePath, r.reportPath.chopped(4) + ".png");
    QVERIFY(readFile(r.picturePath).startsWith("\x89PNG"));
    QVERIFY(!QDir("./test/" + scenario).exists()); // the report folder went with its report
    QVERIFY(readFile("./test/Upload.csv").startsWith("*,*,"));
    const auto outcome = loadTestOutcome("./test/last_test.json");
    QVERIFY(outcome);
    QCOMPARE(outcome->resultText, text);
    QCOMPARE(outcome->resultReason, r.resultReason);
    QCOMPARE(outcome->adcSpecText, QStringLiteral("1;33;24"));
    QCOMPARE(outcome->dacSpecText, QStringLiteral("1;40;24"));
    QVERIFY(!outcome->uniformityText.isEmpty());
    // Offline, the record alone gives the same verdict.
    const RecordAnalysis again = analyseRecordFile(r.recordPath);
    QVERIFY2(again.readable, again.error.c_str());
    QCOMPARE(again.verdict.resultText, text);
    QCOMPARE(again.verdict.resultReason, r.resultReason);
    QCOMPARE(again.verdict.result.cells(), r.result.cells());
  }

  // Single pass: direction 0, 15 ticks of settling, then U frame, chip frames and
  // detection in this order; 600 ms ticks on the device clock; progress 33, 50, 100.
  void singlePassSequenceAndTiming() {
    open(scenarioFile("good"));
    vc_->clearExchanges();
    const int64_t before = deviceClock().totalSleptMs();
    const TestRunResult& r = run();
    QCOMPARE(r.ticks, 18);
    // 19 ticks of 600 ms (the first comes one tick after the start) and the detection's
    // 500 ms plus 200 ms per not-ready answer (2).
    QCOMPARE(deviceClock().totalSleptMs() - before, 18 * 600 + 500 + 2 * 200);
    std::vector<int> want = {0, 33};
    want.insert(want.end(), 16, 50);
    want.push_back(100);
    QCOMPARE(percents_, want);
    std::vector<uint8_t> sets;
    for (const auto& e : vc_->exchanges())
      if (e.kind == 'S' && (sets.empty() || sets.back() != e.command))
        sets.push_back(e.command);
    QCOMPARE(sets, std::vector<uint8_t>({0x11, 'U', 0x60, 0x61, 0x60, 0x61, 0x60, 0x13, 0x63}));
    QCOMPARE(vc_->scanDirection, 0);
  }

  // Two pass (status byte 18 = 1): the ready flag is waited for, the y pass is read with
  // TX and RX exchanged, the direction goes back; the two-pass analysis gets both passes.
  void twoPassSteps() {
    auto analysis = std::make_shared<RecordingTwoPass>();
    registerAnalysis(analysis);
    Scenario s = scenarioFile("good");
    s.modeFlags = 1;
    open(s);
    std::vector<int> directions;
    vc_->onSet(0x11, [&directions](VirtualController& c, const Report& req) {
      directions.push_back(req[2]);
      c.scanDirection = req[2];
      c.dataReady = 0;
      c.readyAtMs = deviceClock().nowMs() + 2000;
      c.answerWith(nullptr);
    });
    const TestRunResult& r = run(QStringLiteral("TP1"));
    QCOMPARE(r.method, QStringLiteral("two-pass"));
    QCOMPARE(r.resultText, QStringLiteral("OK"));
    QCOMPARE(directions, std::vector<int>({0, 1, 0}));
    QCOMPARE(r.ticks, 1 + 1 + 16 + 1 + 16 + 1);
    const PanelRecord& seen = analysis->seen;
    QCOMPARE(seen.method, QStringLiteral("two-pass"));
    QCOMPARE(seen.uframeY.size(), size_t(24 * 33));
    QCOMPARE(seen.uframeY, seen.uframe); // TX rows in either direction, as read
    QCOMPARE(seen.chipFramesY.size(), size_t(1));
    QCOMPARE(seen.chipFramesY[0].rows, 33); // RX lines along the rows
    QCOMPARE(seen.chipFrames[0].rows, 24);
    // Both pass reports are filed; nothing stays behind.
    QVERIFY(QFile::exists("./test/DeFault_OK/TP1/x.xls"));
    QVERIFY(QFile::exists("./test/DeFault_OK/TP1/y.xls"));
    // The record and the map belong to the test, not to the pass written last.
    QVERIFY(r.recordPath.startsWith("./test/DeFault_OK/TP1/TP1_"));
    QVERIFY(QFile::exists(r.recordPath));
    QCOMPARE(r.picturePath, r.recordPath.chopped(11) + ".png");
    QVERIFY(!QDir("./test/TP1").exists());
    registerAnalysis(std::make_shared<TwoPassAnalysis>()); // the real one for later tests
  }

  // A ready flag that never rises ends the two-pass test "Disconnect" after 50 ticks.
  void twoPassReadyNever() {
    Scenario s = scenarioFile("good");
    s.modeFlags = 1;
    s.raw["sensorTest"] = QJsonObject{{"readyAfterMs", -1}};
    open(s);
    QFile::remove("./test/last_test.json");
    const TestRunResult& r = run();
    QVERIFY(!r.verdict);
    QCOMPARE(r.stepState, -1);
    QCOMPARE(r.resultText, QStringLiteral("Disconnect"));
    QCOMPARE(r.ticks, 2 + 50);
    QVERIFY(QString::fromStdString(r.error).contains("50 ticks"));
    QVERIFY(!QFile::exists("./test/last_test.json"));
  }

  // A y pass that cannot read its U frame: no verdict, the direction goes back to normal.
  void twoPassReadFailureRestoresDirection() {
    Scenario s = scenarioFile("good");
    s.modeFlags = 1;
    SimFault f;
    f.op = SimFault::Get;
    f.command = 'U';
    f.after = 13; // the x pass's U frame takes 13 reports
    s.faults.push_back(f);
    open(s);
    const TestRunResult& r = run();
    QVERIFY(!r.verdict);
    QCOMPARE(r.resultText, QStringLiteral("Disconnect"));
    QVERIFY2(QString::fromStdString(r.error).contains("y pass: U frame"), r.error.c_str());
    QCOMPARE(vc_->scanDirection, 0);
  }

  // Failures during a single-pass test: no verdict, no report, and the previous panel's
  // Upload.csv and outcome are gone.
  void abortedTests_data() {
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("error");
    QTest::newRow("U frame get fails") << 0 << "U frame (0x55)";
    QTest::newRow("unplugged while settling") << 1 << "U frame (0x55)";
    QTest::newRow("facade replaced") << 2 << "lost or replugged";
    QTest::newRow("no verdict in time") << 3 << "time-out";
  }
  void abortedTests() {
    QFETCH(int, how);
    QFETCH(QString, error);
    Scenario s = scenarioFile("good");
    if (how == 0) {
      SimFault f; // {"op": "GET", "command": "0x55", "after": 2}
      f.op = SimFault::Get;
      f.command = 0x55;
      f.after = 2;
      s.faults.push_back(f);
    }
    open(s);
    QDir().mkpath("./test");
    QFile::copy(QStringLiteral(KY_TEST_DATA "/sensortest/good.json"), "./test/Upload.csv");
    QVERIFY(saveTestOutcome(TestOutcome{}, "./test/last_test.json"));
    if (how == 1)
      onTick_ = [this](int n) {
        if (n == 6)
          vc_->unplug();
      };
    if (how == 2)
      onTick_ = [this](int n) {
        if (n == 6)
          session_->createKyFacade();
      };
    const TestRunResult& r = run(QStringLiteral("ABORT"), how == 3 ? 5 : 0);
    QVERIFY(!r.verdict);
    QCOMPARE(r.resultText, QStringLiteral("Disconnect"));
    QVERIFY2(QString::fromStdString(r.error).contains(error), r.error.c_str());
    QVERIFY(!QFile::exists("./test/Upload.csv"));
    QVERIFY(!QFile::exists("./test/last_test.json"));
    QVERIFY(!QDir("./test/DeFault_OK").exists());
    QVERIFY(!QDir("./test/DeFault_NG").exists());
    QVERIFY(!result_.ok);
  }

  // The same barcode at the same second: the second test's files get "_2", the first's
  // stay as they were.
  void sameBarcodeTwice() {
    open(scenarioFile("good"));
    const QDateTime start(QDate(2024, 5, 6), QTime(7, 8, 9));
    const QString first = run(QStringLiteral("DUP"), 0, start).reportPath;
    const QByteArray firstText = readFile(first);
    const TestRunResult& second = run(QStringLiteral("DUP"), 0, start);
    QCOMPARE(first, QStringLiteral("./test/DeFault_OK/DUP/DUP_20240506_070809.xls"));
    QCOMPARE(second.reportPath, QStringLiteral("./test/DeFault_OK/DUP/DUP_20240506_070809_2.xls"));
    QCOMPARE(second.recordPath,
             QStringLiteral("./test/DeFault_OK/DUP/DUP_20240506_070809_2.panel.json"));
    QCOMPARE(readFile(first), firstText);
    QVERIFY(!QDir("./test/DUP").exists());
  }

  // Two-pass: the same barcode at the same second keeps the first test's pass reports;
  // the second test's get "_2", and so do its record and map.
  void sameBarcodeTwiceTwoPass() {
    open(scenarioFile("two_pass_short_tx"));
    const QDateTime start(QDate(2024, 5, 6), QTime(7, 8, 9));
    const QString dir = QStringLiteral("./test/DeFault_NG/DUP/");
    QCOMPARE(run(QStringLiteral("DUP"), 0, start).reportPath, dir + "y.xls");
    const QByteArray x = readFile(dir + "x.xls"), y = readFile(dir + "y.xls");
    const TestRunResult& second = run(QStringLiteral("DUP"), 0, start);
    QCOMPARE(second.reportPath, dir + "y_2.xls");
    QVERIFY(QFile::exists(dir + "x_2.xls"));
    QCOMPARE(second.recordPath, dir + "DUP_20240506_070809_2.panel.json");
    QVERIFY(QFile::exists(dir + "DUP_20240506_070809.panel.json"));
    QCOMPARE(readFile(dir + "x.xls"), x);
    QCOMPARE(readFile(dir + "y.xls"), y);
    QVERIFY(!QDir("./test/DUP").exists());
  }

  // File names come from a sanitised barcode; the upload keeps it as typed. Without a
  // barcode the folder is the start time and the report "_" + the start time.
  void namesFromBarcode_data() {
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("report");
    QTest::newRow("path characters")
        << "../evil name"
        << "./test/DeFault_OK/_._evil_name/_._evil_name_20240506_070809.xls";
    QTest::newRow("empty") << ""
                           << "./test/DeFault_OK/20240506_070809/_20240506_070809.xls";
  }
  void namesFromBarcode() {
    QFETCH(QString, barcode);
    open(scenarioFile("good"));
    const TestRunResult& r = run(barcode, 0, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    QTEST(r.reportPath, "report");
    QCOMPARE(r.outcome.barcodeText, barcode);
    QVERIFY(!QFile::exists("../evil name"));
  }

  // The raw data do not depend on how many frames were read before the test.
  void noiseIndependentOfFramesRead() {
    Scenario s = scenarioFile("good");
    s.raw["panel"] = QJsonObject{{"noise", 3}, {"noiseSeed", 11}};
    open(s);
    const TestRunResult& a = run(QStringLiteral("A"));
    const std::string recordA = a.recordPath.toStdString();
    for (int i = 0; i < 37; ++i)
      QVERIFY(session_->readFrame(i % 2 ? 'R' : 'U', true));
    const TestRunResult& b = run(QStringLiteral("B"));
    std::string error;
    const auto ra = loadPanelRecord(QString::fromStdString(recordA), &error);
    const auto rb = loadPanelRecord(b.recordPath, &error);
    QVERIFY(ra && rb);
    QCOMPARE(ra->uframe, rb->uframe);
    QCOMPARE(ra->chipFrames[1].data, rb->chipFrames[1].data);
    QVERIFY(ra->uframe != std::vector<uint8_t>(ra->uframe.size(), ra->uframe[0])); // noisy
  }

  // Two-pass and KYM panels: every verdict from its scenario, both pass reports (two-pass)
  // or one report with two DAC banks (KYM), the upload texts, the record reproduces it.
  void twoPassAndKymVerdicts_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("two-pass good") << "two_pass_good"
                                   << "two-pass"
                                   << "OK"
                                   << "";
    QTest::newRow("two-pass short TX") << "two_pass_short_tx"
                                       << "two-pass"
                                       << "Short ciruit"
                                       << "Short circuit:TX10-11, ;";
    QTest::newRow("two-pass short RX") << "two_pass_short_rx"
                                       << "two-pass"
                                       << "Short ciruit"
                                       << "Short circuit:RX31-32, ;";
    QTest::newRow("two-pass open RX") << "two_pass_open_rx"
                                      << "two-pass"
                                      << "Failed"
                                      << "Uniformity deviation:RX13, ;";
    QTest::newRow("two-pass open TX") << "two_pass_open_tx"
                                      << "two-pass"
                                      << "Failed"
                                      << "Uniformity deviation:TX16, ;";
    QTest::newRow("KYM good") << "kym_good"
                              << "kym"
                              << "OK"
                              << "";
    QTest::newRow("KYM open RX") << "kym_open_rx"
                                 << "kym"
                                 << "Open ciruit"
                                 << "Open circuit:RX21, ;";
    QTest::newRow("KYM open TX") << "kym_open_tx"
                                 << "kym"
                                 << "Open ciruit"
                                 << "Open circuit:TX12, ;";
    QTest::newRow("KYM short RX") << "kym_short_rx"
                                  << "kym"
                                  << "Short ciruit"
                                  << "Short circuit:RX9-10, ;";
    QTest::newRow("KYM short TX") << "kym_short_tx"
                                  << "kym"
                                  << "Short ciruit"
                                  << "Short circuit:TX18-19, ;";
    QTest::newRow("KYM patch, default Test.ini") << "kym_uneven"
                                                 << "kym"
                                                 << "OK"
                                                 << "";
  }
  void twoPassAndKymVerdicts() {
    QFETCH(QString, scenario);
    QFETCH(QString, method);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    open(scenarioFile(scenario.toLatin1().constData()));
    const TestRunResult& r = run(scenario, 0, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    QVERIFY2(r.verdict, r.error.c_str());
    QCOMPARE(r.method, method);
    QCOMPARE(r.resultText, text);
    QCOMPARE(r.resultReason, reason);
    const bool kym = method == "kym";
    const QString filed =
        QStringLiteral("./test/") + (text == "OK" ? "DeFault_OK/" : "DeFault_NG/") + scenario;
    QCOMPARE(r.filedFolder, filed);
    const QString stem = filed + "/" + scenario + "_20240506_070809";
    QCOMPARE(r.recordPath, stem + ".panel.json");
    QCOMPARE(r.picturePath, stem + ".png");
    QCOMPARE(r.reportPath, kym ? stem + ".xls" : filed + "/y.xls");
    QVERIFY(QFile::exists(r.reportPath));
    if (!kym) {
      QVERIFY(QFile::exists(filed + "/x.xls"));
      QVERIFY(readFile(filed + "/x.xls").contains("Total TX Count : 24;"));
      QVERIFY(readFile(filed + "/y.xls").contains("Total TX Count : 50;"));
    } else {
      const QByteArray report = readFile(r.reportPath);
      QCOMPARE(report.count("TP DAC Values"), 2);
      QVERIFY(report.contains("\r\nExchange TX and RX\r\n"));
    }
    QVERIFY(!QDir("./test/" + scenario).exists());
    const QByteArray upload = readFile("./test/Upload.csv");
    QVERIFY(upload.contains("\r\nDAC1,"));
    QCOMPARE(upload.contains("\r\nDAC2,"), kym);
    const auto outcome = loadTestOutcome("./test/last_test.json");
    QVERIFY(outcome);
    QCOMPARE(outcome->resultText, text);
    QCOMPARE(outcome->resultReason, reason);
    // KYM: both banks (50 + 40 pins over 30 rows, then 40 pins over 50 rows); two-pass:
    // the y pass's texts (its single chip frame of 40 pins over the 50 RX rows).
    QCOMPARE(outcome->adcSpecText, kym ? QStringLiteral("1;50;30") : QStringLiteral("1;24;50"));
    QCOMPARE(outcome->dacSpecText,
             kym ? QStringLiteral("2;80;30;120;50") : QStringLiteral("1;40;50"));
    QCOMPARE(outcome->uniformityText.isEmpty(), !kym);
    if (kym) {
      QVERIFY(QFile::exists("./test/x_Dacform_bench_cal.log"));
      QVERIFY(QFile::exists("./test/y_Dacform_bench_cal.log"));
      QVERIFY(outcome->dacResultText.endsWith("'end',]"));
      QCOMPARE(outcome->dacResultText.count("'end',"), 2);
    }
    const RecordAnalysis again = analyseRecordFile(r.recordPath);
    QVERIFY2(again.readable, again.error.c_str());
    QCOMPARE(again.record.method, method);
    QCOMPARE(again.record.chipFramesY.size(), size_t(1)); // not the x pass's chips
    QCOMPARE(again.verdict.resultText, text);
    QCOMPARE(again.verdict.resultReason, reason);
    QCOMPARE(again.verdict.result.cells(), r.result.cells());
  }

  // KYM: one tick does the whole test: the 'S' frame, then the detection; no scan
  // direction; the dialog's progress jumps to 100.
  void kymSequence() {
    open(scenarioFile("kym_good"));
    vc_->clearExchanges();
    const TestRunResult& r = run();
    QVERIFY(r.verdict);
    QCOMPARE(r.ticks, 1);
    QCOMPARE(percents_, std::vector<int>({0, 100}));
    std::vector<uint8_t> sets;
    for (const auto& e : vc_->exchanges())
      if (e.kind == 'S')
        sets.push_back(e.command);
    QCOMPARE(sets, std::vector<uint8_t>({'S', 0x13}));
  }

  // The KYM reads: a failure of the detection after a good 'S' frame, a stream without
  // end, or a failed 'S' frame (the report would carry a frame never read) ends the test
  // "Disconnect" without files.
  void kymFailures_data() {
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("verdict");
    QTest::addColumn<QString>("message");
    QTest::newRow("detection read fails") << 0 << false << "KYM detection (0x13)";
    QTest::newRow("detection never ends") << 1 << false << "no end packet after 65536 packets";
    QTest::newRow("'S' frame fails") << 2 << false << "'S' frame";
    QTest::newRow("detection refused") << 3 << false << "KYM detection (0x13)";
  }
  void kymFailures() {
    QFETCH(int, how);
    QFETCH(bool, verdict);
    QFETCH(QString, message);
    Scenario s = scenarioFile(how == 1 ? "kym_endless_detection" : "kym_good");
    SimFault f;
    f.op = how == 3 ? SimFault::Set : SimFault::In;
    f.command = how == 2 ? 'S' : 0x13;
    f.after = how == 0 ? 5 : 0;
    if (how != 1)
      s.faults.push_back(f);
    open(s);
    const TestRunResult& r = run(QStringLiteral("K"));
    QCOMPARE(r.verdict, verdict);
    const std::string said = r.error + (r.warnings.empty() ? std::string() : r.warnings[0]);
    QVERIFY2(QString::fromStdString(said).contains(message), said.c_str());
    QCOMPARE(QDir("./test/DeFault_OK/K").exists(), verdict);
    QCOMPARE(QFile::exists("./test/Upload.csv"), verdict);
    if (!verdict) {
      QCOMPARE(r.resultText, QStringLiteral("Disconnect"));
      QCOMPARE(r.stepState, -1);
    }
  }

  // The sensor-test keys of a scenario are checked; a refusal names the key.
  void scenarioKeysRefused_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    QTest::newRow("uNoise") << QByteArray(R"({"panel": {"uNoise": 61}})")
                            << "panel.uNoise must be a whole number from 0 to 60";
    QTest::newRow("kymDetection") << QByteArray(R"({"sensorTest": {"kymDetection": "never"}})")
                                  << "\"kymDetection\" must be \"normal\" or \"endless\"";
  }
  void scenarioKeysRefused() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    Scenario s;
    std::string why;
    QVERIFY(!parseScenario(json, &s, &why));
    QVERIFY2(QString::fromStdString(why).contains(error), why.c_str());
  }
};

QTEST_MAIN(TestTestEngine)
#include "tst_test_engine.moc"
