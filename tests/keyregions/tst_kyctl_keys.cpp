// kyctl keys as a user runs it: write and read back, CSV out and in, every refusal.
#include "support/kyctl_run.h"
#include "support/test_files.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Runs the kyctl keys commands and judges them by what a user or script sees: the exit code, the
// output and error text, the files written and the wire trace. Each test writes its input into one
// temporary folder shared by the class, runs the command there, mostly against the simulated
// controller, and reads the results back. Exit code 0 is success, 1 a refusal or failed operation
// and 2 a wrong command line. For refusals the trace matters as much as the message, since nothing
// may have gone out to the controller.
class TestKyctlKeys : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  // Returns the full path, ready for the command line. The content is a byte array so that it can
  // hold NUL bytes, bare CR and other things a text helper might alter.
  QString file(const char* name, const QByteArray& content) {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    writeFile(path, content);
    return path;
  }

private slots:
  // Written, read back equal by the command itself, the trace showing the final packet.
  void writeVerifies() {
    // The rows are given in falling X1 order on purpose, so that the sorting checked below has
    // something to do.
    const QString csv = file("k.csv", "PlateNum=12,\r\n0500,0600,0010,0020,,Shift,\r\n"
                                      "01a0,0400,0020,0100,ctrl,c,\r\n");
    const QString trace = dir_.filePath("w.log");
    const KyctlRun r =
        runKyctl({"--simulate", "--trace", trace, "--json", "keys", "write", csv}, dir_.path());
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QVERIFY(o["verified"].toBool());
    QCOMPARE(o["plate"].toString(), QStringLiteral("12"));
    const QJsonArray regions = o["regions"].toArray();
    QCOMPARE(regions.size(), 2);
    // Sorted by X1: the 01a0 row first.
    QCOMPARE(regions[0].toObject()["x1"].toInt(), 0x1a0);
    QCOMPARE(regions[0].toObject()["keys"].toArray().size(), 2);
    // The second region has an empty K1 and "Shift" in K2: the empty cell is skipped, and the name
    // gives bit 2 in any letter case.
    QCOMPARE(regions[1].toObject()["modifiers"].toInt(), 2);
    // The last two bytes are the number of regions and the plate: 02, then 0c for plate 12.
    QVERIFY(readFile(trace).contains(" OUT 0963630"
                                     "20c"));
  }

  // The preloaded table out to a CSV file and back in: the same table.
  void readCsvRoundTrip() {
    // A region in the scenario is x1, y1, x2, y2, modifiers, key code, in decimal. The first, 16,
    // 32, 256, 512, 3, 6, is printed as 0010 0100 0020 0200 ctrl shift c.
    const QString scenario =
        file("pre.json", R"({"keyRegions": {"plate": 60, "regions": [[16, 32, 256, 512, 3, 6],
                             [4096, 32, 8192, 512, 15, 40], [1, 2, 3, 4, 4, 0]]}})");
    const QString out = dir_.filePath("table.csv");
    // The command does not overwrite an existing file, so the name must be free for the first read
    // to use it.
    QFile::remove(out);
    KyctlRun r = runKyctl({"--simulate=" + scenario, "keys", "read", "--csv", out}, dir_.path());
    QCOMPARE(r.code, 0);
    // The screen shows the regions in the controller's order, while the CSV file below has them
    // sorted by X1. The enter key (40) of the second region does not appear, as its four modifiers
    // fill the four names.
    QCOMPARE(QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts),
             (QStringList{"plate 60, 3 regions", "0010 0100 0020 0200 ctrl shift c",
                          "1000 2000 0020 0200 win ctrl shift alt", "0001 0003 0002 0004 alt",
                          "written to " + out}));
    QCOMPARE(readFile(out), QByteArray("PlateNum=60,\r\n0001,0003,0002,0004,alt,\r\n"
                                       "0010,0100,0020,0200,ctrl,shift,c,\r\n"
                                       "1000,2000,0020,0200,win,ctrl,shift,alt,\r\n"));
    // An existing file is kept; the next read goes to table_2.csv.
    r = runKyctl({"--simulate=" + scenario, "keys", "read", "--csv", out}, dir_.path());
    QCOMPARE(r.code, 0);
    QVERIFY(QFile::exists(dir_.filePath("table_2.csv")));
    QFile::remove(dir_.filePath("table_2.csv"));
    // The key name past K4 was dropped on the way out, so the file is not the table: the
    // region with all four modifiers comes back without its key.
    r = runKyctl({"--simulate=" + scenario, "--json", "keys", "write", out}, dir_.path());
    QCOMPARE(r.code, 0);
    const QJsonArray regions = QJsonDocument::fromJson(r.out).object()["regions"].toArray();
    // The region with X1 1000 has the highest X1 and so comes last, at index 2, after the sort.
    QCOMPARE(regions[2].toObject()["modifiers"].toInt(), 15);
    QCOMPARE(regions[2].toObject()["keyCode"].toInt(), 0);
  }

  // Here rows and columns count from 1, as the messages do. A row of 0 marks a plate fault, which
  // has no cell.
  void refusals_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("line");
    QTest::newRow("not hexadecimal")
        << QByteArray("PlateNum=A,\n01a0,0400,0020,0100,c,\n\n0500,zz00,0010,0020,c,\n")
        << "row 2, column 2 (X2), line 4 of the file: not a hexadecimal" << 2 << 2 << 4;
    QTest::newRow("unknown key") << QByteArray("01a0,0400,0020,0100,ctrl,cc,\n")
                                 << "row 1, column 6 (K2), line 1 of the file: unknown key name"
                                 << 1 << 6 << 1;
    QTest::newRow("0x prefix") << QByteArray("0x1a0,0400,0020,0100,c,\n")
                               << "row 1, column 1 (X1), line 1 of the file: not a hexadecimal" << 1
                               << 1 << 1;
    QTest::newRow("value above FFFF")
        << QByteArray("01a0,10000,0020,0100,c,\n") << "column 2 (X2)" << 1 << 2 << 1;
    QTest::newRow("incomplete row")
        << QByteArray("01a0,0400,,0100,c,\n")
        << "column 3 (Y1), line 1 of the file: the row's coordinates" << 1 << 3 << 1;
    QTest::newRow("X1 not below X2")
        << QByteArray("0400,0400,0020,0100,c,\n") << "X1 must be less than X2" << 1 << 1 << 1;
    // A missing key is reported at column 5, the first key cell.
    QTest::newRow("no key") << QByteArray("01a0,0400,0020,0100,\n") << "the row names no key" << 1
                            << 5 << 1;
    QTest::newRow("plate without =")
        << QByteArray("PlateNum A\n01a0,0400,0020,0100,c,\n") << "plate number" << 0 << 0 << 0;
    QTest::newRow("plate 61") << QByteArray("PlateNum=61,\n01a0,0400,0020,0100,c,\n")
                              << "plate number \"61\"" << 0 << 0 << 0;
  }
  void refusals() {
    QFETCH(QByteArray, csv);
    QFETCH(QString, message);
    QFETCH(int, row);
    const QString path = file("bad.csv", csv);
    const QString trace = dir_.filePath("bad.log");
    // The rows of this test share one trace name. A trace left by an earlier row must not be taken
    // for this run's.
    QFile::remove(trace);
    KyctlRun r = runKyctl({"--simulate", "--trace", trace, "keys", "write", path}, dir_.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    QVERIFY(r.err.contains("nothing sent"));
    // An OUT entry is a report sent to the controller. The message says that nothing was sent; the
    // trace confirms it.
    QVERIFY(!readFile(trace).contains(" OUT "));
    // The check command must find the same fault as write, and it runs without a simulated
    // controller.
    r = runKyctl({"--json", "keys", "check", path}, dir_.path());
    QCOMPARE(r.code, 1);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    // The default is true, so output that lacks the field, or is not JSON at all, fails the
    // comparison.
    QCOMPARE(o["valid"].toBool(true), false);
    if (row > 0) {
      QCOMPARE(o["row"].toInt(), row);
      QTEST(o["column"].toInt(), "column");
      QTEST(o["line"].toInt(), "line");
    } else {
      // A plate fault is told by the plate field in place of row, column and line.
      QVERIFY(o.contains("plate"));
    }
  }

  // Faults of the file itself: refused naming the line, nothing sent. A file that holds
  // no region (none at all, or only a plate line) would erase the controller's table.
  void fileRefusals_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("message");
    QByteArray rows41 = "PlateNum=A,\n";
    for (int i = 0; i < 41; ++i)
      rows41 += QByteArray::number(0x100 + i, 16) + ",0fff,0010,0020,a,\n";
    QTest::newRow("empty") << QByteArray() << "holds no region";
    QTest::newRow("blank lines") << QByteArray("\n\r\n\n") << "holds no region";
    QTest::newRow("plate line only") << QByteArray("PlateNum=7,\r\n") << "holds no region";
    QTest::newRow("plate line and blank lines")
        << QByteArray("PlateNum=A,\n\n\n") << "holds no region";
    // A row with key names but no coordinates makes no region, so this file is treated like an
    // empty one.
    QTest::newRow("keys without coordinates")
        << QByteArray("PlateNum=A,\n,,,,ctrl,c,\n") << "holds no region";
    QTest::newRow("NUL bytes only") << QByteArray(4096, '\0') << "line 1: a NUL byte";
    // The length is given because the text would otherwise end at the NUL: 12 bytes of plate line,
    // 21 up to "c", the NUL and 6 more make 40.
    QTest::newRow("NUL inside a row")
        << QByteArray("PlateNum=A,\n01a0,0400,0020,0100,c\0,alt,\n", 40) << "line 2: a NUL byte";
    QTest::newRow("41 rows") << rows41 << "line 42: more than 40 rows";
    // Four coordinates and five key names make nine cells, one more than a row has.
    QTest::newRow("9 columns") << QByteArray("PlateNum=A,\n01a0,0400,0020,0100,a,b,c,d,e,\n")
                               << "line 2: more than 8 columns";
  }
  void fileRefusals() {
    QFETCH(QByteArray, csv);
    QFETCH(QString, message);
    const QString path = file("file.csv", csv);
    const QString trace = dir_.filePath("file.log");
    QFile::remove(trace);
    KyctlRun r = runKyctl({"--simulate", "--trace", trace, "keys", "write", path}, dir_.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    QVERIFY2(r.err.contains("nothing sent"), r.err.constData());
    QVERIFY(!readFile(trace).contains(" OUT "));
    // The file's own faults are found by check as well, with the same message.
    r = runKyctl({"keys", "check", path}, dir_.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
  }

  // CR-only line ends are lines; emptying the controller's table takes --clear.
  void lineEndsAndClear() {
    const QString cr =
        file("cr.csv", "PlateNum=7,\r0500,0600,0010,0020,a,\r01a0,0400,0020,0100,b,\r");
    KyctlRun r = runKyctl({"--simulate", "--json", "keys", "write", cr}, dir_.path());
    // QVERIFY2 is used in place of QCOMPARE so that a failure prints what the command wrote to its
    // error output.
    QVERIFY2(r.code == 0, r.err.constData());
    QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["regions"].toArray().size(), 2);
    QCOMPARE(o["plate"].toString(), QStringLiteral("7"));

    const QString trace = dir_.filePath("clear.log");
    // No file is named here: --clear alone stands for an empty table, with plate A.
    r = runKyctl({"--simulate", "--trace", trace, "keys", "write", "--clear"}, dir_.path());
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY2(r.out.contains("wrote 0 regions"), r.out.constData());
    QVERIFY(readFile(trace).contains(" OUT 0963630041")); // the final packet: count 0, plate A
    // An empty file with --clear: the same.
    r = runKyctl({"--simulate", "keys", "write", "--clear", file("none.csv", "")}, dir_.path());
    QVERIFY2(r.code == 0, r.err.constData());
    // A plate line only, with --clear: the empty table with that plate.
    const QString plateTrace = dir_.filePath("plate.log");
    r = runKyctl({"--simulate", "--trace", plateTrace, "keys", "write", "--clear",
                  file("plate.csv", "PlateNum=7,\r\n")},
                 dir_.path());
    QVERIFY2(r.code == 0, r.err.constData());
    // Count 00, then plate 07: the plate line of the file takes the place of the default A.
    QVERIFY(readFile(plateTrace).contains(" OUT 0963630007"));
    // --clear with a file that holds regions is a contradiction.
    r = runKyctl({"--simulate", "keys", "write", "--clear", cr}, dir_.path());
    // Code 2, not 1: the options contradict each other, which counts as a wrong command line
    // although the file itself is good.
    QCOMPARE(r.code, 2);
  }

  // A missing or unknown subcommand, a missing file name and an option without its value all end
  // with 2. A well-formed command naming a file that does not exist ends with 1.
  void usage() {
    QCOMPARE(runKyctl({"keys"}, dir_.path()).code, 2);
    QCOMPARE(runKyctl({"keys", "erase"}, dir_.path()).code, 2);
    QCOMPARE(runKyctl({"keys", "write"}, dir_.path()).code, 2);
    QCOMPARE(runKyctl({"keys", "read", "--csv"}, dir_.path()).code, 2);
    const KyctlRun r = runKyctl({"keys", "check", dir_.filePath("missing.csv")}, dir_.path());
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("cannot read"));
  }

  // A read that meets only touch reports ends, bounded, with exit 1.
  void readBounded() {
    // With foreignStream the simulated controller delivers reports that are not the answer to the
    // read. Without a limit the command would wait among them for good.
    const QString scenario = file("stream.json", R"({"keyRegions": {"foreignStream": true}})");
    const KyctlRun r = runKyctl({"--simulate=" + scenario, "keys", "read"}, dir_.path());
    QCOMPARE(r.code, 1);
    // The limit is a number of reports, 256, and the message names it.
    QVERIFY2(r.err.contains("no answer among 256 input reports"), r.err.constData());
  }
};

// Gives the tests a QCoreApplication but no GUI, so they run on a machine without a display.
QTEST_GUILESS_MAIN(TestKyctlKeys)
#include "tst_kyctl_keys.moc"
