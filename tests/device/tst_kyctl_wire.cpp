// The wire trace of every kyctl command that talks to the controller, against the
// virtual controller on the virtual clock, compared with the recorded traces in
// tests/data/wire (see the README there). A run with KY_UPDATE_WIRE_GOLDENS=1 records
// them anew instead: each case twice, and a case whose two runs differ is not recorded.
#include "support/https_stub.h"
#include "support/kyctl_run.h"
#include "support/test_files.h"
#include "support/wire_trace_reader.h"
#include "update/update_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What a case's folders hold before its run.
enum class Setup {
  None,
  ImportFile,   // p.ini: the controller's exported parameters with threshold 41
  KeyCsv,       // keys.csv: three regions
  KyImages,     // L2_KY_user.bin and L2_KY_core.bin
  KymImages,    // M3_KYM_user.bin
  KyCheck,      // kyctrl.conf naming user and core; the firmware server at the stand-in
  KymCheck,     // kyctrl.conf naming the user part; the firmware server at the stand-in
  KymOnline,    // as KymCheck, the server handing out the user image
  TestedAndKey, // a finished test in ./test, a stored key; the data service at the stand-in
};

// One kyctl run and what it needs beforehand. Cases that leave out the last two members get no
// preparation.
struct WireCase {
  QString name;     // the golden's name in tests/data/wire
  QString simulate; // ky, kym, a scenario under tests/data, or a scenario's JSON text
  QStringList args; // after the launch options
  int exitCode;
  Setup setup = Setup::None;
  QString prepScenario = QString(); // TestedAndKey: the scenario of the test before
};

// Used by the sensor test cases and by the test that prepares an upload, so the barcode is the
// same in every run.
const char* const kBarcode = "WIRE-0001";
const char* const kSensorKey = "wire-key-5d1e";
// %1 takes the profile name. The controller starts with key regions already in place, for the keys
// read cases.
const char* const kKeyTable =
    R"({"profile": "%1", "keyRegions": {"plate": "A", "regions": [[16, 16, 512, 256, 1, 6],
                                                             [600, 16, 900, 256, 0, 62]]}})";
// Every line ends in a comma and CRLF, the plate line included.
const QByteArray kKeyCsv = "PlateNum=L,\r\n100,200,100,200,ctrl,c,\r\n300,480,100,200,f5,\r\n"
                           "100,200,300,400,shift,a,\r\n";

// A trace of more lines is kept as its line count and SHA-256 (a KY firmware update).
const int kLongTrace = 250;

// Builds the list afresh on each call. trace_data and trace both call it and share only an index,
// so the order must not depend on anything that changes between calls.
QVector<WireCase> wireCases() {
  QVector<WireCase> out;
  // The shared commands run once per variant, with the variant in the name, as in ky_info and
  // kym_info. The name is also the golden's file name, so renaming a case leaves its recording
  // behind.
  for (const QString v : {"ky", "kym"}) {
    const bool kym = v == "kym";
    const QString p = v + "_";
    // Two of these start from scenario text instead of a plain profile: touch_on needs a
    // controller whose touch output is off, keys_read one that holds regions. params_set_refused
    // expects exit 1, and its trace shows what was sent all the same.
    out += {
        {p + "info", v, {"info"}, 0},
        {p + "touch_off", v, {"touch", "off"}, 0},
        {p + "touch_on",
         QString(R"({"profile": "%1", "touchEnabled": false})").arg(v),
         {"touch", "on"},
         0},
        {p + "params_list", v, {"params"}, 0},
        {p + "params_get", v, {"params", "get", "threshold"}, 0},
        {p + "params_set", v, {"params", "set", "threshold", "40"}, 0},
        {p + "params_set_refused", v, {"params", "set", "threshold", "99999"}, 1},
        {p + "params_export", v, {"params", "export", "p.ini"}, 0},
        {p + "params_import", v, {"params", "import", "p.ini"}, 0, Setup::ImportFile},
        {p + "frame_R", v, {"frame", "R"}, 0},
        {p + "frame_S", v, {"frame", "S"}, 0},
        {p + "frame_U", v, {"frame", "U"}, 0},
        {p + "frameset", v, {"frameset"}, 0},
        {p + "points", v, {"points"}, 0},
        {p + "detect", v, {"detect"}, 0},
        {p + "uart", v, {"uart"}, 0},
        {p + "keys_read", QString(kKeyTable).arg(v), {"keys", "read", "--csv", "k.csv"}, 0},
        {p + "keys_write", v, {"keys", "write", "keys.csv"}, 0, Setup::KeyCsv},
        {p + "keys_write_clear", v, {"keys", "write", "--clear"}, 0},
        {p + "calibrate", v, {"calibrate", "--screen", "1920x1080"}, 0},
        {p + "calibrate_area",
         v,
         {"calibrate", "--screen", "1920x1080", "--orientation", "1", "--area", "100,100,800,600"},
         0},
        {p + "update_offline",
         v,
         {"update", "--offline"},
         0,
         kym ? Setup::KymImages : Setup::KyImages},
        {p + "update_check", v, {"update", "--check"}, 0, kym ? Setup::KymCheck : Setup::KyCheck},
        {p + "upload",
         v,
         {"upload", "--classify", "2"},
         0,
         Setup::TestedAndKey,
         kym ? "sensortest/kym_good.json" : "sensortest/good.json"},
        {p + "history", v, {"history"}, 0},
    };
  }
  // Cases for a single variant, or with a scenario of their own. The NG cases expect exit 3, the
  // status of a test whose verdict is not OK.
  out += {
      {"kym_update_online", "kym", {"update", "--online"}, 0, Setup::KymOnline},
      {"kym_rotate",
       "kym",
       {"rotate", "--panel", "2000x1200", "--screen", "2000x1200", "--rotate", "90"},
       0},
      {"kym_rotate_flip",
       "kym",
       {"rotate", "--panel", "2000x1200", "--screen", "2000x1200", "--rotate", "180", "--flip",
        "h"},
       0},
      {"ky_test_single_pass", "sensortest/good.json", {"test", "--barcode", kBarcode}, 0},
      {"ky_test_single_pass_NG", "sensortest/open_rx.json", {"test", "--barcode", kBarcode}, 3},
      {"ky_test_two_pass", "sensortest/two_pass_good.json", {"test", "--barcode", kBarcode}, 0},
      {"ky_test_two_pass_NG",
       "sensortest/two_pass_short_tx.json",
       {"test", "--barcode", kBarcode},
       3},
      {"kym_test", "sensortest/kym_good.json", {"test", "--barcode", kBarcode}, 0},
      {"kym_test_NG", "sensortest/kym_open_rx.json", {"test", "--barcode", kBarcode}, 3},
  };
  return out;
}

