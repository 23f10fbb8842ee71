// The single-instance guard, with real KYController processes: a lock only the user can
// create, a stale lock, a holder that answers and one that cannot be reached.
#include "gui/app/startup.h"

#include <QLockFile>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

class TestSingleInstance : public QObject {
  Q_OBJECT

private:
  QTemporaryDir workDir_;
  // Each case runs in its own private runtime folder (mode 0700, as QTemporaryDir makes
  // it), so that nothing of another run of this test or of a real session interferes.
  std::unique_ptr<QTemporaryDir> runtime_;

  // session: the login session the program runs in (XDG_SESSION_ID).
  void startProgram(QProcess& p, const QString& session = QString(),
                    const QStringList& extra = QStringList()) {
    p.setProgram(QStringLiteral(KY_BIN_DIR "/KYController"));
    p.setArguments(QStringList{"--simulate"} + extra);
    p.setWorkingDirectory(workDir_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!session.isEmpty())
      env.insert("XDG_SESSION_ID", session);
    p.setProcessEnvironment(env);
    p.start();
    QVERIFY(p.waitForStarted(10000));
  }
  static QString lockPath() { return startup::SingleInstance().lockPath(); }
  // The process that holds the instance of this session, 0 when none does.
  static qint64 holder() {
    qint64 pid = 0;
    QString host, app;
    if (!QLockFile(lockPath()).getLockInfo(&pid, &host, &app))
      return 0;
    return pid;
  }
  static void stop(QProcess& p) {
    if (p.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(p.processId()), SIGCONT);
      p.terminate();
      if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
      }
    }
  }

private slots:
  void initTestCase() {
    QVERIFY(workDir_.isValid());
    qputenv("XDG_SESSION_ID", "tst-single-instance");
  }
  void init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
    QCOMPARE(startup::SingleInstance::defaultFolder(), runtime_->path());
  }
  void cleanup() { runtime_.reset(); }

  // In one process: the first guard holds the instance, a second one cannot reach it
  // (nobody serves the first one's server while the second waits), and after the first
  // lets go the second takes it.
  void guardInProcess() {
    startup::SingleInstance first;
    QCOMPARE(first.acquire(), startup::SingleInstance::Acquired);
    QCOMPARE(QFileInfo(lockPath()).absolutePath(), runtime_->path());
    startup::SingleInstance second;
    QCOMPARE(second.acquire(300, 300), startup::SingleInstance::Unreachable);
    QVERIFY2(second.message().contains(QString::number(QCoreApplication::applicationPid())),
             qPrintable(second.message()));
    first.release();
    QCOMPARE(second.acquire(300, 300), startup::SingleInstance::Acquired);
  }

  // The holder shows its window and answers; the second start then exits 0, as the
  // README says, and the first goes on.
  void secondStartRaisesTheRunningWindow() {
    QProcess first;
    startProgram(first, QString(), {"--verbose"});
    QTRY_COMPARE_WITH_TIMEOUT(holder(), first.processId(), 15000);

    QProcess second;
    startProgram(second);
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput())
                                 .contains("a second start asked for the window: shown"),
                             5000);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(holder(), first.processId());
    stop(first);
  }

  // What another local user could leave where the guard used to live (a segment under
  // the old, predictable key) does not keep the window from starting.
  void foreignHolderInTheOldPlaceDoesNotBlock() {
    QString session = qEnvironmentVariable("XDG_SESSION_ID");
    for (const char* display : {"WAYLAND_DISPLAY", "DISPLAY"})
      if (!qEnvironmentVariable(display).isEmpty()) {
        session += QLatin1Char('/') + qEnvironmentVariable(display);
        break;
      }
    const QString oldKey =
        QStringLiteral("windows vudavo driver/%1/%2").arg(::getuid()).arg(session);
    QSharedMemory squatter(oldKey);
    if (!squatter.create(1))
      QVERIFY2(squatter.attach(), qPrintable(squatter.errorString()));
    QSharedMemory bare(QStringLiteral("windows vudavo driver"));
    if (!bare.create(1))
      bare.attach();

    QProcess p;
    startProgram(p);
    QTRY_COMPARE_WITH_TIMEOUT(holder(), p.processId(), 15000);
    QTest::qWait(500);
    QCOMPARE(p.state(), QProcess::Running);
    stop(p);
  }

  // A program killed outright leaves its lock and socket behind; the next start takes
  // them over. So does a lock naming a process that is gone.
  void staleLockDoesNotBlock_data() {
    QTest::addColumn<bool>("handWritten");
    QTest::newRow("left by a killed program") << false;
    QTest::newRow("naming a process that is gone") << true;
  }
  void staleLockDoesNotBlock() {
    QFETCH(bool, handWritten);
    if (handWritten) {
      QProcess gone;
      gone.start("true", QStringList());
      QVERIFY(gone.waitForStarted(5000));
      const qint64 pid = gone.processId();
      QVERIFY(pid > 0);
      QVERIFY(gone.waitForFinished(5000));
      QFile f(lockPath());
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray::number(pid) + "\nKYController\n" + QSysInfo::machineHostName().toUtf8() +
              "\n");
      f.close();
      QCOMPARE(holder(), pid);
    } else {
      QProcess crashed;
      startProgram(crashed);
      QTRY_COMPARE_WITH_TIMEOUT(holder(), crashed.processId(), 15000);
      crashed.kill(); // SIGKILL: the lock and the socket stay behind
      QVERIFY(crashed.waitForFinished(5000));
      QVERIFY(QFileInfo::exists(lockPath()));
    }

    QProcess next;
    startProgram(next);
    QTRY_COMPARE_WITH_TIMEOUT(holder(), next.processId(), 15000);
    QTest::qWait(500);
    QCOMPARE(next.state(), QProcess::Running);
    // And it serves later starts.
    QProcess later;
    startProgram(later);
    QVERIFY(later.waitForFinished(15000));
    QCOMPARE(later.exitCode(), 0);
    stop(next);
  }

  // A live holder that cannot be reached (no server, or frozen): the second start says so
  // and exits non-zero instead of passing for a running window.
  void unreachableHolderIsReported_data() {
    QTest::addColumn<bool>("frozen");
    QTest::newRow("lock without server") << false;
    QTest::newRow("frozen program") << true;
  }
  void unreachableHolderIsReported() {
    QFETCH(bool, frozen);
    QLockFile mine(lockPath());
    QProcess first;
    if (frozen) {
      startProgram(first);
      QTRY_COMPARE_WITH_TIMEOUT(holder(), first.processId(), 15000);
      QTest::qWait(1000); // its event loop runs
      QCOMPARE(::kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);
    } else {
      // Held by this live process, which serves nothing.
      QVERIFY(mine.tryLock(0));
    }

    QProcess second;
    startProgram(second);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY(second.exitCode() != 0);
    const QByteArray err = second.readAllStandardError();
    const qint64 pid = frozen ? first.processId() : QCoreApplication::applicationPid();
    QVERIFY2(err.contains("another KYController (process " + QByteArray::number(pid)), err);
    QVERIFY2(err.contains("not started"), err);
    if (frozen) {
      ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
      QCOMPARE(first.state(), QProcess::Running);
      stop(first);
    }
  }

  // Another login session (another display) runs its own instance.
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
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
