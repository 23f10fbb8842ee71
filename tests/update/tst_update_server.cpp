// The firmware server over HTTPS against a local stand-in: online updates, the update
// check, a stalled, truncated or oversized answer, a bad certificate, the online size
// limits, and no password or request body in any output.
#include "core/config/network_settings.h"
#include "core/link/diagnostics.h"
#include "core/session/device_session.h"
#include "core/update/run_update.h"
#include "support/device_rig.h"
#include "support/https_stub.h"
#include "update/update_fixture.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

#include <cstdio>

namespace {

const char* const kPassword = "Wd4kRmz7HbLs2NcY";
const char* const kRoute = "/?q=kyfirmware/jsonget";

QJsonObject answer(const QString& body) {
  return QJsonObject{{"status", 200}, {"body", body}};
}

QJsonObject routes(const QJsonArray& answers) {
  return QJsonObject{{"routes", QJsonObject{{kRoute, answers}}}};
}

FirmwareServerSettings settings(const HttpsStub& standIn) {
  FirmwareServerSettings s;
  s.host = "127.0.0.1";
  s.port = standIn.port();
  s.account = "pvlnfetchacc";
  s.password = kPassword;
  s.caFile = standIn.caFile().toStdString();
  s.connectTimeoutMs = 5000;
  s.lowSpeedBytesPerSecond = 100;
  s.lowSpeedSeconds = 1;
  s.totalTimeoutMs = 15000;
  return s;
}

QString bodyOf(const HttpsStub& standIn, int i) {
  return standIn.requests()[i].toObject()["body"].toString();
}

// Everything written to the diagnostic stream while it lives.
class CapturedDiagnostics {
public:
  // Everything a --verbose run would print, so that nothing secret hides in a line.
  CapturedDiagnostics() : file_(std::tmpfile()) {
    setDiagnosticStream(file_);
    setDiagnosticsVerbose(true);
  }
  ~CapturedDiagnostics() {
    setDiagnosticsVerbose(false);
    setDiagnosticStream(nullptr);
    std::fclose(file_);
  }
  QByteArray text() {
    std::fflush(file_);
    std::rewind(file_);
    QByteArray out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
      out.append(buf, static_cast<int>(n));
    return out;
  }

private:
  FILE* file_;
};

} // namespace

class TestUpdateServer : public QObject {
  Q_OBJECT
  StandIns standIns_; // one stand-in per certificate, rescripted for every case

  std::shared_ptr<VirtualController> vc_;
  std::unique_ptr<DeviceSession> session_;
  std::unique_ptr<QTemporaryDir> dir_;

  // A controller set up in a working folder whose kyctrl.conf names the firmware.
  void start(const char* profile, const QByteArray& conf) {
    session_.reset();
    vc_ = freshSimulator(builtinScenario(profile));
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(dir_->path()));
    QFile f("kyctrl.conf");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(conf);
    f.close();
    session_ = std::make_unique<DeviceSession>();
    QVERIFY(session_->openForCommandLine());
  }
  UpdateOutcome online(const HttpsStub& standIn) {
    UpdateRequest r;
    r.source = UpdateSource::Online;
    r.server = settings(standIn);
    return runUpdate(*session_, r);
  }