// The trace as it is compared: its lines, or for a long one its line count and digest.
struct Traced {
  // Either the trace lines or the two lines of digestLines; the flag tells which, and with it the
  // golden's file extension.
  QStringList lines;
  bool digest = false;
};

// A case has one golden in one of two forms: ky_info is ky_info.trace when kept in full and
// ky_info.sha256 as a digest.
QString goldenPath(const QString& name, bool digest) {
  return QString(KY_TEST_DATA "/wire/") + name + (digest ? ".sha256" : ".trace");
}

// The line count comes first so that a trace of another length is reported as such. With equal
// counts the difference shows in the hash line.
QStringList digestLines(const QByteArray& text) {
  return {QString("lines %1").arg(text.count('\n')),
          "sha256 " + QString::fromLatin1(
                          QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex())};
}

// Ends the last line with a newline too, yet an empty list gives an empty file, not a blank line.
// Latin-1 matches how runCase decodes the trace, so the bytes come back unchanged.
QByteArray joined(const QStringList& lines) {
  return lines.isEmpty() ? QByteArray() : lines.join('\n').toLatin1() + '\n';
}

// Where the two line lists first differ: "line N" with both lines.
QString firstDifference(const QStringList& golden, const QStringList& run) {
  for (int i = 0; i < qMax(golden.size(), run.size()); ++i) {
    const QString g = i < golden.size() ? golden[i] : "<end of trace>";
    const QString r = i < run.size() ? run[i] : "<end of trace>";
    // The two texts go in through one arg call, so a percent sign and digit inside the first is
    // not taken for a place to fill.
    if (g != r)
      return QString("first difference at line %1\n  golden: %2\n  run:    %3")
          .arg(i + 1)
          .arg(g, r);
  }
  // An empty result means the lists are equal; the callers test for just that.
  return QString();
}

} // namespace

// The helpers check with QVERIFY, which on failure returns from the helper alone. Callers of setUp
// and runCase therefore ask currentTestFailed() before they go on.
class TestKyctlWire : public QObject {
  Q_OBJECT

  bool recording_ = qEnvironmentVariableIntValue("KY_UPDATE_WIRE_GOLDENS") == 1;

  // Turns the simulate text into the value of --simulate. Text starting with a brace is written to
  // scenario.json, a name ending in .json is looked up in the test data, and anything else, such
  // as ky, passes as it is. It returns false only when the write fails.
  static bool writeScenario(const QString& dir, const QString& simulate, QString* option) {
    if (!simulate.startsWith('{')) {
      *option = simulate.endsWith(".json") ? QString(KY_TEST_DATA "/") + simulate : simulate;
      return true;
    }
    *option = QDir(dir).filePath("scenario.json");
    return writeFile(*option, simulate.toUtf8());
  }

