// kyctl where a controller cannot do what it is asked: one in its loader refuses every
// command that needs its firmware (nothing sent, written or filed), one that reports no
// panel has no frame, one whose frame data never become ready fails the read, and one found
// but not opened for lack of access rights is said as such.
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include "support/kyctl_run.h"
#include "support/test_files.h"
#include "support/wire_trace_reader.h"

namespace {

const QByteArray kKyLoader = R"({"mode":"loader","pcbId":"KY40-24-A1"})";
const QByteArray kKymLoader = R"({"variant":"KYM","identity":"Mirelvatone2021.5","mode":"loader",)"
                              R"("pcbId":"0123456789ABCDEF01234567"})";
const char* const kLoaderText = "the controller is in its loader: update its firmware first";
const char* const kNotReadyText = "the controller's frame data never became ready";

// Every file below dir, relative to it.
QStringList filesBelow(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    out << QDir(dir).relativeFilePath(it.next());
  return out;
}

// Commands of the firmware: the sets that start them and every output report.
QStringList firmwareRequests(const QString& tracePath) {
  QStringList out;
  for (const WireEvent& e : readWireTrace(tracePath)) {
    const int c = e.byte1();
    const bool request = e.kind == "SET" && (c == 0x02 || c == 0x03 || c == 0x0F || c == 0x11 ||
                                             c == 0x13 || c == 0x51 || c == 0x52 || c == 0x53 ||
                                             c == 0x55 || c == 0x60 || c == 0x61);
    if (request || e.kind == "OUT")
      out << e.line;
  }
  return out;
}

} // namespace

class TestKyctlRefusals : public QObject {
  Q_OBJECT

  QTemporaryDir inputs_; // scenarios, files to import, traces, the configuration folder

  QString input(const QString& name, const QByteArray& text) {
    const QString path = inputs_.filePath(name);
    writeFixture(path, text);
    return path;
  }
  KyctlRun kyctl(const QString& workDir, const QByteArray& scenario, const QStringList& args,
                 const QString& trace = QString()) {
    QStringList all{"--simulate=" + input("scenario.json", scenario), "--config-dir",
                    inputs_.filePath("config")};
    if (!trace.isEmpty())
      all << "--trace" << trace;
    return runKyctl(all + args, workDir);
  }

private slots:
  void initTestCase() {
    QVERIFY(inputs_.isValid());
    QVERIFY(QDir(inputs_.path()).mkpath("config"));
  }

