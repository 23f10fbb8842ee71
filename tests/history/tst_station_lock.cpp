// The engineer lock's settings and password hash, kyctl station set-password as a user
// runs it, and the firmware update attempts of the station history (the store, its
// migration and kyctl history --updates).
#include "core/config/station_lock.h"
#include "core/history/station_history.h"
#include "core/update/run_update.h"
#include "support/kyctl_run.h"
#include "support/test_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return 07777;
  return static_cast<unsigned>(st.st_mode) & 0777u;
}

// kyctl with `input` on its standard input (not a terminal).
KyctlRun runWithInput(const QStringList& args, const QByteArray& input, const QString& dir) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(QString(KY_BIN_DIR) + "/kyctl", args);
  p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return {-1, {}, "timed out"};
  }
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

QString storedHash(const QString& ini) {
  return QSettings(ini, QSettings::IniFormat)
      .value("Software/Station/Engineer Password")
      .toString();
}

UpdateAttempt attempt(const QString& time, const QString& outcome, const QString& step) {
  UpdateAttempt a;
  a.time = QDateTime::fromString(time, Qt::ISODate);
  a.station = "line-3";
  a.pcbId = "KY40-24-A1";
  a.source = "offline";
  a.files = "L2_KY_user.bin (100 bytes)";
  a.userBefore = "2.7";
  a.userAfter = outcome == "success" ? "1.0" : "";
  a.outcome = outcome;
  a.step = step;
  return a;
}

} // namespace

