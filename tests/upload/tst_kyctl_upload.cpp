// kyctl login, register and upload as a user runs them, against the local HTTPS stand-in
// and the virtual controller; no key or e-mail in any output.
#include "core/upload/key_storage.h"
#include "support/kyctl_run.h"
#include "support/test_files.h"
#include "upload/upload_fixture.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

using namespace uploadtest;

namespace {

// Holds + and &, which a form body must carry as %2B and %26: unescaped, the + would be read as a
// space and the & would end the value. It is also 16 bytes long, so its encrypted form needs a
// second block for padding.
const QString kKey = "sk-SECRET+7f3a&9";
const QString kEmail = "ops@acme-panels.cn";

// Output that is not a JSON object gives an empty object. Lookups then return empty strings or 0,
// and the comparison in the case fails instead of the program.
QJsonObject json(const KyctlRun& r) {
  return QJsonDocument::fromJson(r.out).object();
}

} // namespace

// A case scripts a stub with routes, lets kyctl() run the real program against it, and then judges
// exit code, output, files and the stub's request log. Exit code 0 is success, 1 a refusal or
// failure, and 2 a command line that makes no sense. Each case and data row has a new working
// folder, while the collected output lives until cleanupTestCase.
class TestKyctlUpload : public QObject {
  Q_OBJECT
  StandIns standIns_; // one stand-in per certificate, rescripted for every case

  // Held by pointer so that init can replace it; replacing it deletes the previous case's folder.
  std::unique_ptr<QTemporaryDir> dir_;
  QByteArray allOutput_; // every output of every run, checked for secrets at the end

  QString work() const { return dir_->path(); }
  // Folder for the settings given with --config-dir. It is separate from the "config" folder,
  // where login.ini, loginInfo.ini and classify.ini appear.
  QString config() const { return dir_->filePath("cfg"); }
  bool exists(const QString& name) const { return QFile::exists(dir_->filePath(name)); }

  // Runs kyctl once and waits for its result. The settings are written anew before each run, so
  // the service address and the certificate file are those of the stub passed in. Runs that bypass
  // this method have to add their output to allOutput_ themselves, or the final check for secrets
  // would not see it.
  KyctlRun kyctl(const HttpsStub& standIn, QStringList args) {
    writeSoftIni(config(), standIn.url(), standIn.caFile());
    // Prepended in reverse, so the command line begins with "--config-dir <folder>" followed by
    // the caller's arguments.
    args.prepend(config());
    args.prepend("--config-dir");
    const KyctlRun r = runKyctl(args, work());
    allOutput_ += r.out + r.err;
    return r;
  }

  // A stored key as kyctl login leaves it (loginWithKeyStoresIt runs the real login),
  // written in-process: the same adapter address keys it, so kyctl reads it back.
  void logIn() {
    // storeSensorKey writes to a path relative to the current folder, so this process has to step
    // into the working folder for the call. The result is kept in a variable because a failing
    // check returns at once, and the old folder must be restored before that.
    const QString home = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work()));
    QString error;
    const bool stored = storeSensorKey(kKey, &error);
    QDir::setCurrent(home);
    QVERIFY2(stored, qPrintable(error));
  }

  // A stored key made by a real login.
  void logInWithKyctl() {
    HttpsStub& standIn =
        standIns_.with(routes({{"/client/verify_sensorKey/",
                                {reply(R"({"code":20000,"company":"ACME","msg":"welcome"})")}}}));
    QVERIFY(standIn.started());
    const KyctlRun r = kyctl(standIn, {"login", "--key", kKey});
    // A failed check returns from this helper alone; the calling case goes on, but is already
    // marked as failed.
    QVERIFY2(r.code == 0, r.err.constData());
  }

