// kyctl after a failed exchange: exit 1 with the step that failed, nothing written from a
// block that was not read; the kyctrl.conf override; protocol waits in virtual time.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/kyctl_run.h"
#include "support/wire_trace_reader.h"

#include <sys/stat.h>

namespace {

const char* const kKym = R"("variant":"KYM","usage":83,"productLine":"KYM",)"
                         R"("identity":"Mirelvatone2021.5")";

// Lines of the trace holding needle; -1 when there is no trace.
int countLines(const QString& path, const QByteArray& needle) {
  if (!QFile::exists(path))
    return -1;
  return readFileLines(path).filter(QString::fromLatin1(needle)).size();
}

} // namespace

class TestKyctlFailures : public QObject {
  Q_OBJECT

private slots:
  // scenario: JSON body inside {}; writes: trace text of a parameter-page write that must
  // (or must not) appear.
  void failedExchangeNamesItsStep_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("writeRequest");
    // A page request that fails: the page is not read, the block is never written back.
    QTest::newRow("KY page request fails, set")
        << QByteArray(R"("faults":[{"op":"SET","after":2}])")
        << QStringList{"params", "set", "threshold", "40"}
        << "reading parameter page 2 of 6: set failed" << QByteArray("SET 030f");
    QTest::newRow("KYM page request fails, set")
        << QByteArray(kKym) + R"(,"faults":[{"op":"SET","after":3}])"
        << QStringList{"params", "set", "threshold", "40"}
        << "reading parameter page 3 of 4: set failed" << QByteArray("SET 530f");
    QTest::newRow("KY page request fails, list")
        << QByteArray(R"("faults":[{"op":"SET","after":5}])") << QStringList{"params"}
        << "reading parameter page 5 of 6: set failed" << QByteArray("SET 030f");
    // A KYM controller that refuses the read (byte 2 of the last answer negative).
    QTest::newRow("KYM refused read, list")
        << QByteArray(kKym) + R"(,"kymReadStatus":128)" << QStringList{"params"}
        << "the controller refused the read (status -128)" << QByteArray("SET 530f");
    QTest::newRow("KYM refused read, set")
        << QByteArray(kKym) + R"(,"kymReadStatus":128)"
        << QStringList{"params", "set", "threshold", "40"}
        << "the controller refused the read (status -128)" << QByteArray("SET 530f");
    // Signal reads: a failed page, a failed block after others, a failed frame set
    // before the detection, the PCB identifier of info.
    QTest::newRow("frame R") << QByteArray(R"("faults":[{"op":"GET","after":12}])")
                             << QStringList{"frame", "R"}
                             << "frame 'R' (0x52): page 3 of 17: get failed" << QByteArray();
    QTest::newRow("frame S") << QByteArray(R"("faults":[{"op":"GET","after":12}])")
                             << QStringList{"frame", "S"} << "frame 'S' (0x53): page 3 of"
                             << QByteArray();
    QTest::newRow("frame set") << QByteArray(R"("faults":[{"op":"GET","after":12}])")
                               << QStringList{"frameset"}
                               << "frame set (0x60/0x61): block 1: get failed" << QByteArray();
    QTest::newRow("detect without frame set")
        << QByteArray(R"("faults":[{"op":"GET","after":12}])") << QStringList{"detect"}
        << "short-circuit detection: frame set (0x60/0x61): block 1: get failed" << QByteArray();
    QTest::newRow("info without PCB identifier")
        << QByteArray(R"("faults":[{"op":"GET","after":9}])") << QStringList{"info"}
        << "PCB identifier (0x57): get failed" << QByteArray();
    QTest::newRow("export without loader area")
        << QByteArray(R"("faults":[{"op":"GET","after":10}])")
        << QStringList{"params", "export", "p.ini"}
        << "without the loader parameter area: exporting the parameters: loader parameter "
           "area (0x56): get failed"
        << QByteArray();
  }
  void failedExchangeNamesItsStep() {
    QFETCH(QByteArray, scenario);
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QByteArray, writeRequest);
    QTemporaryDir dir;
    writeFixture(dir.filePath("s.json"), "{" + scenario + "}");
    const KyctlRun r =
        runKyctl(QStringList{"--simulate=s.json", "--trace", "trace.txt"} + args, dir.path());
    QCOMPARE(r.code, 1);
    const QByteArray last = r.err.trimmed().split('\n').last();
    QVERIFY2(last.startsWith("kyctl: ") && last.contains(error.toUtf8()), r.err.constData());
    QVERIFY2(r.out.isEmpty(), r.out.constData());
    if (!writeRequest.isEmpty())
      QCOMPARE(countLines(dir.filePath("trace.txt"), writeRequest), 0);
  }

  // A command whose exchange failed never reports success: exit 1 naming the step, and a
  // value that could not be read is never sent anywhere. A failure before the work only
  // warns. traced: text the trace must hold (the work that was done all the same).
  void failedStepIsNoSuccess_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("notPrinted");
    QTest::addColumn<QByteArray>("traced");
    const QStringList calibrate{"calibrate", "--screen", "1920x1080"};
    // Touch output: command 0x01, the first set switches it off, the last one on.
    QTest::newRow("calibrate, touch on fails")
        << QByteArray(R"("faults":[{"op":"SET","command":1,"after":1}])") << calibrate << 1
        << "touch output could not be switched back on" << QByteArray("calibration complete")
        << QByteArray("SET 030301");
    QTest::newRow("calibrate, touch off fails")
        << QByteArray(R"("faults":[{"op":"SET","command":1,"after":0}])") << calibrate << 0
        << "touch output could not be switched off" << QByteArray() << QByteArray("SET 030301");
    // The tenth get of the opening is the PCB identifier (as for info).
    QTest::newRow("update check without PCB identifier")
        << QByteArray(R"("faults":[{"op":"GET","after":9}])") << QStringList{"update", "--check"}
        << 1 << "PCB identifier (0x57): read failed" << QByteArray("offer") << QByteArray();
    QTest::newRow("update check, controller unplugged for good")
        << QByteArray(R"("faults":[{"op":"GET","after":9,"count":1000}])")
        << QStringList{"update", "--check"} << 1 << "PCB identifier (0x57): read failed"
        << QByteArray("offer") << QByteArray();
  }
  void failedStepIsNoSuccess() {
    QFETCH(QByteArray, scenario);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, error);
    QFETCH(QByteArray, notPrinted);
    QFETCH(QByteArray, traced);
    QTemporaryDir dir;
    writeFixture(dir.filePath("s.json"), "{" + scenario + "}");
    // A firmware server that refuses at once: a check that asks it fails quickly.
    writeFixture(dir.filePath("Soft.ini"), "[Software]\nNetwork\\Firmware%20Server=127.0.0.1\n"
                                           "Network\\Firmware%20Port=9\n");
    const KyctlRun r = runKyctl(
        QStringList{"--simulate=s.json", "--config-dir", dir.path(), "--trace", "trace.txt"} + args,
        dir.path());
    QVERIFY2(r.code == code, r.err.constData());
    QVERIFY2(r.err.contains(error.toUtf8()), r.err.constData());
    if (!notPrinted.isEmpty())
      QVERIFY2(!r.out.contains(notPrinted), r.out.constData());
    if (!traced.isEmpty())
      QVERIFY(readFile(dir.filePath("trace.txt")).contains(traced));
  }

  // Every reader of an outside file opens only a regular file of bounded size: a FIFO
  // without a writer, /dev/zero, a folder or a 200 MB file is refused at once, by name.
  void outsideFilesAreBounded_data() {
    QTest::addColumn<QStringList>("args"); // %1: the file
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    const QList<QStringList> readers = {
        {"image", "check", "%1"},
        {"keys", "check", "%1"},
        {"--simulate", "keys", "write", "%1"},
        {"analyse", "%1"},
        {"analyse", "--config", "%1", "%1"},
        {"--simulate", "params", "import", "%1"},
        {"--simulate=%1", "info"},
        {"--replay", "%1", "info"},
    };
    const QList<std::pair<QString, QString>> kinds = {{"fifo", "not a regular file (a FIFO)"},
                                                      {"zero", "not a regular file (a device)"},
                                                      {"folder", "not a regular file (a folder)"},
                                                      {"big", "larger than"}};
    for (const QStringList& args : readers)
      for (const auto& kind : kinds)
        QTest::addRow("%s: %s", qPrintable(args.join(' ')), qPrintable(kind.first))
            << args << kind.first << kind.second;
  }
  void outsideFilesAreBounded() {
    QFETCH(QStringList, args);
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QString path = dir.filePath("input");
    if (kind == "fifo") {
      QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "zero") {
      path = "/dev/zero";
    } else if (kind == "folder") {
      QVERIFY(QDir().mkpath(path));
    } else {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      QVERIFY(f.resize(200LL << 20)); // sparse
    }
    const KyctlRun r = runKyctl(args.replaceInStrings("%1", path), dir.path());
    QVERIFY2(r.code == 1, r.err.constData());
    QVERIFY2(r.err.contains(error.toUtf8()), r.err.constData());
  }

  // A controller accepted only through the kyctrl.conf override is found by kyctl too.
  void configuredVidPidIsFound() {
    QTemporaryDir dir;
    writeFixture(dir.filePath("s.json"), R"({"vid": 4660, "pid": 22136})");
    QCOMPARE(runKyctl({"--simulate=s.json", "info"}, dir.path()).code, 1);
    writeFixture(dir.filePath("kyctrl.conf"), "VID = 1234\nPID = 5678\n");
    const KyctlRun r = runKyctl({"--simulate=s.json", "info"}, dir.path());
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains("vid             0x1234"));
    QVERIFY(r.out.contains("pid             0x5678"));
  }

  // Under --simulate the protocol's waits pass in virtual time: 45 answers of "not
  // ready" are 9 s of waits, exact in the trace, and the run returns at once.
  void simulatedRunsWaitInVirtualTime() {
    QTemporaryDir dir;
    writeFixture(dir.filePath("s.json"), R"({"detectNotReady": 45})");
    QElapsedTimer t;
    t.start();
    const KyctlRun r =
        runKyctl({"--simulate=s.json", "--trace", "trace.txt", "detect"}, dir.path());
    QCOMPARE(r.code, 0);
    QVERIFY(t.elapsed() < 5000);
    const WireTrace events = readWireTrace(dir.filePath("trace.txt"));
    QVERIFY(!events.isEmpty());
    // 500 ms after the request, then 45 waits of 200 ms.
    QCOMPARE(events.last().time, qint64(9500));
  }
};

QTEST_GUILESS_MAIN(TestKyctlFailures)
#include "tst_kyctl_failures.moc"
