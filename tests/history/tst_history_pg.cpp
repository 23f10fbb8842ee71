// The station history against a real PostgreSQL server started for the test: kyctl's
// answers from the server, a server stopped mid-shift (rows wait, then go once), the
// password never shown. Skips (77) where the server programs are not installed.
#include "core/history/station_history.h"
#include "margin_distributions.h"
#include "support/kyctl_run.h"
#include "support/pg_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

PgServer* server = nullptr;

HistoryServer serverSettings(const QString& password = QString::fromLatin1(PgServer::kPassword)) {
  HistoryServer s;
  s.host = server->host();
  s.database = QStringLiteral("postgres");
  s.user = QString::fromLatin1(PgServer::kUser);
  s.password = password;
  return s;
}

// Rows the server holds, per uid.
std::map<QString, int> serverUids() {
  std::map<QString, int> out;
  HistoryStore s;
  QString error;
  if (!s.openServer(serverSettings(), &error))
    qFatal("%s", qPrintable(error));
  for (const HistoryRow& r : s.rows({}, &error))
    ++out[r.uid];
  return out;
}

// Runs statements on the server as its superuser, in the given database.
void onServer(const QString& database, const QStringList& statements) {
  const HistoryServer v = serverSettings();
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase("QPSQL", "raw");
    raw.setHostName(v.host);
    raw.setDatabaseName(database);
    raw.setUserName(v.user);
    raw.setPassword(v.password);
    QVERIFY2(raw.open(), qPrintable(raw.lastError().text()));
    QSqlQuery q(raw);
    for (const QString& s : statements)
      QVERIFY2(q.exec(s), qPrintable(s + ": " + q.lastError().text()));
    raw.close();
  }
  QSqlDatabase::removeDatabase("raw");
}

void clearServer() {
  HistoryStore s;
  QString error;
  QVERIFY2(s.openServer(serverSettings(), &error), qPrintable(error)); // makes the schema
  s.close();
  const HistoryServer v = serverSettings();
  QSqlDatabase raw = QSqlDatabase::addDatabase("QPSQL", "clear");
  raw.setHostName(v.host);
  raw.setDatabaseName(v.database);
  raw.setUserName(v.user);
  raw.setPassword(v.password);
  QVERIFY(raw.open());
  QSqlQuery q(raw);
  QVERIFY(q.exec("DELETE FROM test_lines"));
  QVERIFY(q.exec("DELETE FROM test_margins"));
  QVERIFY(q.exec("DELETE FROM margin_days"));
  QVERIFY(q.exec("DELETE FROM test_results"));
  raw.close();
  raw = QSqlDatabase();
  QSqlDatabase::removeDatabase("clear");
}

} // namespace

class TestHistoryPg : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;

  void writeSoftIni(const QString& station, const QString& password) {
    QSettings s(dir_->filePath("config/Soft.ini"), QSettings::IniFormat);
    s.setValue("Software/History/Station", station);
    s.setValue("Software/History/Server Host", server->host());
    s.setValue("Software/History/Server Database", "postgres");
    s.setValue("Software/History/Server User", PgServer::kUser);
    s.setValue("Software/History/Server Password", password);
  }
  KyctlRun kyctl(QStringList args) {
    args.prepend(dir_->filePath("config"));
    args.prepend("--config-dir");
    return runKyctl(args, dir_->path());
  }
  KyctlRun test(const char* scenario, const char* barcode) {
    return kyctl({QStringLiteral("--simulate=" KY_TEST_DATA "/sensortest/") + scenario + ".json",
                  "test", "--barcode", barcode});
  }