  static void pointSoftIniAt(const QString& config, const HttpsStub& standIn) {
    QDir().mkpath(config);
    QSettings s(config + "/Soft.ini", QSettings::IniFormat);
    s.setValue("Software/Network/Data Service", standIn.url());
    s.setValue("Software/Network/CA File", standIn.caFile());
    s.setValue("Software/Network/Firmware Server", "127.0.0.1");
    s.setValue("Software/Network/Firmware Port", standIn.port());
  }

  // Uses kyctl's own image pack command to make the file, so an update case also depends on
  // packing. The names are relative to the work folder, where the run takes place.
  static void packImage(const QString& work, const QString& image,
                        const std::vector<uint8_t>& firmware) {
    const QString raw = QDir(work).filePath("fw.raw");
    QVERIFY(writeFile(raw, QByteArray(reinterpret_cast<const char*>(firmware.data()),
                                      static_cast<int>(firmware.size()))));
    const KyctlRun r = runKyctl({"image", "pack", "fw.raw", image}, work);
    QVERIFY2(r.code == 0, r.err.constData());
    // The offline update is given no file name, so only the packed images are left in the folder.
    QVERIFY(QFile::remove(raw));
  }

  // Fills the case's folders; the stand-in, when the case talks to a server.
  void setUp(const WireCase& c, const QString& option, const QString& work, const QString& config,
             std::unique_ptr<HttpsStub>* standIn) {
    // Cases without a server return from their branch. The update cases that need one break out
    // and share the start at the end. None of the runs made here passes --trace, so their
    // exchanges stay out of the compared trace.
    switch (c.setup) {
    case Setup::None:
      return;
    case Setup::ImportFile: {
      // Exports from the same simulated controller the case will use, so the file fits its
      // variant. The firmware info path leads out of the work folder, which the case itself runs
      // in.
      const KyctlRun r = runKyctl({"--simulate=" + option, "--config-dir", config, "params",
                                   "export", "p.ini", "--fw-info", "../prep-FW.ini"},
                                  work);
      QVERIFY2(r.code == 0, r.err.constData());
      QString text = QString::fromLatin1(readFile(QDir(work).filePath("p.ini")));
      // The m flag lets the anchor match at any line start, and the group keeps the name and its
      // spacing.
      const QRegularExpression threshold("(?m)^(threshold\\s*=\\s*)\\d+");
      // Without a match the replacement would do nothing, and the case would import an unchanged
      // file without notice.
      QVERIFY(text.contains(threshold));
      // The two literals join to \141. With only one group in the pattern this reads as group 1
      // followed by 41, so "threshold = 30" becomes "threshold = 41".
      text.replace(threshold, "\\1"
                              "41");
      QVERIFY(writeFile(QDir(work).filePath("p.ini"), text.toLatin1()));
      return;
    }
    case Setup::KeyCsv:
      QVERIFY(writeFile(QDir(work).filePath("keys.csv"), kKeyCsv));
      return;
    case Setup::KyImages:
      packImage(work, "L2_KY_user.bin", simFirmware("touch_b", 2, 9, 4200, 7));
      packImage(work, "L2_KY_core.bin", simFirmware("c2", 1, 5, 4100, 3));
      return;
    case Setup::KymImages:
      packImage(work, "M3_KYM_user.bin", simFirmware("kym_v", 3, 9, 4200, 7));
      return;
    case Setup::KyCheck:
    case Setup::KymCheck:
    case Setup::KymOnline: {
      // The core lines are for KY alone, since a KYM controller has no core firmware.
      QByteArray conf = "USER_NAME = std\nUSER_VER = 3.9\n";
      if (c.setup == Setup::KyCheck)
        conf += "CORE_NAME = stdc\nCORE_VER = 3.9\n";
      QVERIFY(writeFile(QDir(work).filePath("kyctrl.conf"), conf));
      // A check needs only a version in the answer; the online update also downloads, so it gets a
      // complete image.
      const QString answer = c.setup == Setup::KymOnline
                                 ? serverImageAnswer(simFirmware("kym_v", 3, 9, 9000, 7))
                                 : R"({"ver":"3.9"})";
      *standIn = std::make_unique<HttpsStub>(QJsonObject{
          {"routes",
           QJsonObject{{"/?q=kyfirmware/jsonget", QJsonArray{QJsonObject{{"body", answer}}}}}}});
      break;
    }
    case Setup::TestedAndKey: {
      const KyctlRun test = runKyctl({"--simulate=" + QString(KY_TEST_DATA "/") + c.prepScenario,
                                      "--config-dir", config, "test", "--barcode", kBarcode},
                                     work);
      QVERIFY2(test.code == 0, test.err.constData());
      *standIn = std::make_unique<HttpsStub>(QJsonObject{
          {"routes",
           QJsonObject{
               {"/client/verify_sensorKey/",
                QJsonArray{QJsonObject{{"body", R"({"code":20000,"company":"WIRE","msg":"w"})"}}}},
               {"/authority_upload/",
                QJsonArray{QJsonObject{{"body", R"({"code":20000,"msg":"stored"})"}}}}}}});
      QVERIFY((*standIn)->started());
      pointSoftIniAt(config, **standIn);
      const KyctlRun login = runKyctl({"--config-dir", config, "login", "--key", kSensorKey}, work);
      QVERIFY2(login.code == 0, login.err.constData());
      return;
    }
    }
    QVERIFY((*standIn)->started());
    pointSoftIniAt(config, **standIn);
  }

