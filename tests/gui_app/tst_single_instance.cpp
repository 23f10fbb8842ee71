// The single-instance guard, with real KYController processes.
#include "gui/app/startup.h"

#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestSingleInstance : public QObject {
  Q_OBJECT

private:
  QTemporaryDir workDir_;

  // session: the login session the program runs in (XDG_SESSION_ID).
  void startProgram(QProcess& p, const QString& session = QString()) {
    p.setProgram(QStringLiteral(KY_BIN_DIR "/KYController"));
    p.setArguments({"--simulate"});
    p.setWorkingDirectory(workDir_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!session.isEmpty())
      env.insert("XDG_SESSION_ID", session);
    p.setProcessEnvironment(env);
    p.start();
    QVERIFY(p.waitForStarted(10000));
  }
  static bool segmentHeld() {
    QSharedMemory probe(startup::SingleInstance::sessionKey());
    if (!probe.attach(QSharedMemory::ReadOnly))
      return false;
    probe.detach(); // the holder is still attached, so this does not remove it
    return true;
  }
  static void stop(QProcess& p) {
    if (p.state() != QProcess::NotRunning) {
      p.terminate();
      if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
      }
    }
  }

private slots:
  void initTestCase() { QVERIFY(workDir_.isValid()); }
  // A segment left by an earlier, killed program would look like a running instance.
  void init() {
    startup::SingleInstance clear;
    if (!clear.acquire())
      QSKIP("a KYController started outside this test holds the instance guard");
    clear.release();
    QVERIFY(!segmentHeld());
  }

  void guardInProcess() {
    startup::SingleInstance first;
    startup::SingleInstance second;
    QVERIFY(first.acquire());
    QVERIFY(!second.acquire());
    first.release();
    QVERIFY(second.acquire());
    second.release();
  }

  void secondInstanceExitsAtOnce() {
    QProcess first;
    startProgram(first);
    QTRY_VERIFY_WITH_TIMEOUT(segmentHeld(), 15000);

    QProcess second;
    startProgram(second);
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    stop(first);
  }

  // The holder takes the second start's request to show its window.
  void secondStartRaisesTheRunningWindow() {
    QProcess first;
    startProgram(first);
    QTRY_VERIFY_WITH_TIMEOUT(segmentHeld(), 15000);
    QProcess second;
    startProgram(second);
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    QSharedMemory probe(startup::SingleInstance::sessionKey());
    QVERIFY(probe.attach(QSharedMemory::ReadOnly));
    QTRY_COMPARE_WITH_TIMEOUT(*static_cast<const char*>(probe.constData()), char(0), 5000);
    probe.detach();
    QCOMPARE(first.state(), QProcess::Running);
    stop(first);
  }

  // Another login session (another user or display) runs its own instance.
  void otherSessionsRunSideBySide() {
    const QString mine = qEnvironmentVariable("XDG_SESSION_ID");
    QProcess first;
    startProgram(first, mine + "a");
    QProcess other;
    startProgram(other, mine + "b");
    QTest::qWait(3000);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(other.state(), QProcess::Running);
    stop(first);
    stop(other);
  }

  void staleSegmentDoesNotBlock() {
    QProcess crashed;
    startProgram(crashed);
    QTRY_VERIFY_WITH_TIMEOUT(segmentHeld(), 15000);
    crashed.kill(); // SIGKILL: the segment is left behind without its holder
    QVERIFY(crashed.waitForFinished(5000));

    QProcess next;
    startProgram(next);
    QTRY_VERIFY_WITH_TIMEOUT(segmentHeld(), 15000);
    QTest::qWait(500);
    QCOMPARE(next.state(), QProcess::Running);
    stop(next);
  }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