private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    clearServer();
    writeSoftIni("line-1", QString::fromLatin1(PgServer::kPassword));
  }
  void cleanup() {
    if (!server->running()) // a failed case may have left it stopped
      QVERIFY(server->startAgain());
    dir_.reset();
  }

  // NG then OK for one barcode, OK for another; the server is down during the second
  // test and back for the third: the answers are those of the three tests, each row on
  // the server once.
  void shiftWithOutage() {
    KyctlRun r = test("open_rx", "A");
    QCOMPARE(r.code, 3);
    QCOMPARE(serverUids().size(), size_t(1));

    QVERIFY(server->stop());
    r = test("good", "A");
    QCOMPARE(r.code, 0); // the test itself is unaffected
    QVERIFY2(r.err.contains("wait for the history server"), r.err.constData());
    QVERIFY(!r.err.contains(PgServer::kPassword));
    // Meanwhile the station's own rows answer, and say so.
    r = kyctl({"--json", "yield"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.err.contains("not reachable"));
    QCOMPARE(QJsonDocument::fromJson(r.out).object()["tests"].toInt(), 2);

    QVERIFY(server->startAgain());
    r = test("good", "B");
    QCOMPARE(r.code, 0);
    QVERIFY2(!r.err.contains("wait for"), r.err.constData());
    const auto uids = serverUids();
    QCOMPARE(uids.size(), size_t(3));
    for (const auto& [uid, n] : uids)
      QCOMPARE(n, 1);

    r = kyctl({"--json", "history", "sync"});
    QCOMPARE(r.code, 0);
    QCOMPARE(QJsonDocument::fromJson(r.out).object()["sent"].toInt(), 0);

    r = kyctl({"--json", "yield"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    const QJsonObject y = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(y["firstPassYield"].toDouble(), 50.0);
    QCOMPARE(y["finalYield"].toDouble(), 100.0);
    QCOMPARE(y["retests"].toInt(), 1);
    QCOMPARE(y["pareto"].toArray().size(), 1);
    QCOMPARE(y["pareto"].toArray()[0].toObject()["line"].toString(), QStringLiteral("RX11"));
    r = kyctl({"history", "--csv"});
    QCOMPARE(QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts).size(), 4);
    // The server's rows name the port each test ran on.
    r = kyctl({"--json", "history"});
    QCOMPARE(r.code, 0);
    const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(rows.size(), 3);
    for (const QJsonValue& row : rows)
      QCOMPARE(row.toObject()["port"].toString(), QStringLiteral("sim-1"));
    // The margins went with the rows, also those that waited.
    r = kyctl({"--json", "margins"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    bool openLowSeen = false;
    for (const QJsonValue& v : QJsonDocument::fromJson(r.out).array()) {
      const QJsonObject m = v.toObject();
      QCOMPARE(m["tests"].toInt(), 3);
      if (m["key"].toString() == QLatin1String("rx/Open Low")) {
        openLowSeen = true;
        QCOMPARE(m["failed"].toInt(), 1);
        QCOMPARE(m["minPanel"].toString(), QStringLiteral("A"));
      }
    }
    QVERIFY(openLowSeen);
  }

  // A line server from before ports were recorded is brought up to date by the first
  // station that connects, its rows kept; by port, the line's figures split by fixture:
  // the same port on two stations is two fixtures.
  void serverTakesPortsOfEveryStation() {
    const QString database = QStringLiteral("before_ports");
    onServer("postgres", {"DROP DATABASE IF EXISTS " + database, "CREATE DATABASE " + database});
    HistoryServer settings = serverSettings();
    settings.database = database;
    {
      HistoryStore s;
      QString error;
      QVERIFY2(s.openServer(settings, &error), qPrintable(error));
    }
    // The schema as the version before ports left it, with one test.
    onServer(database,
             {"ALTER TABLE test_results DROP COLUMN port", "DROP TABLE update_attempts",
              "ALTER TABLE test_results DROP COLUMN limits_hash", "DROP TABLE test_margins",
              "DROP TABLE margin_days",
              "DELETE FROM schema_version WHERE "
              "version >= 3",
              "INSERT INTO test_results (uid, state, started_utc, station, barcode, panel, "
              "verdict, has_verdict, is_first, first_ok, is_last, last_ok) VALUES ('old', "
              "'done', '2026-03-02T08:00:00.000Z', 'line-0', 'A', 'A', 'OK', 1, 1, 1, 1, 1)"});
    auto station = [&](const QString& name,
                       const std::vector<std::tuple<const char*, const char*, bool>>& tests) {
      HistorySettings hs;
      hs.station = name;
      hs.database = dir_->filePath(name + ".sqlite");
      hs.server = settings;
      TestHistory h(hs);
      QString error;
      QVERIFY2(h.open(&error), qPrintable(error));
      int n = 0;
      for (const auto& [barcode, port, ok] : tests) {
        HistoryRow row;
        row.uid = name + QString::number(++n);
        row.state = QStringLiteral("done");
        row.started = QDateTime::currentDateTimeUtc();
        row.station = name;
        row.port = QLatin1String(port);
        row.barcode = row.panel = QLatin1String(barcode);
        row.verdict = ok ? QStringLiteral("OK") : QStringLiteral("Open ciruit");
        row.hasVerdict = true;
        QVERIFY2(h.station().insert(row, &error), qPrintable(error));
      }
      const SyncResult r = h.sync();
      QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
      QCOMPARE(r.sent, static_cast<int>(tests.size()));
    };
    station("line-1",
            {{"B", "1-1", true}, {"C", "1-2", false}, {"D", "1-2", false}, {"E", "1-1", true}});
    station("line-2", {{"F", "1-2", true}});

    HistoryStore s;
    QString error;
    QVERIFY2(s.openServer(settings, &error), qPrintable(error));
    QCOMPARE(s.schemaVersion(), HistoryStore::currentSchemaVersion());
    const auto y = s.yield({}, YieldGroup::Port, &error);
    QVERIFY2(y, qPrintable(error));
    QStringList groups;
    for (const YieldFigures& g : y->groups)
      groups
          << QStringLiteral("%1/%2=%3/%4").arg(g.station, g.group).arg(g.firstOk).arg(g.firstTests);
    QCOMPARE(groups.join(' '),
             QStringLiteral("line-0/=1/1 line-1/1-1=2/2 line-1/1-2=0/2 line-2/1-2=1/1"));
    s.close();
    onServer("postgres", {"DROP DATABASE " + database});
  }

  // The margins' distribution counted by the server: the bins worked out by hand (its floor
  // is not SQLite's cast), and the same answer as the station's SQLite for the same tests.
  void marginDistributionsAsOnSqlite() {
    HistoryStore server, station;
    QString error;
    QVERIFY2(server.openServer(serverSettings(), &error), qPrintable(error));
    QVERIFY2(station.openSqlite(dir_->filePath("d.sqlite"), &error), qPrintable(error));
    for (HistoryStore* s : {&server, &station})
      QVERIFY2(margin_distributions::insertRows(*s, &error), qPrintable(error));
    const HistoryFilter period = margin_distributions::period();
    const auto got = server.marginDistributions(period, margin_distributions::kBins, &error);
    QVERIFY2(got, qPrintable(error));
    for (const margin_distributions::Case& c : margin_distributions::cases()) {
      margin_distributions::check(*got, c);
      if (QTest::currentTestFailed())
        return;
    }
    const auto onSqlite = station.marginDistributions(period, margin_distributions::kBins, &error);
    QVERIFY2(onSqlite, qPrintable(error));
    QCOMPARE(got->size(), onSqlite->size());
    for (size_t i = 0; i < got->size(); ++i) {
      const MarginDistribution &a = (*got)[i], &b = (*onSqlite)[i];
      QCOMPARE(a.key, b.key);
      QCOMPARE(a.width, b.width);
      QCOMPARE(a.first, b.first);
      QVERIFY2(a.counts == b.counts, qPrintable(a.key));
      QCOMPARE(a.tests, b.tests);
      QCOMPARE(a.past, b.past);
      QCOMPARE(a.lowest, b.lowest);
      QCOMPARE(a.highest, b.highest);
    }
    HistoryFilter empty = period;
    empty.since = period.until->addSecs(1);
    empty.until = period.until->addDays(1);
    const auto none = server.marginDistributions(empty, margin_distributions::kBins, &error);
    QVERIFY2(none && none->empty(), qPrintable(error));
  }

  // A row the server committed just before the station went down (not yet marked sent)
  // is not added a second time.
  void rowCommittedButNotMarkedGoesOnce() {
    HistorySettings settings;
    settings.station = QStringLiteral("line-2");
    settings.database = dir_->filePath("test/history.sqlite");
    settings.server = serverSettings();
    TestHistory h(settings);
    QString error;
    QVERIFY2(h.open(&error), qPrintable(error));
    HistoryRow row;
    row.uid = QStringLiteral("u-once");
    row.state = QStringLiteral("done");
    row.started = QDateTime::currentDateTimeUtc();
    row.station = settings.station;
    row.barcode = row.panel = QStringLiteral("Z");
    row.verdict = QStringLiteral("Open ciruit");
    row.hasVerdict = true;
    row.openLines = {QStringLiteral("TX4")};
    row.recordPath = dir_->filePath("r.panel.json");
    QVERIFY(h.station().insert(row, &error));
    {
      HistoryStore direct;
      QVERIFY(direct.openServer(settings.server, &error));
      QVERIFY(direct.insert(row, &error));
    }
    const SyncResult s = h.sync();
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QCOMPARE(s.sent, 1);
    QCOMPARE(s.waiting, 0);
    QCOMPARE(serverUids()["u-once"], 1);
    HistoryStore direct;
    QVERIFY(direct.openServer(settings.server, &error));
    const auto pareto = direct.pareto({}, &error);
    QVERIFY(pareto);
    QCOMPARE(pareto->size(), size_t(1));
    QCOMPARE(pareto->at(0).panels, 1);

    // An upload later: the server's copy learns it, still one copy with one line entry.
    QVERIFY(h.station().markUploaded(row.recordPath, QDateTime::currentDateTimeUtc(), &error));
    QCOMPARE(h.sync().sent, 1);
    const auto rows = direct.rows({}, &error);
    QCOMPARE(rows.size(), size_t(1));
    QVERIFY(rows[0].uploaded);
    QVERIFY(rows[0].uploadedAt.isValid());
    QCOMPARE(direct.pareto({}, &error)->at(0).panels, 1);
  }

  // Two "history sync" started at once on one station: every waiting row reaches the
  // server once, and each is reported sent by exactly one of them.
  void concurrentSyncsSendEachRowOnce() {
    constexpr int kRows = 300;
    {
      HistorySettings settings;
      settings.station = QStringLiteral("line-1");
      settings.database = dir_->filePath("test/history.sqlite");
      TestHistory h(settings); // no server here: the rows only wait
      QString error;
      QVERIFY2(h.open(&error), qPrintable(error));
      for (int i = 0; i < kRows; ++i) {
        HistoryRow row;
        row.uid = QStringLiteral("u-%1").arg(i);
        row.state = QStringLiteral("done");
        row.started = QDateTime::currentDateTimeUtc();
        row.station = settings.station;
        row.barcode = row.panel = QStringLiteral("P%1").arg(i);
        row.verdict = QStringLiteral("OK");
        row.hasVerdict = true;
        QVERIFY2(h.station().insert(row, &error), qPrintable(error));
      }
    }
    QProcess a, b;
    for (QProcess* p : {&a, &b}) {
      p->setWorkingDirectory(dir_->path());
      p->start(QString(KY_BIN_DIR) + "/kyctl",
               {"--config-dir", dir_->filePath("config"), "--json", "history", "sync"});
    }
    int sent = 0;
    for (QProcess* p : {&a, &b}) {
      QVERIFY(p->waitForFinished(60000));
      const QByteArray err = p->readAllStandardError();
      QVERIFY2(p->exitCode() == 0, err.constData());
      const QJsonObject o = QJsonDocument::fromJson(p->readAllStandardOutput()).object();
      QCOMPARE(o["waiting"].toInt(), 0);
      sent += o["sent"].toInt();
    }
    QCOMPARE(sent, kRows);
    const auto uids = serverUids();
    QCOMPARE(uids.size(), size_t(kRows));
    for (const auto& [uid, n] : uids)
      QCOMPARE(n, 1);
  }

  // A sending that does not end keeps a second one waiting only for a bounded time; the
  // second says why it sent nothing, and its rows still wait.
  void syncWaitsBoundedForAnother() {
    QVERIFY(kyctl({"history"}).code == 0); // makes the station database
    QLockFile other(dir_->filePath("test/history.sqlite.sync.lock"));
    QVERIFY(other.tryLock(0));
    QElapsedTimer clock;
    clock.start();
    const KyctlRun r = kyctl({"--json", "history", "sync"});
    QCOMPARE(r.code, 1);
    QVERIFY(clock.elapsed() < 30000);
    QVERIFY2(r.err.contains("another sending of this station's rows"), r.err.constData());
    other.unlock();
    QCOMPARE(QJsonDocument::fromJson(kyctl({"--json", "history", "sync"}).out).object()["sent"],
             QJsonValue(0));
  }

  // A wrong password: a clear error, the password in no output.
  void wrongPasswordIsNotShown() {
    writeSoftIni("line-3", "Wrong-Pw-0815");
    const KyctlRun r = kyctl({"history", "sync"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("history server"), r.err.constData());
    QVERIFY(!r.err.contains("Wrong-Pw-0815"));
    QVERIFY(!r.out.contains("Wrong-Pw-0815"));
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  PgServer pg;
  bool missing = false;
  const QString why = pg.start(&missing);
  if (!why.isEmpty()) {
    std::fprintf(stderr, "tst_history_pg: %s\n", qPrintable(why));
    return missing ? 77 : 1;
  }
  server = &pg;
  TestHistoryPg t;
  const int rc = QTest::qExec(&t, argc, argv);
  pg.stop();
  return rc;
}

#include "tst_history_pg.moc"
