// The HTTPS client: verification, time limits, bounded answers, forms, against a local stand-in.
#include "core/net/http_client.h"
#include "support/https_stub.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// Builds one scripted reply. Cases that need a stall, a delay or a cut-off body build the object
// themselves with further keys.
QJsonObject answer(const QString& body, int status = 200) {
  return QJsonObject{{"status", status}, {"body", body}};
}

// Ties one path to its list of replies, in the form that StandIns::with() takes.
QJsonObject script(const QString& path, const QJsonArray& answers) {
  return QJsonObject{{"routes", QJsonObject{{path, answers}}}};
}

HttpRequest post(const HttpsStub& standIn, const QString& path, const std::string& body = "x=1") {
  HttpRequest r;
  r.url = (standIn.url() + path).toStdString();
  r.body = body;
  r.caFile = standIn.caFile().toStdString();
  r.connectTimeoutMs = 5000;
  r.totalTimeoutMs = 10000;
  return r;
}

} // namespace

class TestHttpClient : public QObject {
  Q_OBJECT
  StandIns standIns_; // one stand-in per certificate, rescripted for every case

private slots:
  void initTestCase() {
    // QSKIP in initTestCase skips the whole class, so later cases can use the certificates without
    // asking again.
    if (!TestCertificates::instance().ok())
      QSKIP("openssl is not available to make the test certificates");
  }

