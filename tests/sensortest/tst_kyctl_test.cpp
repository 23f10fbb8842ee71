// kyctl test and kyctl analyse, run as a user runs them.
#include "support/kyctl_run.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// KY_TEST_DATA is a macro for a string literal, so the compiler joins it to its neighbours:
// scenario("good") gives "--simulate=<KY_TEST_DATA>/sensortest/good.json". The name must be a file
// stem without its extension.
QString scenario(const char* name) {
  return QStringLiteral("--simulate=" KY_TEST_DATA "/sensortest/") + name + ".json";
}

// A scenario of tests/data/sensortest with the virtual controller's faults added, written
// into dir; returns the --simulate argument.
QString faultyScenario(const QString& dir, const QString& name, const QByteArray& faults) {
  // Resolved the same way as in scenario(), so both helpers take the same names.
  QFile in(QStringLiteral(KY_TEST_DATA "/sensortest/") + name + ".json");
  // qFatal() ends the whole test program. A missing scenario therefore shows up as a broken
  // fixture and not as a failure of kyctl.
  if (!in.open(QIODevice::ReadOnly))
    qFatal("cannot read scenario %s", qPrintable(name));
  QJsonObject o = QJsonDocument::fromJson(in.readAll()).object();
  // This replaces any "faults" the scenario already holds; nothing is merged. Text that is not a
  // JSON array becomes an empty list, so a typo in a row's fault text injects no fault at all.
  // "[]" asks for that on purpose.
  o["faults"] = QJsonDocument::fromJson(faults).array();
  // The name is fixed, so a second call with the same dir overwrites the first scenario. Run kyctl
  // on one before building the next.
  const QString path = dir + "/faulty.json";
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly))
    qFatal("cannot write %s", qPrintable(path));
  // The data is flushed when the QFile goes out of scope at the return, before the caller can
  // start kyctl on the path.
  out.write(QJsonDocument(o).toJson());
  return "--simulate=" + path;
}

// Every report the test filed (*.xls below ./test/DeFault_OK and ./test/DeFault_NG).
QStringList filedReports(const QString& testDir) {
  QStringList out;
  for (const char* filed : {"DeFault_OK", "DeFault_NG"}) {
    const QDir d(testDir + '/' + filed);
    for (const QString& panel : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      for (const QString& f : QDir(d.filePath(panel)).entryList({"*.xls"}, QDir::Files))
        out << QString(filed) + '/' + panel + '/' + f;
  }
  return out;
}

} // namespace

// Every test function works in a temporary directory of its own, and the tests share state only
// through files there: a run leaves reports, records and settings, and later steps of the same
// function read them back. Paths in kyctl's output are resolved against that directory with
// dir_->filePath(), which accepts relative paths only. The exit codes checked throughout are 0 for
// an OK verdict or a finished analysis, 1 for a run that gave no usable result, 2 for a usage
// error and 3 for a panel that failed.
class TestKyctlTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // Valid only after init() has run, as dir_ is null until then.
  QString config() const { return dir_->filePath("config"); }
  // Runs kyctl with the test's own configuration folder, so no settings leak in from the machine
  // or from another test. The two prepends work backwards: the path goes in first and the option
  // name before it, which gives "--config-dir <path>" followed by the caller's arguments.
  KyctlRun kyctl(QStringList args) {
    args.prepend(config());
    args.prepend("--config-dir");
    return runKyctl(args, dir_->path());
  }
  // Runs one test of a scenario and returns the object printed on standard output. Output that is
  // not JSON gives an empty object; a caller then sees empty strings and zeros, and its
  // comparisons fail. Pass code when the exit status matters, since nothing here checks it.
  QJsonObject testJson(const char* name, const QString& barcode, int* code = nullptr) {
    const KyctlRun r = kyctl({scenario(name), "--json", "test", "--barcode", barcode});
    if (code)
      *code = r.code;
    return QJsonDocument::fromJson(r.out).object();
  }

