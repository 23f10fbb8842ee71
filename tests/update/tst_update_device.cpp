// The firmware update against the virtual controller: offline updates of KY and KYM, the
// wire counts from the trace, every loader fault recovered by the next update, the
// hand-off, the restart check, cancel during the writing.
#include "core/link/diagnostics.h"
#include "core/link/firmware_constants.h"
#include "core/session/device_session.h"
#include "core/update/firmware_write.h"
#include "core/update/run_update.h"
#include "support/device_rig.h"
#include "update/update_fixture.h"

#include <QtTest>

namespace {

const char* const kKy = R"("variant": "KY", "productLine": "KY", "loaderName": "L2",
  "identity": "Mirelvatone Product", "pcbId": "KY40-24-A1",
  "userFirmware": {"name": "touch_a", "major": 2, "minor": 7},
  "coreFirmware": {"name": "c1", "major": 1, "minor": 4})";
const char* const kKym = R"("variant": "KYM", "loaderName": "M3", "identity": "Mirelvatone2021.5",
  "pcbId": "0123456789ABCDEF01234567",
  "userFirmware": {"name": "kym_u", "major": 3, "minor": 2})";

constexpr int kKyUser = 8000;
constexpr int kKyCore = 5000;
constexpr int kKymUser = 10000;

Scenario scenario(const char* base, const QString& extra = QString()) {
  const QString json = QStringLiteral("{") + QString::fromLatin1(base) +
                       (extra.isEmpty() ? QString() : QStringLiteral(", ") + extra) +
                       QStringLiteral("}");
  return scenarioFromJson(json.toLatin1().constData());
}

QString faultJson(const QString& fault, int after) {
  return QStringLiteral(R"("update": {"faults": [{"fault": "%1", "after": %2}]})")
      .arg(fault)
      .arg(after);
}

int ceilDiv(int a, int b) {
  return (a + b - 1) / b;
}

// The reports of the trace (SET, GET, OUT, IN); a get's command is that of the set before.
WireTrace tracedReports(const QString& path) {
  return wireReports(readWireTrace(path));
}

int countReports(const WireTrace& rs, const char* kind, int command) {
  int n = 0;
  for (const WireEvent& r : rs)
    n += r.kind == QLatin1String(kind) && r.command == command;
  return n;
}

} // namespace

class TestUpdateDevice : public QObject {
  Q_OBJECT

  std::shared_ptr<VirtualController> vc_;
  std::unique_ptr<DeviceSession> session_;
  std::unique_ptr<QTemporaryDir> dir_;

  // A fresh controller set up as kyctl does it, and a working folder with its files.
  void start(const Scenario& s) {
    session_.reset();
    vc_ = freshSimulator(s);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(dir_->path()));
    session_ = std::make_unique<DeviceSession>();
    QVERIFY(session_->openForCommandLine());
  }
  void kyFiles(bool withCore = true) {
    writeImageFile(".", "L2_KY_user.bin", simFirmware("touch_b", 2, 8, kKyUser));
    if (withCore)
      writeImageFile(".", "L2_KY_core.bin", simFirmware("c2", 1, 5, kKyCore, 11));
  }
  void kymFiles() { writeImageFile(".", "M3_KYM_user.bin", simFirmware("kym_v", 3, 9, kKymUser)); }
  UpdateOutcome update(const std::atomic<bool>* cancel = nullptr,
                       const std::function<void(const OperationProgress&)>& progress = {}) {
    UpdateRequest r;
    r.offline = prepareOfflineImages(".");
    if (!r.offline.ok)
      qWarning("preparation: %s", updateErrorText(r.offline.error).c_str());
    return runUpdate(*session_, r, progress, cancel);
  }
  // What the controller reports after a fresh identification.
  std::string userVersion() {
    if (!session_->openForCommandLine())
      return "no answer";
    const DeviceInfo& d = *deviceInfo();
    return deviceIdentity()->userFirmwareName + " " + std::to_string(d.userFwMajor) + "." +
           std::to_string(d.userFwMinor);
  }
  // After the controller's own delays: the product ID it enumerates with.
  int enumeratedPid() {
    deviceClock().sleepMs(20000);
    USB_HID::closeDevice();
    if (!USB_HID::ensureConnected())
      return 0;
    return connection().foundPid;
  }

