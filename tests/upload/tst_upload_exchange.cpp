// The data service exchange: answer lookups, key check, form posts with repeats, the upload
// request and its payload, against the scripted local HTTPS stand-in.
#include "core/config/network_settings.h"
#include "core/upload/service_exchange.h"
#include "core/upload/upload_payload.h"
#include "upload/upload_fixture.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace uploadtest;

class TestUploadExchange : public QObject {
  Q_OBJECT
  StandIns standIns_; // one stand-in per certificate, rescripted for every case

  ServiceAddress at(const HttpsStub& standIn) {
    return {standIn.url(), standIn.caFile(), kTestServiceTimeoutMs};
  }

private slots:
  // QtTest runs init before every test function and again for every data row, so a message or
  // progress value left by one row does not decide the next.
  void init() { resetServiceState(); }

  // ---- getJsonField: the member walk and its order rules ----
  void lookup_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("name");
    // 1 means a text member matched, and a matching integer member returns its own value. -2 means
    // a failing code or an errcode with no later text match, and -3 means nothing usable was
    // found.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("out"); // "-" when untouched
    const QByteArray full = R"({"sensorKey":"K1","msg":"hi","code":20000})";
    QTest::newRow("text member") << full << "sensorKey" << 1 << "K1";
    QTest::newRow("code returns the code") << full << "code" << 20000 << "-";
    QTest::newRow("refusal code returns itself")
        << QByteArray(R"({"code":4003,"msg":"no"})") << "code" << 4003 << "-";
    QTest::newRow("msg after a failing code still matches")
        << QByteArray(R"({"code":4003,"msg":"no"})") << "msg" << 1 << "no";
    // Differs from the next row only in the code: 4003 marks the answer as failed and gives -2,
    // while 20000 leaves a plain miss, -3.
    QTest::newRow("failing code and no msg")
        << QByteArray(R"({"code":4003})") << "msg" << -2 << "-";
    QTest::newRow("success code and no msg")
        << QByteArray(R"({"code":20000})") << "msg" << -3 << "-";
    QTest::newRow("errcode turns a lookup into -2")
        << QByteArray(R"({"errcode":1})") << "msg" << -2 << "-";
    // Names are walked in sorted order, so errcode sets -2 first and the later msg match replaces
    // it with 1.
    QTest::newRow("a matching text after errcode wins")
        << QByteArray(R"({"errcode":1,"msg":"x"})") << "msg" << 1 << "x";
    // Here the match comes first: "aaa" stores "t", then errcode turns the result into -2. A
    // filled output is therefore no proof of success; the result has to be checked too.
    QTest::newRow("errcode after the match")
        << QByteArray(R"({"aaa":"t","errcode":1})") << "aaa" << -2 << "t";
    // A quoted number counts as text, so the result is 1 and the digits land in the output instead
    // of being returned as a code.
    QTest::newRow("code as text") << QByteArray(R"({"code":"20000"})") << "code" << 1 << "20000";
    // 20000.5 must not be truncated to 20000, which would read as success.
    QTest::newRow("fraction is no integer")
        << QByteArray(R"({"code":20000.5})") << "code" << -3 << "-";
    // With every member matching, the last one decides the result: "a" stores "x" and gives 1,
    // then "b" replaces the 1 with 7 but leaves the stored text alone.
    QTest::newRow("empty name matches all") << QByteArray(R"({"a":"x","b":7})") << "" << 7 << "x";
    // UTF-8 byte order, whatever the answer's order: "é" (C3) < "ｚ" (EF) < "𝑥" (F0)
    // (UTF-16 order would put 𝑥 before ｚ).
    QTest::newRow("byte order of names")
        << QByteArray(R"({"𝑥":"c","é":"a","ｚ":"b"})") << "" << 1 << "c";
    QTest::newRow("not beginning with {") << QByteArray("ok") << "msg" << -3 << "-";
    // JSON itself allows leading white space, but the lookup wants the brace as the very first
    // byte.
    QTest::newRow("leading blank") << QByteArray(R"( {"msg":"x"})") << "msg" << -3 << "-";
    QTest::newRow("empty") << QByteArray() << "msg" << -3 << "-";
    QTest::newRow("broken object") << QByteArray(R"({"msg":"x")") << "msg" << -3 << "-";
    QTest::newRow("html page") << QByteArray("<html><body>502</body></html>") << "code" << -3
                               << "-";
  }
  void lookup() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(QString, out);
    // Starting from "-" lets a row tell an output that was never written from one that was set to
    // empty text.
    QString got = "-";
    QCOMPARE(getJsonField(name, answer, &got), result);
    QCOMPARE(got, out);
  }

  // ---- verifySensorKey ----
  void keyCheckSendsTheEncodedKey() {
    HttpsStub& standIn =
        standIns_.with(routes({{"/client/verify_sensorKey/",
                                {reply(R"({"code":20000,"company":"ACME","msg":"hello"})")}}}));
    QVERIFY(standIn.started());
    // The preset text shows that the answer's msg replaces what the caller passed in.
    QString company, message = "before";
    ExchangeInfo info;
    QCOMPARE(verifySensorKey(at(standIn), "a+b&c= d", &company, &message, &info), 20000);
    QCOMPARE(company, QString("ACME"));
    QCOMPARE(message, QString("hello"));
    QCOMPARE(info.attempts, 1);
    const QJsonArray log = standIn.requests();
    QCOMPARE(log.size(), 1);
    const QJsonObject r = log[0].toObject();
    QCOMPARE(r["path"].toString(), QString("/client/verify_sensorKey/"));
    // Each reserved character has to be escaped: a bare & would end the field and a bare + would
    // be read back as a blank. The blank itself goes out as %20, not as +.
    QCOMPARE(r["body"].toString(), QString("sensorKey=a%2Bb%26c%3D%20d"));
    QCOMPARE(r["headers"].toObject()["Accept"].toString(), QString("*/*"));
  }

  // Only a service answer is a verdict on the key: anything else is a connection failure.
  void keyCheckVerdicts_data() {
    QTest::addColumn<QJsonObject>("answer");
    // A TestCertificates::Kind carried as int, which needs no metatype registration. With 0 the
    // exchange gets through, as the 4003 row shows.
    QTest::addColumn<int>("certificate");
    QTest::addColumn<int>("result");
    QTest::newRow("wrong key") << reply(R"({"code":4003,"msg":"bad"})") << 0 << 4003;
    QTest::newRow("attention") << reply(R"({"code":20010,"msg":"call us"})") << 0 << 20010;
    // The lookup alone reports -3 for such a page; the key check turns that into -1, so a gateway
    // error is not taken for a rejected key.
    QTest::newRow("html error page")
        << reply("<html><body>Bad Gateway</body></html>", 502) << 0 << -1;
    QTest::newRow("object without code") << reply(R"({"msg":"x"})") << 0 << -1;
    QTest::newRow("untrusted certificate")
        << reply(R"({"code":20000})") << int(TestCertificates::Untrusted) << -1;
    QTest::newRow("certificate of another host")
        << reply(R"({"code":20000})") << int(TestCertificates::WrongHost) << -1;
    QTest::newRow("slower than the time-out")
        << QJsonObject{{"body", R"({"code":20000})"}, {"delayMs", 3500}} << 0 << -1;
    // The answer is well-formed JSON with a success code, so only its size, a little over 1.1
    // million bytes, can make the check fail.
    QTest::newRow("oversized answer")
        << reply(QByteArray(R"({"code":20000,"msg":")") + QByteArray(1100000, 'm') + "\"}") << 0
        << -1;
  }
  void keyCheckVerdicts() {
    QFETCH(QJsonObject, answer);
    QFETCH(int, certificate);
    QFETCH(int, result);
    HttpsStub& standIn = standIns_.with(routes({{"/client/verify_sensorKey/", {answer}}}),
                                        TestCertificates::Kind(certificate));
    QVERIFY(standIn.started());
    QString company, message;
    QCOMPARE(verifySensorKey(at(standIn), "K", &company, &message), result);
    if (certificate != 0)
      QCOMPARE(standIn.requests().size(), 0); // the key never went to an unverified peer
  }

  void unreachableServiceFailsTheCheck() {
    QString company, message;
    ExchangeInfo info;
    // Nothing is expected to listen on port 1 of the loopback, so the connection itself fails. The
    // time-out is left to the struct's default.
    QCOMPARE(verifySensorKey({"https://127.0.0.1:1", ""}, "K", &company, &message, &info), -1);
    QVERIFY(!info.transferOk);
    QVERIFY(!info.transferError.isEmpty());
  }

  // ---- postForm: outputs, repeats, fresh answers ----
  void formAnswers_data() {
    // The answers are served one per request, and the last one is repeated once the list runs out:
    // a single entry can serve four requests.
    QTest::addColumn<QJsonArray>("answers");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("requests");
    QTest::newRow("key returned") << QJsonArray{reply(
                                         R"({"code":20000,"msg":"m","sensorKey":"K9"})")}
                                  << 20000 << "K9" << 1;
    // On a refusal the output receives the service's msg instead of the requested sensorKey, so
    // the caller has to look at the result before using it as a key.
    QTest::newRow("refused with msg")
        << QJsonArray{reply(R"({"code":4003,"msg":"no"})")} << 4003 << "no" << 1;
    // A failing code without msg yields -2, and that is what triggers the repeats: one first
    // request plus three more makes 4.
    QTest::newRow("refused without msg: three repeats")
        << QJsonArray{reply(R"({"code":4003})")} << -2 << "" << 4;
    // The first answer gives -2 and causes a repeat; the second brings 20000 and K2, which ends
    // the loop after 2 requests.
    QTest::newRow("a repeat's fresh answer counts")
        << QJsonArray{reply(R"({"code":4003})"),
                      reply(R"({"code":20000,"msg":"ok","sensorKey":"K2"})")}
        << 20000 << "K2" << 2;
    // An unreadable answer gives -3 and is not repeated, unlike -2.
    QTest::newRow("not json") << QJsonArray{reply("ok")} << -3 << "" << 1;
    QTest::newRow("slower than the time-out")
        << QJsonArray{QJsonObject{{"body", R"({"code":20000})"}, {"stallMs", 3500}}} << -3 << ""
        << 1;
  }
  void formAnswers() {
    QFETCH(QJsonArray, answers);
    QFETCH(int, result);
    QFETCH(QString, out);
    QFETCH(int, requests);
    HttpsStub& standIn = standIns_.with(routes({{"/client/login_company/", answers}}));
    QVERIFY(standIn.started());
    QString got;
    ExchangeInfo info;
    QCOMPARE(postForm(at(standIn), QJsonObject{{"company", "ACME"}, {"emailAddress", "a@b.cn"}},
                      serviceEndpoint::kLoginCompany, "sensorKey", &got, nullptr, &info),
             result);
    QCOMPARE(got, out);
    QCOMPARE(standIn.requests().size(), requests);
    QCOMPARE(info.attempts, requests);
    const auto parts = formParts(standIn.requests()[0].toObject());
    QCOMPARE(partNames(parts), QStringList({"company", "emailAddress"}));
    QCOMPARE(partValue(parts, "company"), QByteArray("ACME"));
    QCOMPARE(partValue(parts, "emailAddress"), QByteArray("a@b.cn"));
  }

  // ---- The upload: payload, parts in their order, the buffer and its digest ----
  void payloadMembers_data() {
    QTest::addColumn<QString>("resultText");
    // -1 serves for both "Open ciruit" and "Failed", and also for a text that is not recognised,
    // as the "ok" row shows.
    QTest::addColumn<QString>("detection");
    QTest::newRow("OK") << "OK"
                        << "1";
    QTest::newRow("open") << "Open ciruit"
                          << "-1";
    QTest::newRow("short") << "Short ciruit"
                           << "-2";
    QTest::newRow("flatness") << "Out Flatness"
                              << "-3";
    QTest::newRow("failed") << "Failed"
                            << "-1";
    QTest::newRow("case matters") << "ok"
                                  << "-1";
  }
  void payloadMembers() {
    QFETCH(QString, resultText);
    QFETCH(QString, detection);
    UploadInputs in;
    in.sensorKey = "K";
    in.snCode = "1a2b";
    in.device.productLine = "KY";
    in.device.loaderName = "L7";
    in.device.pcbId = "PCB9";
    in.device.info.fps = 118;
    in.device.userFirmwareName = "A12";
    in.device.info.userFwMajor = 2;
    in.device.info.userFwMinor = 7;
    in.device.coreFirmwareName = "C3";
    in.device.info.coreFwMajor = -1;
    in.device.info.coreFwMinor = 4;
    in.test.resultText = resultText;
    // 150 characters exceed the limit of 100, so this also runs the cut inside the full payload.
    in.test.resultReason = QString(150, 'r');
    in.remarks = "BC-1";
    in.classify = "2";
    in.csv = QByteArray("a,b\r\n");
    const QJsonObject p = buildUploadPayload(in);
    // Pins the whole member set: adding or dropping a payload member has to be matched here.
    QCOMPARE(p.size(), 18);
    QCOMPARE(p["detectionResult"].toString(), detection);
    // 97 kept characters plus three dots make exactly 100.
    QCOMPARE(p["resultReson"].toString(), QString(97, 'r') + "...");
    QCOMPARE(p["boardModel"].toString(), QString("KYL7"));
    QCOMPARE(p["boardID"].toString(), QString("PCB9"));
    QCOMPARE(p["FPS"].toString(), QString("118"));
    QCOMPARE(p["userVersion"].toString(), QString("A12 2.7"));
    // A negative version number is printed as it is, not hidden or replaced.
    QCOMPARE(p["coreVersion"].toString(), QString("C3 -1.4"));
    QCOMPARE(p["toolVersion"].toString(), QString("KYController 2.3.5"));
    // The digest covers the raw bytes, including the CR LF, and is sent as lower-case hex.
    QCOMPARE(
        p["md5sum"].toString(),
        QString::fromLatin1(QCryptographicHash::hash("a,b\r\n", QCryptographicHash::Md5).toHex()));
  }

  void reasonCut_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("sent");
    QTest::newRow("100 stays") << 100 << 100;
    // The first length over the limit: 101 becomes 97 characters plus "...", so the result is
    // again 100 long.
    QTest::newRow("101 cut") << 101 << 100;
    QTest::newRow("empty") << 0 << 0;
  }
  void reasonCut() {
    QFETCH(int, length);
    QFETCH(int, sent);
    const QString r = uploadReason(QString(length, 'x'));
    QCOMPARE(r.size(), sent);
    QCOMPARE(r.endsWith("..."), length > 100);
  }

  void uploadSendsPartsInOrderWithTheFile() {
    HttpsStub& standIn =
        standIns_.with(routes({{"/authority_upload/", {reply(R"({"code":20000,"msg":"ok"})")}}}));
    QVERIFY(standIn.started());
    UploadInputs in;
    in.sensorKey = "K-1";
    in.test.resultText = "OK";
    in.test.adcSpecText = "1;20;12";
    in.remarks = "remarks with ünïcode";
    in.csv = QByteArray(kCsv);
    const QJsonObject payload = buildUploadPayload(in);
    // Planted so that the later comparison with "ok" proves the upload replaced the message.
    setServiceMessage("stale");
    // The payload already holds the digest of in.csv, so the same bytes have to be passed here or
    // digest and file would disagree.
    const UploadResult r = runUpload(at(standIn), payload, in.csv);
    QVERIFY(r.success);
    QCOMPARE(r.code, 20000);
    QCOMPARE(serviceMessage(), QString("ok"));
    QCOMPARE(uploadProgress(), 100);
    const QJsonArray log = standIn.requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].toObject()["path"].toString(), QString("/authority_upload/"));
    const auto parts = formParts(log[0].toObject());
    // QJsonObject keeps its keys sorted, so the payload cannot supply the order of the parts; it
    // has to come from uploadPartOrder.
    QCOMPARE(partNames(parts), uploadPartOrder());
    QCOMPARE(partValue(parts, "sliceData"), QByteArray(kCsv));
    QCOMPARE(partValue(parts, "md5sum"), md5Hex(kCsv).toLatin1());
    QCOMPARE(partValue(parts, "sensorKey"), QByteArray("K-1"));
    QCOMPARE(partValue(parts, "ADCSpec"), QByteArray("1;20;12"));
    QCOMPARE(QString::fromUtf8(partValue(parts, "userDefined")), QString("remarks with ünïcode"));
    // The file part's headers: its name and the type of arbitrary bytes, as a part read
    // from the file carries them.
    QVERIFY(log[0].toObject()["body"].toString().contains(
        "name=\"sliceData\"; filename=\"Upload.csv\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n"));
  }

  // Without the test's data file the record would be incomplete: nothing is sent.
  void uploadWithoutTheFileIsRefused() {
    HttpsStub& standIn =
        standIns_.with(routes({{"/authority_upload/", {reply(R"({"code":20000,"msg":"ok"})")}}}));
    QVERIFY(standIn.started());
    UploadInputs in;
    in.test.resultText = "OK";
    setServiceMessage("stale");
    // The payload can still be built without a file; it is the missing buffer that makes runUpload
    // refuse.
    const UploadResult r = runUpload(at(standIn), buildUploadPayload(in), std::nullopt);
    QVERIFY(!r.success);
    QCOMPARE(standIn.requests().size(), 0);
    QCOMPARE(uploadFailureReason(r),
             QString("the test's Upload.csv is missing; run the test again"));
    // The refusal clears the earlier message as well, so "stale" cannot be shown as the reason for
    // this upload.
    QCOMPARE(serviceMessage(), QString());
  }

  // Only an https address is talked to: the key, the company and the e-mail never go out
  // in clear. The reason names the setting; nothing reaches the server.
  void addressesOtherThanHttpsAreRefused_data() {
    QTest::addColumn<QString>("address"); // "%1": the plain-HTTP stand-in's port
    QTest::newRow("http") << "http://127.0.0.1:%1";
    QTest::newRow("upper-case HTTP") << "HTTP://127.0.0.1:%1";
    QTest::newRow("no scheme") << "127.0.0.1:%1";
    QTest::newRow("ftp") << "ftp://127.0.0.1:%1";
    QTest::newRow("empty") << "";
    // The default written at first start: nothing to send to yet, and it says so.
    QTest::newRow("unset placeholder") << QString::fromLatin1(networkDefaults::kDataServiceUrl);
  }
  void addressesOtherThanHttpsAreRefused() {
    QFETCH(QString, address);
    // Holds every member that either call looks for, so a request that slipped through would come
    // back as a success and fail the test.
    const QByteArray ok = R"({"code":20000,"company":"ACME","msg":"ok","sensorKey":"K"})";
    // The server speaks plain HTTP and answers any path, so the http rows point at a peer that
    // could really reply, which gives the zero request count its meaning.
    HttpsStub& standIn =
        standIns_.with(routes({{"*", {reply(ok)}}}), TestCertificates::Good, HttpsStub::PlainHttp);
    QVERIFY(standIn.started());
    // Rows without %1 are used unchanged, since QString::arg warns when there is no marker to
    // replace.
    const ServiceAddress plain{address.contains("%1") ? address.arg(standIn.port()) : address,
                               QString()};
    QString company, message, out;
    ExchangeInfo info;
    QCOMPARE(verifySensorKey(plain, "K", &company, &message, &info), -1);
    QVERIFY2(info.transferError.contains("\"Data Service\""), qPrintable(info.transferError));
    // Separates an address that was turned down from a connection that was tried and failed.
    QVERIFY(info.addressRefused);
    if (address == QLatin1String(networkDefaults::kDataServiceUrl))
      QVERIFY2(info.transferError.contains("placeholder"), qPrintable(info.transferError));
    const QJsonObject account{{"company", "ACME"}, {"emailAddress", "a@b.cn"}};
    QVERIFY(postForm(plain, account, serviceEndpoint::kLoginCompany, "sensorKey", &out, nullptr,
                     &info) <= 0);
    QVERIFY(info.transferError.contains("\"Data Service\""));
    QCOMPARE(out, QString());
    // Checked once at the end, so it covers both the key check and the form post.
    QCOMPARE(standIn.requests().size(), 0);
  }

  // Every failing answer fails the upload; the message is the service's or nothing stale.
  void uploadFailures_data() {
    QTest::addColumn<QJsonArray>("answers");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("message");
    // Tells transport from verdict: a denial or an error page was still transferred completely,
    // while a stalled answer was not.
    QTest::addColumn<bool>("transferOk");
    QTest::newRow("denied") << QJsonArray{reply(R"({"code":4003,"msg":"denied"})")} << 1 << "denied"
                            << true;
    // Follows the same repeat rule as the form post: 1 request plus 3 repeats.
    QTest::newRow("failing code, no msg")
        << QJsonArray{reply(R"({"code":500})")} << 4 << "" << true;
    QTest::newRow("html page") << QJsonArray{reply("<html>oops</html>", 500)} << 1 << "" << true;
    QTest::newRow("stalled answer")
        << QJsonArray{QJsonObject{{"body", R"({"code":20000})"}, {"stallMs", 3500}}} << 1 << ""
        << false;
  }
  void uploadFailures() {
    QFETCH(QJsonArray, answers);
    QFETCH(int, requests);
    QFETCH(QString, message);
    QFETCH(bool, transferOk);
    HttpsStub& standIn = standIns_.with(routes({{"/authority_upload/", answers}}));
    QVERIFY(standIn.started());
    UploadInputs in;
    in.test.resultText = "OK";
    in.csv = QByteArray(kCsv);
    setServiceMessage("an earlier upload's text");
    const UploadResult r = runUpload(at(standIn), buildUploadPayload(in), in.csv);
    QVERIFY(!r.success);
    QCOMPARE(standIn.requests().size(), requests);
    QCOMPARE(serviceMessage(), message);
    QCOMPARE(r.info.transferOk, transferOk);
    // Holds even for the rows whose service message is empty, so the user gets some explanation
    // for every failure listed here.
    QVERIFY(!uploadFailureReason(r).isEmpty());
  }

  void cancelledUploadFails() {
    HttpsStub& standIn = standIns_.with(routes(
        {{"/authority_upload/", {QJsonObject{{"body", R"({"code":20000})"}, {"stallMs", 1500}}}}}));
    QVERIFY(standIn.started());
    std::atomic<bool> cancel{true};
    const UploadResult r = runUpload(at(standIn), QJsonObject{{"a", "b"}}, std::nullopt, &cancel);
    QVERIFY(!r.success);
    QVERIFY(!r.info.transferOk);
  }
};

// Runs under a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUploadExchange)
#include "tst_upload_exchange.moc"
