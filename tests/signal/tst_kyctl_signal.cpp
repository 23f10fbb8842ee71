// kyctl frame, frameset, points, detect and uart as a user runs them.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "support/kyctl_run.h"

namespace {
using Run = KyctlRun;

// Runs the kyctl program against simulated controllers and checks its exit code, both output
// streams and the files it leaves behind. Each test hands its arguments to this helper, which runs
// the program with the test object's temporary directory, then parses or compares what came back.
// That directory is shared by all the tests, so a file written by one run is still there for later
// ones. Scenarios are chosen by a built-in name or by the path of a JSON file.
Run kyctl(const QString& dir, const QStringList& args) {
  return runKyctl(args, dir);
}

// The path serves both as the value of --simulate and as the mark by which frameJson() recognises
// the row whose sample values it knows.
const QString kPanel = QString(KY_TEST_DATA) + "/signal_panel.json";
} // namespace

class TestKyctlSignal : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

private slots:
  // The sizes differ in both directions, so swapped TX and RX counts fail: 40 x 24, 30 x 50 and 12
  // x 20.
  void frameJson_data() {
    QTest::addColumn<QString>("sim");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("rx");
    QTest::newRow("ky R") << "ky"
                          << "R" << 40 << 24;
    QTest::newRow("kym R") << "kym"
                           << "R" << 30 << 50;
    QTest::newRow("panel U") << kPanel << "U" << 12 << 20;
  }
  void frameJson() {
    QFETCH(QString, sim);
    QFETCH(QString, kind);
    QFETCH(int, tx);
    QFETCH(int, rx);
    const Run r = kyctl(dir_.path(), {"--simulate=" + sim, "--json", "frame", kind});
    QCOMPARE(r.code, 0);
    // Output that is not JSON gives an empty object here, whose numbers read as 0, so the size
    // checks below fail on it too.
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["tx"].toInt(), tx);
    QCOMPARE(o["rx"].toInt(), rx);
    const QJsonArray rows = o["samples"].toArray();
    QCOMPARE(rows.size(), tx);
    // The outer array has one entry per TX line and the inner ones one per RX line, so a sample is
    // found as rows[tx][rx].
    for (const QJsonValue& row : rows)
      QCOMPARE(row.toArray().size(), rx);
    if (sim == kPanel) {
      // Open RX line 5 reads low, the patch high, the rest at the baseline.
      QCOMPARE(rows[0].toArray()[5].toInt(), 50);
      QCOMPARE(rows[8].toArray()[11].toInt(), 165);
      QCOMPARE(rows[0].toArray()[0].toInt(), 140);
    }
  }

  void textCommands() {
    Run r = kyctl(dir_.path(), {"--simulate=" + kPanel, "frame", "R"});
    QCOMPARE(r.code, 0);
    // One text line per TX line, 12 for this panel.
    QCOMPARE(r.out.count('\n'), 12);
    r = kyctl(dir_.path(), {"--simulate=" + kPanel, "points"});
    QCOMPARE(r.code, 0);
    // This must come before the uart run below, and no earlier test may run uart, since the
    // directory is shared.
    QVERIFY(!QFile::exists(dir_.filePath("Uart.log"))); // only "uart" writes the serial log
    QVERIFY2(r.out.startsWith("count 2\n4095 8191\n"), r.out.constData());
    r = kyctl(dir_.path(), {"--simulate=" + kPanel, "frameset"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith("\n  12  24\n"));
    // A blank line, the size line, 24 lines as the second size says, and one more make 27.
    QCOMPARE(r.out.count('\n'), 1 + 1 + 24 + 1);
    r = kyctl(dir_.path(), {"--simulate=" + kPanel, "detect"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("detection data written to ./test/detect_Data.log\n"));
    // The path in the message is relative; the file is expected below the directory given to the
    // run.
    QVERIFY(QFile::exists(dir_.filePath("test/detect_Data.log")));
    r = kyctl(dir_.path(), {"--simulate=" + kPanel, "--json", "uart"});
    QCOMPARE(r.code, 0);
    QVERIFY(QJsonDocument::fromJson(r.out).object()["hex"].toString().startsWith("  70  61  6e"));
    // The KYM variant names another log file, and its lists have one entry per line of the 30 x 50
    // panel seen in frameJson().
    r = kyctl(dir_.path(), {"--simulate=kym", "--json", "detect"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["log"].toString(), QString("./test/detect.log"));
    QCOMPARE(o["txShort"].toArray().size(), 30);
    QCOMPARE(o["rxShort"].toArray().size(), 50);
  }

  // Code 2 stands for a wrong command line, code 1 for a controller that is absent or a read that
  // failed. The message needs to be only a part of the error line, so a row may give just its
  // telling words.
  void errors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown kind") << QStringList{"--simulate", "frame", "X"} << 2
                                  << "usage: kyctl frame R|S|U";
    QTest::newRow("missing kind") << QStringList{"--simulate", "frame"} << 2 << "usage";
    QTest::newRow("extra argument")
        << QStringList{"--simulate", "points", "now"} << 2 << "no arguments";
    QTest::newRow("no controller")
        << QStringList{"--simulate=" + QString(KY_TEST_DATA) + "/unplugged.json", "frame", "R"} << 1
        << "no controller";
    QTest::newRow("frame set of a KYM without data")
        << QStringList{"--simulate=" + QString(KY_TEST_DATA) + "/signal_kym_not_ready.json",
                       "frameset"}
        << 1 << "frame set (0x60/0x61): read failed (-2)";
    // The one row with --json, so it alone takes the branch that looks for the error object on
    // standard output.
    QTest::newRow("KYM packet with a bad report ID")
        << QStringList{"--simulate=" + QString(KY_TEST_DATA) + "/signal_kym_corrupt.json", "--json",
                       "frame", "R"}
        << 1 << "frame 'R' (0x52): packet 3 refused (-1), read failed (-3)";
  }
  void errors() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const Run r = kyctl(dir_.path(), args);
    QCOMPARE(r.code, code);
    // One line naming what failed, last on standard error; on standard output nothing,
    // or with --json the same error as an object.
    const QList<QByteArray> lines = r.err.trimmed().split('\n');
    // The output was trimmed before the split; otherwise its final newline would make the last
    // element empty. Lines before the last are not checked.
    QVERIFY2(lines.last().contains(message.toUtf8()), r.err.constData());
    QVERIFY2(lines.last().startsWith("kyctl: "), r.err.constData());
    if (args.contains("--json"))
      QVERIFY2(QJsonDocument::fromJson(r.out).object()["error"].toString().contains(message),
               r.out.constData());
    else
      QVERIFY(r.out.isEmpty());
  }

  void help() {
    // No scenario is given: help has to succeed without one, and on standard output, unlike the
    // usage errors above.
    for (const char* c : {"frame", "frameset", "points", "detect", "uart"}) {
      const Run r = kyctl(dir_.path(), {c, "--help"});
      QCOMPARE(r.code, 0);
      QVERIFY(r.out.startsWith(QByteArray("usage: kyctl [OPTIONS] ") + c));
    }
  }
};

// The tests need no window, so a core application without a display is enough. The moc include
// below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKyctlSignal)
#include "tst_kyctl_signal.moc"