private slots:
  void cleanup() {
    session_.reset();
    resetConnectionState();
    wiretrace::close();
    vc_.reset();
    QDir::setCurrent(QDir::tempPath());
    dir_.reset();
  }

  // KY: user and core part, each ceil(L/60) + ceil(L/64) + 3 reports, two per copy poll,
  // one finish; the restarted controller reports the new versions.
  void kyUpdateWireCountsAndNewVersion() {
    start(scenario(kKy));
    kyFiles();
    const QString trace = dir_->filePath("trace.log");
    QVERIFY(wiretrace::open(trace.toStdString()));
    const UpdateOutcome o = update();
    wiretrace::close();
    QVERIFY2(o.ok(), (o.errorText() + " / " + o.detail).c_str());
    QCOMPARE(o.outcome, UpdateCode::Success);
    QVERIFY(o.error.empty());
    QCOMPARE(o.user->name, std::string("touch_b"));
    QCOMPARE(o.user->major, 2);
    QCOMPARE(o.user->minor, 8);
    QCOMPARE(o.core->name, std::string("c2"));
    QCOMPARE(o.core->minor, 5);

    const WireTrace rs = tracedReports(trace);
    int first = -1;
    int finish = -1;
    for (int i = 0; i < rs.size(); ++i) {
      if (first < 0 && rs[i].kind == "SET" && rs[i].command == 0x0B)
        first = i;
      if (rs[i].kind == "SET" && rs[i].command == 0x0D && rs[i].report[2] == 4)
        finish = i;
    }
    QVERIFY(first >= 0 && finish > first);
    const int polls = countReports(rs, "SET", 0x5C);
    QCOMPARE(polls, 2); // the copy is done before the first poll, once per part
    QCOMPARE(countReports(rs, "GET", 0x5C), 2);
    const int perPart = ceilDiv(kKyUser, 60) + ceilDiv(kKyUser, 64) + 3 + ceilDiv(kKyCore, 60) +
                        ceilDiv(kKyCore, 64) + 3;
    QCOMPARE(finish - first + 1, perPart + 2 * polls + 1);
    QCOMPARE(countReports(rs, "SET", 0x0C), ceilDiv(kKyUser, 60) + ceilDiv(kKyCore, 60));
    QCOMPARE(countReports(rs, "GET", 0x5A), ceilDiv(kKyUser, 64) + ceilDiv(kKyCore, 64));
    QCOMPARE(countReports(rs, "SET", 0x59), 1);

    // User part first (commit 3), then the core (commit 2); lengths in WriteBegin.
    QVector<int> commits;
    QVector<int> lengths;
    for (const WireEvent& r : rs) {
      if (r.kind == "SET" && r.command == 0x0D)
        commits << static_cast<uint8_t>(r.report[2]);
      if (r.kind == "SET" && r.command == 0x0B)
        lengths << (static_cast<uint8_t>(r.report[4]) | static_cast<uint8_t>(r.report[5]) << 8);
    }
    QCOMPARE(commits, (QVector<int>{3, 2, 4}));
    QCOMPARE(lengths, (QVector<int>{kKyUser, kKyCore}));
    // The guard fills bytes 2..63 of EnterLoader.
    for (const WireEvent& r : rs)
      if (r.kind == "SET" && r.command == 0x59)
        for (int i = 2; i < 64; ++i)
          QCOMPARE(static_cast<uint8_t>(r.report[i]), firmware::kLoaderGuard);

    // The last data report of the user part is padded with zeros, not with the trailer.
    int lastUserData = -1;
    for (int i = first; i < rs.size() && !(rs[i].kind == "SET" && rs[i].command == 0x5A); ++i)
      if (rs[i].kind == "SET" && rs[i].command == 0x0C)
        lastUserData = i;
    const QByteArray last = rs[lastUserData].report;
    const int used = kKyUser % 60;
    QVERIFY(used > 0);
    QCOMPARE(last.mid(4 + used), QByteArray(60 - used, '\0'));

    QCOMPARE(userVersion(), std::string("touch_b 2.8"));
    // The backup names what ran before.
    const QStringList backups = QDir("confback").entryList(QDir::Files);
    QCOMPARE(backups.size(), 1);
    QFile b(QDir("confback").filePath(backups[0]));
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(),
             QByteArray("USER_NAME = touch_a\nUSER_VER = 2.7\nCORE_NAME = c1\nCORE_VER = 1.4"));
  }

  // KYM: erase, packets of at most 48 bytes per block, one acknowledgement per block, finish.
  void kymUpdatePacketsAndAcknowledgements() {
    start(scenario(kKym));
    kymFiles();
    const QString trace = dir_->filePath("trace.log");
    QVERIFY(wiretrace::open(trace.toStdString()));
    const UpdateOutcome o = update();
    wiretrace::close();
    QVERIFY2(o.ok(), (o.errorText() + " / " + o.detail).c_str());
    const WireTrace rs = tracedReports(trace);
    const int block = 2048;
    int packets = 0;
    int blocks = 0;
    for (int start = 0; start < kKymUser; start += block) {
      packets += ceilDiv(std::min(block, kKymUser - start), 48);
      ++blocks;
    }
    QCOMPARE(countReports(rs, "OUT", 0x0C), packets);
    int acks = 0;
    for (const WireEvent& r : rs)
      acks += r.kind == "IN";
    QCOMPARE(acks, blocks);
    QVector<int> controls;
    for (const WireEvent& r : rs)
      if (r.kind == "SET" && r.command == 0x0D)
        controls << static_cast<uint8_t>(r.report[2]);
    QCOMPARE(controls, (QVector<int>{0, 1})); // erase, finish (no core part)
    QCOMPARE(userVersion(), std::string("kym_v 3.9"));
  }

  // 100 bytes with block size 1028: packets of 48, 48 and 4 bytes, the third ending the
  // block at offsets 96..100, then one acknowledgement read.
  void kymShortImagePackets() {
    start(scenario(kKym, R"("mode": "loader", "blockSize": 1028)"));
    updateParam& u = *updaterOf(currentFacade());
    QCOMPARE(deviceIdentity()->blockSize, 1028);
    u.userImage.imageBytes = simFirmware("x", 1, 0, 100);
    u.userImage.imageLength = 100;
    const QString trace = dir_->filePath("trace.log");
    QVERIFY(wiretrace::open(trace.toStdString()));
    QVERIFY(FirmwareWriter(session_->link(), *session_->facade(), u).runToEnd() >= 0);
    wiretrace::close();
    WireTrace packets;
    for (const WireEvent& r : tracedReports(trace))
      if (r.kind == "OUT")
        packets << r;
    QCOMPARE(packets.size(), 3);
    const int starts[] = {0, 48, 96};
    const int ends[] = {48, 96, 100};
    for (int i = 0; i < 3; ++i) {
      const QByteArray& p = packets[i].report;
      QCOMPARE(static_cast<uint8_t>(p[0]), uint8_t(0x53));
      QCOMPARE(static_cast<int>(p[2]), i == 2 ? 1 : 0);
      QCOMPARE(static_cast<int>(p[3]), 5);
      QCOMPARE(static_cast<int>(p[8]), starts[i]);
      QCOMPARE(static_cast<int>(p[12]), ends[i]);
    }
    int ins = 0;
    for (const WireEvent& r : tracedReports(trace))
      ins += r.kind == "IN";
    QCOMPARE(ins, 1);
    QCOMPARE(countExchanges(*vc_, 'S', 0x59), 0);
  }

  // Every loader fault fails the update with its reason; the next update recovers the
  // controller (left in its loader where the fault put it there). A power loss strikes
  // while its report is taken: the next one finds the controller gone.
  void faultIsRecoveredByTheNextUpdate_data() {
    QTest::addColumn<bool>("kym");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("loader");
    QTest::newRow("KY power loss") << false << "powerLoss" << 50 << 6 << "Updated Failed"
                                   << "data report 52 of 134 failed" << true;
    QTest::newRow("KYM power loss") << true << "powerLoss" << 30 << 6 << "Updated Failed"
                                    << "packet at offset 1488 failed" << true;
    QTest::newRow("KY read-back corrupt")
        << false << "corruptReadBack" << 10 << 6 << "Updated Failed"
        << "read-back differs at byte 640" << true;
    QTest::newRow("KYM wrong ack") << true << "badAck" << 2 << 6 << "Updated Failed"
                                   << "acknowledgement of block 2 differs" << true;
    QTest::newRow("KYM missing ack") << true << "missingAck" << 1 << 6 << "Updated Failed"
                                     << "no acknowledgement for block 1" << true;
    QTest::newRow("KY no loader") << false << "noLoader" << 0 << 6 << "Go To Loader Error"
                                  << "did not come back in its loader within 8 s" << false;
    QTest::newRow("KY no restart") << false << "noRestart" << 0 << 6 << "Updated Failed"
                                   << "did not come back with its application after 8" << true;
    QTest::newRow("KYM block size below 1028") << true << "smallBlock" << 0 << 6 << "Updated Failed"
                                               << "block size 1024 is below 1028" << true;
  }
  void faultIsRecoveredByTheNextUpdate() {
    QFETCH(bool, kym);
    QFETCH(QString, fault);
    QFETCH(int, after);
    QFETCH(int, outcome);
    QFETCH(QString, errorText);
    QFETCH(QString, detail);
    QFETCH(bool, loader);
    start(scenario(kym ? kKym : kKy, faultJson(fault, after)));
    kym ? kymFiles() : kyFiles();
    const UpdateOutcome failed = update();
    QVERIFY(!failed.ok());
    QCOMPARE(static_cast<int>(failed.outcome), outcome);
    QCOMPARE(QString::fromStdString(failed.errorText()), errorText);
    QVERIFY2(QString::fromStdString(failed.detail).contains(detail), failed.detail.c_str());
    QCOMPARE(static_cast<int>(updaterOf(currentFacade())->outcome), outcome);
    if (fault == "smallBlock") { // refused before the erase: the flash was never touched
      QCOMPARE(countExchanges(*vc_, 'S', 0x0D), 0);
      QCOMPARE(countExchanges(*vc_, 'O', 0x0C), 0);
    }
    if (fault == "corruptReadBack") // no commit of a part that read back wrong
      QCOMPARE(countExchanges(*vc_, 'S', 0x0D), 0);
    QCOMPARE(enumeratedPid(), loader ? 0x5003 : 0x3003);

    // The next update finds the controller where the fault left it and restores it.
    vc_->clearExchanges();
    QVERIFY(session_->openForCommandLine());
    QCOMPARE(deviceIdentity()->controllerStage, loader ? 9 : 10);
    const UpdateOutcome again = update();
    QVERIFY2(again.ok(), (again.errorText() + " / " + again.detail).c_str());
    QCOMPARE(countExchanges(*vc_, 'S', 0x59), loader ? 0 : 1);
    QCOMPARE(userVersion(), std::string(kym ? "kym_v 3.9" : "touch_b 2.8"));
  }

  // A copy the loader never confirms (no 'c', no answer at all, or a copy slower than the
  // three polls) does not stop the writing: the finish is sent and the restart decides.
  void unconfirmedCopyLeavesTheVerdictToTheRestart_data() {
    QTest::addColumn<QString>("flash"); // the scenario's "update" object
    QTest::addColumn<bool>("restarts");
    QTest::addColumn<int>("unconfirmed"); // parts logged as not confirmed
    const auto faults = [](const QString& list) {
      return QStringLiteral(R"({"faults": [%1]})").arg(list);
    };
    QTest::newRow("user part never 'c'")
        << faults(R"({"fault": "copyNeverC", "after": 0})") << true << 1;
    QTest::newRow("both parts never 'c'")
        << faults(R"({"fault": "copyNeverC", "after": 0, "count": 2})") << true << 2;
    QTest::newRow("copy status never answered")
        << faults(R"({"fault": "noCopyStatus", "after": 0, "count": 100})") << true << 2;
    QTest::newRow("slow copy") << QStringLiteral(R"({"copyMs": 3500})") << true << 2;
    QTest::newRow("never 'c', no restart")
        << faults(R"({"fault": "copyNeverC", "after": 0}, {"fault": "noRestart", "after": 0})")
        << false << 1;
  }
  void unconfirmedCopyLeavesTheVerdictToTheRestart() {
    QFETCH(QString, flash);
    QFETCH(bool, restarts);
    QFETCH(int, unconfirmed);
    start(scenario(kKy, QStringLiteral(R"("update": %1)").arg(flash)));
    kyFiles();
    std::FILE* diag = std::tmpfile();
    setDiagnosticStream(diag);
    const UpdateOutcome o = update();
    setDiagnosticStream(nullptr);
    std::rewind(diag);
    QByteArray lines;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, diag)) > 0;)
      lines.append(buf, static_cast<int>(n));
    std::fclose(diag);
    QCOMPARE(lines.count("not confirmed after 3 polls"), unconfirmed);
    // Both parts written and committed, then the finish.
    QCOMPARE(countExchanges(*vc_, 'S', 0x0B), 2);
    QCOMPARE(countExchanges(*vc_, 'S', 0x0D), 3);
    if (restarts) {
      QVERIFY2(o.ok(), (o.errorText() + " / " + o.detail).c_str());
      QCOMPARE(userVersion(), std::string("touch_b 2.8"));
    } else {
      QVERIFY(!o.ok());
      QCOMPARE(QString::fromStdString(o.errorText()), QString("Updated Failed"));
      QVERIFY2(QString::fromStdString(o.detail).contains("did not come back with its application"),
               o.detail.c_str());
    }
  }

  // A file fits the controller when its product line is the name's characters 3-5 or the
  // run up to the next "_".
  void offlineFileNamesFitTheProductLine_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("ok");
    QTest::newRow("KYM") << "M3_KYM_user.bin" << true;
    QTest::newRow("KYMv2") << "M3_KYMv2_user.bin" << true;
    QTest::newRow("KYM-2024") << "M3_KYM-2024_user.bin" << true;
    QTest::newRow("KY") << "M3_KY_user.bin" << false;
    QTest::newRow("other loader") << "M2_KYMv2_user.bin" << false;
  }
  void offlineFileNamesFitTheProductLine() {
    QFETCH(QString, user);
    QFETCH(bool, ok);
    start(scenario(kKym));
    writeImageFile(".", user, simFirmware("kym_v", 3, 9, kKymUser));
    const UpdateOutcome o = update();
    QVERIFY2(o.ok() == ok, (o.errorText() + " / " + o.detail).c_str());
    if (ok) {
      QCOMPARE(userVersion(), std::string("kym_v 3.9"));
    } else {
      QCOMPARE(QString::fromStdString(o.errorText()), QString("Product Mismatch"));
      QCOMPARE(countExchanges(*vc_, 'S', 0x59), 0);
    }
  }

  // The application still answers for 2.5 s after EnterLoader: the hand-off searches anew
  // on every try instead of taking that answer as final.
  void handOffSearchesAgainOnEveryTry() {
    start(scenario(kKy, R"("update": {"leaveMs": 2500, "loaderMs": 3500})"));
    kyFiles();
    const QString trace = dir_->filePath("trace.log");
    QVERIFY(wiretrace::open(trace.toStdString()));
    const UpdateOutcome o = update();
    wiretrace::close();
    QVERIFY2(o.ok(), (o.errorText() + " / " + o.detail).c_str());
    // One search before EnterLoader, one per try until the loader showed up at 4 s.
    const QStringList events = wireLabels(readWireTrace(trace));
    const int enterAt = events.indexOf("SET", events.indexOf("ENUM"));
    QVERIFY(enterAt >= 0);
    QVERIFY(events.mid(enterAt).count("ENUM") >= 2);
  }

  void controllerInItsLoaderIsUpdatedWithoutHandOff() {
    start(scenario(kKy, R"("mode": "loader")"));
    QCOMPARE(deviceIdentity()->controllerStage, 9);
    kyFiles();
    const UpdateOutcome o = update();
    QVERIFY2(o.ok(), (o.errorText() + " / " + o.detail).c_str());
    QCOMPARE(countExchanges(*vc_, 'S', 0x59), 0);
    QCOMPARE(userVersion(), std::string("touch_b 2.8"));
  }

  // Each update starts clean: a success before does not make a refused one a success.
  void refusedUpdatesSendNothingAndNeverInheritSuccess_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("core");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("other loader") << "L3_KY_user.bin" << true << "Product Mismatch";
    QTest::newRow("other line") << "L2_KYX_user.bin" << true << "Product Mismatch";
    QTest::newRow("core missing") << "L2_KY_user.bin" << false << "No Core";
  }
  void refusedUpdatesSendNothingAndNeverInheritSuccess() {
    QFETCH(QString, user);
    QFETCH(bool, core);
    QFETCH(QString, errorText);
    start(scenario(kKy));
    kyFiles();
    QVERIFY(update().ok());
    QDir().remove("L2_KY_user.bin");
    QDir().remove("L2_KY_core.bin");
    writeImageFile(".", user, simFirmware("touch_c", 2, 9, kKyUser));
    if (core)
      writeImageFile(".", QString(user).replace("_user", "_core"), simFirmware("c3", 1, 6, 5000));
    QVERIFY(session_->openForCommandLine());
    vc_->clearExchanges();
    const UpdateOutcome o = update();
    QVERIFY(!o.ok());
    QCOMPARE(o.outcome, UpdateCode::None);
    QCOMPARE(QString::fromStdString(o.errorText()), errorText);
    QCOMPARE(updaterOf(currentFacade())->outcome, UpdateCode::None);
    QCOMPARE(countExchanges(*vc_, 'S', 0x59), 0);
    QCOMPARE(countExchanges(*vc_, 'S', 0x0B), 0);
  }

  // A cancel during the writing never stops half-way: the parts and the finish are sent,
  // and the controller restarts into the new firmware.
  void cancelDuringWritingCompletesTheFlash() {
    start(scenario(kKy));
    kyFiles();
    std::atomic<bool> cancel{false};
    QStringList steps;
    const UpdateOutcome o = update(&cancel, [&](const OperationProgress& p) {
      steps << QString::fromStdString(p.step);
      if (p.step.rfind("user part", 0) == 0 && p.percent > 20)
        cancel = true;
    });
    QVERIFY(o.cancelled);
    QVERIFY(!o.ok());
    QVERIFY2(QString::fromStdString(o.detail).contains("writing was completed"), o.detail.c_str());
    QVERIFY(steps.contains("hand-off"));
    QVERIFY(!steps.contains("restart"));
    QCOMPARE(countExchanges(*vc_, 'S', 0x0B), 2);
    QCOMPARE(enumeratedPid(), 0x3003);
    QCOMPARE(userVersion(), std::string("touch_b 2.8"));
  }

  // The progress names the hand-off, both parts with their percentage and the restart;
  // every report carries its phase, whose text is the step's.
  // The outcome says what was written over what: the files and their sizes, the versions
  // before (published before the controller is handed to its loader) and after, whether
  // one went down, and where a failed update stopped.
  void outcomeNamesPlanVersionsAndStep_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("userMajor");
    QTest::addColumn<int>("userMinor");
    QTest::addColumn<QString>("step"); // empty: the update succeeds
    QTest::addColumn<bool>("down");
    QTest::newRow("upgrade") << QString() << 2 << 8 << QString() << false;
    QTest::newRow("downgrade 2.7 to 1.0") << QString() << 1 << 0 << QString() << true;
    QTest::newRow("same minor lower") << QString() << 2 << 6 << QString() << true;
    QTest::newRow("power loss while writing")
        << QStringLiteral("powerLoss") << 2 << 8 << QStringLiteral("writing") << false;
    QTest::newRow("no loader") << QStringLiteral("noLoader") << 2 << 8 << QStringLiteral("hand-off")
                               << false;
    QTest::newRow("no restart") << QStringLiteral("noRestart") << 2 << 8
                                << QStringLiteral("restart") << false;
  }
  void outcomeNamesPlanVersionsAndStep() {
    QFETCH(QString, fault);
    QFETCH(int, userMajor);
    QFETCH(int, userMinor);
    QFETCH(QString, step);
    QFETCH(bool, down);
    start(scenario(kKy,
                   fault.isEmpty() ? QString() : faultJson(fault, fault == "powerLoss" ? 50 : 0)));
    writeImageFile(".", "L2_KY_user.bin", simFirmware("touch_b", userMajor, userMinor, kKyUser));
    writeImageFile(".", "L2_KY_core.bin", simFirmware("c2", 1, 5, kKyCore, 11));
    std::shared_ptr<const UpdatePlan> published;
    int handOffsBeforePlan = -1;
    const UpdateOutcome o = update(nullptr, [&](const OperationProgress& p) {
      const auto* u = dynamic_cast<const UpdateProgress*>(p.data.get());
      if (u && u->plan && !published) {
        published = u->plan;
        handOffsBeforePlan = countExchanges(*vc_, 'S', 0x59);
      }
    });
    // The plan: both files with their sizes on disk, what runs now, the PCB identifier.
    QCOMPARE(o.plan.files.size(), size_t(2));
    QCOMPARE(o.plan.files[0].name, std::string("L2_KY_user.bin"));
    QCOMPARE(o.plan.files[0].bytes, QFileInfo("L2_KY_user.bin").size());
    QCOMPARE(o.plan.files[1].name, std::string("L2_KY_core.bin"));
    QCOMPARE(o.plan.files[1].bytes, QFileInfo("L2_KY_core.bin").size());
    QCOMPARE(o.plan.userBefore, std::string("2.7"));
    QCOMPARE(o.plan.coreBefore, std::string("1.4"));
    QCOMPARE(o.plan.pcbId, std::string("KY40-24-A1"));
    QVERIFY(published);
    QCOMPARE(handOffsBeforePlan, 0);
    QCOMPARE(published->userBefore, std::string("2.7"));
    if (step.isEmpty()) {
      QVERIFY2(o.ok(), o.detail.c_str());
      QCOMPARE(o.outcomeName(), std::string("success"));
      QCOMPARE(o.step, std::string());
      QCOMPARE(o.userAfter(), versionText(userMajor, userMinor));
      QCOMPARE(o.coreAfter(), std::string("1.5"));
      QCOMPARE(o.wentDown(), down);
      QCOMPARE(QString::fromStdString(o.versionsLine()).contains("went down"), down);
    } else {
      QVERIFY(!o.ok());
      QCOMPARE(o.outcomeName(), std::string("failed"));
      QCOMPARE(QString::fromStdString(o.step), step);
      QCOMPARE(o.userAfter(), std::string());
      QVERIFY(!o.wentDown());
    }
  }

  void progressNamesEveryStep() {
    start(scenario(kKy));
    kyFiles();
    QStringList steps;
    int lastPercent = -1;
    bool monotonic = true;
    bool typed = true;
    QList<UpdatePhase> phases;
    const UpdateOutcome o = update(nullptr, [&](const OperationProgress& p) {
      if (steps.isEmpty() || steps.last() != QString::fromStdString(p.step))
        steps << QString::fromStdString(p.step);
      monotonic = monotonic && p.percent >= lastPercent;
      lastPercent = p.percent;
      const auto* u = dynamic_cast<const UpdateProgress*>(p.data.get());
      typed = typed && u && updateStepText(*u) == p.step;
      if (u && (phases.isEmpty() || phases.last() != u->phase))
        phases << u->phase;
    });
    QVERIFY(o.ok());
    QVERIFY(monotonic);
    QVERIFY(typed);
    QCOMPARE(phases, (QList<UpdatePhase>{UpdatePhase::HandOff, UpdatePhase::Write,
                                         UpdatePhase::Finish, UpdatePhase::Restart}));
    QCOMPARE(lastPercent, 100);
    QVERIFY(steps.contains("hand-off"));
    QVERIFY(steps.contains("user part 100 %"));
    QVERIFY(steps.contains("core part 50 %"));
    QCOMPARE(steps.last(), QString("restart"));
  }
};

QTEST_GUILESS_MAIN(TestUpdateDevice)
#include "tst_update_device.moc"
