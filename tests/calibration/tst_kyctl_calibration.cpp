// kyctl calibrate and rotate as a user runs them: output, exit codes, the wire trace.
#include "support/kyctl_run.h"
#include "support/wire_trace_reader.h"

#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// Runs the kyctl program against a simulated controller and checks what a user would see: the exit
// code, the printed text or JSON and, where a trace is requested, the SET reports that went over
// the wire. Qt Test calls a slot once for each row of its matching _data slot, and QFETCH reads
// that row's columns. The tests share one temporary folder, so a trace name reused from row to row
// is deleted before the run; the accuracy check makes a folder per row instead. Exit code 2 goes
// with refused arguments, 1 with a run that started from valid arguments but did not succeed.
class TestKyctlCalibration : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  // A scenario file in the test's folder.
  QString scenario(const char* name, const char* json) {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    writeFile(path, json);
    return path;
  }
  // The SET reports of a trace (report ID 3) with the given command byte, as hex.
  QStringList sets(const QString& trace, int command) {
    QStringList out;
    // wireReports narrows by direction and command; the test on the first byte then drops reports
    // with another ID, such as the 0x53 used on KYM. The returned hex still begins with the ID and
    // the command, so callers compare from "0301" or "0303" onwards.
    for (const WireEvent& e : wireReports(readWireTrace(trace), "SET", command))
      if (e.report.startsWith('\x03'))
        out << e.data;
    return out;
  }