  void answerArrivesWithTheRequestAsSent() {
    HttpsStub& standIn = standIns_.with(script("/client/x/", {answer(R"({"code":20000})")}));
    QVERIFY(standIn.started());
    // The body is already encoded. The log must show "a%2Bb" unchanged, since encoding it again
    // would turn the percent sign into "%25".
    HttpRequest r = post(standIn, "/client/x/", "sensorKey=a%2Bb");
    r.headers = {"Accept: */*"};
    const HttpResult res = httpPost(r);
    QVERIFY2(res.ok(), res.error.c_str());
    // The status is a long, and QCOMPARE needs the same type on both sides, hence the suffix.
    QCOMPARE(res.status, 200L);
    QCOMPARE(QByteArray::fromStdString(res.body), QByteArray(R"({"code":20000})"));
    const QJsonArray log = standIn.requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].toObject()["path"].toString(), QString("/client/x/"));
    QCOMPARE(log[0].toObject()["body"].toString(), QString("sensorKey=a%2Bb"));
    QCOMPARE(log[0].toObject()["headers"].toObject()["Accept"].toString(), QString("*/*"));
  }

  void formPartsArriveInOrder() {
    HttpsStub& standIn = standIns_.with(script("/authority_upload/", {answer("{}")}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/authority_upload/");
    // post() has also set a plain body, but the checks below look for multipart parts, so the form
    // is what has to be sent. The third string of a part is its file name, as the expected header
    // of "sliceData" shows.
    r.form = {
        {"a", "one", "", ""}, {"b", "two", "", ""}, {"sliceData", "x,y\r\n", "Upload.csv", ""}};
    int64_t lastTotal = 0;
    // Keeps the largest total seen, because a progress call may report 0 while the size is not
    // known.
    r.onUploadProgress = [&](int64_t total, int64_t) { lastTotal = std::max(lastTotal, total); };
    QVERIFY(httpPost(r).ok());
    const QString body = standIn.requests()[0].toObject()["body"].toString();
    const int a = body.indexOf("name=\"a\"");
    const int b = body.indexOf("name=\"b\"");
    const int s = body.indexOf("name=\"sliceData\"; filename=\"Upload.csv\"");
    // indexOf() gives -1 for a missing part. The first test rules that out for "a", and the chain
    // of comparisons then proves that all three are present and in order.
    QVERIFY(a >= 0 && b > a && s > b);
    QVERIFY(body.contains("x,y\r\n"));
    QVERIFY(lastTotal > 0);
  }

  // Peer and host name are verified: an untrusted certificate and a certificate for
  // another host are refused; without the test CA the good one is refused too.
  void certificatesAreVerified_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("withCa");
    QTest::addColumn<bool>("ok");
    QTest::newRow("trusted") << int(TestCertificates::Good) << true << true;
    QTest::newRow("CA not given") << int(TestCertificates::Good) << false << false;
    QTest::newRow("self-signed") << int(TestCertificates::Untrusted) << true << false;
    QTest::newRow("other host name") << int(TestCertificates::WrongHost) << true << false;
  }
  void certificatesAreVerified() {
    QFETCH(int, kind);
    QFETCH(bool, withCa);
    QFETCH(bool, ok);
    HttpsStub& standIn = standIns_.with(script("/p", {answer("{}")}), TestCertificates::Kind(kind));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
    // Clearing the CA file takes away the one thing that makes the good certificate trusted; the
    // rest of the request is the same as in the "trusted" row.
    if (!withCa)
      r.caFile.clear();
    const HttpResult res = httpPost(r);
    QCOMPARE(res.ok(), ok);
    if (!ok) {
      QVERIFY(!res.error.empty());
      QCOMPARE(standIn.requests().size(), 0); // nothing was sent to an unverified peer
    }
  }

  // A pinned key stands in for the host name, never for trust: the peer is still verified
  // against the certificate authorities, and a key that does not match is refused before
  // anything is sent.
  void pinnedPublicKey_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("trust"); // "ca": the test CA; "own": the certificate itself
    QTest::addColumn<QString>("pin");   // "own", "other" (the good certificate's), "none"
    QTest::addColumn<bool>("ok");
    const int good = TestCertificates::Good;
    const int wrongHost = TestCertificates::WrongHost;
    const int factory = TestCertificates::SelfSignedOtherHost;
    // The test CA vouches for this certificate, but it names another host. The matching pin takes
    // the place of the name check, so the request succeeds; in the next row the foreign pin makes
    // it fail.
    QTest::newRow("other name, own pin") << wrongHost << "ca"
                                         << "own" << true;
    QTest::newRow("other name, other pin") << wrongHost << "ca"
                                           << "other" << false;
    QTest::newRow("good name, own pin") << good << "ca"
                                        << "own" << true;
    QTest::newRow("self-signed other name, trusted, own pin") << factory << "own"
                                                              << "own" << true;
    // Trust alone is not enough: without a pin the host name counts again, and it does not match.
    QTest::newRow("self-signed other name, trusted, no pin") << factory << "own"
                                                             << "none" << false;
    // The reverse of the row above: the pin matches, but no given authority vouches for the
    // certificate, so it is refused.
    QTest::newRow("self-signed, not trusted, own pin") << factory << "ca"
                                                       << "own" << false;
  }
  void pinnedPublicKey() {
    QFETCH(int, kind);
    QFETCH(QString, trust);
    QFETCH(QString, pin);
    QFETCH(bool, ok);
    TestCertificates& certs = TestCertificates::instance();
    const auto k = TestCertificates::Kind(kind);
    HttpsStub& standIn = standIns_.with(script("/p", {answer("{}")}), k);
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
    // Giving a self-signed certificate as the CA file makes it its own trust anchor.
    if (trust == "own")
      r.caFile = certs.certFile(k).toStdString();
    const QString key = pin == "own"     ? certs.pin(k)
                        : pin == "other" ? certs.pin(TestCertificates::Good)
                                         : QString();
    // Guards the refused rows. If no key came back for "other", the request would still fail on
    // the host name, and the row would pass without testing the pin.
    QVERIFY(pin == "none" || key.startsWith("sha256//"));
    r.pinnedPublicKey = key.toStdString();
    const HttpResult res = httpPost(r);
    QVERIFY2(res.ok() == ok, res.error.c_str());
    QCOMPARE(standIn.requests().size(), ok ? 1 : 0);
  }

  // Only "sha256//<base64>" is a pin: anything else (which libcurl would read as the path
  // of a key file) is refused before a connection is made.
  void pinForms_data() {
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("valid");
    // A SHA-256 digest has 32 bytes, which base64 writes as 43 characters and one "=". The short
    // row has 40 characters, which is only 30 bytes.
    const QString digest = QString(43, 'A') + "=";
    QTest::newRow("one") << "sha256//" + digest << true;
    QTest::newRow("two") << "sha256//" + digest + ";sha256//" + QString(43, 'b') + "=" << true;
    QTest::newRow("a file path") << "/etc/ssl/key.pem" << false;
    QTest::newRow("short digest") << "sha256//" + QString(40, 'A') << false;
    // The semicolon separates pins, so one at the end announces a second pin that is empty, and
    // the whole value is refused.
    QTest::newRow("empty second") << "sha256//" + digest + ";" << false;
    QTest::newRow("not base64") << "sha256//" + QString(43, '*') + "=" << false;
  }
  void pinForms() {
    QFETCH(QString, pin);
    QFETCH(bool, valid);
    QCOMPARE(isPublicKeyPin(pin.toStdString()), valid);
    if (!valid) {
      HttpRequest r;
      r.url = "https://127.0.0.1:1/p";
      r.pinnedPublicKey = pin.toStdString();
      const HttpResult res = httpPost(r);
      QVERIFY(!res.ok());
      // The message has to speak of the pin. An attempt to connect to this address would end with
      // a connection error instead, so the text shows that the refusal came first.
      QVERIFY2(res.error.find("pin") != std::string::npos, res.error.c_str());
    }
  }

  // Nothing goes out in clear: a plain-HTTP address is refused before anything is sent.
  void plainHttpIsRefused() {
    HttpsStub& standIn = standIns_.with(script("/p", {answer(R"({"code":20000})")}),
                                        TestCertificates::Good, HttpsStub::PlainHttp);
    QVERIFY(standIn.started());
    QVERIFY(standIn.url().startsWith("http://"));
    HttpRequest r = post(standIn, "/p", "sensorKey=secret");
    const HttpResult res = httpPost(r);
    QVERIFY(!res.ok());
    QCOMPARE(standIn.requests().size(), 0);
  }

  // Every way a server can fail ends the request with a reason, within its bound.
  void failingServers_data() {
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("reason");
    QTest::newRow("stall after the headers")
        << QJsonObject{{"body", "{}"}, {"stallMs", 20000}} << "timed out";
    QTest::newRow("silent before the headers")
        << QJsonObject{{"body", "{}"}, {"delayMs", 20000}} << "timed out";
    // The wording of this error is left open: an empty reason is found in every text, so the row
    // requires only that the request fails.
    QTest::newRow("truncated body")
        << QJsonObject{{"body", QString(4000, 'a')}, {"truncate", true}} << "";
    // 1024 characters repeated 2000 times are 2,048,000 bytes. The size limit has to stop this
    // answer before the time limit of the case does, or the reason would be a different one.
    QTest::newRow("oversized answer")
        << QJsonObject{{"body", QString(1024, 'b')}, {"bodyRepeat", 2000}} << "larger than";
  }
  void failingServers() {
    QFETCH(QJsonObject, reply);
    QFETCH(QString, reason);
    HttpsStub& standIn = standIns_.with(script("/p", {reply}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
    // Far below the 20 seconds the slow rows wait, so the client's own limit must end them. The
    // bound of 10 seconds below leaves room for a busy machine but still catches a client that
    // waits for the server.
    r.totalTimeoutMs = 250;
    QElapsedTimer t;
    t.start();
    const HttpResult res = httpPost(r);
    QVERIFY(!res.ok());
    QVERIFY2(res.error.find(reason.toStdString()) != std::string::npos, res.error.c_str());
    QVERIFY(t.elapsed() < 10000);
  }

  // A transfer slower than the floor for the low-speed time ends although no total limit
  // is set. (The floor lies above what the headers bring in their first second, which
  // would otherwise keep the average up for seconds.)
  void lowSpeedAbort() {
    HttpsStub& standIn =
        standIns_.with(script("/p", {QJsonObject{{"body", "{}"}, {"stallMs", 20000}}}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
    // Zero switches the total limit off, which leaves the low-speed rule, under 1000 bytes per
    // second for one second, to end the stalled transfer.
    r.totalTimeoutMs = 0;
    r.lowSpeedBytesPerSecond = 1000;
    r.lowSpeedSeconds = 1;
    const HttpResult res = httpPost(r);
    QVERIFY(!res.ok());
  }

  void streamingSinkCanStop() {
    HttpsStub& standIn = standIns_.with(script("/p", {answer(QString(1000, 'c'))}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
    std::string got;
    // With a sink set, the data goes to it and the result's body stays empty. Returning true asks
    // for more; the sink that returns false below turns the same request into a failure.
    r.onData = [&](const char* d, size_t n) {
      got.append(d, n);
      return true;
    };
    const HttpResult res = httpPost(r);
    QVERIFY(res.ok());
    QVERIFY(res.body.empty());
    QCOMPARE(got, std::string(1000, 'c'));
    r.onData = [](const char*, size_t) { return false; };
    QVERIFY(!httpPost(r).ok());
  }

  void cancelStopsTheTransfer() {
    HttpsStub& standIn =
        standIns_.with(script("/p", {QJsonObject{{"body", "{}"}, {"stallMs", 20000}}}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
    // The flag is set before the request starts, so the outcome does not depend on timing. The
    // request holds only a pointer to it, so the flag has to outlive the call.
    std::atomic<bool> cancel{true};
    r.cancel = &cancel;
    const HttpResult res = httpPost(r);
    QVERIFY(!res.ok());
    QCOMPARE(QString::fromStdString(res.error), QString("cancelled"));
  }

  void urlEncoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("plain") << "AZaz09-_.~"
                           << "AZaz09-_.~";
    // A space becomes %20, not the "+" of form encoding, and a real plus becomes %2B, so the two
    // cannot be confused.
    QTest::newRow("reserved") << "a+b=c&d e/%"
                              << "a%2Bb%3Dc%26d%20e%2F%25";
    // Encoding works on UTF-8 bytes: this one character is the three bytes E9 94 AE and gives
    // three escapes.
    QTest::newRow("utf-8") << QString::fromUtf8("键") << "%E9%94%AE";
  }
  void urlEncoding() {
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(QString::fromStdString(urlEncode(text.toStdString())), encoded);
  }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