private slots:
  void initTestCase() {
    if (!TestCertificates::instance().ok())
      QSKIP("openssl is not available to make the test certificates");
  }
  void cleanup() {
    session_.reset();
    resetConnectionState();
    wiretrace::close();
    vc_.reset();
    QDir::setCurrent(QDir::tempPath());
    dir_.reset();
  }

  // User and core image from the server; the requests carry the configured names and
  // versions; the restarted controller reports the new versions. Neither the password nor
  // the request body reaches the diagnostics or the wire trace.
  void onlineUpdateOfUserAndCore() {
    start("ky", "USER_NAME = touch\nUSER_VER=2.8\nCORE_NAME=core\nCORE_VER = 1.5\n");
    HttpsStub& standIn =
        standIns_.with(routes({answer(serverImageAnswer(simFirmware("touch_b", 2, 8, 9000))),
                               answer(serverImageAnswer(simFirmware("c2", 1, 5, 7000, 3)))}));
    QVERIFY(standIn.started());
    const QString trace = dir_->filePath("trace.log");
    QVERIFY(wiretrace::open(trace.toStdString()));
    UpdateOutcome o;
    QByteArray diagnostics;
    {
      CapturedDiagnostics diag;
      o = online(standIn);
      diagnostics = diag.text();
    }
    wiretrace::close();
    QVERIFY2(o.ok(), (o.errorText() + " / " + o.detail).c_str());
    QCOMPARE(o.user->name, std::string("touch_b"));
    QCOMPARE(o.core->name, std::string("c2"));
    QCOMPARE(standIn.requests().size(), 2);
    QCOMPARE(bodyOf(standIn, 0),
             QString("USERNAME:pvlnfetchacc,PASSWORD:%1,REQ:FIRMWARE,PRODUCTLINE:KY,LOADER:L2,"
                     "FIRMWARENAME:KYL2_touch,TYPE:user,PCBID:KY40-24-A1,VERSION:2.8")
                 .arg(kPassword));
    QVERIFY(bodyOf(standIn, 1)
                .contains(",FIRMWARENAME:KYL2_core,TYPE:core,PCBID:KY40-24-A1,VERSION:1.5"));
    // The type libcurl gives POST fields, which the firmware server has always received.
    for (int i = 0; i < 2; ++i)
      QCOMPARE(standIn.requests()[i].toObject()["headers"].toObject()["Content-Type"].toString(),
               QString("application/x-www-form-urlencoded"));
    QVERIFY(diagnostics.contains("update core size7000"));
    for (const QByteArray& secret : {QByteArray(kPassword), QByteArray("USERNAME:")}) {
      QVERIFY(!diagnostics.contains(secret));
      QFile t(trace);
      QVERIFY(t.open(QIODevice::ReadOnly));
      QVERIFY(!t.readAll().contains(secret));
    }
  }

  // A server that fails in any way fails the update with outcome 5 (7 for a size out of
  // range) before the controller is touched; a stalled server never hangs it.
  void serverFailuresStopBeforeTheHandOff_data() {
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<int>("cert");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("errorText");
    const QString good = serverImageAnswer(simFirmware("kym_v", 3, 9, 9000));
    QTest::newRow("stall") << QJsonObject{{"body", good}, {"stallMs", 20000}}
                           << int(TestCertificates::Good) << 5 << "Firmware Server Error";
    QTest::newRow("truncated") << QJsonObject{{"body", good}, {"truncate", true}}
                               << int(TestCertificates::Good) << 5 << "Firmware Server Error";
    QTest::newRow("oversized") << QJsonObject{{"body", "{\"data\":\"" + QString(1024, 'A')},
                                              {"bodyRepeat", 1100}}
                               << int(TestCertificates::Good) << 5 << "Firmware Server Error";
    QTest::newRow("untrusted certificate")
        << answer(good) << int(TestCertificates::Untrusted) << 5 << "Firmware Server Error";
    QTest::newRow("wrong host name")
        << answer(good) << int(TestCertificates::WrongHost) << 5 << "Firmware Server Error";
    QTest::newRow("no data member")
        << answer("{\"code\":404}") << int(TestCertificates::Good) << 5 << "std Check Error";
    QTest::newRow("broken trailer") << answer(QString(good).replace(30, 2, "00"))
                                    << int(TestCertificates::Good) << 5 << "std Check Error";
    QTest::newRow("image too small") << answer(serverImageAnswer(simFirmware("kym_v", 3, 9, 5000)))
                                     << int(TestCertificates::Good) << 7 << "std Size Error";
  }
  void serverFailuresStopBeforeTheHandOff() {
    QFETCH(QJsonObject, reply);
    QFETCH(int, cert);
    QFETCH(int, outcome);
    QFETCH(QString, errorText);
    start("kym", "USER_NAME=std\n");
    HttpsStub& standIn = standIns_.with(routes({reply}), TestCertificates::Kind(cert));
    QVERIFY(standIn.started());
    QElapsedTimer t;
    t.start();
    const UpdateOutcome o = online(standIn);
    QVERIFY(t.elapsed() < 12000);
    QCOMPARE(static_cast<int>(o.outcome), outcome);
    QCOMPARE(QString::fromStdString(o.errorText()), errorText);
    QVERIFY(!o.detail.empty());
    QVERIFY(!QString::fromStdString(o.detail).contains(kPassword));
    QCOMPARE(countExchanges(*vc_, 'S', 0x59), 0);
    QCOMPARE(static_cast<int>(updaterOf(currentFacade())->outcome), outcome);
  }

  // The online size rule counts the characters of the image text: 20,480 pass, 20,479 fail.
  void onlineTextLengthLimits() {
    // 6,827 bytes give 20,480 characters ("XX" and a blank each, no blank at the end);
    // a last byte below 0x10 written with one digit gives 20,479.
    std::vector<uint8_t> fw = simFirmware("x", 1, 0, 6827 - 32);
    std::vector<uint8_t> img = appendTrailer(fw);
    fw[15] ^= img.back() & 0xF0; // the fold's last byte loses its high digit
    img = appendTrailer(fw);
    QVERIFY(img.back() < 0x10);
    const std::string full = imageText(img.data(), img.size(), 0);
    QCOMPARE(full.size(), size_t(20480));
    std::string shortText = full;
    shortText.erase(shortText.size() - 2, 1);
    HttpsStub& standIn = standIns_.with(
        routes({answer(QString("{\"data\":\"%1\"}").arg(QString::fromStdString(full))),
                answer(QString("{\"data\":\"%1\"}").arg(QString::fromStdString(shortText)))}));
    QVERIFY(standIn.started());
    FirmwareImage a;
    FetchStatus sa;
    QCOMPARE(fetchImage(settings(standIn), {"KY", "L2", ""}, a, "std", "user", "", sa), 1);
    QCOMPARE(a.textLength, 20480);
    QCOMPARE(a.imageLength, 6827 - 32);
    FirmwareImage b;
    FetchStatus sb;
    QCOMPARE(fetchImage(settings(standIn), {"KY", "L2", ""}, b, "std", "user", "", sb), -3);
    QCOMPARE(sb.outcome, UpdateCode::SizeError);
    QVERIFY(bodyOf(standIn, 0).contains(",PCBID:ffff"));
    QVERIFY(!bodyOf(standIn, 0).contains("VERSION"));
  }

  void updateCheck_data() {
    QTest::addColumn<bool>("coreRequired");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("requests");
    QTest::newRow("1.0 offered") << false << QStringList{R"({"ver":"1.0"})"} << 3 << 1;
    QTest::newRow("0.0 nothing") << false << QStringList{R"({"ver":"0.0"})"} << 5 << 1;
    QTest::newRow("no ver") << false << QStringList{R"({"code":1})"} << 5 << 1;
    QTest::newRow("user and core")
        << true << QStringList{R"({"ver":"2.1"})", R"({"ver":"0.3"})"} << 3 << 2;
    QTest::newRow("core not offered")
        << true << QStringList{R"({"ver":"1.0"})", R"({"x":"y"})"} << 5 << 2;
    QTest::newRow("user not offered, core not asked")
        << true << QStringList{R"({"ver":"0.0"})", R"({"ver":"1.0"})"} << 5 << 1;
  }
  void updateCheck() {
    QFETCH(bool, coreRequired);
    QFETCH(QStringList, answers);
    QFETCH(int, outcome);
    QFETCH(int, requests);
    QJsonArray list;
    for (const QString& a : answers)
      list.append(answer(a));
    HttpsStub& standIn = standIns_.with(routes(list));
    QVERIFY(standIn.started());
    UpdateCheckRequest r;
    r.server = settings(standIn);
    r.id = {"KY", "L2", ""};
    r.coreRequired = coreRequired;
    r.confUserName = "touch";
    r.confUserVersion = "2.1";
    r.confCoreName = "core";
    CapturedDiagnostics diag;
    const UpdateCheckAnswer a = runUpdateCheck(r);
    QCOMPARE(a.outcome, outcome);
    QCOMPARE(standIn.requests().size(), requests);
    QVERIFY(bodyOf(standIn, 0)
                .contains(",REQ:VERSION,PRODUCTLINE:KY,LOADER:L2,FIRMWARENAME:KYL2_touch,"
                          "TYPE:user,PCBID:ffff,VERSION:2.1"));
    if (requests == 2) {
      QVERIFY(bodyOf(standIn, 1).contains("FIRMWARENAME:KYL2_core,TYPE:core,PCBID:ffff"));
      QVERIFY(!bodyOf(standIn, 1).contains("VERSION:"));
    }
    QVERIFY(!diag.text().contains(kPassword));
  }

  // A controller whose identifiers hold ":" is asked about and updated like any other:
  // the server splits each piece at its first colon.
  void colonsInControllerValuesAreCarried() {
    HttpsStub& standIn =
        standIns_.with(routes({answer(R"({"ver":"2.1"})"),
                               answer(serverImageAnswer(simFirmware("touch_b", 2, 8, 9000)))}));
    QVERIFY(standIn.started());
    UpdateCheckRequest r;
    r.server = settings(standIn);
    r.id = {"KY", "L2", "00:1A:2B:3C"};
    r.confUserName = "touch";
    QCOMPARE(runUpdateCheck(r).outcome, 3);
    FirmwareImage image;
    FetchStatus status;
    QCOMPARE(fetchImage(settings(standIn), {"KY:2", "L2", "00:1A:2B:3C"}, image, "touch", "user",
                        "", status),
             1);
    QCOMPARE(standIn.requests().size(), 2);
    QVERIFY(bodyOf(standIn, 0).endsWith(",TYPE:user,PCBID:00:1A:2B:3C"));
    QVERIFY(bodyOf(standIn, 1).contains(",PRODUCTLINE:KY:2,"));
    QVERIFY(bodyOf(standIn, 1).endsWith(",PCBID:00:1A:2B:3C"));
  }

  // A factory server whose certificate carries another name is reached with its key
  // pinned; a pin that does not match, or is not a pin, sends nothing.
  void pinnedFactoryServer_data() {
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason");
    QTest::newRow("own key") << "own" << 1 << "";
    QTest::newRow("another key") << "other" << -1 << "";
    QTest::newRow("not a pin") << "/tmp/key.pem" << -1 << "\"Firmware Server Pin\"";
  }
  void pinnedFactoryServer() {
    QFETCH(QString, pin);
    QFETCH(int, result);
    QFETCH(QString, reason);
    TestCertificates& certs = TestCertificates::instance();
    HttpsStub& standIn =
        standIns_.with(routes({answer(serverImageAnswer(simFirmware("touch_b", 2, 8, 9000)))}),
                       TestCertificates::WrongHost);
    QVERIFY(standIn.started());
    FirmwareServerSettings s = settings(standIn);
    s.pin = (pin == "own"     ? certs.pin(TestCertificates::WrongHost)
             : pin == "other" ? certs.pin(TestCertificates::Good)
                              : pin)
                .toStdString();
    FirmwareImage image;
    FetchStatus status;
    QCOMPARE(fetchImage(s, {"KY", "L2", ""}, image, "touch", "user", "", status), result);
    QCOMPARE(standIn.requests().size(), result == 1 ? 1 : 0);
    QVERIFY2(QString::fromStdString(status.reason).contains(reason), status.reason.c_str());
  }

  // The shipped placeholder (a name under ".invalid", which never resolves) means that no
  // server is set: the check and the download say so at once, without a name lookup.
  void placeholderServerIsNotAsked_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("shipped") << "firmware-server.invalid";
    QTest::newRow("upper case, trailing dot") << "FIRMWARE.Invalid.";
    QTest::newRow("bare") << "invalid";
  }
  void placeholderServerIsNotAsked() {
    QFETCH(QString, host);
    FirmwareServerSettings s;
    s.host = host.toStdString();
    s.account = "USERNAME";
    s.password = kPassword;
    UpdateCheckRequest r;
    r.server = s;
    r.id = {"KY", "L2", ""};
    r.confUserName = "touch";
    const UpdateCheckAnswer a = runUpdateCheck(r);
    QCOMPARE(a.outcome, 5);
    QVERIFY2(QString::fromStdString(a.error).contains("still the placeholder \"" + host + "\""),
             a.error.c_str());
    FirmwareImage image;
    FetchStatus status;
    QCOMPARE(fetchImage(s, {"KY", "L2", ""}, image, "touch", "user", "", status), -1);
    QVERIFY2(QString::fromStdString(status.reason).contains("placeholder"), status.reason.c_str());
  }

  // The total cap of a firmware transfer is a setting (0: none); the connect time-out and
  // the low-speed abort stay whatever it says.
  void transferLimitIsASetting_data() {
    QTest::addColumn<QString>("stored"); // "-": not in the file
    QTest::addColumn<long>("totalMs");
    QTest::newRow("default") << "-" << 1800000L;
    QTest::newRow("off") << "0" << 0L;
    QTest::newRow("ten minutes") << "600" << 600000L;
    QTest::newRow("not a number") << "soon" << 1800000L;
    QTest::newRow("negative") << "-5" << 1800000L;
  }
  void transferLimitIsASetting() {
    QFETCH(QString, stored);
    QFETCH(long, totalMs);
    QTemporaryDir d;
    const QString ini = d.filePath("Soft.ini");
    if (stored != "-") {
      QSettings w(ini, QSettings::IniFormat);
      w.setValue("Software/Network/Firmware Transfer Limit", stored);
    }
    const FirmwareServerSettings s =
        FirmwareServerSettings::fromNetwork(NetworkSettings::load(ini));
    QCOMPARE(s.totalTimeoutMs, totalMs);
    QVERIFY(s.connectTimeoutMs > 0);
    QVERIFY(s.lowSpeedSeconds > 0 && s.lowSpeedBytesPerSecond > 0);
    QVERIFY(s.pin.empty());
    QSettings r(ini, QSettings::IniFormat);
    QVERIFY(r.contains("Software/Network/Firmware Transfer Limit"));
    QVERIFY(r.contains("Software/Network/Firmware Server Pin"));
  }

  // The version query is bounded by its own limit (default 30 s, never off); the image
  // download keeps the transfer limit.
  void queryLimitIsASetting_data() {
    QTest::addColumn<QString>("stored"); // "-": not in the file
    QTest::addColumn<long>("queryMs");
    QTest::newRow("default") << "-" << 30000L;
    QTest::newRow("five seconds") << "5" << 5000L;
    QTest::newRow("zero cannot turn it off") << "0" << 30000L;
    QTest::newRow("not a number") << "soon" << 30000L;
  }
  void queryLimitIsASetting() {
    QFETCH(QString, stored);
    QFETCH(long, queryMs);
    QTemporaryDir d;
    const QString ini = d.filePath("Soft.ini");
    if (stored != "-") {
      QSettings w(ini, QSettings::IniFormat);
      w.setValue("Software/Network/Firmware Query Limit", stored);
    }
    const FirmwareServerSettings s =
        FirmwareServerSettings::fromNetwork(NetworkSettings::load(ini));
    QCOMPARE(s.queryTimeoutMs, queryMs);
    QCOMPARE(s.totalTimeoutMs, 1800000L);
    QVERIFY(QSettings(ini, QSettings::IniFormat).contains("Software/Network/Firmware Query Limit"));
  }

  // A version answer dripped above the low-speed floor ends at the query's limit; the same
  // drip of an image is still running then (the transfer limit is the download's).
  void drippingVersionAnswerEndsAtTheQueryLimit() {
    HttpsStub& standIn = standIns_.with(routes({QJsonObject{
        {"body", "{\"ver\":\"1.0\"" + QString(4000, ' ') + "}"}, {"dripBytesPerSecond", 200}}}));
    QVERIFY(standIn.started());
    UpdateCheckRequest r;
    r.server = settings(standIn);
    r.server.queryTimeoutMs = 500;
    r.server.totalTimeoutMs = 1500;
    r.id = {"KY", "L2", ""};
    QElapsedTimer t;
    t.start();
    const UpdateCheckAnswer a = runUpdateCheck(r);
    const qint64 checkMs = t.elapsed();
    QCOMPARE(a.outcome, 5);
    QVERIFY2(!a.error.empty(), a.error.c_str());
    QVERIFY2(checkMs < 1300, qPrintable(QString::number(checkMs)));
    FirmwareImage image;
    FetchStatus status;
    t.restart();
    QCOMPARE(fetchImage(r.server, r.id, image, "std", "user", "", status), -1);
    QVERIFY2(t.elapsed() >= 1300, qPrintable(QString::number(t.elapsed())));
  }

  // No server at that address: nothing offered, quickly.
  void unreachableServerOffersNothing() {
    FirmwareServerSettings s;
    s.host = "127.0.0.1";
    s.port = 1; // nothing listens there
    s.account = "a";
    s.password = "p";
    s.connectTimeoutMs = 2000;
    UpdateCheckRequest r;
    r.server = s;
    r.id = {"KY", "L2", ""};
    const UpdateCheckAnswer a = runUpdateCheck(r);
    QCOMPARE(a.outcome, 5);
    QVERIFY(!a.error.empty());
  }
};

QTEST_GUILESS_MAIN(TestUpdateServer)
#include "tst_update_server.moc"