private slots:
  void calibrateCompletes() {
    const QString trace = dir_.filePath("cal.log");
    const KyctlRun r = runKyctl(
        {"--simulate", "--trace", trace, "calibrate", "--screen", "1920x1080"}, dir_.path());
    QCOMPARE(r.code, 0);
    const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    // The targets sit a tenth of the screen in from each edge: 1920 / 10 = 192 and 1920 - 192 =
    // 1728 across, 108 and 972 down. They are asked for clockwise, which is why 4 comes before 3.
    QCOMPARE(lines.mid(0, 4), (QStringList{"target 1 at 192,108", "target 2 at 1728,108",
                                           "target 4 at 1728,972", "target 3 at 192,972"}));
    QVERIFY(lines.last().startsWith("calibration complete: calDone 1, areaMode 0"));
    const QStringList writes = sets(trace, 0x03);
    QCOMPARE(writes.size(), 1);
    // After the ID and command come calDone 01 and areaMode 00, then xMin, xMax, yMin and yMax as
    // 16-bit values, low byte first. ff3f is therefore 0x3fff = 16383, so the full range is
    // written on both axes.
    QVERIFY(writes[0].startsWith("030301000000ff3f0000ff3f"));
    // Touch output off first and on last.
    const QStringList touch = sets(trace, 0x01);
    // QVERIFY leaves the test when it fails, so first() and last() are not reached with an empty
    // list.
    QVERIFY(touch.size() >= 2);
    QVERIFY(touch.first().startsWith("030100"));
    QVERIFY(touch.last().startsWith("030101"));
  }

  // The area example: dragged from (500, 400) to (100, 100) on 1000 × 800, e = 4095.
  void calibrateAreaJson() {
    const QString s = scenario("e4095.json", R"({"resolution": 0})");
    const KyctlRun r = runKyctl({"--simulate=" + s, "--json", "calibrate", "--screen", "1000x800",
                                 "--area", "500,400,-400,-300"},
                                dir_.path());
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QVERIFY(o["completed"].toBool());
    QCOMPARE(o["maxCoordinate"].toInt(), 4095);
    const QJsonObject p = o["payload"].toObject();
    QCOMPARE(p["areaMode"].toInt(), 1);
    QCOMPARE(p["calDone"].toInt(), 1);
    // Each edge is its pixel position scaled to 4095 and cut down, not rounded: 100 / 1000 gives
    // 409.5 and so 409, 500 / 1000 gives 2047, 100 / 800 gives 511.875 and so 511, 400 / 800 gives
    // 2047. The negative width and height must have been turned round first, or min and max would
    // be swapped.
    QCOMPARE(p["xMin"].toInt(), 409);
    QCOMPARE(p["xMax"].toInt(), 2047);
    QCOMPARE(p["yMin"].toInt(), 511);
    QCOMPARE(p["yMax"].toInt(), 2047);
    // The same values as bytes, low byte first: 409 is 0x0199 and appears as 9901, 511 is 0x01ff
    // and appears as ff01.
    QCOMPARE(p["bytes"].toString(), QStringLiteral("01019901ff07ff01ff07"));
    QCOMPARE(o["targets"].toArray().size(), 4);
  }

  void calibrateRefusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no screen") << QStringList{} << "needs --screen";
    QTest::newRow("zero-sized screen") << QStringList{"--screen", "0x800"} << "--screen";
    QTest::newRow("orientation 4")
        << QStringList{"--screen", "800x600", "--orientation", "4"} << "--orientation";
    QTest::newRow("area too small")
        << QStringList{"--screen", "1000x800", "--area", "0,0,80,300"} << "--area";
    // The row's arguments go last on the command line, so --screen really has nothing after it.
    QTest::newRow("value missing") << QStringList{"--screen"} << "needs a value";
  }
  void calibrateRefusals() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString trace = dir_.filePath("refused.log");
    // All rows use the same trace name, so a file left by an earlier row could otherwise be read
    // as this row's result.
    QFile::remove(trace);
    const KyctlRun r =
        runKyctl(QStringList{"--simulate", "--trace", trace, "calibrate"} + args, dir_.path());
    QCOMPARE(r.code, 2);
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    QVERIFY(sets(trace, 0x02).isEmpty());
  }

  // A controller that never completes: bounded, written with calDone 0, exit 1.
  void calibrateTimesOut() {
    const QString s = scenario("never.json", R"({"calibration": {"complete": false}})");
    const QString trace = dir_.filePath("never.log");
    const KyctlRun r = runKyctl(
        {"--simulate=" + s, "--trace", trace, "calibrate", "--screen", "800x600", "--timeout", "3"},
        dir_.path());
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("not completed"));
    const QStringList writes = sets(trace, 0x03);
    QCOMPARE(writes.size(), 1);
    // The byte after 0303 is calDone, here 00. A timeout still sends exactly one write, so the
    // controller is left marked as not calibrated.
    QVERIFY(writes[0].startsWith("030300"));
  }

  // The accuracy check on the virtual controller: its touches land at each target plus
  // the scenario's offset; the first misclicks far off, and they are asked again.
  void accuracyCheck_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("softIni");
    QTest::addColumn<int>("code");
    // The largest error expected over the targets; a negative value means the check is given up
    // and reports no targets.
    QTest::addColumn<double>("maxErrorMm");
    QTest::addColumn<QString>("message");
    // On 1920 x 1080 pixels of 477 x 268 mm a pixel is 0.2484 mm across and 0.2481 down.
    QTest::newRow("pass after the calibration")
        << QByteArray(R"({"verifyOffset": [3, -2]})") << "--verify" << QByteArray() << 0
        << std::hypot(3 * 477.0 / 1920, 2 * 268.0 / 1080) << "pass";
    // 40 pixels are 40 * 477 / 1920 = 9.94 mm, beyond the default tolerance of 2 mm. The next row
    // has the same offset and passes only because Soft.ini raises the tolerance to 12.5 mm.
    QTest::newRow("calibrate again")
        << QByteArray(R"({"verifyOffset": [40, 0]})") << "--verify-only" << QByteArray() << 1
        << 40 * 477.0 / 1920 << "calibrate again";
    QTest::newRow("tolerance from Soft.ini")
        << QByteArray(R"({"verifyOffset": [40, 0]})") << "--verify-only"
        << QByteArray("[Software]\nCalibration Tolerance mm=12.5\n") << 0 << 40 * 477.0 / 1920
        << "tolerance 12.50 mm: pass";
    QTest::newRow("misclicks asked again")
        << QByteArray(R"({"verifyMisclicks": 3})") << "--verify-only" << QByteArray() << 0 << 0.0
        << "misclick: touch verification target 1 again";
    // Three misclicks on a target are forgiven, as the row above shows; the fourth ends the check
    // with exit code 1.
    QTest::newRow("a target missed once too often")
        << QByteArray(R"({"verifyMisclicks": 4, "verifyOffset": [1, 1]})") << "--verify-only"
        << QByteArray() << 1 << -1.0 << "target 1 touched 4 times too far from it";
  }
  void accuracyCheck() {
    QFETCH(QByteArray, json);
    QFETCH(QString, mode);
    QFETCH(QByteArray, softIni);
    QFETCH(int, code);
    QFETCH(double, maxErrorMm);
    QFETCH(QString, message);
    // A folder per row keeps one row's Soft.ini from setting the tolerance of the next.
    QTemporaryDir work;
    const QString s = work.filePath("verify.json");
    writeFile(s, json);
    QDir(work.path()).mkpath("config");
    if (!softIni.isEmpty())
      writeFile(work.filePath("config/Soft.ini"), softIni);
    const QStringList common{"--simulate=" + s, "--config-dir", work.filePath("config")};
    const QStringList check{"calibrate", mode, "--screen", "1920x1080", "--screen-mm", "477x268"};
    const KyctlRun text = runKyctl(common + check, work.path());
    QCOMPARE(text.code, code);
    QVERIFY2((text.out + text.err).contains(message.toUtf8()), (text.out + text.err).constData());

    const QString trace = work.filePath("verify.log");
    // The same check again as JSON. Only this run is traced, so the touch reports examined below
    // belong to a single run.
    const KyctlRun r =
        runKyctl(common + QStringList{"--trace", trace, "--json"} + check, work.path());
    QCOMPARE(r.code, code);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["completed"].toBool(), mode == "--verify"); // a calibration ran only with --verify
    const QJsonObject v = o["verify"].toObject();
    QCOMPARE(v["pass"].toBool(), code == 0);
    QCOMPARE(v["tolerance"].toDouble(), softIni.isEmpty() ? 2.0 : 12.5);
    const QJsonArray targets = v["targets"].toArray();
    if (maxErrorMm < 0) {
      QVERIFY(targets.isEmpty());
    } else {
      // The margin of 0.02 mm is less than a tenth of a pixel, so an error of one whole pixel
      // would still be noticed.
      QVERIFY2(std::abs(v["maxErrorMm"].toDouble() - maxErrorMm) < 0.02,
               qPrintable(QString::number(v["maxErrorMm"].toDouble())));
      // Four points 15% in from the edges (0.15 * 1920 = 288, 0.15 * 1080 = 162) and the centre.
      // They differ from the calibration targets at 10%, so accuracy is measured at other places
      // than those calibrated.
      const int expected[5][2] = {{288, 162}, {1632, 162}, {1632, 918}, {288, 918}, {960, 540}};
      QCOMPARE(targets.size(), 5);
      for (int i = 0; i < 5; ++i) {
        const QJsonObject t = targets[i].toObject();
        QCOMPARE(t["x"].toInt(), expected[i][0]);
        QCOMPARE(t["y"].toInt(), expected[i][1]);
        // The tiny allowance absorbs floating-point differences for the target that has the
        // largest error itself.
        QVERIFY(t["errorMm"].toDouble() <= v["maxErrorMm"].toDouble() + 1e-9);
        QVERIFY(t["errorPx"].toDouble() >= 0);
      }
    }
    // Touch output off while the targets are touched, on again at the end, and the
    // points read on the point list.
    const QStringList touch = sets(trace, 0x01);
    QVERIFY(touch.size() >= 2);
    QVERIFY(touch.first().startsWith("030100"));
    QVERIFY(touch.last().startsWith("030101"));
    // Calls wireReports directly because sets() would keep report ID 3 only.
    QVERIFY(!wireReports(readWireTrace(trace), "SET", 0x51).isEmpty());
  }

  void accuracyCheckRefusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no millimetres")
        << QStringList{"--verify-only", "--screen", "800x600"} << "needs --screen-mm";
    QTest::newRow("bad millimetres")
        << QStringList{"--verify", "--screen", "800x600", "--screen-mm", "0x10"} << "--screen-mm";
    // Both sizes are valid here, so the clash of the two modes is the only thing left to refuse.
    QTest::newRow("both") << QStringList{"--verify", "--verify-only", "--screen",
                                         "800x600",  "--screen-mm",   "300x200"}
                          << "choose one";
  }
  void accuracyCheckRefusals() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const KyctlRun r = runKyctl(QStringList{"--simulate", "calibrate"} + args, dir_.path());
    QCOMPARE(r.code, 2);
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
  }

  void rotateWritesPoints() {
    const QString s = scenario("kym40.json", R"({"variant": "KYM", "tx": 40, "rx": 24})");
    const KyctlRun r =
        runKyctl({"--simulate=" + s, "rotate", "--panel", "3119x1766", "--screen", "3093x1739"},
                 dir_.path());
    QCOMPARE(r.code, 0);
    // The numbers agree with a screen centred on the panel, points 10% in, 256 steps per channel
    // and half a step off. For X1: (3119 - 3093) / 2 + 309.3 = 322.3, then 322.3 / 3119 * 40 * 256
    // - 128 = 930.1, cut to 930. The y values follow the same way with 24 channels.
    QCOMPARE(QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts),
             (QStringList{"calibrateX1 = 930", "calibrateY1 = 523", "calibrateX2 = 9053",
                          "calibrateY2 = 523", "calibrateX3 = 930", "calibrateY3 = 5364",
                          "calibrateX4 = 9053", "calibrateY4 = 5364"}));
    const KyctlRun j = runKyctl({"--simulate=" + s, "--json", "rotate", "--panel", "3119x1766",
                                 "--screen", "3093x1739", "--rotate", "180", "--flip", "h"},
                                dir_.path());
    QCOMPARE(j.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(j.out).object();
    // 180° puts the old bottom right first; the horizontal flip then swaps left and right.
    QCOMPARE(o["calibrateX1"].toInt(), 930);
    // Point 1 starts as (930, 523). The half turn makes it (9053, 5364) and the flip brings x back
    // to 930, leaving (930, 5364); point 4 ends as (9053, 523) likewise.
    QCOMPARE(o["calibrateY1"].toInt(), 5364);
    QCOMPARE(o["calibrateX4"].toInt(), 9053);
    QCOMPARE(o["calibrateY4"].toInt(), 523);
  }

  void rotateRefusals_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QStringList sizes{"--panel", "3119x1766", "--screen", "3093x1739"};
    QTest::newRow("KY controller") << "ky" << sizes << 1 << "KYM controllers only";
    QTest::newRow("size below 3") << "kym"
                                  << QStringList{"--panel", "3119x1766", "--screen", "2x1739"} << 1
                                  << "Size error";
    // A 9000 wide screen centred on a 3119 wide panel starts 2940 to the left of it, so even
    // points 10% in fall outside the panel.
    QTest::newRow("points outside the range")
        << "kym" << QStringList{"--panel", "3119x1766", "--screen", "9000x9000"} << 1
        << "Size error";
    // The sizes are the valid ones, so only the option's value can be refused. That is an argument
    // error with code 2, unlike the size errors above, which give 1.
    QTest::newRow("rotation 45") << "kym" << sizes + QStringList{"--rotate", "45"} << 2
                                 << "--rotate";
    QTest::newRow("flip x") << "kym" << sizes + QStringList{"--flip", "x"} << 2 << "--flip";
    QTest::newRow("no panel") << "kym" << QStringList{"--screen", "3093x1739"} << 2 << "--panel";
  }
  void rotateRefusals() {
    QFETCH(QString, profile);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString trace = dir_.filePath("rotate.log");
    QFile::remove(trace);
    const KyctlRun r = runKyctl(
        QStringList{"--simulate=" + profile, "--trace", trace, "rotate"} + args, dir_.path());
    QCOMPARE(r.code, code);
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    // Nothing written: no parameter page (0x0F with report ID 0x53 on KYM, 3 on KY).
    const QByteArray t = readFile(trace);
    // Searches the raw trace text for both report IDs, since the rows run on both controller kinds
    // and sets() would miss the KYM one.
    QVERIFY(!t.contains(" SET 530f") && !t.contains(" SET 030f"));
  }
};

// Runs the tests without a GUI application, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestKyctlCalibration)
#include "tst_kyctl_calibration.moc"