private slots:
  // Qt Test calls this before every test function and again before every data row. Assigning the
  // new directory destroys the previous one together with its files, so no row sees another row's
  // reports. If the QVERIFY fails, the test function itself is not run.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(dir_->path()).mkpath("config"));
  }

  // Verdict texts are compared letter by letter here and in the tests below, so they must stay
  // spelled exactly as kyctl prints them.
  void exitStatusAndJson_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("good") << "good" << 0 << "OK";
    QTest::newRow("open") << "open_tx" << 3 << "Open ciruit";
    QTest::newRow("failed") << "failed_detection" << 3 << "Failed";
  }
  void exitStatusAndJson() {
    QFETCH(QString, name);
    // No expected exit status is -1, so the start value cannot pass for a result.
    int code = -1;
    const QJsonObject o = testJson(name.toLatin1().constData(), "B-1", &code);
    // QTEST compares with the column of the current row that has this name, which is why "code"
    // and "text" are not fetched above.
    QTEST(code, "code");
    QTEST(o["resultText"].toString(), "text");
    QCOMPARE(o["method"].toString(), QStringLiteral("single-pass"));
    // One pass over the panel takes 18 ticks. The two-pass cases in twoPassAndKym() expect 36,
    // twice as many.
    QCOMPARE(o["ticks"].toInt(), 18);
    QCOMPARE(o["port"].toString(), QStringLiteral("sim-1")); // the fixture it ran on
    // An ordinary barcode is used unchanged as the name of the panel's folder.
    // barcodeNamedLikeOwnFile() covers the names that are not.
    QVERIFY(o["filed"].toString().endsWith("/B-1"));
    QVERIFY(QFile::exists(dir_->filePath(o["report"].toString())));
    QVERIFY(QFile::exists(dir_->filePath(o["record"].toString())));
    // Only the presence of the key is checked, because the reason differs from row to row; readers
    // of the JSON can count on the key for a good panel too.
    QVERIFY(o.contains("resultReason"));
    QVERIFY(QFile::exists(dir_->filePath("test/Upload.csv")));
    // init() creates the configuration folder empty, so this file can only come from the run
    // itself.
    QVERIFY(QFile::exists(dir_->filePath("config/Test.ini")));
  }

  void textOutput() {
    // No barcode is given here: the option is not required for a test.
    const KyctlRun r = kyctl({scenario("short_rx"), "test"});
    QCOMPARE(r.code, 3);
    // The order of the lines is part of the check: verdict, reason, then report. The match stops
    // before the report's path, which depends on where the run filed it.
    QVERIFY2(r.out.startsWith("result: Short ciruit\nreason: Short circuit:RX6-7, ;\nreport: "),
             r.out.constData());
    // Standard error holds warnings and the error line only: the configuration folder
    // and the test's steps are diagnostics, shown with --verbose.
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    // A second run of the same scenario in the same directory. Global options such as --verbose
    // stand before the command.
    const KyctlRun verbose = kyctl({"--verbose", scenario("short_rx"), "test"});
    QCOMPARE(verbose.code, 3);
    QVERIFY(verbose.err.contains("configuration folder"));
    QVERIFY(verbose.err.contains("test step"));
    // Only the text before "report:" is compared, as the two runs may file their reports under
    // different paths. The verdict and reason must not change with --verbose, whose additions
    // belong on standard error.
    QCOMPARE(verbose.out.left(verbose.out.indexOf("report:")),
             r.out.left(r.out.indexOf("report:")));
  }

  // A barcode the length rule refuses is a usage error.
  void barcodeLengthRule() {
    QDir().mkpath(config());
    QFile soft(config() + "/Soft.ini");
    QVERIFY(soft.open(QIODevice::WriteOnly));
    // In this INI format a backslash separates the parts of a key and %20 stands for a space, so
    // the second entry is "BarcodeLen/Min Len". The rule allows 2 to 4 characters: "TOO-LONG" has
    // 8 and is refused, "OK1" has 3 and is accepted.
    soft.write("[Software]\nBarcodeLen\\Enable=true\nBarcodeLen\\Min%20Len=2\n"
               "BarcodeLen\\Max%20Len=4\n");
    // Closing flushes the file; without it kyctl could start before the rule is on disk.
    soft.close();
    KyctlRun r = kyctl({scenario("good"), "test", "--barcode", "TOO-LONG"});
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains("Length out of range!"));
    // The barcode is refused before the test starts, so not even the output folder may exist.
    QVERIFY(!QDir(dir_->filePath("test")).exists());
    // The same rule is still in force here, which shows that the refusal came from the length and
    // not from the settings file.
    r = kyctl({scenario("good"), "test", "--barcode", "OK1"});
    QCOMPARE(r.code, 0);
  }

  // A Test.ini with a line that cannot be read: the test runs with the values that can
  // be, a warning names the file and line, and the file is left as it was written.
  void damagedTestIniKept() {
    QDir().mkpath(config());
    // Lines are counted from 1 with the section header included. The third one has no "=" and is
    // the one the warning must name, while the second stays readable.
    const QByteArray text = "[W516]\nrx\\Open%20Low=105\nOpen High 170\n";
    QFile ini(config() + "/Test.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(text);
    ini.close();
    const KyctlRun r = kyctl({scenario("good"), "test"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains("kyctl: warning: " + config().toUtf8() +
                            "/Test.ini line 3: no \"key=value\" line"),
             r.err.constData());
    // The same QFile is opened again for reading, to compare the bytes on disk after the run with
    // those written before it.
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), text);
    // With the damaged file left alone, the run puts a Test.ini.new beside it.
    QVERIFY(QFile::exists(config() + "/Test.ini.new"));
  }

  // A Test.ini limit that is no number is taken as missing, never as 0: the panel with an
  // open RX line still fails, and standard error names the file, section and key.
  void typoInTestIniKeepsTheLimit_data() {
    // The padded " 12 " is accepted as a number, so it must give no warning. Its value equals the
    // default named in the warning text, so every row ends up judging the panel with the limit 12.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("warned");
    QTest::newRow("12a") << QByteArray("12a") << true;
    QTest::newRow("x5") << QByteArray("x5") << true;
    QTest::newRow("empty") << QByteArray("") << true;
    QTest::newRow("spaces around") << QByteArray(" 12 ") << false;
  }
  void typoInTestIniKeepsTheLimit() {
    QFETCH(QByteArray, text);
    QFETCH(bool, warned);
    QDir().mkpath(config());
    QFile ini(config() + "/Test.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The key is written in its escaped form here, but the warning below shows it decoded, as
    // "rx/Open Thresh".
    ini.write("[W516]\nrx\\Open%20Thresh=" + text + "\n");
    ini.close();
    const KyctlRun r = kyctl({scenario("open_rx"), "test"});
    QCOMPARE(r.code, 3);
    QVERIFY2(r.out.startsWith("result: Open ciruit\n"), r.out.constData());
    // The whole warning is rebuilt, with the rejected text in quotes exactly as it stood in the
    // file. For the row "12a" it contains: rx/Open Thresh = "12a" is not a number.
    const QByteArray warning = "kyctl: warning: " + config().toUtf8() +
                               "/Test.ini: [W516] rx/Open Thresh = \"" + text +
                               "\" is not a number: the default 12 is used\n";
    // Comparing with warned checks both directions: the warning must be there for a bad value and
    // must be absent for a good one.
    QVERIFY2(r.err.contains(warning) == warned, r.err.constData());
    if (!warned)
      QVERIFY2(r.err.isEmpty(), r.err.constData());
  }

  // Separates the two ways a run can end without a verdict: exit 1 when the test could not start
  // or finish, exit 2 when the command line itself is wrong.
  void cannotRun() {
    KyctlRun r = kyctl({QStringLiteral("--simulate=" KY_TEST_DATA "/unplugged.json"), "test"});
    QCOMPARE(r.code, 1);
    const QString faulty = dir_->filePath("faulty.json");
    QFile f(faulty);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // "after" lets that many matching exchanges succeed first, so with 2 the test is already under
    // way when the read of 0x55 fails. The message must therefore speak of an aborted test.
    f.write(R"({"tx": 24, "rx": 33, "faults": [{"op": "GET", "command": "0x55", "after": 2}]})");
    f.close();
    r = kyctl({"--simulate=" + faulty, "test"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("test aborted (Disconnect)") && r.err.contains("U frame (0x55)"),
             r.err.constData());
    // A single-pass test needs 18 ticks, so a limit of 4 runs out long before a verdict.
    r = kyctl({scenario("good"), "test", "--max-ticks", "4"});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("time-out"));
    // A value that is not a number is a usage error (2), unlike the valid but too small limit
    // above (1).
    QCOMPARE(kyctl({scenario("good"), "test", "--max-ticks", "x"}).code, 2);
    QCOMPARE(kyctl({scenario("good"), "test", "extra"}).code, 2);
  }

  // A read that failed on the wire gives no verdict: exit 1 naming the step, nothing
  // filed and no outcome to upload. The detection read of a controller that answers but
  // never delivers still fails the panel (exit 3); a scan direction left exchanged at the
  // end keeps the verdict and its files but exits 1.
  void failedExchanges_data() {
    // Each row adds faults to the scenario called name, runs args on it and looks for every entry
    // of messages in the output. filed says whether reports and last_test.json must exist
    // afterwards; one flag covers both because they are expected together or not at all.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("filed");
    // Without "after" the first matching exchange fails.
    const QByteArray uRequest = R"([{"op":"SET","command":"0x55"}])";
    // "after" 1 spares the first read of 0x60, so the second one fails and the message has to name
    // block 2.
    const QByteArray block2 = R"([{"op":"GET","command":"0x60","after":1}])";
    QTest::newRow("frame U, request")
        << "good" << uRequest << QStringList{"frame", "U"} << 1
        << QStringList{"frame 'U' (0x55): request: set failed"} << false;
    QTest::newRow("frame R, request")
        << "good" << QByteArray(R"([{"op":"SET","command":"0x52"}])") << QStringList{"frame", "R"}
        << 1 << QStringList{"frame 'R' (0x52): request: set failed"} << false;
    QTest::newRow("frame S --json, request")
        << "good" << QByteArray(R"([{"op":"SET","command":"0x53"}])")
        << QStringList{"--json", "frame", "S"} << 1
        << QStringList{"frame 'S' (0x53): request: set failed"} << false;
    QTest::newRow("single-pass, U request")
        << "good" << uRequest << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "U frame (0x55)", "set failed"} << false;
    QTest::newRow("two-pass, U request")
        << "two_pass_good" << uRequest << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "x pass", "U frame (0x55)", "set failed"}
        << false;
    // The x pass sends its U request first and succeeds; the next one, sent by the y pass, fails.
    // The message must name the right pass.
    QTest::newRow("two-pass, U request of the y pass")
        << "two_pass_good" << QByteArray(R"([{"op":"SET","command":"0x55","after":1}])")
        << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "y pass", "U frame (0x55)"} << false;
    QTest::newRow("single-pass, chip frame 2")
        << "good" << block2 << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "chip frames (0x60/0x61)", "block 2",
                       "get failed"}
        << false;
    QTest::newRow("two-pass, chip frame 2 of the x pass")
        << "two_pass_good" << block2 << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "x pass", "block 2"} << false;
    QTest::newRow("two-pass, chip data of block 3 of the y pass")
        << "two_pass_good" << QByteArray(R"([{"op":"GET","command":"0x61","after":40}])")
        << QStringList{"test"} << 1 << QStringList{"test aborted (Disconnect)", "y pass"} << false;
    // The first three detection reads succeed, then the count of 1000 keeps the failure going, so
    // trying again does not bring the controller back.
    QTest::newRow("single-pass, controller lost in the detection")
        << "good" << QByteArray(R"([{"op":"GET","command":"0x63","after":3,"count":1000}])")
        << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "short-circuit detection (0x13/0x63)",
                       "get failed"}
        << false;
    QTest::newRow("single-pass, detection request refused on the wire")
        << "good" << QByteArray(R"([{"op":"SET","command":"0x13"}])") << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "set failed"} << false;
    // No fault is injected here. The scenario itself keeps the detection from finishing while the
    // exchanges still work, so this is a verdict on the panel (exit 3, files written) and not a
    // lost connection.
    QTest::newRow("single-pass, controller never ready for the detection")
        << "failed_detection" << QByteArray("[]") << QStringList{"test"} << 3 << QStringList{}
        << true;
    // The two-pass test sets the scan direction (0x11) three times: normal at the start, for the y
    // pass, and back at the end. "after" 2 hits the third, when the verdict already stands, so
    // "result: OK" and the files remain although the exit status is 1. The rows below hit the
    // second with "after" 1 and the first with no "after".
    QTest::newRow("two-pass, scan direction not restored")
        << "two_pass_good" << QByteArray(R"([{"op":"SET","command":"0x11","after":2}])")
        << QStringList{"test"} << 1
        << QStringList{"result: OK", "scan direction could not be restored",
                       "scan direction (0x11): set failed"}
        << true;
    QTest::newRow("two-pass, scan direction of the y pass")
        << "two_pass_good" << QByteArray(R"([{"op":"SET","command":"0x11","after":1}])")
        << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "scan direction (0x11): set failed"} << false;
    QTest::newRow("two-pass, normal scan direction at the start")
        << "two_pass_good" << QByteArray(R"([{"op":"SET","command":"0x11"}])")
        << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "scan direction (0x11): set failed"} << false;
    QTest::newRow("single-pass, normal scan direction at the start")
        << "good" << QByteArray(R"([{"op":"SET","command":"0x11"}])") << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "scan direction (0x11): set failed"} << false;
    // The identifier is read before the test begins, so the message is "test not run" and not
    // "test aborted".
    QTest::newRow("KYM, PCB identifier not read")
        << "kym_good" << QByteArray(R"([{"op":"GET","command":"0x57"}])") << QStringList{"test"}
        << 1 << QStringList{"test not run", "PCB identifier (0x57)"} << false;
    QTest::newRow("KYM, S frame request")
        << "kym_good" << QByteArray(R"([{"op":"SET","command":"0x53"}])") << QStringList{"test"}
        << 1 << QStringList{"test aborted (Disconnect)", "'S' frame"} << false;
    // The packets of the S frame are matched by the "IN" operation alone, without a command. Two
    // arrive and the third fails, so a frame received in part must not be judged.
    QTest::newRow("KYM, S frame packets")
        << "kym_good" << QByteArray(R"([{"op":"IN","after":2}])") << QStringList{"test"} << 1
        << QStringList{"test aborted (Disconnect)", "'S' frame"} << false;
  }
  void failedExchanges() {
    QFETCH(QString, name);
    QFETCH(QByteArray, faults);
    QFETCH(QStringList, args);
    QFETCH(QStringList, messages);
    QFETCH(bool, filed);
    // The --simulate option has to come first, because args holds the command and, in one row, the
    // global --json before it.
    const KyctlRun r = kyctl(QStringList{faultyScenario(dir_->path(), name, faults)} + args);
    QTEST(r.code, "code");
    // Both streams are searched together: "result: OK" is printed as a result while the failures
    // are reported as errors, and a row may expect both.
    const QByteArray all = r.out + r.err;
    for (const QString& m : messages)
      QVERIFY2(all.contains(m.toUtf8()), all.constData());
    const QString testDir = dir_->filePath("test");
    // The two checks belong together. A report without an outcome, or an outcome without a report,
    // fails the row whichever value filed has.
    QCOMPARE(!filedReports(testDir).isEmpty(), filed);
    QCOMPARE(QFile::exists(testDir + "/last_test.json"), filed);
    // A failed frame prints no samples: nothing, or with --json the error object.
    if (args.contains("frame") && args.contains("--json"))
      QVERIFY2(!QJsonDocument::fromJson(r.out).object().contains("samples") &&
                   QJsonDocument::fromJson(r.out).object().contains("error"),
               r.out.constData());
    else if (args.contains("frame"))
      QVERIFY2(r.out.isEmpty(), r.out.constData());
  }

  // A barcode named like a file or folder the test writes in ./test gets a folder of its
  // own: the report, Upload.csv and the outcome all survive and point at each other.
  void barcodeNamedLikeOwnFile_data() {
    // The names that differ only in case are refused as well, since on a file system that ignores
    // case they would be the same file. The last two rows use names tried with the KYM and
    // two-pass methods.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("barcode");
    for (const char* b :
         {"Upload.csv", "dacform.log", "detect_Data.log", "x_Dacform_bench_cal.log",
          "last_test.json", "DeFault_OK", "DeFault_NG", "upload.CSV", "LAST_TEST.JSON"})
      QTest::newRow(b) << "good" << b;
    QTest::newRow("KYM detect.log") << "kym_good"
                                    << "detect.log";
    QTest::newRow("two-pass y_Dacform_bench_cal.log") << "two_pass_good"
                                                      << "y_Dacform_bench_cal.log";
  }
  void barcodeNamedLikeOwnFile() {
    QFETCH(QString, name);
    QFETCH(QString, barcode);
    // A test of another panel first, so the test's own files exist already.
    QCOMPARE(kyctl({scenario(name.toLatin1().constData()), "test", "--barcode", "FIRST"}).code, 0);
    const KyctlRun r =
        kyctl({scenario(name.toLatin1().constData()), "--json", "test", "--barcode", barcode});
    QVERIFY2(r.code == 0, r.err.constData());
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    // isFile() and isDir() are used instead of a plain existence check, because a panel folder
    // created under one of these names would exist too.
    QVERIFY(QFileInfo(dir_->filePath(o["report"].toString())).isFile());
    const QString testDir = dir_->filePath("test");
    QVERIFY(QFileInfo(testDir + "/Upload.csv").isFile());
    QVERIFY(QFileInfo(testDir + "/DeFault_OK").isDir());
    QFile outcome(testDir + "/last_test.json");
    QVERIFY(outcome.open(QIODevice::ReadOnly));
    const QJsonObject last = QJsonDocument::fromJson(outcome.readAll()).object();
    // Only the folder is renamed; the outcome keeps the barcode as it was entered.
    QCOMPARE(last["barcodeText"].toString(), barcode);
    QVERIFY(QFileInfo(dir_->filePath(last["reportPath"].toString())).isFile());
    QVERIFY(QFileInfo(dir_->filePath(last["recordPath"].toString())).isFile());
    // Nothing the test writes in ./test was turned into (or replaced by) a panel folder.
    for (const QFileInfo& e : QDir(testDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
      if (e.isDir())
        QVERIFY2(e.fileName().startsWith("DeFault_") || e.fileName() == "FIRST" ||
                     e.fileName().startsWith(barcode + "_"),
                 qPrintable(e.fileName()));
    // An ordinary barcode keeps its own name; the other one is told why it does not.
    QVERIFY(QDir(testDir + "/DeFault_OK/FIRST").exists());
    // The panel's folder is the barcode with "_" and a suffix, for example "Upload.csv_" and more.
    // The suffix is left open.
    QVERIFY(o["filed"].toString().contains("/DeFault_OK/" + barcode + "_"));
    QVERIFY2(r.err.contains("taken by the test's own files"), r.err.constData());
  }

  // A verdict whose report could not be written (a stray file holds the panel's folder
  // name) is no usable result: exit 1, no outcome to upload.
  void reportNotWritten() {
    // A plain file at the path where the panel's folder belongs makes creating that folder fail,
    // whatever rights the user running the test has.
    QDir().mkpath(dir_->filePath("test"));
    QFile stray(dir_->filePath("test/PANEL-9"));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    const KyctlRun r = kyctl({scenario("good"), "test", "--barcode", "PANEL-9"});
    // The panel itself is good, so exit 1 here comes from the missing report alone.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("cannot write the report") &&
                 r.err.contains("report or upload data could not be written"),
             r.err.constData());
    QVERIFY(!QFile::exists(dir_->filePath("test/last_test.json")));
  }

  // analyse: the verdicts of the records, the yield; --json; another Test.ini.
  void analyse() {
    // Different barcodes put the two records in folders of their own. The paths stay relative to
    // the test's directory, which is how they are passed to analyse and printed back.
    const QString good = testJson("good", "G")["record"].toString();
    const QString open = testJson("open_rx", "O")["record"].toString();
    KyctlRun r = kyctl({"analyse", good, open});
    // analyse exits with 0 although one of the panels failed: its status tells whether the records
    // could be read, not how they were judged.
    QCOMPARE(r.code, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    // One line per record, in the order of the arguments. The reason follows in parentheses only
    // when there is one, so the good panel's line ends after "OK".
    QCOMPARE(lines[0], good.toUtf8() + ": OK");
    QCOMPARE(lines[1], open.toUtf8() + ": Open ciruit (Open circuit:RX11, ;)");
    // One OK record of two gives 50.0 %.
    QVERIFY(r.out.contains("\nOK: 1\nOpen ciruit: 1\nyield: 50.0 % OK of 2 record(s)\n"));

    r = kyctl({"--json", "analyse", open});
    const QJsonArray list = QJsonDocument::fromJson(r.out).array();
    // The JSON output is an array even for a single record.
    QCOMPARE(list.size(), 1);
    const QJsonObject o = list[0].toObject();
    for (const char* key : {"record", "resultText", "resultReason", "result", "uniformityText",
                            "baseline", "flu", "rxLow", "rxHigh", "backEndPin", "paritySpread"})
      QVERIFY2(o.contains(key), key);
    // The verdict matrix has one row per TX line and one column per RX line, 24 by 33 for this
    // panel.
    QCOMPARE(o["result"].toArray().size(), 24);
    QCOMPARE(o["result"].toArray()[0].toArray().size(), 33);
    // Indices start at 0 while line names start at 1, so column 10 is RX11, the open line named in
    // the reason above. Any row would do, since the fault runs along the whole RX line; row 3 is a
    // sample.
    QCOMPARE(o["result"].toArray()[3].toArray()[10].toInt(), 1);

    // Thresholds from another Test.ini: an "Open Low" above the panel's level opens it all.
    const QString ini = dir_->filePath("strict.ini");
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[W516]\nrx\\Open%20Low=150\n");
    f.close();
    // --config belongs to analyse and names one file, whereas --config-dir, added by kyctl(),
    // names the folder. The file wins for this run, and the record, OK until now, is judged anew.
    r = kyctl({"analyse", "--config", ini, good});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(good.toUtf8() + ": Open ciruit"), r.out.constData());
  }

  // Every test files its margins with its record; kyctl analyse of the record gives the
  // same ones, and the key that judged the panel is past its limit where the fault lies.
  void marginsFiledAndAnalysed_data() {
    // An empty key means that no margin may be past its limit. pass is empty for the single-pass
    // rows and names the x or y pass where the method has two.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");   // the key past its limit ("" none)
    QTest::addColumn<QString>("where"); // where it went furthest past
    QTest::addColumn<QString>("pass");
    QTest::newRow("good") << "good"
                          << ""
                          << ""
                          << "";
    QTest::newRow("short RX") << "short_rx"
                              << "rx/Short Max"
                              << "RX6"
                              << "";
    QTest::newRow("short TX") << "short_tx"
                              << "tx/Short Max"
                              << "TX10"
                              << "";
    QTest::newRow("open TX") << "open_tx"
                             << "tx/Max Value"
                             << "TX8"
                             << "";
    QTest::newRow("open RX") << "open_rx"
                             << "rx/Open Low"
                             << "RX11"
                             << "";
    QTest::newRow("severe unevenness") << "uneven_severe"
                                       << "rx/Planeness Bad"
                                       << "TX9/RX24"
                                       << "";
    QTest::newRow("two-pass good") << "two_pass_good"
                                   << ""
                                   << ""
                                   << "";
    QTest::newRow("two-pass short TX") << "two_pass_short_tx"
                                       << "Roughness Ratio"
                                       << "TX10"
                                       << "x";
    QTest::newRow("kym good") << "kym_good"
                              << ""
                              << ""
                              << "";
    QTest::newRow("kym open TX, bank 1") << "kym_open_tx"
                                         << "rx/Open Low"
                                         << "TX12"
                                         << "y";
    QTest::newRow("kym short RX") << "kym_short_rx"
                                  << "rx/Short Max"
                                  << "RX9"
                                  << "x";
  }
  void marginsFiledAndAnalysed() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, where);
    QFETCH(QString, pass);
    // Only the record's path is taken from the run. The margins are read from the file itself,
    // since that is what analyse will see later.
    const QString path = testJson(name.toUtf8().constData(), "M")["record"].toString();
    QFile f(QDir(dir_->path()).filePath(path));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
    const QJsonObject record = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonArray filed = record["margins"].toArray();
    QVERIFY(!filed.isEmpty());
    QVERIFY(!record["limits"].toObject().isEmpty());

    const KyctlRun r = kyctl({"--json", "analyse", path});
    QCOMPARE(r.code, 0);
    const QJsonObject analysed = QJsonDocument::fromJson(r.out).array()[0].toObject();
    // The arrays are compared whole, so order, values and places must all agree between the test
    // and the later analysis.
    QCOMPARE(analysed["margins"].toArray(), filed);
    // Only the length of the hash is fixed here; marginsFollowTheLimits() checks that it changes
    // with the limits.
    QCOMPARE(analysed["limitsHash"].toString().size(), 12);

    // Collects the keys past their limit, both to decide the row and to name them when it fails.
    QStringList past;
    for (const QJsonValue& v : filed) {
      const QJsonObject m = v.toObject();
      for (const char* field : {"key", "value", "limit", "margin", "where"})
        QVERIFY2(m.contains(field), field);
      // A negative margin means the limit was crossed; a margin of exactly 0 still counts as
      // within it.
      if (m["margin"].toDouble() < 0)
        past << m["key"].toString();
      // Every entry with the expected key has to match, not just the first one. A key filed more
      // than once would need the same place and pass each time.
      if (m["key"].toString() == key) {
        QVERIFY2(m["margin"].toDouble() < 0, qPrintable(key));
        QCOMPARE(m["where"].toString(), where);
        QCOMPARE(m["pass"].toString(), pass);
      }
    }
    if (key.isEmpty())
      QVERIFY2(past.isEmpty(), qPrintable(past.join(", ")));
    else
      QVERIFY2(past.contains(key), qPrintable(past.join(", ")));
  }

  // Other limits give other margins and another limits hash.
  void marginsFollowTheLimits() {
    // One record is analysed twice below, so any difference can come only from the limits.
    const QString good = testJson("good", "G")["record"].toString();
    const QString ini = dir_->filePath("strict.ini");
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Lowers the limit from 20 to 1, which even the good panel exceeds.
    f.write("[W516]\nrx\\Short%20Max=1\n");
    f.close();
    const QJsonObject before =
        QJsonDocument::fromJson(kyctl({"--json", "analyse", good}).out).array()[0].toObject();
    const QJsonObject after =
        QJsonDocument::fromJson(kyctl({"--json", "analyse", "--config", ini, good}).out)
            .array()[0]
            .toObject();
    QVERIFY(before["limitsHash"].toString() != after["limitsHash"].toString());
    // Returns the first entry with this key. If there is none, the empty object reads as a limit
    // of 0, which fails both limit checks below.
    auto shortMax = [](const QJsonObject& o) {
      for (const QJsonValue& v : o["margins"].toArray())
        if (v.toObject()["key"].toString() == QLatin1String("rx/Short Max"))
          return v.toObject();
      return QJsonObject();
    };
    QCOMPARE(shortMax(before)["limit"].toDouble(), 20.0);
    QCOMPARE(shortMax(after)["limit"].toDouble(), 1.0);
    // The new limit changes the verdict too, not just the margin: a panel that passed its test is
    // now judged shorted.
    QCOMPARE(after["resultText"].toString(), QStringLiteral("Short ciruit"));
    QVERIFY(shortMax(after)["margin"].toDouble() < 0);
  }

  // The two-pass and KYM tests from kyctl: the verdict of each panel, the exit status,
  // the method; then analyse gives every verdict again from the records alone.
  void twoPassAndKym() {
    // The scenario's name serves as the barcode as well, so each record lands in a folder of its
    // own. The same open line gives "Failed" with the two-pass method and "Open ciruit" with KYM.
    struct Case {
      const char* scenario;
      int code;
      const char* text;
      const char* method;
      int ticks;
    };
    const Case cases[] = {
        {"two_pass_good", 0, "OK", "two-pass", 36},
        {"two_pass_short_tx", 3, "Short ciruit", "two-pass", 36},
        {"two_pass_short_rx", 3, "Short ciruit", "two-pass", 36},
        {"two_pass_open_rx", 3, "Failed", "two-pass", 36},
        {"two_pass_open_tx", 3, "Failed", "two-pass", 36},
        {"kym_good", 0, "OK", "kym", 1},
        {"kym_open_rx", 3, "Open ciruit", "kym", 1},
        {"kym_open_tx", 3, "Open ciruit", "kym", 1},
        {"kym_short_rx", 3, "Short ciruit", "kym", 1},
        {"kym_short_tx", 3, "Short ciruit", "kym", 1},
    };
    QStringList records;
    QList<QByteArray> expected;
    for (const Case& c : cases) {
      int code = -1;
      const QJsonObject o = testJson(c.scenario, c.scenario, &code);
      QCOMPARE(code, c.code);
      QCOMPARE(o["resultText"].toString(), QLatin1String(c.text));
      QCOMPARE(o["method"].toString(), QLatin1String(c.method));
      QCOMPARE(o["ticks"].toInt(), c.ticks);
      QVERIFY(QFile::exists(dir_->filePath(o["record"].toString())));
      records << o["record"].toString();
      // Builds the line analyse should print from what the test itself reported, in the format
      // "<record>: <verdict> (<reason>)". The parentheses are left out when the reason is empty.
      QByteArray line = o["record"].toString().toUtf8() + ": " + c.text;
      if (!o["resultReason"].toString().isEmpty())
        line += " (" + o["resultReason"].toString().toUtf8() + ")";
      expected << line;
    }
    const KyctlRun r = kyctl(QStringList{"analyse"} + records);
    QCOMPARE(r.code, 0);
    // expected was filled in the order of the cases and the records were passed in that order, so
    // the lines can be compared index by index.
    const QList<QByteArray> lines = r.out.split('\n');
    for (int i = 0; i < expected.size(); ++i)
      QCOMPARE(lines[i], expected[i]);
    // The ten cases hold 2 OK, 4 shorted, 2 failed and 2 open panels, and 2 of 10 gives 20.0 %.
    // Adding or moving a case means adjusting this text, including the order of the verdicts.
    QVERIFY(r.out.contains("\nOK: 2\nShort ciruit: 4\nFailed: 2\nOpen ciruit: 2\n"
                           "yield: 20.0 % OK of 10 record(s)\n"));
    // The built-in profile is a good KYM panel; so is the built-in KY one.
    QCOMPARE(kyctl({"--simulate=kym", "test"}).code, 0);
  }

  // The two-pass reports name the lines their pass found deviating (as panel lines);
  // a pass that found none leaves the line empty.
  void twoPassDeviationInReports() {
    int code = -1;
    const QJsonObject o = testJson("two_pass_open_rx", "DEV", &code);
    QCOMPARE(code, 3);
    QCOMPARE(o["resultText"].toString(), QStringLiteral("Failed"));
    // Returns the line after the deviation heading in one of the filed reports. A missing file or
    // heading comes back as a readable marker, so the failed comparison tells which of them it
    // was.
    auto deviationLine = [&](const char* report) {
      QFile f(dir_->filePath(o["filed"].toString() + '/' + report));
      if (!f.open(QIODevice::ReadOnly))
        return QByteArray("(missing)");
      const QByteArray text = f.readAll();
      const int at = text.indexOf("Uniformity deviation: \r\n");
      // The report ends its lines with "\r\n" and the split removes only the "\n". That is why the
      // expected values below keep a trailing "\r".
      return at < 0 ? QByteArray("(no line)") : text.mid(at).split('\n').value(1);
    };
    // Only the y pass sees the open RX line as deviating; the x report keeps its two tabs with
    // nothing after them.
    QCOMPARE(deviationLine("y.xls"), QByteArray("\t\tRX13, \r"));
    QCOMPARE(deviationLine("x.xls"), QByteArray("\t\t\r"));
  }

  // A KYM record analysed with another Test.ini takes its KYM section and the fields only
  // W516 holds ("Planeness Bad" decides between slight and severe unevenness).
  void analyseKymWithConfig_data() {
    // cell is the expected value of one fixed cell of the verdict matrix: 0 for no fault, 3 for
    // slight and 4 for severe unevenness.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cell");
    // An empty ini means that --config is left out, so the record is judged as it was during its
    // test. This is the baseline: the panel is uneven, yet OK until the flatness check is switched
    // on.
    QTest::newRow("its own thresholds") << QByteArray() << "OK" << 0;
    QTest::newRow("flatness on") << QByteArray(
                                        "[KYM]\nrx\\Plan%20On=1\nrx\\Plan%20Thresh%20On=30\n")
                                 << "Out Flatness" << 3;
    // The [KYM] part equals that of the row above, so the step from 3 to 4 can come only from the
    // value in [W516].
    QTest::newRow("W516 Planeness Bad 35")
        << QByteArray("[W516]\nrx\\Planeness%20Bad=35\n[KYM]\nrx\\Plan%20On=1\n"
                      "rx\\Plan%20Thresh%20On=30\n")
        << "Out Flatness" << 4;
  }
  void analyseKymWithConfig() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, text);
    QFETCH(int, cell);
    // The record is made with the default settings in every row; only the analysis sees the other
    // file.
    const QString record = testJson("kym_uneven", "U")["record"].toString();
    QStringList args = {"--json", "analyse", record};
    if (!ini.isEmpty()) {
      const QString path = dir_->filePath("other.ini");
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(ini);
      f.close();
      args << "--config" << path;
    }
    const KyctlRun r = kyctl(args);
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).array()[0].toObject();
    QCOMPARE(o["resultText"].toString(), text);
    // Both indices start at 0. The verdict text is the same for slight and severe unevenness, so
    // only this cell tells the last two rows apart.
    QCOMPARE(o["result"].toArray()[12].toArray()[23].toInt(), cell);
  }

  void analyseErrors() {
    const QString bad = dir_->filePath("bad.panel.json");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The record is well formed apart from the single value 999, which does not fit in a byte. The
    // declared size of 2 by 2 matches the data, so the range check is what has to catch it.
    f.write(R"({"format":"kycontroller-panel-record","version":1,"variant":"KY","tx":2,"rx":2,
                "uframe":[[1,2],[3,999]]})");
    f.close();
    KyctlRun r = kyctl({"analyse", bad});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("uframe holds a value that is not 0..255"), r.err.constData());
    // Without a record there is nothing to analyse, which is a usage error and not a failed read.
    QCOMPARE(kyctl({"analyse"}).code, 2);
    QCOMPARE(kyctl({"analyse", "--config", dir_->filePath("none.ini"), bad}).code, 1);
    // Calls runKyctl() directly, without the --config-dir that kyctl() adds, as help has to work
    // with no other argument.
    r = runKyctl({"--help"});
    QVERIFY(r.out.contains("  test ") && r.out.contains("  analyse "));
  }
};

// Generates main(), which runs the slots above. The .moc file must be included after the class
// because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(TestKyctlTest)
#include "tst_kyctl_test.moc"
