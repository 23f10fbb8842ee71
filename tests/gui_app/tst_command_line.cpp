// The desktop program's command line: help, version and unknown options.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestCommandLine : public QObject {
  Q_OBJECT

private slots:
  void options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "usage: KYController"
                            << "";
    QTest::newRow("-h after an option") << QStringList{"--simulate", "-h"} << 0 << "--version"
                                        << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "KYController 2.3.5"
                               << "";
    QTest::newRow("unknown long option") << QStringList{"--simualte"} << 2 << ""
                                         << "unknown option --simualte";
    QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << ""
                                          << "usage:";
    QTest::newRow("stray argument") << QStringList{"--simulate", "ky"} << 2 << ""
                                    << "unknown argument ky";
    QTest::newRow("--stall-report without seconds")
        << QStringList{"--simulate", "--stall-report", "x"} << 2 << ""
        << "--stall-report needs a number";
  }
  void options() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir work;
    QProcess p;
    p.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KY_BIN_DIR "/KYController"), args);
    QVERIFY(p.waitForStarted(10000));
    if (!p.waitForFinished(15000)) {
      p.kill();
      p.waitForFinished();
      QFAIL("the program opened its window instead of answering");
    }
    QCOMPARE(p.exitCode(), code);
    const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    if (code == 0)
      QVERIFY2(stdErr.isEmpty(), qPrintable(stdErr));
    else
      QVERIFY(stdOut.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
