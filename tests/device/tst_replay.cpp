// A session recorded with --trace replays without the simulator to the same output and
// the same files; a request that differs from the recording fails the exchange.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/kyctl_run.h"

namespace {

// Every file below dir (relative name → content), the trace itself left out.
QMap<QString, QByteArray> filesIn(const QString& dir) {
  QMap<QString, QByteArray> out;
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // Names relative to dir let the maps of two different temporary folders compare equal.
    const QString rel = QDir(dir).relativeFilePath(path);
    // Only the recording run writes a trace, so keeping it would give that side a key the replay
    // side can't have.
    if (rel == "trace.txt")
      continue;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
      out[rel] = f.readAll();
  }
  return out;
}

} // namespace

class TestReplay : public QObject {
  Q_OBJECT

private slots:
  void replayGivesTheSameOutputAndFiles_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("args");
    // Each command runs against both profiles, 2 x 9 = 18 rows, with tags such as "kym params set
    // threshold 44".
    for (const char* profile : {"ky", "kym"}) {
      const QList<QStringList> commands = {{"info"},
                                           {"--json", "params"},
                                           {"frame", "R"},
                                           {"frame", "U"},
                                           {"frameset"},
                                           {"detect"},
                                           {"uart"},
                                           {"params", "export", "p.ini"},
                                           {"params", "set", "threshold", "44"}};
      for (const QStringList& c : commands)
        QTest::newRow(qPrintable(QString(profile) + " " + c.join(' '))) << profile << c;
    }
  }
  void replayGivesTheSameOutputAndFiles() {
    QFETCH(QString, profile);
    QFETCH(QStringList, args);
    // Each run gets its own working folder, so a file such as p.ini found after the replay was
    // written by the replay and isn't left over from the recording.
    QTemporaryDir recorded, replayed;
    const KyctlRun a = runKyctl(
        QStringList{"--simulate=" + profile, "--trace", recorded.filePath("trace.txt")} + args,
        recorded.path());
    QCOMPARE(a.code, 0);
    const KyctlRun b =
        runKyctl(QStringList{"--replay", recorded.filePath("trace.txt")} + args, replayed.path());
    QVERIFY2(b.code == 0, b.err.constData());
    QCOMPARE(b.out, a.out);
    // QMap equality covers names and contents, so a missing, extra or changed file fails here.
    QCOMPARE(filesIn(replayed.path()), filesIn(recorded.path()));
  }

  // The trace of "info" is replayed to "frame R": both requests start with 03, but the second byte
  // is 52 (the letter R) where the recording has 50. The exchange number in the message is left
  // unchecked.
  void differingRequestFails() {
    QTemporaryDir recorded, replayed;
    QCOMPARE(
        runKyctl({"--simulate", "--trace", recorded.filePath("trace.txt"), "info"}, recorded.path())
            .code,
        0);
    const KyctlRun b =
        runKyctl({"--replay", recorded.filePath("trace.txt"), "frame", "R"}, replayed.path());
    QCOMPARE(b.code, 1);
    QVERIFY(b.out.isEmpty());
    const QByteArray last = b.err.trimmed().split('\n').last();
    QVERIFY2(last.contains("replay: exchange ") && last.contains(" differs: expected SET 0350") &&
                 last.contains(" got SET 0352"),
             last.constData());
  }

  // A damaged trace with a line of many megabytes: the error quotes a bounded piece of it
  // and says how long it is, at load (an unknown event) and at replay (a recorded request).
  void hugeLineIsQuotedInPart_data() {
    QTest::addColumn<bool>("atLoad");
    QTest::newRow("unknown event") << true;
    QTest::newRow("recorded request") << false;
  }
  void hugeLineIsQuotedInPart() {
    QFETCH(bool, atLoad);
    constexpr int kHuge = 50 << 20;
    QTemporaryDir dir;
    QCOMPARE(
        runKyctl({"--simulate", "--trace", dir.filePath("trace.txt"), "info"}, dir.path()).code, 0);
    QFile f(dir.filePath("trace.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    // X makes an event name that loading rejects, while 0 is a valid hex digit, so that line loads
    // and fails only when the request is compared.
    const QByteArray huge(kHuge, atLoad ? 'X' : '0');
    if (atLoad) {
      lines.insert(1, "t=0 " + huge);
    } else {
      int set = 0; // the first request
      while (set < lines.size() && !lines[set].contains(" SET "))
        ++set;
      QVERIFY(set < lines.size());
      // The 5 is the length of " SET ": in "t=0 SET 0350" it is found at 3, so the first 8
      // characters stay and only the bytes after them are replaced.
      lines[set] = lines[set].left(lines[set].indexOf(" SET ") + 5) + huge;
    }
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join('\n'));
    f.close();

    const KyctlRun r = runKyctl({"--replay", f.fileName(), "info"}, dir.path());
    QCOMPARE(r.code, 1);
    // The failure message is cut to 300 bytes too, or an unbounded quote would flood the test log.
    QVERIFY2(r.err.size() < 4096, r.err.left(300).constData());
    // The length counts the filler as text, 50 x 1048576 = 52428800 characters, without the time
    // prefix and without halving the hex digits to bytes.
    QVERIFY2(r.err.contains("(" + QByteArray::number(kHuge) + " bytes)"), r.err.constData());
    QVERIFY2(r.err.contains(atLoad ? "unknown event XXXX" : "expected SET 0000"),
             r.err.constData());
  }

  void unreadableTraceIsRefused() {
    QTemporaryDir dir;
    QFile f(dir.filePath("bad.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("hello\n");
    f.close();
    const KyctlRun r = runKyctl({"--replay", f.fileName(), "info"}, dir.path());
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("line 1 is not a trace line"));
    QCOMPARE(runKyctl({"--replay", dir.filePath("missing.txt"), "info"}, dir.path()).code, 1);
    // The same bad file gave exit code 1 above, so 2 shows that the clash of the two options is
    // reported instead of the trace's contents.
    QCOMPARE(runKyctl({"--simulate", "--replay", f.fileName(), "info"}, dir.path()).code, 2);
  }
};

QTEST_GUILESS_MAIN(TestReplay)
#include "tst_replay.moc"
