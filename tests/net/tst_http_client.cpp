// The HTTPS client: verification, time limits, bounded answers, forms, against a local stand-in.
#include "core/net/http_client.h"
#include "support/https_stub.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

QJsonObject answer(const QString& body, int status = 200) {
  return QJsonObject{{"status", status}, {"body", body}};
}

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

private slots:
  void initTestCase() {
    if (!TestCertificates::instance().ok())
      QSKIP("openssl is not available to make the test certificates");
  }

  void answerArrivesWithTheRequestAsSent() {
    HttpsStub standIn(script("/client/x/", {answer(R"({"code":20000})")}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/client/x/", "sensorKey=a%2Bb");
    r.headers = {"Accept: */*"};
    const HttpResult res = httpPost(r);
    QVERIFY2(res.ok(), res.error.c_str());
    QCOMPARE(res.status, 200L);
    QCOMPARE(QByteArray::fromStdString(res.body), QByteArray(R"({"code":20000})"));
    const QJsonArray log = standIn.requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].toObject()["path"].toString(), QString("/client/x/"));
    QCOMPARE(log[0].toObject()["body"].toString(), QString("sensorKey=a%2Bb"));
    QCOMPARE(log[0].toObject()["headers"].toObject()["Accept"].toString(), QString("*/*"));
  }

  void formPartsArriveInOrder() {
    HttpsStub standIn(script("/authority_upload/", {answer("{}")}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/authority_upload/");
    r.form = {
        {"a", "one", "", ""}, {"b", "two", "", ""}, {"sliceData", "x,y\r\n", "Upload.csv", ""}};
    int64_t lastTotal = 0;
    r.onUploadProgress = [&](int64_t total, int64_t) { lastTotal = std::max(lastTotal, total); };
    QVERIFY(httpPost(r).ok());
    const QString body = standIn.requests()[0].toObject()["body"].toString();
    const int a = body.indexOf("name=\"a\"");
    const int b = body.indexOf("name=\"b\"");
    const int s = body.indexOf("name=\"sliceData\"; filename=\"Upload.csv\"");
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
    HttpsStub standIn(script("/p", {answer("{}")}), TestCertificates::Kind(kind));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
    if (!withCa)
      r.caFile.clear();
    const HttpResult res = httpPost(r);
    QCOMPARE(res.ok(), ok);
    if (!ok) {
      QVERIFY(!res.error.empty());
      QCOMPARE(standIn.requests().size(), 0); // nothing was sent to an unverified peer
    }
  }

  // Every way a server can fail ends the request with a reason, within its bound.
  void failingServers_data() {
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("reason");
    QTest::newRow("stall after the headers")
        << QJsonObject{{"body", "{}"}, {"stallMs", 20000}} << "timed out";
    QTest::newRow("silent before the headers")
        << QJsonObject{{"body", "{}"}, {"delayMs", 20000}} << "timed out";
    QTest::newRow("truncated body")
        << QJsonObject{{"body", QString(4000, 'a')}, {"truncate", true}} << "";
    QTest::newRow("oversized answer")
        << QJsonObject{{"body", QString(1024, 'b')}, {"bodyRepeat", 2000}} << "larger than";
  }
  void failingServers() {
    QFETCH(QJsonObject, reply);
    QFETCH(QString, reason);
    HttpsStub standIn(script("/p", {reply}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
    r.totalTimeoutMs = 1500;
    QElapsedTimer t;
    t.start();
    const HttpResult res = httpPost(r);
    QVERIFY(!res.ok());
    QVERIFY2(res.error.find(reason.toStdString()) != std::string::npos, res.error.c_str());
    QVERIFY(t.elapsed() < 10000);
  }

  void lowSpeedAbort() {
    HttpsStub standIn(script("/p", {QJsonObject{{"body", "{}"}, {"stallMs", 20000}}}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
    r.totalTimeoutMs = 0;
    r.lowSpeedBytesPerSecond = 1;
    r.lowSpeedSeconds = 1;
    const HttpResult res = httpPost(r);
    QVERIFY(!res.ok());
  }

  void streamingSinkCanStop() {
    HttpsStub standIn(script("/p", {answer(QString(1000, 'c'))}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
    std::string got;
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
    HttpsStub standIn(script("/p", {QJsonObject{{"body", "{}"}, {"stallMs", 20000}}}));
    QVERIFY(standIn.started());
    HttpRequest r = post(standIn, "/p");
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
    QTest::newRow("reserved") << "a+b=c&d e/%"
                              << "a%2Bb%3Dc%26d%20e%2F%25";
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
