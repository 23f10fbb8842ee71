// The desktop program's command line (help, version and unknown options) and that of its
// stall report, bench_stall.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kBenchStall = QStringLiteral(KY_BENCH_DIR "/bench_stall");

// Runs program with args in a folder of its own and checks what it answers: exit code,
// a text on standard output and one on standard error; it must answer, not open a window.
void answers(const QString& program, const QStringList& args, int code, const QString& out,
             const QString& err) {
  QTemporaryDir work;
  QProcess p;
  p.setWorkingDirectory(work.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(program, args);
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

} // namespace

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
    // A mistyped configuration folder is refused, not made and used with default limits.
    QTest::newRow("--config-dir missing")
        << QStringList{"--simulate", "--config-dir", "no-such-folder"} << 2 << ""
        << "no-such-folder does not exist";
    QTest::newRow("--config-dir naming a file")
        << QStringList{"--config-dir=" KY_TEST_DATA "/unplugged.json", "--simulate"} << 2 << ""
        << "unplugged.json is not a folder";
    QTest::newRow("stray argument") << QStringList{"--simulate", "ky"} << 2 << ""
                                    << "unknown argument ky";
    // The stall report is a measuring harness of its own (bench_stall), not the tool's.
    QTest::newRow("--stall-report") << QStringList{"--simulate", "--stall-report", "1"} << 2 << ""
                                    << "unknown option --stall-report";
  }
  void options() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    answers(QStringLiteral(KY_BIN_DIR "/KYController"), args, code, out, err);
  }

  void stallOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "usage: bench_stall"
                            << "";
    QTest::newRow("no seconds") << QStringList{"--simulate", "--view", "2d"} << 2 << ""
                                << "SECONDS is missing";
    QTest::newRow("seconds not a number") << QStringList{"--simulate", "x"} << 2 << ""
                                          << "SECONDS must be a number of seconds above 0";
    QTest::newRow("zero seconds") << QStringList{"--simulate", "0", "--view", "2d"} << 2 << ""
                                  << "SECONDS must be a number of seconds above 0";
    QTest::newRow("unknown view") << QStringList{"--simulate", "1", "--view", "3d"} << 2 << ""
                                  << "--view takes 2d, dac or cdc";
    QTest::newRow("--script with an unknown step")
        << QStringList{"--simulate", "1", "--script", "startup,paint"} << 2 << ""
        << "unknown step \"paint\"";
    QTest::newRow("--script with --view")
        << QStringList{"--simulate", "1", "--script", "dac", "--view", "2d"} << 2 << ""
        << "--script goes without --view";
  }
  void stallOptions() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    if (!QFile::exists(kBenchStall))
      QSKIP("bench_stall is not built (no Google Benchmark)");
    answers(kBenchStall, args, code, out, err);
  }

  // The scripted stall report runs every step against the virtual controller (each one's
  // device work answered, nothing waiting for a person) and reports each and the whole.
  // An import before any export imports the block on show.
  void scriptedStallReport_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("default") << "default"
                             << QStringList{"startup", "param-set", "export", "import", "dac"};
    QTest::newRow("import first") << "startup,param-set,import,export,dac"
                                  << QStringList{"startup", "param-set", "import", "export", "dac"};
  }
  void scriptedStallReport() {
    QFETCH(QString, script);
    QFETCH(QStringList, steps);
    steps << "whole sequence";
    if (!QFile::exists(kBenchStall))
      QSKIP("bench_stall is not built (no Google Benchmark)");
    QTemporaryDir work;
    QProcess p;
    p.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(kBenchStall, {"--simulate", "0.2", "--script", script});
    QVERIFY(p.waitForStarted(10000));
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      QFAIL("the script did not finish");
    }
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), steps.size());
    for (int i = 0; i < steps.size(); ++i)
      QVERIFY2(QRegularExpression("^" + steps[i] + ": longest stall [0-9.]+ ms, p99 [0-9.]+ ms$")
                   .match(lines[i])
                   .hasMatch(),
               qPrintable(lines[i]));
    // The start-up wrote its log; the parameter edit was written and confirmed without a
    // person (stderr carries no warning).
    QVERIFY(QFile::exists(work.filePath("MtC.log")));
    QVERIFY(QFile::exists(work.filePath("FW.ini")));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(!err.contains("failed") && !err.contains("cannot read"), qPrintable(err));
  }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