  // In its loader the controller has no firmware to test, calibrate, rotate, write or read
  // frames with: each command exits 1 with the reason before it sends a request, writes a
  // file or files a panel (no ./test folder, so no history row either).
  void loaderRefusesFirmwareCommands_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QStringList>("args");
    const QString keys = input("keys.csv", "PlateNum=12,\r\n0500,0600,0010,0020,,Shift,\r\n");
    const QString params = input("p.ini", "threshold = 40\n");
    for (const auto& [variant, scenario] :
         {std::pair<const char*, QByteArray>{"KY", kKyLoader}, {"KYM", kKymLoader}}) {
      const auto row = [&](const char* name, const QStringList& args) {
        QTest::newRow(qPrintable(QString("%1 %2").arg(variant, name))) << scenario << args;
      };
      row("test", {"test"});
      row("test with barcode", {"test", "--barcode", "P1"});
      row("calibrate", {"calibrate", "--screen", "800x600"});
      row("keys write", {"keys", "write", keys});
      row("params set", {"params", "set", "threshold", "40"});
      row("params import", {"params", "import", params});
      row("frame R", {"frame", "R"});
      row("frame S", {"frame", "S"});
      row("frame U", {"frame", "U"});
      row("frameset", {"frameset"});
      row("frame --count", {"frame", "S", "--count", "5", "--csv", "f.csv"});
      row("noise", {"noise", "--frames", "5", "--png", "n.png"});
      row("accuracy check",
          {"calibrate", "--verify-only", "--screen", "800x600", "--screen-mm", "300x200"});
    }
    QTest::newRow("KYM rotate") << kKymLoader
                                << QStringList{"rotate", "--panel", "3119x1766", "--screen",
                                               "3093x1739"};
    QTest::newRow("KYM test --json") << kKymLoader << QStringList{"--json", "test"};
  }
  void loaderRefusesFirmwareCommands() {
    QFETCH(QByteArray, scenario);
    QFETCH(QStringList, args);
    QTemporaryDir work;
    const QString trace = inputs_.filePath("loader.trace");
    QFile::remove(trace);
    const KyctlRun r = kyctl(work.path(), scenario, args, trace);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.trimmed().split('\n').last() == QByteArray("kyctl: ") + kLoaderText,
             r.err.constData());
    if (args.contains("--json"))
      QVERIFY2(r.out.contains(kLoaderText), r.out.constData());
    else
      QVERIFY2(r.out.isEmpty(), r.out.constData());
    QVERIFY2(filesBelow(work.path()).isEmpty(), qPrintable(filesBelow(work.path()).join(' ')));
    const QStringList sent = firmwareRequests(trace);
    QVERIFY2(sent.isEmpty(), qPrintable(sent.join('\n')));
  }

  // What works in the loader still does: its identity, and the block it keeps.
  void loaderStillAnswersReads_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("info") << QStringList{"info"};
    QTest::newRow("params list") << QStringList{"params"};
  }
  void loaderStillAnswersReads() {
    QFETCH(QStringList, args);
    QTemporaryDir work;
    const KyctlRun r = kyctl(work.path(), kKyLoader, args);
    QCOMPARE(r.code, 0);
    QVERIFY2(!r.err.contains(kLoaderText), r.err.constData());
  }

  // A controller that counts no lines has no frame: an empty matrix is no success.
  void noPanelHasNoFrame_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QString>("kind");
    QTest::newRow("KY 0 x 0, R") << QByteArray(R"({"tx":0,"rx":0})") << "R";
    QTest::newRow("KY 0 x 0, U") << QByteArray(R"({"tx":0,"rx":0})") << "U";
    QTest::newRow("KY 0 x 0, U frames") << QByteArray(R"({"tx":0,"rx":0})") << "U --count 3";
    QTest::newRow("KY 0 x 0, noise") << QByteArray(R"({"tx":0,"rx":0})") << "noise";
    QTest::newRow("KY 8 x 0, S") << QByteArray(R"({"tx":8,"rx":0})") << "S";
    QTest::newRow("KYM 0 x 0, R") << QByteArray(R"({"variant":"KYM","tx":0,"rx":0})") << "R";
  }
  void noPanelHasNoFrame() {
    QFETCH(QByteArray, scenario);
    QFETCH(QString, kind);
    QTemporaryDir work;
    const QStringList args = kind == "noise" ? QStringList{"noise", "--frames", "3"}
                                             : QStringList{"frame"} + kind.split(' ');
    const KyctlRun r = kyctl(work.path(), scenario, args);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("no frame to read"), r.err.constData());
    QVERIFY(r.out.isEmpty());
  }

  // Frame data the controller reports not ready are waited for a bounded time (the
  // device clock's), then the read fails: no zero matrix with exit 0.
  void notReadyFrameFails_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("R") << "R";
    QTest::newRow("S") << "S";
    QTest::newRow("U") << "U";
  }
  void notReadyFrameFails() {
    QFETCH(QString, kind);
    QTemporaryDir work;
    const QString trace = inputs_.filePath("notready.trace");
    QFile::remove(trace);
    const KyctlRun r =
        runKyctl({"--simulate=" + QString(KY_TEST_DATA "/signal_kym_not_ready.json"), "--trace",
                  trace, "--config-dir", inputs_.filePath("config"), "frame", kind},
                 work.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QByteArray("frame '") + kind.toLatin1() + "'") &&
                 r.err.contains(kNotReadyText),
             r.err.constData());
    QVERIFY(r.out.isEmpty());
    // The controller was asked again while the wait lasted, the frame never.
    const WireTrace events = readWireTrace(trace);
    QVERIFY(wireReports(events, "SET", kind.at(0).toLatin1()).isEmpty());
    const WireTrace polls = wireReports(events, "SET", 0x50);
    QVERIFY2(polls.size() >= 10, qPrintable(QString::number(polls.size())));
    QVERIFY(polls.last().time - polls.first().time >= 1500);
    QVERIFY(events.last().time < 10000);
  }

  // Data that become ready while the read waits are read.
  void frameReadAfterDataBecomeReady() {
    QTemporaryDir work;
    const KyctlRun r = kyctl(
        work.path(),
        R"({"variant":"KYM","tx":4,"rx":6,"dataReady":0,"dataReadyAfterMs":600,"panel":{"noise":0}})",
        {"frame", "S"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.count('\n'), 4);
    QVERIFY2(!r.out.startsWith("   0   0   0   0   0   0\n"), r.out.constData());
  }

  // The KYM test of a panel whose data never become ready gives no verdict and files
  // nothing: no result folder, no report, no upload data.
  void notReadyTestFilesNothing() {
    QTemporaryDir work;
    const KyctlRun r = runKyctl({"--simulate=" + QString(KY_TEST_DATA "/signal_kym_not_ready.json"),
                                 "--config-dir", inputs_.filePath("config"), "test"},
                                work.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(kNotReadyText), r.err.constData());
    QVERIFY(!r.out.contains("result: OK"));
    for (const QString& f : filesBelow(work.path()))
      QVERIFY2(f == "test/history.sqlite" || f.startsWith("test/history.sqlite-"), qPrintable(f));
  }

  // Found but not opened: the reason and the remedy, not "no controller"; the system's
  // code also with --verbose. A controller that is not there is still "no controller".
  void refusedAccessIsSaid_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("EACCES") << QByteArray(R"({"openError":13})") << QStringList{"info"}
                            << "a controller was found, but access to it was refused (error 13)";
    QTest::newRow("EACCES, verbose")
        << QByteArray(R"({"openError":13})") << QStringList{"--verbose", "info"} << "error = 13";
    QTest::newRow("EACCES, test") << QByteArray(R"({"openError":13})") << QStringList{"test"}
                                  << "udev rule";
    QTest::newRow("EPERM, KYM") << QByteArray(R"({"variant":"KYM","openError":1})")
                                << QStringList{"frame", "R"} << "refused (error 1)";
    QTest::newRow("gone (ENOENT)")
        << QByteArray(R"({"openError":2})") << QStringList{"info"} << "no controller";
  }
  void refusedAccessIsSaid() {
    QFETCH(QByteArray, scenario);
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    QTemporaryDir work;
    const KyctlRun r = kyctl(work.path(), scenario, args);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
    const QByteArray last = r.err.trimmed().split('\n').last();
    if (said.contains("no controller")) {
      QVERIFY2(!last.contains("refused"), last.constData());
    } else {
      QVERIFY2(!last.contains("no controller"), last.constData());
      QVERIFY2(last.contains("udev rule") && last.contains("plug it in again"), last.constData());
    }
  }
};

QTEST_GUILESS_MAIN(TestKyctlRefusals)
#include "tst_kyctl_refusals.moc"
