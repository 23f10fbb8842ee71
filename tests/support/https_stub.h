// Starts the scripted HTTPS stand-in (https_stub.py) with certificates made at test time
// (once per CTest run by the fixture "test_certificates").
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <map>
#include <memory>
#include <utility>

// Certificates for 127.0.0.1/localhost: one made by a test CA (trusted through the CA
// file), one for another host name by the same CA, one self-signed (untrusted), and one
// self-signed for another host name (a factory server's, trusted through its own file).
class TestCertificates {
public:
  enum Kind { Good, WrongHost, Untrusted, SelfSignedOtherHost };

  // The certificates of this test run: those the CTest fixture made once in
  // KY_TEST_CERT_DIR when they are there and fresh (they are valid for two days), else a
  // set made for this process alone (a test program started by hand).
  static TestCertificates& instance() {
    static TestCertificates certs(sharedDirectory());
    return certs;
  }
  // Makes the whole set, pins included, in dir (the fixture's program).
  static bool makeIn(const QString& dir) {
    // A fresh set every time: nothing of an earlier one (a pin of an older key) is kept.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    TestCertificates certs(QString(), dir);
    if (!certs.ok())
      return false;
    for (Kind k : {Good, WrongHost, Untrusted, SelfSignedOtherHost})
      if (certs.pin(k).isEmpty())
        return false;
    QFile ready(QDir(dir).filePath("ready"));
    return ready.open(QIODevice::WriteOnly);
  }
  bool ok() const { return ok_; }
  QString caFile() const { return filePath("ca.pem"); }
  QString certFile(Kind k) const { return filePath(name(k) + ".pem"); }
  QString keyFile(Kind k) const { return filePath(name(k) + ".key"); }
  // The certificate's public-key pin: "sha256//" and the base64 SHA-256 of its key (DER).
  QString pin(Kind k) {
    const QString der = name(k) + ".pub.der";
    if (!QFile::exists(filePath(der)) &&
        !(run({"x509", "-in", name(k) + ".pem", "-pubkey", "-noout", "-out", name(k) + ".pub"}) &&
          run({"pkey", "-pubin", "-in", name(k) + ".pub", "-outform", "der", "-out", der})))
      return QString();
    QFile f(filePath(der));
    if (!f.open(QIODevice::ReadOnly))
      return QString();
    return "sha256//" +
           QString::fromLatin1(
               QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toBase64());
  }

private:
  static QString name(Kind k) {
    return k == Good        ? "good"
           : k == WrongHost ? "wronghost"
           : k == Untrusted ? "untrusted"
                            : "selfother";
  }
  static QString sharedDirectory() {
#ifdef KY_TEST_CERT_DIR
    const QFileInfo ready(QDir(QStringLiteral(KY_TEST_CERT_DIR)).filePath("ready"));
    if (ready.exists() && ready.lastModified().secsTo(QDateTime::currentDateTime()) < 86400)
      return QStringLiteral(KY_TEST_CERT_DIR);
#endif
    return QString();
  }
  QString filePath(const QString& file) const {
    return QDir(path_).filePath(file);
  }
  bool run(const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(path_);
    p.start("openssl", args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
  }
  bool signedBy(const QString& n, const QString& san) {
    QFile ext(filePath(n + ".ext"));
    if (!ext.open(QIODevice::WriteOnly))
      return false;
    ext.write(("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n").toLatin1());
    ext.close();
    return run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", n + ".key", "-out", n + ".csr",
                "-subj", "/CN=" + n}) &&
           run({"x509", "-req", "-in", n + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", n + ".pem", "-days", "2", "-extfile", n + ".ext"});
  }
  // shared: a finished set to use as it is; otherwise the set is made in makeDir (a
  // temporary folder when empty).
  explicit TestCertificates(const QString& shared, const QString& makeDir = QString()) {
    if (!shared.isEmpty()) {
      path_ = shared;
      ok_ = true;
      return;
    }
    path_ = makeDir.isEmpty() ? dir_.path() : makeDir;
    ok_ = (!makeDir.isEmpty() || dir_.isValid()) &&
          run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
               "ca.pem", "-days", "2", "-subj", "/CN=KYController test CA"}) &&
          signedBy("good", "DNS:localhost,IP:127.0.0.1") &&
          signedBy("wronghost", "DNS:other.invalid") &&
          run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "untrusted.key", "-out",
               "untrusted.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
               "subjectAltName=DNS:localhost,IP:127.0.0.1"}) &&
          run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "selfother.key", "-out",
               "selfother.pem", "-days", "2", "-subj", "/CN=factory.invalid", "-addext",
               "subjectAltName=DNS:factory.invalid"});
  }
  QTemporaryDir dir_;
  QString path_;
  bool ok_ = false;
};