private slots:
  void initTestCase() {
    if (!TestCertificates::instance().ok())
      QSKIP("openssl is not available to make the test certificates");
  }
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }
  void cleanupTestCase() {
    // Without any collected output the checks below would pass without having looked at anything.
    QVERIFY(!allOutput_.isEmpty());
    QVERIFY2(!allOutput_.contains(kKey.toUtf8()), "the key was printed");
    // The key could also leak in the form in which it is sent, as part of a printed request body,
    // so the escaped spelling is searched for too.
    QVERIFY2(!allOutput_.contains(QUrl::toPercentEncoding(kKey)), "the key was printed");
    QVERIFY2(!allOutput_.contains(kEmail.toUtf8()), "the e-mail was printed");
  }

  void loginWithKeyStoresIt() {
    HttpsStub& standIn =
        standIns_.with(routes({{"/client/verify_sensorKey/",
                                {reply(R"({"code":20000,"company":"ACME","msg":"welcome"})")}}}));
    QVERIFY(standIn.started());
    const KyctlRun r = kyctl(standIn, {"--json", "login", "--key", kKey});
    QCOMPARE(r.code, 0);
    const QJsonObject o = json(r);
    QCOMPARE(o["status"].toString(), QString("logged in"));
    QCOMPARE(o["company"].toString(), QString("ACME"));
    QCOMPARE(o["code"].toInt(), 20000);
    QFile f(dir_->filePath("config/login.ini"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    // One block is 32 digits and the pattern allows more. This key fills 16 bytes, and padding
    // adds a block, so 64 digits are expected in practice.
    QVERIFY(QRegularExpression("^[0-9A-F]{32,}\n$").match(QString::fromLatin1(stored)).hasMatch());
    QVERIFY(!stored.contains(kKey.toUtf8()));
    // The key check sends a plain form body with a single field, and the + and & of the key have
    // to arrive escaped.
    QCOMPARE(standIn.requests()[0].toObject()["body"].toString(),
             "sensorKey=" + QString::fromLatin1(QUrl::toPercentEncoding(kKey)));
  }

  // A key given as "-" is read from standard input. The process is started here directly because
  // the key has to be written to it while it runs, so the settings and the output collection are
  // also done by hand.
  void keyFromStandardInput() {
    HttpsStub& standIn = standIns_.with(routes(
        {{"/client/verify_sensorKey/", {reply(R"({"code":20000,"company":"ACME","msg":"w"})")}}}));
    QVERIFY(standIn.started());
    writeSoftIni(config(), standIn.url(), standIn.caFile());
    QProcess p;
    p.setWorkingDirectory(work());
    p.start(QString(KY_BIN_DIR) + "/kyctl", {"--config-dir", config(), "login", "--key", "-"});
    QVERIFY(p.waitForStarted());
    p.write(kKey.toUtf8() + "\n");
    // Signals the end of input, so a reader that waits for it can finish.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    allOutput_ += p.readAllStandardOutput() + p.readAllStandardError();
    QCOMPARE(p.exitCode(), 0);
    // The body has to end with the key itself: a line break taken along from the input would show
    // up as %0A after it.
    QVERIFY(standIn.requests()[0].toObject()["body"].toString().endsWith(
        QString::fromLatin1(QUrl::toPercentEncoding(kKey))));
  }

  // Every way the key check can go wrong ends with a message, exit 1 and no stored key.
  void loginFailures_data() {
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<int>("certificate");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong key") << reply(R"({"code":4003,"msg":"no"})") << 0 << "Secret Key Error";
    // An answer that is not JSON has to be reported as a connection problem and not as a wrong
    // key.
    QTest::newRow("html page") << reply("<html>Bad Gateway</html>", 502) << 0
                               << "Connection Fail (the answer is not a service answer)";
    // The body would be a success, so the certificate is the sole reason to refuse. The text after
    // the bracket is left unchecked.
    QTest::newRow("untrusted certificate")
        << reply(R"({"code":20000})") << int(TestCertificates::Untrusted) << "Connection Fail (";
    // The answer is a success but comes after 3.5 seconds, so the login fails only if kyctl gives
    // up sooner than that.
    QTest::newRow("slow service") << QJsonObject{{"body", R"({"code":20000})"}, {"delayMs", 3500}}
                                  << 0 << "Connection Fail (";
  }
  void loginFailures() {
    QFETCH(QJsonObject, answer);
    QFETCH(int, certificate);
    QFETCH(QString, message);
    // The certificate kind travels through the data table as an int and becomes an enumerator
    // again here.
    HttpsStub& standIn = standIns_.with(routes({{"/client/verify_sensorKey/", {answer}}}),
                                        TestCertificates::Kind(certificate));
    QVERIFY(standIn.started());
    const KyctlRun r = kyctl(standIn, {"login", "--key", kKey});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    QVERIFY(!exists("config/login.ini"));
  }

  // An address that is not https is refused before the key or the e-mail go anywhere.
  void plainAddressIsRefused() {
    HttpsStub& standIn =
        standIns_.with(routes({{"*", {reply(R"({"code":20000,"company":"A","sensorKey":"K"})")}}}),
                       TestCertificates::Good, HttpsStub::PlainHttp);
    QVERIFY(standIn.started());
    for (const QStringList& args : {QStringList{"login", "--key", kKey},
                                    QStringList{"login", "--company", "ACME", "--email", kEmail}}) {
      const KyctlRun r = kyctl(standIn, args);
      QCOMPARE(r.code, 1);
      // The message has to name the setting that holds the address, so that the user knows what to
      // correct.
      QVERIFY2(r.err.contains("\"Data Service\""), r.err.constData());
      QVERIFY(!exists("config/login.ini"));
    }
    // Counted after both runs: neither the login by key nor the one by account may have sent a
    // request.
    QCOMPARE(standIn.requests().size(), 0);
  }

  void loginWithAccount() {
    // Login by account takes two requests: the first trades company and e-mail for a key, and the
    // second checks that key like one typed by the user. K77 comes from the first answer and has
    // to reappear in the second request.
    HttpsStub& standIn = standIns_.with(routes(
        {{"/client/login_company/", {reply(R"({"code":20000,"msg":"m","sensorKey":"K77"})")}},
         {"/client/verify_sensorKey/", {reply(R"({"code":20000,"company":"ACME","msg":"w"})")}}}));
    QVERIFY(standIn.started());
    const KyctlRun r = kyctl(standIn, {"login", "--company", "ACME", "--email", kEmail});
    QCOMPARE(r.code, 0);
    const QJsonArray log = standIn.requests();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].toObject()["path"].toString(), QString("/client/login_company/"));
    const auto parts = formParts(log[0].toObject());
    // The account data goes out as form parts, and this comparison fixes their names as well as
    // their order.
    QCOMPARE(partNames(parts), QStringList({"company", "emailAddress"}));
    QCOMPARE(partValue(parts, "emailAddress"), kEmail.toUtf8());
    QCOMPARE(log[1].toObject()["body"].toString(), QString("sensorKey=K77"));
    QVERIFY(exists("config/login.ini"));
  }

  // Two answer codes have messages of their own, which replace the service's "x". Code 4003 means
  // a wrong key in the key check but an unregistered company here.
  void accountRefusals_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("message");
    QTest::newRow("not registered")
        << QByteArray(R"({"code":4003,"msg":"x"})") << "The company is not registered";
    QTest::newRow("mailbox") << QByteArray(R"({"code":20008,"msg":"x"})")
                             << "Mailbox mismatch registration";
  }
  void accountRefusals() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);
    HttpsStub& standIn = standIns_.with(routes({{"/client/login_company/", {reply(answer)}}}));
    QVERIFY(standIn.started());
    const KyctlRun r = kyctl(standIn, {"login", "--company", "ACME", "--email", kEmail});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(message.toUtf8()));
    QCOMPARE(standIn.requests().size(), 1); // no key check without a key
  }

  void usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList{"login"};
    QTest::newRow("both ways") << QStringList{"login", "--key", "K", "--company", "C"};
    // The address has an @ but no dot after it, which is enough to refuse it.
    QTest::newRow("bad e-mail") << QStringList{"login", "--company", "C", "--email", "nodot@x"};
    QTest::newRow("missing value") << QStringList{"login", "--key"};
    QTest::newRow("register without e-mail") << QStringList{"register", "--company", "C"};
    QTest::newRow("classify") << QStringList{"upload", "--classify", "4"};
  }
  void usageErrors() {
    QFETCH(QStringList, args);
    HttpsStub& standIn = standIns_.with(routes({}));
    QVERIFY(standIn.started());
    // Exit code 2 sets a wrong command line apart from a refusal by the service, which gives 1.
    // The request count below shows that the arguments are judged before anything is sent.
    QCOMPARE(kyctl(standIn, args).code, 2);
    QCOMPARE(standIn.requests().size(), 0);
  }

  // A pending registration is kept; "kyctl register" alone follows it.
  void registrationAwaitsApproval() {
    // The two answers of the route are used in turn: the first run gets 20006 and the second
    // 20007.
    HttpsStub& standIn = standIns_.with(routes({{"/client/register/",
                                                 {reply(R"({"code":20006,"msg":"again"})"),
                                                  reply(R"({"code":20007,"msg":"refused"})")}}}));
    QVERIFY(standIn.started());
    KyctlRun r = kyctl(standIn, {"--json", "register", "--company", "A=B Co", "--email", kEmail});
    // 20006 lies within the success codes but brings no key, so the run ends as pending with exit
    // code 1 and leaves no login behind.
    QCOMPARE(r.code, 1);
    QCOMPARE(json(r)["status"].toString(), QString("pending"));
    QCOMPARE(json(r)["approval"].toString(),
             QString("Re-register Successfully!\nWaiting for the approval"));
    QVERIFY(exists("config/loginInfo.ini"));
    QVERIFY(!exists("config/login.ini"));
    // Without arguments the company and e-mail have to come from loginInfo.ini, written by the
    // first run. The equals sign in the company checks that the file's lines are split at the
    // first one.
    r = kyctl(standIn, {"register"});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("Approval Failed"));
    // The log spans both runs, so index 1 is the request of the second.
    const auto second = formParts(standIn.requests()[1].toObject());
    QCOMPARE(partValue(second, "company"), QByteArray("A=B Co"));
    QCOMPARE(partValue(second, "emailAddress"), kEmail.toUtf8());
  }

  // A registration answered with a key leads straight on to the key check, so one command ends
  // with a stored login.
  void registrationWithKey() {
    HttpsStub& standIn = standIns_.with(routes(
        {{"/client/register/", {reply(R"({"code":20000,"msg":"m","sensorKey":"K5"})")}},
         {"/client/verify_sensorKey/", {reply(R"({"code":20000,"company":"NEW","msg":"w"})")}}}));
    QVERIFY(standIn.started());
    const KyctlRun r = kyctl(standIn, {"register", "--company", "NEW", "--email", kEmail});
    QCOMPARE(r.code, 0);
    QVERIFY(exists("config/login.ini"));
  }

  // The whole road: a test in the folder, a login, an upload from the virtual controller.
  void uploadTheLastTest() {
    writeFinishedTest(work());
    // The login has to come first, since it uses the same stub. Setting the routes afterwards also
    // starts a new request log, which is why two requests are expected below and not three.
    logInWithKyctl();
    HttpsStub& standIn = standIns_.with(routes(
        {{"/client/verify_sensorKey/", {reply(R"({"code":20000,"company":"ACME","msg":"w"})")}},
         {"/authority_upload/", {reply(R"({"code":20000,"msg":"stored"})")}}}));
    QVERIFY(standIn.started());
    // Reads the simulated device before the upload, so the expected board and firmware fields come
    // from the same source and are not written out here. This run sends nothing to the service, as
    // the count of two requests shows.
    const KyctlRun info = kyctl(standIn, {"--simulate", "--json", "info"});
    QCOMPARE(info.code, 0);
    const QJsonObject device = json(info);
    const KyctlRun r = kyctl(standIn, {"--simulate", "--json", "upload", "--classify", "2"});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(json(r)["status"].toString(), QString("uploaded"));
    QCOMPARE(json(r)["message"].toString(), QString("stored"));
    const QJsonArray log = standIn.requests();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[1].toObject()["path"].toString(), QString("/authority_upload/"));
    const auto parts = formParts(log[1].toObject());
    // The service gets the parts in a fixed order, so names and sequence are compared together
    // before the single values.
    QCOMPARE(partNames(parts), uploadPartOrder());
    QCOMPARE(partValue(parts, "sensorKey"), kKey.toUtf8());
    QCOMPARE(partValue(parts, "sliceData"), QByteArray(kCsv));
    // The checksum is taken over exactly the bytes sent as sliceData and written as lower-case
    // hexadecimal.
    QCOMPARE(partValue(parts, "md5sum"),
             QCryptographicHash::hash(kCsv, QCryptographicHash::Md5).toHex());
    // Product line and loader name are joined without a separator.
    QCOMPARE(partValue(parts, "boardModel"),
             (device["productLine"].toString() + device["loaderName"].toString()).toUtf8());
    QCOMPARE(partValue(parts, "boardID"), device["pcbId"].toString().toUtf8());
    const QJsonObject fw = device["userFirmware"].toObject();
    QCOMPARE(partValue(parts, "userVersion"), QString("%1 %2.%3")
                                                  .arg(fw["name"].toString())
                                                  .arg(fw["major"].toInt())
                                                  .arg(fw["minor"].toInt())
                                                  .toUtf8());
    QCOMPARE(partValue(parts, "FPS"), QByteArray::number(device["fps"].toInt()));
    QCOMPARE(partValue(parts, "detectionResult"), QByteArray("1"));
    // No --remarks was given, so this field carries the same text as sliceCode. With the option it
    // carries the remark, as uploadRefused shows.
    QCOMPARE(partValue(parts, "userDefined"), QByteArray("BC-0042"));
    QCOMPARE(partValue(parts, "classify"), QByteArray("2"));
    QCOMPARE(partValue(parts, "sliceCode"), QByteArray("BC-0042"));
    QFile classify(dir_->filePath("config/classify.ini"));
    QVERIFY(classify.open(QIODevice::ReadOnly));
    QCOMPARE(classify.readAll(), QByteArray("2\n"));
  }

  // The station history notes the upload on the test's row.
  void uploadIsNotedInTheHistory() {
    logIn();
    HttpsStub& standIn = standIns_.with(routes(
        {{"/client/verify_sensorKey/", {reply(R"({"code":20000,"company":"ACME","msg":"w"})")}},
         {"/authority_upload/", {reply(R"({"code":20000,"msg":"stored"})")}}}));
    QVERIFY(standIn.started());
    // Runs a real simulated test instead of writing a finished one, because the history row has to
    // exist for the upload to be noted on it.
    QCOMPARE(kyctl(standIn, {"--simulate", "test", "--barcode", "BC-7"}).code, 0);
    // Asks kyctl for the history anew on each call. The folder is new and one test has run, so the
    // first entry is the row in question.
    auto uploaded = [&] {
      const KyctlRun h = kyctl(standIn, {"--json", "history"});
      return QJsonDocument::fromJson(h.out).array().at(0).toObject()["uploaded"].toBool();
    };
    // Checked before the upload as well, so that a flag that was set from the start could not pass
    // for a result.
    QVERIFY(!uploaded());
    const KyctlRun r = kyctl(standIn, {"--simulate", "upload"});
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(uploaded());
  }

  void uploadRefused() {
    writeFinishedTest(work());
    logIn();
    HttpsStub& standIn = standIns_.with(routes(
        {{"/client/verify_sensorKey/", {reply(R"({"code":20000,"company":"ACME","msg":"w"})")}},
         {"/authority_upload/", {reply(R"({"code":4003,"msg":"denied"})")}}}));
    QVERIFY(standIn.started());
    const KyctlRun r = kyctl(standIn, {"--simulate", "upload", "--remarks", "line 3"});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("upload failed: denied"));
    QVERIFY(exists("config/classify.ini")); // kept whatever the outcome
    // Request 0 is the key check and request 1 the upload, which was sent in full before the
    // service turned it down.
    QCOMPARE(partValue(formParts(standIn.requests()[1].toObject()), "userDefined"),
             QByteArray("line 3"));
  }

  // A PCB identifier that did not answer is never uploaded as an empty one.
  void uploadWithoutPcbIdentifier() {
    writeFinishedTest(work());
    logIn();
    HttpsStub& standIn = standIns_.with(routes(
        {{"/client/verify_sensorKey/", {reply(R"({"code":20000,"company":"ACME","msg":"w"})")}},
         {"/authority_upload/", {reply(R"({"code":20000,"msg":"stored"})")}}}));
    QVERIFY(standIn.started());
    QFile scenario(dir_->filePath("nopcb.json"));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    // Scripts a failure into the virtual controller. The message checked below shows that it hits
    // the read of the PCB identifier.
    scenario.write(R"({"faults":[{"op":"GET","after":9}]})");
    scenario.close();
    const KyctlRun r = kyctl(standIn, {"--simulate=nopcb.json", "upload"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("PCB identifier (0x57): read failed"), r.err.constData());
    // A key check may have been sent, so the log need not be empty; what counts is that no request
    // went to the upload address. The cases below use the same loop for the same reason.
    for (const QJsonValue& q : standIn.requests())
      QVERIFY(q.toObject()["path"].toString() != "/authority_upload/");
  }

  // Nothing is sent when there is nothing to send or no way to send it.
  void uploadRefusedLocally_data() {
    QTest::addColumn<bool>("test");
    QTest::addColumn<bool>("csv");
    QTest::addColumn<bool>("login");
    QTest::addColumn<QByteArray>("keyCheck");
    QTest::addColumn<QString>("message");
    QTest::newRow("no test") << false << false << true << QByteArray(R"({"code":20000})")
                             << "Please Test!";
    QTest::newRow("no Upload.csv") << true << false << true << QByteArray(R"({"code":20000})")
                                   << "the test's Upload.csv is missing; run the test again";
    QTest::newRow("not logged in")
        << true << true << false << QByteArray(R"({"code":20000})") << "not logged in";
    QTest::newRow("key withdrawn")
        << true << true << true << QByteArray(R"({"code":4003,"msg":"x"})") << "Secret Key Error";
    // 20010 lies within the success codes and still stops the upload. The service's own text
    // "Held" comes first, followed by the fixed sentence.
    QTest::newRow("attention") << true << true << true
                               << QByteArray(R"({"code":20010,"msg":"Held"})")
                               << "Held.Please contact the marketing department";
  }
  void uploadRefusedLocally() {
    QFETCH(bool, test);
    QFETCH(bool, csv);
    QFETCH(bool, login);
    QFETCH(QByteArray, keyCheck);
    QFETCH(QString, message);
    if (test)
      writeFinishedTest(work());
    // In the row without a test there is no file to remove, and the call then simply fails without
    // effect.
    if (!csv)
      QFile::remove(dir_->filePath("test/Upload.csv"));
    if (login)
      logIn();
    HttpsStub& standIn =
        standIns_.with(routes({{"/client/verify_sensorKey/", {reply(keyCheck)}},
                               {"/authority_upload/", {reply(R"({"code":20000,"msg":"x"})")}}}));
    QVERIFY(standIn.started());
    const KyctlRun r = kyctl(standIn, {"--simulate", "upload"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    for (const QJsonValue& q : standIn.requests())
      QVERIFY(q.toObject()["path"].toString() != "/authority_upload/");
  }

  // The upload sends the data file the test's outcome names, and only a test's
  // Upload.csv: an outcome that names no data file, or any other file, sends nothing.
  void uploadTakesTheOutcomesDataFile_data() {
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("sent");
    // In each row the real Upload.csv exists, so a refusal can only come from the path recorded in
    // the outcome and not from an absent file.
    QTest::newRow("the test's") << "./test/Upload.csv" << true;
    QTest::newRow("none (not filed)") << "" << false;
    QTest::newRow("another file") << "./secret.txt" << false;
  }
  void uploadTakesTheOutcomesDataFile() {
    QFETCH(QString, named);
    QFETCH(bool, sent);
    writeFinishedTest(work());
    // The named file really exists. Were it absent, the refusal would not show that other files
    // are turned away.
    writeFixture(dir_->filePath("secret.txt"), "not for the service");
    const QString outcomePath = dir_->filePath("test/last_test.json");
    QJsonObject o = QJsonDocument::fromJson(readFile(outcomePath)).object();
    // Changes one field of an otherwise genuine outcome, so the rest of the file stays acceptable.
    o["uploadCsvPath"] = named;
    writeFixture(outcomePath, QJsonDocument(o).toJson());
    logIn();
    HttpsStub standIn(routes({{"/client/verify_sensorKey/", {reply(R"({"code":20000})")}},
                              {"/authority_upload/", {reply(R"({"code":20000,"msg":"x"})")}}}));
    QVERIFY(standIn.started());
    const KyctlRun r = kyctl(standIn, {"--simulate", "upload"});
    // Paths that are not the test's data file end with exit code 1 and the same message as an
    // absent Upload.csv.
    QCOMPARE(r.code, sent ? 0 : 1);
    bool uploaded = false;
    for (const QJsonValue& q : standIn.requests())
      uploaded = uploaded || q.toObject()["path"].toString() == "/authority_upload/";
    QCOMPARE(uploaded, sent);
    if (!sent)
      QVERIFY2(r.err.contains("Upload.csv is missing"), r.err.constData());
  }

  // The program's own files are sent or trusted only as the program wrote them: anything
  // else in their place is named for what it is, and nothing goes to the service.
  void unusableFilesAreNamed_data() {
    // Each row puts one kind of object in the place of one file. The message has to name what was
    // found, and the size limits differ: 16777216 bytes for Upload.csv and 65536 for login.ini.
    QTest::addColumn<QString>("file"); // below the working folder
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    const QString csv = "test/Upload.csv";
    QTest::newRow("Upload.csv FIFO") << csv << "fifo"
                                     << "the test's Upload.csv is a FIFO";
    QTest::newRow("Upload.csv folder") << csv << "folder"
                                       << "the test's Upload.csv is a folder";
    QTest::newRow("Upload.csv huge") << csv << "huge"
                                     << "the test's Upload.csv is larger than 16777216 bytes";
    QTest::newRow("Upload.csv link") << csv << "link"
                                     << "the test's Upload.csv is a symbolic link";
    QTest::newRow("Upload.csv empty") << csv << "empty"
                                      << "the test's Upload.csv is empty";
    QTest::newRow("Upload.csv binary") << csv << "binary"
                                       << "the test's Upload.csv holds binary data";
    QTest::newRow("last_test.json link") << "test/last_test.json"
                                         << "link"
                                         << "./test/last_test.json: a symbolic link";
    const QString key = "config/login.ini";
    QTest::newRow("login.ini FIFO") << key << "fifo"
                                    << "login.ini: not a regular file (a FIFO)";
    QTest::newRow("login.ini folder") << key << "folder"
                                      << "login.ini: not a regular file (a folder)";
    QTest::newRow("login.ini huge") << key << "huge"
                                    << "login.ini: larger than 65536 bytes";
  }
  void unusableFilesAreNamed() {
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    writeFinishedTest(work());
    // The login has to be stored before the swap, because login.ini is itself the file replaced in
    // some rows.
    logIn();
    const QString path = dir_->filePath(file);
    // The real file moves aside; a link points at it, so that following the link would
    // find a good file.
    QVERIFY(QFile::rename(path, path + ".real"));
    if (kind == "fifo") {
      // Opening a FIFO to read normally blocks until a writer appears, and none ever does here. A
      // program that opened the path carelessly would hang.
      QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == "folder") {
      QVERIFY(QDir().mkpath(path));
    } else if (kind == "link") {
      QVERIFY(QFile::link(path + ".real", path));
    } else {
      // Opening creates the file, so the "empty" kind needs nothing more.
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      if (kind == "huge")
        QVERIFY(f.resize(64LL << 20));
      else if (kind == "binary") {
        static const char kBinary[] = "ADC,\x00\x01\x02,130\r\n";
        // The length is given explicitly because the data holds a zero byte, at which a plain C
        // string would end after "ADC,". Subtracting 1 drops the terminator of the literal and
        // leaves 13 bytes.
        f.write(QByteArray(kBinary, sizeof kBinary - 1));
      }
    }
    HttpsStub& standIn = standIns_.with(
        routes({{"/client/verify_sensorKey/", {reply(R"({"code":20000,"company":"A"})")}},
                {"/authority_upload/", {reply(R"({"code":20000,"msg":"x"})")}}}));
    QVERIFY(standIn.started());
    QElapsedTimer t;
    t.start();
    const KyctlRun r = kyctl(standIn, {"--simulate", "upload"});
    QVERIFY(t.elapsed() < 30000); // a FIFO is never waited on
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
    // The file is there but unusable, so the message must not send the user looking for an absent
    // one.
    QVERIFY2(!r.err.contains("missing"), r.err.constData());
    for (const QJsonValue& q : standIn.requests())
      QVERIFY(q.toObject()["path"].toString() != "/authority_upload/");
  }

  // Only a code of 20000..20099 is a success: any other code fails the login (no key
  // stored), the registration and the upload, with exit 1.
  void codesOutsideTheSuccessFamilyFail_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("code");
    for (const char* command : {"login", "register", "upload"})
      for (int code : {40001, 19999, 20100, 1})
        QTest::addRow("%s %d", command, code) << QString(command) << code;
  }
  void codesOutsideTheSuccessFamilyFail() {
    QFETCH(QString, command);
    QFETCH(int, code);
    const QByteArray answer =
        QString(R"({"code":%1,"company":"ACME","msg":"m","sensorKey":"K9"})").arg(code).toUtf8();
    const QByteArray good = R"({"code":20000,"company":"ACME","msg":"w"})";
    if (command == "upload") {
      writeFinishedTest(work());
      logIn();
    }
    HttpsStub& standIn = standIns_.with(
        routes({{"/client/verify_sensorKey/", {reply(command == "upload" ? good : answer)}},
                {"/client/register/", {reply(answer)}},
                {"/authority_upload/", {reply(answer)}}}));
    QVERIFY(standIn.started());
    const QStringList args =
        command == "login" ? QStringList{"--json", "login", "--key", kKey}
        : command == "register"
            ? QStringList{"--json", "register", "--company", "N", "--email", kEmail}
            : QStringList{"--simulate", "--json", "upload"};
    const KyctlRun r = kyctl(standIn, args);
    QCOMPARE(r.code, 1);
    const QJsonObject o = json(r);
    // An upload that got as far as the service is "failed", while a login or registration is
    // "refused".
    QVERIFY2(o["status"].toString() == (command == "upload" ? "failed" : "refused"), r.out);
    if (command != "upload") {
      QVERIFY(!exists("config/login.ini"));
      // A refused registration leaves no account data behind, unlike a pending one, which has to
      // be followed up later.
      QVERIFY(!exists("config/loginInfo.ini"));
      QVERIFY2(o["error"].toString().contains(QString("code %1").arg(code)), r.out);
    }
  }

  // A byte-order mark before the JSON is no part of the answer, whichever request it is.
  void byteOrderMarkIsAcceptedInEveryAnswer_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("login") << "login";
    QTest::newRow("login with account") << "account";
    QTest::newRow("register") << "register";
    QTest::newRow("upload") << "upload";
  }
  void byteOrderMarkIsAcceptedInEveryAnswer() {
    QFETCH(QString, command);
    // Built as text: a QByteArray read as UTF-8 would lose its mark on the way.
    const auto bom = [](const char* json) {
      // U+FEFF is put in front of the JSON as a character, and the stub's answer object is built
      // directly instead of through reply().
      return QJsonObject{{"status", 200}, {"body", QString(QChar(0xFEFF)) + json}};
    };
    if (command == "upload") {
      writeFinishedTest(work());
      logIn();
    }
    HttpsStub& standIn = standIns_.with(
        routes({{"/client/verify_sensorKey/", {bom(R"({"code":20000,"company":"ACME"})")}},
                {"/client/login_company/", {bom(R"({"code":20000,"sensorKey":"K7"})")}},
                {"/client/register/", {bom(R"({"code":20000,"sensorKey":"K7"})")}},
                {"/authority_upload/", {bom(R"({"code":20000,"msg":"stored"})")}}}));
    QVERIFY(standIn.started());
    const QStringList args =
        command == "login"      ? QStringList{"login", "--key", kKey}
        : command == "account"  ? QStringList{"login", "--company", "ACME", "--email", kEmail}
        : command == "register" ? QStringList{"register", "--company", "ACME", "--email", kEmail}
                                : QStringList{"--simulate", "upload"};
    const KyctlRun r = kyctl(standIn, args);
    QVERIFY2(r.code == 0, r.err.constData());
    if (command == "upload")
      QVERIFY2(r.out.contains("uploaded: stored"), r.out.constData());
    else
      QVERIFY2(r.out.contains("logged in: ACME"), r.out.constData());
  }
};

// Needs no display, since the cases deal with processes, files and network requests. The Q_OBJECT
// class is defined in this source file, so its .moc file is included below.
QTEST_GUILESS_MAIN(TestKyctlUpload)
#include "tst_kyctl_upload.moc"