  // Runs the case in a folder of its own and returns its trace.
  void runCase(const WireCase& c, Traced* traced) {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString work = dir.filePath("work");
    const QString config = dir.filePath("config");
    QVERIFY(QDir().mkpath(work) && QDir().mkpath(config));
    QString option;
    QVERIFY(writeScenario(dir.path(), c.simulate, &option));
    std::unique_ptr<HttpsStub> standIn;
    setUp(c, option, work, config, &standIn);
    // The setup may have stopped halfway; a run on top of it would hide the real cause behind a
    // second failure.
    if (QTest::currentTestFailed())
      return;
    const QString trace = dir.filePath("trace.txt");
    const KyctlRun r = runKyctl(
        QStringList{"--simulate=" + option, "--trace", trace, "--config-dir", config} + c.args,
        work);
    // Checked before the trace, because a run that ended differently explains itself better by its
    // standard error than by a trace difference.
    QVERIFY2(r.code == c.exitCode, qPrintable(QString("exit %1, expected %2: %3")
                                                  .arg(r.code)
                                                  .arg(c.exitCode)
                                                  .arg(QString::fromLocal8Bit(r.err))));
    const QByteArray text = readFile(trace);
    // Every line is an event of the trace; a stray line would be compared as text only.
    for (const WireEvent& e : parseWireTrace(text))
      QVERIFY2(e.time >= 0 && !e.kind.isEmpty(), qPrintable("not a trace line: " + e.line));
    // A trace of 250 lines is still kept in full; from 251 on only its digest is.
    traced->digest = text.count('\n') > kLongTrace;
    traced->lines = traced->digest ? digestLines(text)
                                   : QString::fromLatin1(text).split('\n', Qt::SkipEmptyParts);
  }

private slots:
  // Each row carries an index and is named after its golden, so a single case can be run by name.
  void trace_data() {
    QTest::addColumn<int>("index");
    const QVector<WireCase> cases = wireCases();
    for (int i = 0; i < cases.size(); ++i)
      QTest::newRow(qPrintable(cases[i].name)) << i;
  }

  void trace() {
    QFETCH(int, index);
    const WireCase c = wireCases()[index];
    const bool asksAServer = c.setup == Setup::KyCheck || c.setup == Setup::KymCheck ||
                             c.setup == Setup::KymOnline || c.setup == Setup::TestedAndKey;
    if (asksAServer && !TestCertificates::instance().ok())
      QSKIP("openssl is not available to make the test certificates");
    Traced run;
    runCase(c, &run);
    if (QTest::currentTestFailed())
      return;

    if (recording_) {
      Traced again;
      runCase(c, &again);
      if (QTest::currentTestFailed())
        return;
      const QString diff = firstDifference(run.lines, again.lines);
      QVERIFY2(diff.isEmpty(), qPrintable("two runs differ, not recorded: " + diff));
      // Removes the golden of the other form. A trace that shrank below the limit would otherwise
      // leave its old .sha256 file, which the comparison prefers when both exist.
      QFile::remove(goldenPath(c.name, !run.digest));
      QVERIFY(writeFile(goldenPath(c.name, run.digest), joined(run.lines)));
      return;
    }

    // The file found decides the form expected of the run.
    const bool digest = QFile::exists(goldenPath(c.name, true));
    const QString path = goldenPath(c.name, digest);
    QVERIFY2(QFile::exists(path),
             qPrintable(c.name + ": no recorded trace (record with KY_UPDATE_WIRE_GOLDENS=1)"));
    const QStringList golden = readFileLines(path);
    QVERIFY2(digest == run.digest, qPrintable(QString("%1: %2 lines where the recording expects %3")
                                                  .arg(c.name)
                                                  .arg(run.digest ? "more than" : "at most")
                                                  .arg(kLongTrace)));
    const QString diff = firstDifference(golden, run.lines);
    QVERIFY2(diff.isEmpty(), qPrintable(c.name + ": the wire trace differs, " + diff));
  }
};

QTEST_GUILESS_MAIN(TestKyctlWire)
#include "tst_kyctl_wire.moc"