class TestStationLock : public QObject {
  Q_OBJECT

private slots:
  // A password matches its own hash only; the hash never holds it, and two hashes of the
  // same password differ (each has its salt).
  void hashMatchesItsPasswordOnly_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("other");
    QTest::newRow("plain") << "line3-eng"
                           << "line3-enG";
    QTest::newRow("one letter") << "x"
                                << "y";
    QTest::newRow("spaces count") << "open sesame"
                                  << "open sesame ";
    QTest::newRow("non-ASCII") << QString::fromUtf8("工程师密码") << QString::fromUtf8("工程师密");
    QTest::newRow("with separators") << "a$b=c;d"
                                     << "a$b=c";
  }
  void hashMatchesItsPasswordOnly() {
    QFETCH(QString, password);
    QFETCH(QString, other);
    const QString hash = engineerPasswordHash(password, 1000);
    QVERIFY2(hash.startsWith("pbkdf2-sha256$1000$"), qPrintable(hash));
    if (password.size() >= 6) // a letter or two may turn up in the base64 of any hash
      QVERIFY(!hash.contains(password));
    QVERIFY(engineerPasswordMatches(password, hash));
    QVERIFY(!engineerPasswordMatches(other, hash));
    QVERIFY(!engineerPasswordMatches(QString(), hash));
    QVERIFY(engineerPasswordHash(password, 1000) != hash);
  }

  // A hash of another form, cut short or hand-edited, never lets anyone in.
  void malformedHashNeverMatches_data() {
    QTest::addColumn<QString>("hash");
    const QString good = engineerPasswordHash("pw", 1000);
    const QStringList parts = good.split('$');
    QTest::newRow("empty") << QString();
    QTest::newRow("the password in clear") << "pw";
    QTest::newRow("other scheme") << QString(good).replace("pbkdf2-sha256", "pbkdf2-sha1");
    QTest::newRow("zero iterations") << QStringList{parts[0], "0", parts[2], parts[3]}.join('$');
    QTest::newRow("no salt") << QStringList{parts[0], parts[1], "", parts[3]}.join('$');
    QTest::newRow("hash cut short") << good.left(good.size() - 8);
    QTest::newRow("a part missing") << QStringList{parts[0], parts[1], parts[3]}.join('$');
  }
  void malformedHashNeverMatches() {
    QFETCH(QString, hash);
    QVERIFY(!engineerPasswordMatches("pw", hash));
  }

  // First start: the keys are written with their defaults, no lock, the file owner-only.
  void defaultsAreWrittenAtFirstStart() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Soft.ini");
    const StationLockSettings s = StationLockSettings::load(ini);
    QVERIFY(!s.locked());
    QCOMPARE(s.engineerMinutes, 10);
    QCOMPARE(s.confirmFirmwareWrite, false);
    QSettings back(ini, QSettings::IniFormat);
    QVERIFY(back.contains("Software/Station/Engineer Password"));
    QCOMPARE(back.value("Software/Station/Engineer Minutes").toInt(), 10);
    QCOMPARE(back.value("Software/Station/Confirm Firmware Write").toString(), QString("false"));
    QCOMPARE(modeOf(ini), 0600u);
  }

  // Hand-edited values: what is no value of the key gives the default and a warning that
  // names the key; the file keeps its text.
  void handEditedValues_data() {
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<int>("wantMinutes");
    QTest::addColumn<bool>("wantConfirm");
    QTest::addColumn<QString>("warning"); // the key a warning names, empty: none
    QTest::newRow("set") << "3"
                         << "true" << 3 << true << QString();
    QTest::newRow("yes and spaces") << " 30 "
                                    << "Yes" << 30 << true << QString();
    QTest::newRow("off") << "1440"
                         << "0" << 1440 << false << QString();
    QTest::newRow("minutes no number") << "ten"
                                       << "false" << 10 << false << "Engineer Minutes";
    QTest::newRow("minutes zero") << "0"
                                  << "false" << 10 << false << "Engineer Minutes";
    QTest::newRow("confirm unclear") << "5"
                                     << "maybe" << 5 << false << "Confirm Firmware Write";
  }
  void handEditedValues() {
    QFETCH(QString, minutes);
    QFETCH(QString, confirm);
    QFETCH(int, wantMinutes);
    QFETCH(bool, wantConfirm);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    const QString ini = dir.filePath("Soft.ini");
    writeFixture(ini, ("[Software]\nStation\\Engineer Minutes=" + minutes +
                       "\nStation\\Confirm Firmware Write=" + confirm + "\n")
                          .toUtf8());
    QStringList warnings;
    const StationLockSettings s = StationLockSettings::load(ini, &warnings);
    QCOMPARE(s.engineerMinutes, wantMinutes);
    QCOMPARE(s.confirmFirmwareWrite, wantConfirm);
    if (warning.isEmpty()) {
      QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    } else {
      QCOMPARE(warnings.size(), 1);
      QVERIFY2(warnings[0].contains(warning) && warnings[0].contains(ini), qPrintable(warnings[0]));
    }
    QCOMPARE(QSettings(ini, QSettings::IniFormat)
                 .value("Software/Station/Engineer Minutes")
                 .toString()
                 .trimmed(),
             minutes.trimmed());
  }

  // kyctl station set-password reads one line from a pipe, keeps only the hash (the
  // other settings stay), never prints the password; an empty one removes the lock.
  void setPasswordFromStandardInput() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("Soft.ini");
    writeFixture(ini, "[Software]\nNetwork\\Firmware%20Server=fw.example\n");
    const QStringList args{"--config-dir", dir.path(), "station", "set-password"};
    KyctlRun r = runWithInput(args, "Line3 secret!\n", dir.path());
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY(r.out.contains("set"));
    QVERIFY(!r.out.contains("Line3 secret!") && !r.err.contains("Line3 secret!"));
    const QString hash = storedHash(ini);
    QVERIFY(!readFileText(ini).contains("Line3 secret!"));
    QVERIFY(engineerPasswordMatches("Line3 secret!", hash));
    QVERIFY(StationLockSettings::load(ini).locked());
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value("Software/Network/Firmware Server"),
             QVariant("fw.example"));
    QCOMPARE(modeOf(ini), 0600u);

    r = runWithInput(args, "\n", dir.path());
    QVERIFY2(r.code == 0, r.err.constData());
    QVERIFY2(r.out.contains("removed"), r.out.constData());
    QVERIFY(!StationLockSettings::load(ini).locked());

    // No line at all is no password: nothing changes.
    runWithInput(args, "again\n", dir.path());
    const QString before = storedHash(ini);
    r = runWithInput(args, "", dir.path());
    QCOMPARE(r.code, 1);
    QCOMPARE(storedHash(ini), before);
    // The password is never an argument.
    QCOMPARE(runKyctl(args + QStringList{"pw"}, dir.path()).code, 2);
  }

  // The attempts table comes with a migration: a database of the earlier schema keeps its
  // tests and takes update attempts afterwards; the list is the newest, oldest first.
  void updateAttemptsAfterMigration() {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    {
      // The schema before the attempts table (version 3), with one test written as that
      // version's program wrote it (the store of today writes the columns of today).
      HistoryStore old;
      QString error;
      QVERIFY2(old.openSqlite(path, &error, 3), qPrintable(error));
      QVERIFY(!old.insertUpdateAttempt(attempt("2027-01-01T08:00:00Z", "success", ""), &error));
      old.close();
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "before-attempts");
      db.setDatabaseName(path);
      QVERIFY(db.open());
      QSqlQuery q(db);
      QVERIFY2(q.exec("INSERT INTO test_results (uid, state, started_utc, station, barcode, "
                      "panel, verdict, has_verdict, is_first, first_ok, is_last, last_ok) "
                      "VALUES ('u1', 'done', '2027-01-01T07:00:00.000Z', 'line-3', 'B1', "
                      "'B1', 'OK', 1, 1, 1, 1, 1)"),
               qPrintable(q.lastError().text()));
      q.finish();
      db.close();
    }
    QSqlDatabase::removeDatabase("before-attempts");
    HistorySettings settings;
    settings.station = "line-3";
    settings.database = path;
    QVERIFY(recordUpdateAttempt(attempt("2027-01-01T08:00:00Z", "success", ""), settings));
    QVERIFY(recordUpdateAttempt(attempt("2027-01-01T09:00:00Z", "failed", "writing"), settings));
    QVERIFY(recordUpdateAttempt(attempt("2027-01-01T10:00:00Z", "cancelled", "writing"), settings));
    QString error;
    const std::vector<UpdateAttempt> two = stationUpdateAttempts(settings, 2, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(two.size(), size_t(2));
    QCOMPARE(two[0].outcome, QString("failed"));
    QCOMPARE(two[0].step, QString("writing"));
    QCOMPARE(two[1].outcome, QString("cancelled"));
    const std::vector<UpdateAttempt> all = stationUpdateAttempts(settings, 0, &error);
    QCOMPARE(all.size(), size_t(3));
    QCOMPARE(all[0].userAfter, QString("1.0"));
    QCOMPARE(all[0].time, QDateTime::fromString("2027-01-01T08:00:00Z", Qt::ISODate));
    HistoryStore store;
    QVERIFY(store.openSqlite(path, &error));
    QCOMPARE(store.rows(HistoryFilter(), &error).size(), size_t(1));
  }

  // What a row says about an update outcome: the plan's files or the server's version,
  // the versions as "2.7", the outcome and the failing step (empty on success).
  void attemptOfAnOutcome() {
    UpdateOutcome ok;
    ok.outcome = UpdateCode::Success;
    ok.plan.files = {{"L2_KY_user.bin", 40960}, {"L2_KY_core.bin", 20480}};
    ok.plan.userBefore = "2.7";
    ok.plan.coreBefore = "1.4";
    ok.plan.pcbId = "KY40-24-A1";
    ok.user = FirmwareVersion{"touch_b", 1, 0};
    ok.core = FirmwareVersion{"c2", 1, 4};
    ok.step = "ignored on success";
    const QJsonObject j = updateAttemptJson(
        updateAttemptOf(ok, "line-3", "/dev/hidraw3", QDateTime::currentDateTimeUtc()));
    for (const char* key : {"time", "port", "pcbId", "userBefore", "userAfter", "coreBefore",
                            "coreAfter", "outcome", "step"})
      QVERIFY2(j.contains(key), key);
    QCOMPARE(j["files"].toString(),
             QString("L2_KY_user.bin (40960 bytes), L2_KY_core.bin (20480 bytes)"));
    QCOMPARE(j["userBefore"].toString(), QString("2.7"));
    QCOMPARE(j["userAfter"].toString(), QString("1.0"));
    QCOMPARE(j["coreAfter"].toString(), QString("1.4"));
    QCOMPARE(j["outcome"].toString(), QString("success"));
    QCOMPARE(j["step"].toString(), QString());
    QCOMPARE(j["port"].toString(), QString("/dev/hidraw3"));
    QVERIFY(ok.wentDown());

    UpdateOutcome failed;
    failed.outcome = UpdateCode::LoaderEntry;
    failed.error = UpdateFailure::UpdateFailed;
    failed.detail = "data report 52 of 134 failed";
    failed.plan.online = true;
    failed.plan.serverUser = "3.9";
    failed.plan.userBefore = "3.2";
    failed.step = "writing";
    const QJsonObject f = updateAttemptJson(
        updateAttemptOf(failed, "line-3", QString(), QDateTime::currentDateTimeUtc()));
    QCOMPARE(f["outcome"].toString(), QString("failed"));
    QCOMPARE(f["step"].toString(), QString("writing"));
    QCOMPARE(f["serverVersion"].toString(), QString("user 3.9"));
    QCOMPARE(f["userAfter"].toString(), QString());
    QVERIFY(f["detail"].toString().contains("Updated Failed"));
  }
};

QTEST_GUILESS_MAIN(TestStationLock)
#include "tst_station_lock.moc"