class HttpsStub {
public:
  enum Transport { Tls, PlainHttp };
  // script: the answers per path (see https_stub.py).
  explicit HttpsStub(const QJsonObject& script,
                     TestCertificates::Kind cert = TestCertificates::Good,
                     Transport transport = Tls)
      : transport_(transport) {
    TestCertificates& certs = TestCertificates::instance();
    if (!certs.ok() || !dir_.isValid())
      return;
    QFile s(dir_.filePath("script.json"));
    if (!s.open(QIODevice::WriteOnly))
      return;
    s.write(QJsonDocument(script).toJson());
    s.close();
    QStringList args{QString(KY_TEST_SUPPORT) + "/https_stub.py",
                     "--cert",
                     certs.certFile(cert),
                     "--key",
                     certs.keyFile(cert),
                     "--script",
                     s.fileName(),
                     "--log",
                     dir_.filePath("requests.jsonl"),
                     "--port-file",
                     dir_.filePath("port")};
    if (transport == PlainHttp)
      args << "--plain";
    process_.start("python3", args);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
      QFile port(dir_.filePath("port"));
      if (port.open(QIODevice::ReadOnly)) {
        port_ = port.readAll().trimmed().toInt();
        break;
      }
      if (process_.state() == QProcess::NotRunning)
        break;
      QThread::msleep(20);
    }
  }
  ~HttpsStub() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  // Replaces the script (see https_stub.py): every route starts from its first answer
  // again and the request log is emptied. false when the stand-in did not confirm it.
  bool rescript(const QJsonObject& script) {
    if (!started())
      return false;
    QFile s(dir_.filePath(QStringLiteral("script-%1.json").arg(++scripts_)));
    if (!s.open(QIODevice::WriteOnly))
      return false;
    s.write(QJsonDocument(script).toJson());
    s.close();
    process_.readAllStandardOutput();
    process_.write("script " + QFile::encodeName(s.fileName()) + "\n");
    QElapsedTimer t;
    t.start();
    QByteArray got;
    while (!got.contains("ok\n") && t.elapsed() < 10000 && process_.waitForReadyRead(1000))
      got += process_.readAllStandardOutput();
    return got.contains("ok\n");
  }
  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  // "https://127.0.0.1:<port>" ("http://" for a plain-HTTP stand-in)
  QString url() const {
    return QString(transport_ == PlainHttp ? "http://127.0.0.1:%1" : "https://127.0.0.1:%1")
        .arg(port_);
  }
  QString caFile() const { return TestCertificates::instance().caFile(); }
  // The requests received so far: {method, path, headers, body (decoded)}.
  QJsonArray requests() const {
    QJsonArray out;
    QFile log(dir_.filePath("requests.jsonl"));
    if (!log.open(QIODevice::ReadOnly))
      return out;
    for (const QByteArray& line : log.readAll().split('\n')) {
      if (line.trimmed().isEmpty())
        continue;
      QJsonObject o = QJsonDocument::fromJson(line).object();
      o["body"] = QString::fromUtf8(QByteArray::fromBase64(o["body"].toString().toLatin1()));
      out.append(o);
    }
    return out;
  }

private:
  Transport transport_ = Tls;
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
  int scripts_ = 0;
};

// The stand-ins of one test program: starting one costs far more than a case, so each
// certificate and transport gets one, rescripted for every case. Keep it as a member of
// the test object (the stand-ins stop with it).
class StandIns {
public:
  HttpsStub& with(const QJsonObject& script, TestCertificates::Kind cert = TestCertificates::Good,
                  HttpsStub::Transport transport = HttpsStub::Tls) {
    std::unique_ptr<HttpsStub>& slot = stubs_[{int(cert), int(transport)}];
    if (slot && slot->rescript(script))
      return *slot;
    slot = std::make_unique<HttpsStub>(script, cert, transport);
    return *slot;
  }

private:
  std::map<std::pair<int, int>, std::unique_ptr<HttpsStub>> stubs_;
};
