// kyctl after a failed exchange: exit 1 with the step that failed, nothing written from a
// block that was not read; the kyctrl.conf override; protocol waits in virtual time.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/kyctl_run.h"

namespace {

const char* const kKym = R"("variant":"KYM","usage":83,"productLine":"KYM",)"
                         R"("identity":"Mirelvatone2021.5")";

void write(const QString& path, const QByteArray& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    qFatal("cannot write %s", qPrintable(path));
  f.write(data);
}

int countLines(const QString& path, const QByteArray& needle) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  int n = 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    n += line.contains(needle);
  return n;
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
    write(dir.filePath("s.json"), "{" + scenario + "}");
    const KyctlRun r =
        runKyctl(QStringList{"--simulate=s.json", "--trace", "trace.txt"} + args, dir.path());
    QCOMPARE(r.code, 1);
    const QByteArray last = r.err.trimmed().split('\n').last();
    QVERIFY2(last.startsWith("kyctl: ") && last.contains(error.toUtf8()), r.err.constData());
    QVERIFY2(r.out.isEmpty(), r.out.constData());
    if (!writeRequest.isEmpty())
      QCOMPARE(countLines(dir.filePath("trace.txt"), writeRequest), 0);
  }

  // A controller accepted only through the kyctrl.conf override is found by kyctl too.
  void configuredVidPidIsFound() {
    QTemporaryDir dir;
    write(dir.filePath("s.json"), R"({"vid": 4660, "pid": 22136})");
    QCOMPARE(runKyctl({"--simulate=s.json", "info"}, dir.path()).code, 1);
    write(dir.filePath("kyctrl.conf"), "VID = 1234\nPID = 5678\n");
    const KyctlRun r = runKyctl({"--simulate=s.json", "info"}, dir.path());
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains("vid             0x1234"));
    QVERIFY(r.out.contains("pid             0x5678"));
  }

  // Under --simulate the protocol's waits pass in virtual time: 45 answers of "not
  // ready" are 9 s of waits, exact in the trace, and the run returns at once.
  void simulatedRunsWaitInVirtualTime() {
    QTemporaryDir dir;
    write(dir.filePath("s.json"), R"({"detectNotReady": 45})");
    QElapsedTimer t;
    t.start();
    const KyctlRun r =
        runKyctl({"--simulate=s.json", "--trace", "trace.txt", "detect"}, dir.path());
    QCOMPARE(r.code, 0);
    QVERIFY(t.elapsed() < 5000);
    QFile f(dir.filePath("trace.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    // 500 ms after the request, then 45 waits of 200 ms.
    QCOMPARE(lines.last().split(' ').first(), QByteArray("t=9500"));
  }
};

QTEST_GUILESS_MAIN(TestKyctlFailures)
#include "tst_kyctl_failures.moc"
