// kyctl frame, frameset, points, detect and uart as a user runs them.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "support/kyctl_run.h"

namespace {
using Run = KyctlRun;

// Runs the command with the temporary directory as its folder, so the relative paths the commands
// write, such as ./test/detect_Data.log, can be looked up through dir_.filePath().
Run kyctl(const QString& dir, const QStringList& args) {
  return runKyctl(args, dir);
}

// A scenario of 12 TX by 20 RX lines. The path serves as the value of --simulate and also as the
// mark by which frameJson() recognises the one row whose sample values are known.
const QString kPanel = QString(KY_TEST_DATA) + "/signal_panel.json";
} // namespace

// All slots share one temporary directory, and Qt Test runs them in the order of declaration. A
// file written by one slot is therefore still there for the next: textCommands() can check that
// Uart.log is absent only because nothing before it runs "uart".
class TestKyctlSignal : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

private slots:
  // TX and RX counts differ in each row, so a command that swapped the two axes would fail.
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
  // The outer array of "samples" has one entry per TX line and each inner array one value per RX
  // line, so a node is read as rows[tx][rx].
  void frameJson() {
    QFETCH(QString, sim);
    QFETCH(QString, kind);
    QFETCH(int, tx);
    QFETCH(int, rx);
    const Run r = kyctl(dir_.path(), {"--simulate=" + sim, "--json", "frame", kind});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["tx"].toInt(), tx);
    QCOMPARE(o["rx"].toInt(), rx);
    const QJsonArray rows = o["samples"].toArray();
    QCOMPARE(rows.size(), tx);
    for (const QJsonValue& row : rows)
      QCOMPARE(row.toArray().size(), rx);
    // The built-in "ky" and "kym" scenarios are checked for their shape alone; exact values are
    // tied to the data file.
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
    // One line per TX line and no header: 12 newlines for 12 TX.
    QCOMPARE(r.out.count('\n'), 12);
    r = kyctl(dir_.path(), {"--simulate=" + kPanel, "points"});
    QCOMPARE(r.code, 0);
    QVERIFY(!QFile::exists(dir_.filePath("Uart.log"))); // only "uart" writes the serial log
    QVERIFY2(r.out.startsWith("count 2\n4095 8191\n"), r.out.constData());
    r = kyctl(dir_.path(), {"--simulate=" + kPanel, "frameset"});
    QCOMPARE(r.code, 0);
    // The output opens with an empty line, then the sizes. The 24 is not the panel's RX count,
    // which is 20.
    QVERIFY(r.out.startsWith("\n  12  24\n"));
    // 27 newlines: the empty line, the size line, 24 lines as the second size says, and one more
    // at the end.
    QCOMPARE(r.out.count('\n'), 1 + 1 + 24 + 1);
    r = kyctl(dir_.path(), {"--simulate=" + kPanel, "detect"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("detection data written to ./test/detect_Data.log\n"));
    QVERIFY(QFile::exists(dir_.filePath("test/detect_Data.log")));
    r = kyctl(dir_.path(), {"--simulate=" + kPanel, "--json", "uart"});
    QCOMPARE(r.code, 0);
    QVERIFY(QJsonDocument::fromJson(r.out).object()["hex"].toString().startsWith("  70  61  6e"));
    // The KYM variant names its log detect.log, not detect_Data.log, and its two lists have one
    // entry per line of the 30 x 50 panel.
    r = kyctl(dir_.path(), {"--simulate=kym", "--json", "detect"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["log"].toString(), QString("./test/detect.log"));
    QCOMPARE(o["txShort"].toArray().size(), 30);
    QCOMPARE(o["rxShort"].toArray().size(), 50);
  }

  // The code tells two kinds of failure apart: 2 for a command line that is refused, 1 for a
  // well-formed command that fails while it runs.
  void errors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // A bare --simulate does not swallow the next word: "frame" is still taken as the command, as
    // its usage message shows. A scenario has to be attached with "=".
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
    // The message carries two results: -1 for the packet that was refused and -3 for the read as a
    // whole. With --json the same text must also appear in the error object.
    QTest::newRow("KYM packet with a bad report ID")
        << QStringList{"--simulate=" + QString(KY_TEST_DATA) + "/signal_kym_corrupt.json", "--json",
                       "frame", "R"}
        << 1 << "frame 'R' (0x52): packet 3 refused (-1), read failed (-3)";
    // 0 and 10001, in the next row, lie just outside the accepted range of 1 to 10000.
    QTest::newRow("count 0") << QStringList{"--simulate", "frame", "R", "--count", "0"} << 2
                             << "--count takes 1..10000";
    QTest::newRow("count above 10000")
        << QStringList{"--simulate", "frame", "R", "--count", "10001"} << 2 << "1..10000";
    QTest::newRow("csv without count")
        << QStringList{"--simulate", "frame", "S", "--csv", "x.csv"} << 2 << "go with --count";
    // Kind, count and option are all valid here, so the failure is one of running, code 1. The
    // missing folder is not created.
    QTest::newRow("csv into a missing folder")
        << QStringList{"--simulate", "frame", "S", "--count", "2", "--csv", "no/such/x.csv"} << 1
        << "cannot write no/such/x.csv";
    QTest::newRow("noise frames above 10000")
        << QStringList{"--simulate", "noise", "--frames", "10001"} << 2
        << "--frames takes 1..10000";
    QTest::newRow("noise unknown kind")
        << QStringList{"--simulate", "noise", "--kind", "Q"} << 2 << "--kind takes R, S or U";
    QTest::newRow("noise of a KYM without data")
        << QStringList{"--simulate=" + QString(KY_TEST_DATA) + "/signal_kym_not_ready.json",
                       "--json", "noise", "--frames", "3"}
        << 1 << "frame 'R' (0x52)";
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
    // Only the last line is compared, so earlier output on standard error is tolerated. split()
    // returns at least one element, so last() is valid even when nothing was printed.
    QVERIFY2(lines.last().contains(message.toUtf8()), r.err.constData());
    QVERIFY2(lines.last().startsWith("kyctl: "), r.err.constData());
    if (args.contains("--json"))
      QVERIFY2(QJsonDocument::fromJson(r.out).object()["error"].toString().contains(message),
               r.out.constData());
    else
      QVERIFY(r.out.isEmpty());
  }

  // N frames: the JSON lists them, the CSV holds the same values under its TX/RX header,
  // and one frame with --count prints what the plain command prints.
  void frameCount() {
    const QString sim = "--simulate=" + kPanel;
    Run r = kyctl(dir_.path(), {sim, "--json", "frame", "R", "--count", "3", "--interval", "150"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["kind"].toString(), QString("R"));
    QCOMPARE(o["tx"].toInt(), 12);
    QCOMPARE(o["rx"].toInt(), 20);
    const QJsonArray frames = o["frames"].toArray();
    QCOMPARE(frames.size(), 3);
    for (const QJsonValue& f : frames) {
      QCOMPARE(f.toArray().size(), 12);
      QCOMPARE(f.toArray()[11].toArray().size(), 20);
    }
    // The touch of the scenario moves between the frames.
    QVERIFY(frames[0] != frames[2]);

    const QString csv = dir_.filePath("frames.csv");
    // Count and interval must equal those of the JSON run above: the touch moves with time, and
    // the cells are compared with that run's values.
    r = kyctl(dir_.path(), {sim, "frame", "R", "--count", "3", "--interval", "150", "--csv", csv});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("3 frames of TX 12 x RX 20 written to"), r.out.constData());
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Without trimmed() the final newline would add an empty element and the line count would be
    // one too high.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + 3 * 12);
    QByteArray header = "frame,TX";
    for (int c = 0; c < 20; ++c)
      header += ",RX" + QByteArray::number(c);
    QCOMPARE(lines[0], header);
    for (int i = 0; i < 3; ++i)
      for (int t = 0; t < 12; ++t) {
        const QList<QByteArray> cells = lines[1 + i * 12 + t].split(',');
        // The frame number, the TX number and 20 RX values.
        QCOMPARE(cells.size(), 22);
        QCOMPARE(cells[0].toInt(), i);
        QCOMPARE(cells[1].toInt(), t);
        for (int c = 0; c < 20; ++c)
          QCOMPARE(cells[2 + c].toInt(), frames[i].toArray()[t].toArray()[c].toInt());
      }

    const Run one = kyctl(dir_.path(), {sim, "frame", "U"});
    const Run counted = kyctl(dir_.path(), {sim, "frame", "U", "--count", "1"});
    QCOMPARE(counted.code, 0);
    QCOMPARE(counted.out, one.out);
    const Run two = kyctl(dir_.path(), {sim, "frame", "U", "--count", "2"});
    // Two frames are separated by one empty line. The comparison needs a kind whose frames stay
    // the same over time, which is why it reads U and not the moving R.
    QCOMPARE(two.out, one.out + "\n" + one.out);
  }

  // The noise of each node is that of the frames kyctl frame reads on the same controller
  // at the same pace: mean, sigma (dividing by N), min and max.
  void noiseMatchesTheFrames() {
    const QString sim = "--simulate=" + kPanel;
    // The number of frames; that it equals the 12 TX lines is a coincidence.
    const int n = 12;
    const Run fr = kyctl(dir_.path(), {sim, "--json", "frame", "R", "--count", QString::number(n),
                                       "--interval", "100"});
    QCOMPARE(fr.code, 0);
    const QJsonArray frames = QJsonDocument::fromJson(fr.out).object()["frames"].toArray();
    QCOMPARE(frames.size(), n);
    const QString png = dir_.filePath("noise.png");
    // The interval has to match the run above, or the two commands would sample the moving touch
    // at different positions. No --kind is given, so the "R" checked below is the default.
    const Run r = kyctl(dir_.path(), {sim, "--json", "noise", "--frames", QString::number(n),
                                      "--interval", "100", "--png", png});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["kind"].toString(), QString("R"));
    QCOMPARE(o["frames"].toInt(), n);
    QCOMPARE(o["tx"].toInt(), 12);
    QCOMPARE(o["rx"].toInt(), 20);
    double largest = 0;
    for (int t = 0; t < 12; ++t)
      for (int c = 0; c < 20; ++c) {
        double sum = 0, sq = 0;
        // Start values far outside the sample range, so the first frame replaces both.
        int lo = 1 << 30, hi = -(1 << 30);
        for (const QJsonValue& f : frames) {
          const int v = f.toArray()[t].toArray()[c].toInt();
          sum += v;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        const double mean = sum / n;
        // A second pass, because the deviations need the finished mean.
        for (const QJsonValue& f : frames) {
          const double d = f.toArray()[t].toArray()[c].toInt() - mean;
          sq += d * d;
        }
        // Dividing by n - 1 would give a sigma about 4% larger for 12 frames (the square root of
        // 12/11), far beyond the tolerance of 0.001 at a noisy node.
        const double sigma = std::sqrt(sq / n);
        largest = std::max(largest, sigma);
        QVERIFY(std::abs(o["mean"].toArray()[t].toArray()[c].toDouble() - mean) < 0.001);
        QVERIFY2(std::abs(o["sigma"].toArray()[t].toArray()[c].toDouble() - sigma) < 0.001,
                 qPrintable(QString("%1,%2").arg(t).arg(c)));
        QCOMPARE(o["min"].toArray()[t].toArray()[c].toInt(), lo);
        QCOMPARE(o["max"].toArray()[t].toArray()[c].toInt(), hi);
      }
    // Guards the loop above: on a still panel every sigma would be 0 and the comparison would
    // prove little.
    QVERIFY(largest > 1); // the moving touch makes some nodes noisy
    // The first entry is compared by its sigma and not by its node, so a tie between nodes cannot
    // break the test.
    const QJsonObject worst = o["worst"].toArray()[0].toObject();
    QVERIFY(std::abs(worst["sigma"].toDouble() - largest) < 0.001);
    QFile f(png);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The eight-byte PNG signature. The hex escape ends at "P", which is not a hex digit.
    QVERIFY(f.readAll().startsWith("\x89PNG\r\n\x1a\n"));

    const Run text = kyctl(dir_.path(), {sim, "noise", "--kind", "S", "--frames", "4"});
    QCOMPARE(text.code, 0);
    QVERIFY2(text.out.startsWith("noise over 4 'S' frames, TX 12 x RX 20: largest sigma 0.00\n"),
             text.out.constData());
    // The total is exact, so any line added to the report changes it; the last 12 equals the
    // number of TX lines.
    QCOMPARE(text.out.count('\n'), 1 + 2 + 10 + 1 + 12);
  }

  // Help must succeed without --simulate and go to standard output.
  void help() {
    for (const char* c : {"frame", "noise", "frameset", "points", "detect", "uart"}) {
      const Run r = kyctl(dir_.path(), {c, "--help"});
      QCOMPARE(r.code, 0);
      QVERIFY(r.out.startsWith(QByteArray("usage: kyctl [OPTIONS] ") + c));
    }
  }
};

// The guiless main creates only a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestKyctlSignal)
#include "tst_kyctl_signal.moc"
