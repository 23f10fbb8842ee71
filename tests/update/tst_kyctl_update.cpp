// kyctl image pack/check and kyctl update as a user runs them: offline from a folder,
// a fault and its recovery, the loader shown by kyctl info, online with the firmware
// server and its check, and no password or request body in any output.
#include "support/https_stub.h"
#include "support/kyctl_run.h"
#include "support/test_files.h"
#include "update/update_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Text that does not parse gives an empty object, in which a missing field reads as 0, false or an
// empty string. A comparison with such a value therefore needs another check beside it, such as
// the exit code.
QJsonObject json(const KyctlRun& r) {
  return QJsonDocument::fromJson(r.out).object();
}

// The length is passed explicitly because raw firmware may hold zero bytes, which would end a
// plain C string early.
void writeRaw(const QString& path, const std::vector<uint8_t>& bytes) {
  writeFixture(path, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<int>(bytes.size())));
}

const char* const kPassword = "Wd4kRmz7HbLs2NcY";

} // namespace

class TestKyctlUpdate : public QObject {
  Q_OBJECT

  // The KY files of a folder, made with kyctl image pack as a tester would.
  void packKyFiles(const QTemporaryDir& dir, const QString& folder = ".") {
    QDir().mkpath(dir.filePath(folder));
    // The raw inputs stay in the top folder even when the images go to a subfolder. With the
    // default "." they lie beside the images, and their names must not be taken for image files.
    writeRaw(dir.filePath("u.raw"), simFirmware("touch_b", 2, 8, 8000));
    writeRaw(dir.filePath("c.raw"), simFirmware("c2", 1, 5, 5000, 3));
    QCOMPARE(runKyctl({"image", "pack", "u.raw", folder + "/L2_KY_user.bin"}, dir.path()).code, 0);
    QCOMPARE(runKyctl({"image", "pack", "c.raw", folder + "/L2_KY_core.bin"}, dir.path()).code, 0);
  }

private slots:
  void imagePackAndCheck() {
    QTemporaryDir dir;
    writeRaw(dir.filePath("fw.raw"), simFirmware("x", 1, 0, 6000));
    KyctlRun r = runKyctl({"image", "pack", "fw.raw", "a_user.bin"}, dir.path());
    QCOMPARE(r.code, 0);
    r = runKyctl({"--json", "image", "check", "a_user.bin"}, dir.path());
    QCOMPARE(r.code, 0);
    QCOMPARE(json(r)["valid"].toBool(), true);
    QCOMPARE(json(r)["firmwareBytes"].toInt(), 6000);
    // 6000 firmware bytes plus the 32 of the trailer.
    QCOMPARE(json(r)["numbers"].toInt(), 6032);
    // An existing image is never replaced.
    r = runKyctl({"image", "pack", "fw.raw", "a_user.bin"}, dir.path());
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("exists"));
    // A changed number is found by the trailer's check bytes.
    QByteArray text = readFile(dir.filePath("a_user.bin"));
    QVERIFY(!text.isEmpty());
    // The new character always differs from the old one and is still a hex digit, so reading goes
    // on to the end and the fold has to find the change.
    text[40] = text[40] == '0' ? '1' : '0';
    writeFixture(dir.filePath("b_user.bin"), text);
    r = runKyctl({"image", "check", "b_user.bin"}, dir.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("trailer check bytes differ"), r.err.constData());
    // Too small for the update: packed with a note, refused by the check.
    writeRaw(dir.filePath("small.raw"), simFirmware("x", 1, 0, 4095));
    // One byte below the lower limit of 4096.
    r = runKyctl({"image", "pack", "small.raw", "s_user.bin"}, dir.path());
    QCOMPARE(r.code, 0);
    QVERIFY(r.err.contains("refuses"));
    r = runKyctl({"image", "check", "s_user.bin"}, dir.path());
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("4095 bytes is outside 4096..121856"));
    // The output name is missing, so this is a usage error and not a failed pack.
    QCOMPARE(runKyctl({"image", "pack", "fw.raw"}, dir.path()).code, 2);
  }

  void offlineUpdateFromAFolder() {
    QTemporaryDir dir;
    packKyFiles(dir, "fw");
    const KyctlRun r = runKyctl({"--simulate", "--json", "update", "--offline", "fw"}, dir.path());
    QVERIFY2(r.code == 0, r.err.constData());
    const QJsonObject o = json(r);
    QCOMPARE(o["outcome"].toInt(), 64);
    QCOMPARE(o["errorText"].toString(), QString());
    QCOMPARE(o["user"].toObject()["name"].toString(), QString("touch_b"));
    QCOMPARE(o["user"].toObject()["minor"].toInt(), 8);
    QCOMPARE(o["core"].toObject()["name"].toString(), QString("c2"));
    QVERIFY(QFileInfo::exists(dir.filePath(o["backup"].toString())));
    // No files: said before the controller is touched.
    const KyctlRun none = runKyctl({"--simulate", "--json", "update", "--offline"}, dir.path());
    // Without a folder argument the working directory is searched. The images are one level down
    // in fw, so no user image is found.
    QCOMPARE(none.code, 1);
    QCOMPARE(json(none)["errorText"].toString(), QString("No User"));
    QCOMPARE(runKyctl({"update"}, dir.path()).code, 2);
    QCOMPARE(runKyctl({"update", "--offline", "a", "b"}, dir.path()).code, 2);
  }

  // The plan comes before the writing, the versions before and after after it (a
  // downgrade said plainly), and every attempt, failed ones included, is a row of the
  // station history with the step it stopped at.
  void planOutcomeAndHistoryOfEveryAttempt() {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("fw"));
    writeImageFile(dir.filePath("fw"), "L2_KY_user.bin", simFirmware("touch_b", 1, 0, 8000));
    writeImageFile(dir.filePath("fw"), "L2_KY_core.bin", simFirmware("c2", 1, 5, 5000, 3));
    const QString userBytes = QString::number(QFileInfo(dir.filePath("fw/L2_KY_user.bin")).size());
    const QStringList base{"--simulate", "--config-dir", dir.path()};
    KyctlRun r = runKyctl(base + QStringList{"update", "--offline", "fw"}, dir.path());
    QVERIFY2(r.code == 0, r.err.constData());
    const QString out = QString::fromUtf8(r.out);
    const int plan =
        out.indexOf("writing L2_KY_user.bin (" + userBytes + " bytes), L2_KY_core.bin (");
    const int running = out.indexOf("running now: user 2.7, core 1.4\n");
    const int success = out.indexOf("Update Success\n");
    QVERIFY2(plan >= 0 && running > plan && success > running, r.out.constData());
    QVERIFY2(out.contains("versions: user 2.7 -> 1.0 (went down), core 1.4 -> 1.5\n"),
             r.out.constData());
    QVERIFY(out.contains("went down"));

    r = runKyctl(base + QStringList{"--json", "update", "--offline", "fw"}, dir.path());
    QVERIFY2(r.code == 0, r.err.constData());
    QJsonObject o = json(r);
    QCOMPARE(o["outcome"].toInt(), 64); // the established keys stay
    QCOMPARE(o["userBefore"].toString(), QString("2.7"));
    QCOMPARE(o["userAfter"].toString(), QString("1.0"));
    QCOMPARE(o["coreAfter"].toString(), QString("1.5"));
    QCOMPARE(o["wentDown"].toBool(), true);
    QCOMPARE(o["plan"].toObject()["files"].toArray().size(), 2);
    QCOMPARE(o["plan"].toObject()["files"].toArray()[0].toObject()["bytes"].toInt(),
             userBytes.toInt());

    // Without the core file: refused at the start, before anything is written.
    QFile::remove(dir.filePath("fw/L2_KY_core.bin"));
    r = runKyctl(base + QStringList{"--json", "update", "--offline", "fw"}, dir.path());
    QCOMPARE(r.code, 1);
    QCOMPARE(json(r)["failedStep"].toString(), QString("start"));
    QVERIFY(!r.out.contains("writing L2_KY"));
    // No files at all: refused before the controller is opened.
    r = runKyctl(base + QStringList{"--json", "update", "--offline", "none"}, dir.path());
    QCOMPARE(r.code, 1);
    QCOMPARE(json(r)["failedStep"].toString(), QString("files"));

    r = runKyctl({"--config-dir", dir.path(), "--json", "history", "--updates"}, dir.path());
    QVERIFY2(r.code == 0, r.err.constData());
    const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(rows.size(), 4);
    for (const QJsonValue& v : rows)
      for (const char* key : {"time", "port", "pcbId", "userBefore", "userAfter", "coreBefore",
                              "coreAfter", "outcome", "step"})
        QVERIFY2(v.toObject().contains(key), key);
    const QJsonObject first = rows[0].toObject();
    QCOMPARE(first["outcome"].toString(), QString("success"));
    QCOMPARE(first["userBefore"].toString(), QString("2.7"));
    QCOMPARE(first["userAfter"].toString(), QString("1.0"));
    QCOMPARE(first["coreBefore"].toString(), QString("1.4"));
    QCOMPARE(first["coreAfter"].toString(), QString("1.5"));
    QCOMPARE(first["step"].toString(), QString());
    QCOMPARE(first["pcbId"].toString(), QString("KY40-24-A1"));
    QCOMPARE(first["port"].toString(), QString("sim-1")); // the fixture the update ran on
    QVERIFY(first["files"].toString().contains("L2_KY_user.bin (" + userBytes + " bytes)"));
    QVERIFY(QDateTime::fromString(first["time"].toString(), Qt::ISODateWithMs).isValid());
    QCOMPARE(rows[2].toObject()["outcome"].toString(), QString("failed"));
    QCOMPARE(rows[2].toObject()["step"].toString(), QString("start"));
    QCOMPARE(rows[2].toObject()["userAfter"].toString(), QString());
    QCOMPARE(rows[3].toObject()["step"].toString(), QString("files"));
    r = runKyctl({"--config-dir", dir.path(), "history", "--updates"}, dir.path());
    QVERIFY2(r.out.endsWith("4 update attempt(s)\n"), r.out.constData());
    QCOMPARE(runKyctl({"history", "--updates", "extra"}, dir.path()).code, 2);
  }

  // A power loss leaves the controller in its loader: reported, shown by kyctl info, and a
  // controller in its loader is updated without a hand-off.
  void faultLeavesALoaderThatIsShownAndUpdated() {
    QTemporaryDir dir;
    packKyFiles(dir);
    writeFixture(
        dir.filePath("fault.json"),
        R"({"variant": "KY", "loaderName": "L2", "coreFirmware": {"name": "c1", "major": 1, "minor": 4},
                  "update": {"faults": [{"fault": "powerLoss", "after": 20}]}})");
    KyctlRun r = runKyctl({"--simulate=fault.json", "--json", "update", "--offline"}, dir.path());
    QCOMPARE(r.code, 1);
    QCOMPARE(json(r)["outcome"].toInt(), 6);
    QCOMPARE(json(r)["errorText"].toString(), QString("Updated Failed"));
    QCOMPARE(json(r)["loader"].toBool(), true);
    QVERIFY(r.err.contains("Update Fail: Updated Failed"));

    writeFixture(dir.filePath("loader.json"),
                 R"({"variant": "KY", "loaderName": "L2", "mode": "loader",
                  "coreFirmware": {"name": "c1", "major": 1, "minor": 4}})");
    r = runKyctl({"--simulate=loader.json", "info"}, dir.path());
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains("mode            loader"));
    QVERIFY(r.out.contains("pid             0x5003"));
    r = runKyctl({"--simulate=loader.json", "--trace", "t.log", "update", "--offline"}, dir.path());
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY2(r.out.contains("\nUpdate Success\nuser firmware touch_b 2.8\n"), r.out.constData());
  }

  void onlineUpdateAndCheck() {
    if (!TestCertificates::instance().ok())
      QSKIP("openssl is not available to make the test certificates");
    HttpsStub standIn(QJsonObject{
        {"routes", QJsonObject{{"/?q=kyfirmware/jsonget",
                                QJsonArray{QJsonObject{{"body", R"({"ver":"3.9"})"}},
                                           QJsonObject{{"body", serverImageAnswer(simFirmware(
                                                                    "kym_v", 3, 9, 9000))}}}}}}});
    QVERIFY(standIn.started());
    QTemporaryDir dir;
    {
      QSettings s(dir.filePath("Soft.ini"), QSettings::IniFormat);
      s.setValue("Software/Network/Firmware Server", "127.0.0.1");
      s.setValue("Software/Network/Firmware Port", standIn.port());
      s.setValue("Software/Network/CA File", standIn.caFile());
    }
    writeFixture(dir.filePath("kyctrl.conf"), "USER_NAME = std\nUSER_VER = 3.9\n");
    const QStringList base{"--simulate=kym", "--config-dir", dir.path(), "--trace", "t.log"};
    KyctlRun check = runKyctl(base + QStringList{"update", "--check"}, dir.path());
    QVERIFY2(check.code == 0, check.err.constData());
    QVERIFY(check.out.contains("offers user 3.9"));
    KyctlRun r = runKyctl(base + QStringList{"--json", "update", "--online"}, dir.path());
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(json(r)["user"].toObject()["name"].toString(), QString("kym_v"));
    // The plan names the server's version.
    QCOMPARE(json(r)["plan"].toObject()["serverUser"].toString(), QString("3.9"));
    QCOMPARE(json(r)["plan"].toObject()["source"].toString(), QString("online"));
    QCOMPARE(standIn.requests().size(), 2);
    QVERIFY(standIn.requests()[1].toObject()["body"].toString().contains(kPassword));
    const QByteArray traced = readFile(dir.filePath("t.log"));
    QVERIFY(!traced.isEmpty());
    for (const QByteArray& secret : {QByteArray(kPassword), QByteArray("USERNAME:")}) {
      for (const KyctlRun& run : {check, r}) {
        QVERIFY(!run.out.contains(secret));
        QVERIFY(!run.err.contains(secret));
      }
      QVERIFY(!traced.contains(secret));
    }
  }

  // A server that drips its version answer (20 bytes a second: above the low-speed floor)
  // is dropped after the version query's own limit, not the image download's 1800 s. The
  // real default is 30 s; the setting shortens it here.
  void drippingServerIsDroppedByTheCheck() {
    if (!TestCertificates::instance().ok())
      QSKIP("openssl is not available to make the test certificates");
    HttpsStub standIn(QJsonObject{
        {"routes", QJsonObject{{"/?q=kyfirmware/jsonget",
                                QJsonArray{QJsonObject{
                                    {"body", "{\"ver\":\"3.9\"" + QString(4000, ' ') + "}"},
                                    {"dripBytesPerSecond", 20}}}}}}});
    QVERIFY(standIn.started());
    QTemporaryDir dir;
    {
      QSettings s(dir.filePath("Soft.ini"), QSettings::IniFormat);
      s.setValue("Software/Network/Firmware Server", "127.0.0.1");
      s.setValue("Software/Network/Firmware Port", standIn.port());
      s.setValue("Software/Network/CA File", standIn.caFile());
      s.setValue("Software/Network/Firmware Query Limit", 2);
    }
    writeFixture(dir.filePath("kyctrl.conf"), "USER_NAME = std\nUSER_VER = 3.9\n");
    QElapsedTimer t;
    t.start();
    const KyctlRun check =
        runKyctl({"--simulate=kym", "--config-dir", dir.path(), "update", "--check"}, dir.path());
    QCOMPARE(check.code, 1);
    QVERIFY2(check.err.contains("update check failed"), check.err.constData());
    QVERIFY2(check.err.contains("timed out") || check.err.contains("Timeout"),
             check.err.constData());
    QVERIFY(t.elapsed() < 15000);
    QCOMPARE(standIn.requests().size(), 1);
  }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKyctlUpdate)
#include "tst_kyctl_update.moc"
