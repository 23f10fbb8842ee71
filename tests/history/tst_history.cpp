// The station history on SQLite: yield and Pareto, filters, migrations, the rows the test
// engine files (also across a power cut between row and report), the record import.
#include "core/history/station_history.h"
#include "core/sensortest/configuration.h"
#include "core/sensortest/result_matrix.h"
#include "margin_distributions.h"
#include "support/device_rig.h"
#include "support/kyctl_run.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <map>

namespace {

// Feeds a station history with rows, made from short text or filed by tests on a simulated
// controller, and checks what comes back through queries, reopening, import and the command line.
// Each case works in a temporary directory of its own, made current by init, and settings() puts
// the database inside it. The engine cases call openSim, then runTest with a filing hook, then
// allRows, which opens the database anew; runTest needs the session openSim leaves behind. The
// kyctl case runs the program itself and judges exit codes and output.
const QDateTime kT0(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);

// "A:OK@0", "A:Open ciruit@5:RX11,TX2", "C:Disconnect@9", "D:OK@3::st2:1-3.2" — panel,
// verdict, minutes after kT0, open lines, station, port.
HistoryRow rowOf(const QString& text) {
  static int n = 0;
  const QStringList parts = text.split(':');
  HistoryRow r;
  r.uid = QStringLiteral("uid-%1").arg(++n);
  r.state = QStringLiteral("done");
  r.barcode = r.panel = parts[0];
  const QStringList vt = parts[1].split('@');
  r.verdict = vt[0];
  r.hasVerdict = r.verdict != QLatin1String("Disconnect");
  r.started = kT0.addSecs(60 * vt.value(1).toInt());
  r.ended = r.started.addSecs(10);
  r.durationMs = 10000;
  r.station = parts.size() > 3 ? parts[3] : QStringLiteral("st1");
  r.port = parts.value(4);
  if (parts.size() > 2 && !parts[2].isEmpty())
    for (const QString& l : parts[2].split(','))
      r.openLines.push_back(l);
  r.userFirmware = QStringLiteral("fw 1.0");
  return r;
}

// Keeps the order of the list it is given, so comparing the text checks the ranking as well as the
// counts, as in "Open TX2: 3; Open RX11: 2".
QString paretoText(const std::vector<LineFailure>& p) {
  QStringList l;
  for (const LineFailure& f : p)
    l << QStringLiteral("%1 %2: %3").arg(f.kind, f.line).arg(f.panels);
  return l.join("; ");
}

// Flattens the defaults of one section into a map keyed "group/key", the form runTest hands to the
// request.
ConfigSection sectionDefaults(const char* section) {
  ConfigSection s;
  for (const ConfigDefault& d : testDefaults(section))
    s[QLatin1String(d.group) + '/' + QLatin1String(d.key)] = d.value;
  return s;
}

// A scenario that does not load ends the whole program through qFatal, since no case could say
// anything useful without it.
Scenario scenarioFile(const char* name) {
  Scenario s;
  std::string error;
  const QString path = QStringLiteral(KY_TEST_DATA "/sensortest/") + name + ".json";
  if (!loadScenario(path.toStdString(), &s, &error))
    qFatal("%s", error.c_str());
  return s;
}

// Copies the SQLite file with its WAL: the database as a power cut would leave it.
void snapshotDatabase(const QString& from, const QString& to) {
  // In WAL mode the latest commits may still be in the "-wal" file, so the main file alone could
  // lack the newest row.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    // Removed before looking at the source: QFile::copy does not overwrite, and a leftover "-wal"
    // beside an older main file would not belong to it.
    QFile::remove(to + suffix);
    if (QFile::exists(from + suffix))
      QVERIFY(QFile::copy(from + suffix, to + suffix));
  }
}

} // namespace

class TestHistoryDb : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // Let go only after session_ in cleanup, so the session never outlasts this hold on the
  // controller.
  std::shared_ptr<VirtualController> vc_;
  std::unique_ptr<DeviceSession> session_;

  // Gives the same path for the whole of a case, so the hook that writes and the history that
  // reads later meet in one file. The "test" folder is also where the engine files its records,
  // which the import case relies on.
  HistorySettings settings() const {
    HistorySettings s;
    s.station = QStringLiteral("bench-7");
    s.database = dir_->filePath("test/history.sqlite");
    return s;
  }
  // The old session goes before the new simulator is made, so a case can switch scenarios midway.
  // A failed QVERIFY leaves only this helper; the calling case runs on with the failure recorded.
  void openSim(const char* scenario) {
    session_.reset();
    vc_ = freshSimulator(scenarioFile(scenario));
    session_ = std::make_unique<DeviceSession>();
    QVERIFY(session_->openForCommandLine());
  }
  // Runs one test to its end on the open session. With maxTicks at 1 the test is cut off before a
  // verdict, which is how a case gets an aborted one.
  TestRunResult runTest(const QString& barcode, std::shared_ptr<TestFilingHook> hook,
                        int maxTicks = 0) {
    TestRequest request;
    request.barcode = barcode;
    request.w516 = sectionDefaults("W516");
    request.kym = sectionDefaults("KYM");
    request.filingHook = std::move(hook);
    SensorTestOperation op(request, maxTicks);
    const OperationResult r = runOperation(op, *session_);
    // The result is copied out because r owns it and ends with this function. Data of another
    // type, or none, gives an empty result without a verdict.
    const auto* run = dynamic_cast<const TestRunResult*>(r.data.get());
    return run ? *run : TestRunResult();
  }
  // Opening the history is what settles pending rows, so this read can change the database. With
  // 60 seconds a row just written stays pending; with 0 it is treated as abandoned at once.
  std::vector<HistoryRow> allRows(int graceS = 60) {
    HistorySettings s = settings();
    s.pendingGraceS = graceS;
    TestHistory h(s);
    QString error;
    // Only a warning, as QVERIFY returns without a value and does not fit a function that returns
    // rows.
    if (!h.open(&error))
      qWarning("%s", qPrintable(error));
    return h.station().rows({}, &error);
  }

private slots:
  // Runs before every data row, not just every function, so no row sees the database of the one
  // before. The working directory matters because the engine's files land below it.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(dir_->path()));
  }
  void cleanup() {
    session_.reset();
    vc_.reset();
    // Steps out of the directory first; some systems refuse to delete the current directory of a
    // process.
    QDir::setCurrent(QDir::tempPath());
    dir_.reset();
  }

  // First-pass and final yield count each panel once, by its first and its latest test
  // with a verdict, whatever order the rows arrive in; aborted tests count apart.
  void yieldAndPareto_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("panels");
    QTest::addColumn<int>("firstOk");
    QTest::addColumn<int>("lastOk");
    QTest::addColumn<int>("retests");
    QTest::addColumn<int>("aborted");
    QTest::addColumn<QString>("pareto");
    // A fails first and passes later, B passes at once: one of two panels is good at first, both
    // in the end, and A's second test is the one retest.
    QTest::newRow("retest passes") << QStringList{"A:Open ciruit@0:RX11", "A:OK@5", "B:OK@7"} << 2
                                   << 1 << 2 << 1 << 0 << "Open RX11: 1";
    // The same tests with the failure inserted last give the same figures, so first and latest go
    // by start time and not by insertion.
    QTest::newRow("rows arrive out of order")
        << QStringList{"A:OK@5", "B:OK@7", "A:Open ciruit@0:RX11"} << 2 << 1 << 2 << 1 << 0
        << "Open RX11: 1";
    // RX11 fails twice on A and once on B, which makes two panels; TX2 fails on B, C and D, which
    // makes three and puts it on top.
    QTest::newRow("a panel failing a line twice counts once")
        << QStringList{"A:Open ciruit@0:RX11", "A:Open ciruit@1:RX11", "B:Open ciruit@2:RX11,TX2",
                       "C:Open ciruit@3:TX2", "D:Open ciruit@4:TX2"}
        << 4 << 0 << 0 << 1 << 0 << "Open TX2: 3; Open RX11: 2";
    // A's first verdict is the OK at minute 1, so its aborted start is neither a first test nor
    // makes the OK a retest. B never got a verdict and is missing from the panels.
    QTest::newRow("aborted tests are no verdict")
        << QStringList{"A:Disconnect@0", "A:OK@1", "B:Disconnect@2"} << 1 << 1 << 1 << 0 << 2 << "";
    // The final figure can also fall: A counts as good at first and not at last. The row names no
    // lines, so the Pareto stays empty.
    QTest::newRow("passes then fails on retest")
        << QStringList{"A:OK@0", "A:Short ciruit@3"} << 1 << 1 << 0 << 1 << 0 << "";
  }
  void yieldAndPareto() {
    QFETCH(QStringList, rows);
    TestHistory h(settings());
    QString error;
    QVERIFY2(h.open(&error), qPrintable(error));
    for (const QString& text : rows)
      QVERIFY2(h.station().insert(rowOf(text), &error), qPrintable(error));
    const auto y = h.station().yield({}, YieldGroup::None, &error);
    QVERIFY2(y, qPrintable(error));
    QTEST(y->total.firstTests, "panels");
    QTEST(y->total.firstOk, "firstOk");
    QTEST(y->total.lastOk, "lastOk");
    QTEST(y->total.retests, "retests");
    QTEST(y->total.aborted, "aborted");
    QTEST(paretoText(y->pareto), "pareto");
  }

  // The station's counters since a time: tests with a verdict before it, and aborted ones,
  // are left out; NG is every verdict but "OK"; the first-pass yield counts the panels
  // whose first test lies in the period (a retest that passes is no first pass).
  void shiftCounts_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("sinceMinutes");
    QTest::addColumn<int>("tested");
    QTest::addColumn<int>("ok");
    QTest::addColumn<int>("firstTests");
    QTest::addColumn<int>("firstOk");
    QTest::newRow("retest passes")
        << QStringList{"A:Open ciruit@0:RX11", "A:OK@5", "B:OK@7"} << 0 << 3 << 2 << 2 << 1;
    QTest::newRow("earlier tests are not counted")
        << QStringList{"A:Open ciruit@0:RX11", "A:OK@65", "B:OK@70", "C:Short ciruit@80"} << 60 << 3
        << 2 << 2 << 1;
    QTest::newRow("the start itself counts")
        << QStringList{"A:OK@59", "B:OK@60"} << 60 << 1 << 1 << 1 << 1;
    QTest::newRow("aborted tests are no verdict")
        << QStringList{"A:Disconnect@0", "B:Disconnect@2", "C:Failed@3"} << 0 << 1 << 0 << 1 << 0;
    QTest::newRow("nothing yet") << QStringList{"A:OK@0"} << 120 << 0 << 0 << 0 << 0;
  }
  void shiftCounts() {
    QFETCH(QStringList, rows);
    QFETCH(int, sinceMinutes);
    QFETCH(int, tested);
    QFETCH(int, ok);
    QFETCH(int, firstTests);
    QFETCH(int, firstOk);
    TestHistory h(settings());
    QString error;
    QVERIFY2(h.open(&error), qPrintable(error));
    for (const QString& text : rows)
      QVERIFY2(h.station().insert(rowOf(text), &error), qPrintable(error));
    // The shift starts in local time; the rows are kept in UTC.
    const auto c = h.station().shiftCounts(kT0.addSecs(60 * sinceMinutes).toLocalTime(), &error);
    QVERIFY2(c, qPrintable(error));
    QCOMPARE(c->tested, tested);
    QCOMPARE(c->ok, ok);
    QCOMPARE(c->ng, tested - ok);
    QCOMPARE(c->firstTests, firstTests);
    QCOMPARE(c->firstOk, firstOk);
    QCOMPARE(c->firstPassYield().has_value(), firstTests > 0);
    if (firstTests > 0)
      QCOMPARE(*c->firstPassYield(), 100.0 * firstOk / firstTests);
  }

  // The failing lines a row keeps: open and short by line kind, unevenness and uniformity
  // deviation as whole lines where a whole line is hit, else both lines of each node.
  void failedLinesOfResults_data() {
    QTest::addColumn<QString>("cells"); // "t,c=code t,c=code …" on a 16 × 20 panel; "*" all
    QTest::addColumn<QString>("lines"); // open | short | flatness | deviation
    QTest::newRow("good") << ""
                          << " |  |  | ";
    // Cells count from 0 and line names from 1, so column 3 is RX4.
    QTest::newRow("open RX column") << "*,3=1"
                                    << "RX4 |  |  | ";
    QTest::newRow("short TX lines") << "2,*=2 3,*=2"
                                    << " | TX3 TX4 |  | ";
    // Codes 3 and 4 both land in the flatness list. Neither node fills a line, so they give TX2
    // RX2 and TX2 RX3, with the shared TX2 named once.
    QTest::newRow("uneven patch") << "1,1=3 1,2=4"
                                  << " |  | TX2 RX2 RX3 | ";
    QTest::newRow("deviation column") << "*,5=254"
                                      << " |  |  | RX6";
    // Column 5 is hit whole and gives RX6 alone, while the single node 7,0 gives both TX8 and RX1.
    QTest::newRow("deviation node and line") << "*,5=254 7,0=254"
                                             << " |  |  | TX8 RX1 RX6";
    // All 20 nodes of the row carry the code, so only TX5 is named and not the 20 RX lines
    // crossing it.
    QTest::newRow("uneven TX line") << "4,*=3"
                                    << " |  | TX5 | ";
  }
  void failedLinesOfResults() {
    QFETCH(QString, cells);
    // Large enough for the line kinds of the report lists ((sum + 10) / length).
    ResultMatrix m(16, 20);
    for (const QString& cell : cells.split(' ', Qt::SkipEmptyParts)) {
      // "7,0=254" splits into row 7, column 0 and code 254; a "*" stands for every index on its
      // side.
      const QStringList tc = cell.section('=', 0, 0).split(',');
      const uint8_t code = static_cast<uint8_t>(cell.section('=', 1).toInt());
      for (int t = 0; t < 16; ++t)
        for (int c = 0; c < 20; ++c)
          if ((tc[0] == "*" || tc[0].toInt() == t) && (tc[1] == "*" || tc[1].toInt() == c))
            m.set(t, c, code);
    }
    const FailedLines f = failedLines(m);
    auto join = [](const std::vector<QString>& v) {
      QStringList l;
      for (const QString& x : v)
        l << x;
      return l.join(' ');
    };
    // Empty lists are joined too, so the position tells the kind: a good panel gives three bars
    // with nothing between them.
    QTEST(QStringList({join(f.open), join(f.shorted), join(f.flatness), join(f.deviation)})
              .join(" | "),
          "lines");
  }

  // Filters and groups: the period, station and barcode; hour groups in UTC.
  void filtersAndGroups() {
    TestHistory h(settings());
    QString error;
    QVERIFY(h.open(&error));
    for (const char* text :
         {"A:OK@0::st1", "B:Open ciruit@70:RX3:st2", "B:OK@75::st2", "C:OK@130::st1"})
      QVERIFY(h.station().insert(rowOf(text), &error));
    HistoryFilter f;
    // The window runs from 09:00 to 10:00 and holds only B's tests at 09:10 and 09:15: two tests,
    // one panel.
    f.since = kT0.addSecs(3600);
    f.until = kT0.addSecs(7200);
    auto y = h.station().yield(f, YieldGroup::None, &error);
    QVERIFY(y);
    QCOMPARE(y->total.tests, 2);
    QCOMPARE(y->total.firstTests, 1);
    QCOMPARE(paretoText(y->pareto), QStringLiteral("Open RX3: 1"));
    y = h.station().yield({}, YieldGroup::Hour, &error);
    QVERIFY(y);
    QStringList groups;
    for (const YieldFigures& g : y->groups)
      groups << QStringLiteral("%1=%2/%3").arg(g.group).arg(g.firstOk).arg(g.firstTests);
    // B's retest at 09:15 does not mend its hour, because the group shows first tests: 0 of 1.
    QCOMPARE(groups.join(' '),
             QStringLiteral("2026-03-02T08=1/1 2026-03-02T09=0/1 2026-03-02T10=1/1"));
    y = h.station().yield({}, YieldGroup::Station, &error);
    QVERIFY(y);
    QCOMPARE(y->groups.size(), size_t(2));
    // Taking st2 by index relies on the groups coming back in order of station name.
    QCOMPARE(y->groups[1].group, QStringLiteral("st2"));
    QCOMPARE(y->groups[1].finalYield(), 100.0);
    HistoryFilter byStation;
    byStation.station = QStringLiteral("st1");
    QCOMPARE(h.station().rows(byStation, &error).size(), size_t(2));
    HistoryFilter latest;
    latest.limit = 2;
    const auto last = h.station().rows(latest, &error);
    QCOMPARE(last.size(), size_t(2));
    QCOMPARE(last[1].barcode, QStringLiteral("C")); // oldest first, the latest two
  }

  // By port, each fixture (a station's port) is a group of its own: the same port name on
  // two stations is two fixtures, and tests without a port are one group of their own.
  void yieldByPort() {
    TestHistory h(settings());
    QString error;
    QVERIFY(h.open(&error));
    for (const char* text : {"A:OK@0::st1:1-1", "B:Open ciruit@1:RX3:st1:1-2", "B:OK@2::st1:1-1",
                             "C:Open ciruit@3:RX3:st1:1-2", "D:OK@4::st2:1-2", "E:OK@5::st1",
                             "F:Disconnect@6::st1:1-2"})
      QVERIFY2(h.station().insert(rowOf(text), &error), qPrintable(error));
    const auto y = h.station().yield({}, YieldGroup::Port, &error);
    QVERIFY2(y, qPrintable(error));
    QStringList groups;
    for (const YieldFigures& g : y->groups)
      groups << QStringLiteral("%1/%2=%3/%4+%5")
                    .arg(g.station, g.group)
                    .arg(g.firstOk)
                    .arg(g.firstTests)
                    .arg(g.aborted);
    QCOMPARE(groups.join(' '), QStringLiteral("st1/=1/1+0 st1/1-1=1/1+0 st1/1-2=0/2+1 "
                                              "st2/1-2=1/1+0"));
    QCOMPARE(y->total.tests, 6);
    QCOMPARE(y->total.aborted, 1);
    // The filters still apply; the rows carry their port.
    HistoryFilter f;
    f.station = QStringLiteral("st2");
    const auto st2 = h.station().yield(f, YieldGroup::Port, &error);
    QVERIFY(st2);
    QCOMPARE(st2->groups.size(), size_t(1));
    QCOMPARE(st2->groups[0].group, QStringLiteral("1-2"));
    const auto rows = h.station().rows(f, &error);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].port, QStringLiteral("1-2"));
  }

  // Text from outside (barcodes, stations) is only ever a bound value.
  void hostileTextStaysData() {
    TestHistory h(settings());
    QString error;
    QVERIFY(h.open(&error));
    // The quote would close an SQL string and let the rest run as a statement if the text were
    // pasted into one.
    const QString evil = QStringLiteral("x'); DROP TABLE test_results; --");
    HistoryRow r = rowOf("A:OK@0");
    r.barcode = r.panel = evil;
    r.station = evil;
    QVERIFY2(h.station().insert(r, &error), qPrintable(error));
    HistoryFilter f;
    // The same text goes through the filter as well, so reading is tried along with writing.
    f.barcode = evil;
    f.station = evil;
    const auto rows = h.station().rows(f, &error);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].barcode, evil);
  }

  // A database of the first schema version is brought up to date with its rows and their
  // failing lines; a database newer than the program is refused, not changed.
  void migratesFromFirstVersion() {
    const QString path = dir_->filePath("v1.sqlite");
    QString error;
    {
      HistoryStore s;
      // The third argument stops the schema at version 1 instead of bringing it up to the current
      // one.
      QVERIFY2(s.openSqlite(path, &error, 1), qPrintable(error));
      QCOMPARE(s.schemaVersion(), 1);
    }
    {
      // One test as the first version wrote it.
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v1");
      db.setDatabaseName(path);
      QVERIFY(db.open());
      QSqlQuery q(db);
      // The failing lines exist only as JSON text in the row, so the Pareto after the migration
      // has to be built from these columns.
      QVERIFY(q.exec(
          "INSERT INTO test_results (uid, state, started_utc, station, barcode, panel, verdict, "
          "has_verdict, open_lines, short_lines, flatness_lines) VALUES ('u1', 'done', "
          "'2026-03-02T08:00:00.000Z', 'st', 'A', 'A', 'Open ciruit', 1, '[\"TX9\",\"RX4\"]', "
          "'[]', '[]')"));
      db.close();
    }
    // Qt wants no database or query object left on a connection when it is removed, hence the
    // block closed just above.
    QSqlDatabase::removeDatabase("v1");
    {
      HistoryStore s;
      QVERIFY2(s.openSqlite(path, &error), qPrintable(error));
      QCOMPARE(s.schemaVersion(), HistoryStore::currentSchemaVersion());
      const auto p = s.pareto({}, &error);
      QVERIFY2(p, qPrintable(error));
      // Both lines count one panel; on the tie RX4 comes before TX9, although the row lists TX9
      // first.
      QCOMPARE(paretoText(*p), QStringLiteral("Open RX4: 1; Open TX9: 1"));
      QCOMPARE(s.rows({}, &error).size(), size_t(1));
    }
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "future");
      db.setDatabaseName(path);
      QVERIFY(db.open());
      QSqlQuery q(db);
      QVERIFY(q.exec("INSERT INTO schema_version VALUES (99, 'x')"));
      db.close();
    }
    QSqlDatabase::removeDatabase("future");
    HistoryStore s;
    QVERIFY(!s.openSqlite(path, &error));
    QVERIFY2(error.contains("99"), qPrintable(error));
  }

  // A database from before ports were recorded keeps its rows (without a port) and takes
  // new rows with theirs; its tests count as one group by port.
  void migratesToPorts() {
    const QString path = dir_->filePath("v2.sqlite");
    QString error;
    {
      HistoryStore s;
      QVERIFY2(s.openSqlite(path, &error, 2), qPrintable(error));
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v2");
      db.setDatabaseName(path);
      QVERIFY(db.open());
      QSqlQuery q(db);
      QVERIFY2(q.exec("SELECT port FROM test_results") == false, "no port column yet");
      QVERIFY(q.exec(
          "INSERT INTO test_results (uid, state, started_utc, station, barcode, panel, verdict, "
          "has_verdict, is_first, first_ok, is_last, last_ok) VALUES ('old', 'done', "
          "'2026-03-02T08:00:00.000Z', 'st1', 'A', 'A', 'OK', 1, 1, 1, 1, 1)"));
      db.close();
    }
    QSqlDatabase::removeDatabase("v2");
    HistoryStore s;
    QVERIFY2(s.openSqlite(path, &error), qPrintable(error));
    QCOMPARE(s.schemaVersion(), HistoryStore::currentSchemaVersion());
    QVERIFY2(s.insert(rowOf("B:Open ciruit@5:RX1:st1:2-1"), &error), qPrintable(error));
    const auto rows = s.rows({}, &error);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].uid, QStringLiteral("old"));
    QCOMPARE(rows[0].port, QString(""));
    QCOMPARE(rows[0].verdict, QStringLiteral("OK"));
    QCOMPARE(rows[1].port, QStringLiteral("2-1"));
    const auto y = s.yield({}, YieldGroup::Port, &error);
    QVERIFY2(y, qPrintable(error));
    QCOMPARE(y->groups.size(), size_t(2));
    QCOMPARE(y->groups[0].group, QString(""));
    QCOMPARE(y->groups[0].firstOk, 1);
    QCOMPARE(y->groups[1].group, QStringLiteral("2-1"));
    QCOMPARE(y->groups[1].firstOk, 0);
  }

  // The engine's rows: a verdict with its files and lines, an aborted test without files.
  void engineFilesRows() {
    openSim("open_rx");
    auto hook = std::make_shared<HistoryFilingHook>(settings());
    const TestRunResult ng = runTest("P-1", hook);
    QVERIFY(ng.verdict);
    const TestRunResult aborted = runTest("P-2", hook, 1);
    QVERIFY(!aborted.verdict);
    const auto rows = allRows();
    QCOMPARE(rows.size(), size_t(2));
    const HistoryRow& r = rows[0];
    QCOMPARE(r.state, QStringLiteral("done"));
    QCOMPARE(r.station, QStringLiteral("bench-7"));
    QCOMPARE(r.port, QStringLiteral("sim-1")); // the virtual controller's port
    QCOMPARE(r.barcode, QStringLiteral("P-1"));
    QCOMPARE(r.verdict, ng.resultText);
    QCOMPARE(r.reason, ng.resultReason);
    QCOMPARE(r.method, QStringLiteral("single-pass"));
    QCOMPARE(r.recordPath, ng.recordPath);
    QCOMPARE(r.reportPath, ng.reportPath);
    QVERIFY(QFile::exists(r.recordPath));
    QCOMPARE(r.recordSha, fileSha1(r.recordPath));
    QCOMPARE(r.openLines, std::vector<QString>{QStringLiteral("RX11")});
    QVERIFY(r.durationMs >= 0);
    QCOMPARE(r.started.timeSpec(), Qt::UTC);
    const HistoryRow& a = rows[1];
    QCOMPARE(a.verdict, QStringLiteral("Disconnect"));
    QCOMPARE(a.port, QStringLiteral("sim-1"));
    QVERIFY(!a.hasVerdict);
    QVERIFY(a.reason.contains("time-out"));
    QVERIFY(a.recordPath.isEmpty());
  }

  // When the row could not be written before the files, it is written whole after them.
  void rowMissedBeforeFilingIsWrittenAfter() {
    // Skips the step that puts down the pending row; the rest of the hook is inherited and finds
    // no row to complete.
    struct BusyBefore : HistoryFilingHook {
      using HistoryFilingHook::HistoryFilingHook;
      void aboutToFile(const TestSensor&) override {} // the database was not available
    };
    openSim("open_rx");
    const TestRunResult run = runTest("P-5", std::make_shared<BusyBefore>(settings()));
    QVERIFY(run.verdict);
    const auto rows = allRows();
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].state, QStringLiteral("done"));
    QCOMPARE(rows[0].verdict, run.resultText);
    QCOMPARE(rows[0].recordPath, run.recordPath);
    QCOMPARE(rows[0].openLines, std::vector<QString>{QStringLiteral("RX11")});
  }

  // A power cut after the row and before (or during) the filing: at the next start the row
  // is completed from the files that are there, or kept without paths when none came.
  // A row another program is filing right now (younger than the grace time) is left alone.
  void powerCutBetweenRowAndReport_data() {
    QTest::addColumn<bool>("filesSurvive");
    QTest::newRow("files written") << true;
    QTest::newRow("files never written") << false;
  }
  void powerCutBetweenRowAndReport() {
    QFETCH(bool, filesSurvive);
    openSim("good");
    const QString db = settings().database;
    const QString cut = dir_->filePath("at-cut.sqlite");
    auto hook = std::make_shared<HistoryFilingHook>(settings());
    // Runs in the middle of the test, once the pending row is in the database. The test then goes
    // on to file as usual, and the copy is put back later to undo that part.
    hook->afterPendingRow = [&] { snapshotDatabase(db, cut); };
    const TestRunResult run = runTest("P-9", hook);
    QVERIFY(run.verdict);
    QVERIFY(QFile::exists(run.recordPath));
    // Back to the moment of the cut.
    snapshotDatabase(cut, db);
    // The run did write its files, so removing the folder stands in for a cut that came before
    // them.
    if (!filesSurvive)
      QVERIFY(QDir(run.filedFolder).removeRecursively());

    // Has to come before the read with no grace time, which settles the row for good. The row is
    // only moments old here, so 60 seconds protect it.
    auto rows = allRows(60);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].state, QStringLiteral("pending"));

    rows = allRows(0);
    QCOMPARE(rows.size(), size_t(1));
    const HistoryRow& r = rows[0];
    // The verdict survives without any files because it was already in the pending row.
    QCOMPARE(r.verdict, QStringLiteral("OK"));
    if (filesSurvive) {
      QCOMPARE(r.state, QStringLiteral("done"));
      QCOMPARE(r.recordPath, run.recordPath);
      QCOMPARE(r.reportPath, run.reportPath);
    } else {
      QCOMPARE(r.state, QStringLiteral("unfiled"));
      QVERIFY(r.recordPath.isEmpty());
      QVERIFY(r.reportPath.isEmpty());
    }
  }

  // Importing records: each test once, also the ones the engine already filed.
  void importAddsEachRecordOnce() {
    // Both I-1 tests run without a hook, so they leave records but no rows; the failing one goes
    // first, which decides the yield below.
    openSim("open_rx");
    runTest("I-1", nullptr);
    openSim("good");
    runTest("I-1", nullptr);
    runTest("I-2", std::make_shared<HistoryFilingHook>(settings())); // already a row
    // A scenario under a record's name: the import finds it by name but cannot read it as a
    // record.
    QFile::copy(QStringLiteral(KY_TEST_DATA "/sensortest/good.json"),
                dir_->filePath("test/not-a-record.panel.json"));

    TestHistory h(settings());
    QString error;
    QVERIFY(h.open(&error));
    ImportResult r = h.importFolder(dir_->filePath("test"));
    // Three records and the scenario are found: the two I-1 tests are added, I-2 is known from its
    // hook, and the scenario is unreadable.
    QCOMPARE(r.found, 4);
    QCOMPARE(r.added, 2);
    QCOMPARE(r.known, 1);
    QCOMPARE(r.unreadable.size(), size_t(1));
    r = h.importFolder(dir_->filePath("test"));
    QCOMPARE(r.added, 0);
    // Now all three records are known; the unreadable file does not become known by having been
    // seen before.
    QCOMPARE(r.known, 3);
    const auto y = h.station().yield({}, YieldGroup::None, &error);
    QVERIFY(y);
    QCOMPARE(y->total.tests, 3);
    // Only I-2 passed its first test; I-1 passed on its second, which makes two good panels in the
    // end.
    QCOMPARE(y->total.firstOk, 1);
    QCOMPARE(y->total.lastOk, 2);
    QCOMPARE(paretoText(y->pareto), QStringLiteral("Open RX11: 1"));
  }

  // The margins report over whole days (from the day sums) and cut days (from the
  // entries) gives what the entries themselves give, for every grouping and period.
  void marginsAsTheEntriesGive_data() {
    QTest::addColumn<int>("by");
    QTest::addColumn<int>("sinceMin"); // minutes after kT0; -1 none
    QTest::addColumn<int>("untilMin");
    const int day = 24 * 60;
    QTest::newRow("all") << int(MarginGroup::None) << -1 << -1;
    QTest::newRow("by day, cut days") << int(MarginGroup::Day) << 300 << 3 * day + 200;
    QTest::newRow("by station, since a cut day") << int(MarginGroup::Station) << day + 1 << -1;
    QTest::newRow("by port, cut days") << int(MarginGroup::Port) << 700 << 4 * day - 100;
    QTest::newRow("by firmware, until a cut day")
        << int(MarginGroup::Firmware) << -1 << 2 * day - 7;
    QTest::newRow("by limits, whole days")
        << int(MarginGroup::Limits) << day - 480 << 3 * day - 480;
    QTest::newRow("within one day") << int(MarginGroup::None) << day + 60 << day + 600;
  }
  void marginsAsTheEntriesGive() {
    QFETCH(int, by);
    QFETCH(int, sinceMin);
    QFETCH(int, untilMin);
    HistoryStore store;
    QString error;
    QVERIFY2(store.openSqlite(dir_->filePath("m.sqlite"), &error), qPrintable(error));
    // kT0 is 08:00 UTC: the tests run over five days.
    std::vector<HistoryRow> rows;
    uint32_t seed = 7;
    auto next = [&seed](int n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int i = 0; i < 300; ++i) {
      HistoryRow r = rowOf(QStringLiteral("P%1:OK@%2").arg(i).arg(i * 23));
      r.station = QStringLiteral("st%1").arg(next(2));
      r.port = QStringLiteral("1-%1").arg(next(2) + 1);
      r.userFirmware = QStringLiteral("fw %1.0").arg(next(2));
      r.limitsHash = i < 150 ? QStringLiteral("aaaaaaaaaaaa") : QStringLiteral("bbbbbbbbbbbb");
      for (const char* key : {"rx/Short Max", "Roughness Ratio", "rx/Open Low"})
        if (next(10) < 8)
          r.margins.push_back({key, 0, 20, (next(400) - 40) / 4.0, "RX1", ""});
      QVERIFY2(store.insert(r, &error), qPrintable(error));
      rows.push_back(r);
    }
    HistoryFilter filter;
    if (sinceMin >= 0)
      filter.since = kT0.addSecs(60 * sinceMin);
    if (untilMin >= 0)
      filter.until = kT0.addSecs(60 * untilMin);
    const auto got = store.margins(filter, static_cast<MarginGroup>(by), &error);
    QVERIFY2(got, qPrintable(error));

    struct Expected {
      qint64 n = 0, failed = 0;
      double sum = 0, squares = 0, min = 1e300;
      QStringList minPanels; // every panel that shows the smallest margin (a tie names one)
      std::map<QString, std::pair<int, double>> days;
    };
    std::map<std::pair<QString, QString>, Expected> expected;
    for (const HistoryRow& r : rows) {
      if ((filter.since && r.started < *filter.since) ||
          (filter.until && r.started >= *filter.until))
        continue;
      const QString day = r.started.toString(Qt::ISODate).left(10);
      const QString group = by == int(MarginGroup::Day)        ? day
                            : by == int(MarginGroup::Station)  ? r.station
                            : by == int(MarginGroup::Port)     ? r.station + " " + r.port
                            : by == int(MarginGroup::Firmware) ? r.userFirmware
                            : by == int(MarginGroup::Limits)   ? r.limitsHash
                                                               : QString();
      for (const LimitMargin& m : r.margins) {
        Expected& e = expected[{m.key, group}];
        ++e.n;
        e.failed += m.margin < 0;
        e.sum += m.margin;
        e.squares += m.margin * m.margin;
        if (m.margin < e.min) {
          e.min = m.margin;
          e.minPanels = QStringList{r.panel};
        } else if (m.margin == e.min) {
          e.minPanels << r.panel;
        }
        e.days[day].first += 1;
        e.days[day].second += m.margin;
      }
    }
    QCOMPARE(got->size(), expected.size());
    QVERIFY(!got->empty());
    for (const MarginFigures& m : *got) {
      const auto it = expected.find({m.key, m.group});
      QVERIFY2(it != expected.end(), qPrintable(m.key + " " + m.group));
      const Expected& e = it->second;
      QCOMPARE(m.tests, e.n);
      QCOMPARE(m.failed, e.failed);
      const double mean = e.sum / e.n;
      QVERIFY(qAbs(m.mean - mean) < 1e-9);
      const double sigma = e.n > 1 ? std::sqrt((e.squares - e.n * mean * mean) / (e.n - 1)) : 0;
      QVERIFY2(qAbs(m.sigma - sigma) < 1e-6, qPrintable(QString::number(m.sigma)));
      QVERIFY(sigma == 0 || qAbs(m.cpk() - mean / (3 * sigma)) < 1e-6);
      QCOMPARE(m.min, e.min);
      QVERIFY2(e.minPanels.contains(m.minPanel), qPrintable(m.minPanel));
      QCOMPARE(m.trend.size(), e.days.size());
      for (const auto& [day, mean] : m.trend)
        QVERIFY(qAbs(mean - e.days.at(day).second / e.days.at(day).first) < 1e-9);
    }
    // The keys come in the analyses' order.
    QCOMPARE(got->front().key, QStringLiteral("rx/Short Max"));
    QCOMPARE(got->back().key, QStringLiteral("Roughness Ratio"));
  }

  // The engine files a test's margins and limits hash with its row, the same as its record
  // holds; an import of a record of before margins were kept takes them from its analysis.
  void marginsOfTestsAndImports() {
    openSim("short_rx");
    const TestRunResult run = runTest("S-1", std::make_shared<HistoryFilingHook>(settings()));
    QVERIFY(run.verdict);
    std::string why;
    const auto record = loadPanelRecord(run.recordPath, &why);
    QVERIFY2(record, why.c_str());
    QVERIFY(!record->margins.empty());
    {
      HistoryStore store;
      QString error;
      QVERIFY(store.openSqlite(settings().database, &error));
      const std::vector<HistoryRow> rows = store.unsentRows(&error);
      QCOMPARE(rows.size(), size_t(1));
      QVERIFY(rows[0].margins == record->margins);
      QCOMPARE(rows[0].limitsHash, limitsHash(record->limits));
    }

    // The same record as an older program wrote it, in another folder.
    QJsonObject old = panelRecordToJson(*record);
    old.remove("margins");
    old.remove("limits");
    old["barcode"] = QStringLiteral("S-old");
    QVERIFY(QDir().mkpath(dir_->filePath("old")));
    QFile f(dir_->filePath("old/S-old.panel.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(old).toJson());
    f.close();
    TestHistory h(settings());
    QString error;
    QVERIFY(h.open(&error));
    QCOMPARE(h.importFolder(dir_->filePath("old")).added, 1);
    const std::vector<HistoryRow> rows = h.station().unsentRows(&error);
    QCOMPARE(rows.size(), size_t(2));
    QVERIFY(rows[1].margins == record->margins);
    QCOMPARE(rows[1].limitsHash, rows[0].limitsHash);
  }

  // Per key the margins of the period and station binned from the limit: the bins as
  // worked out by hand, whatever lies outside the period or at another station.
  void marginDistributions_data() {
    QTest::addColumn<int>("index");
    const auto& cases = margin_distributions::cases();
    for (int i = 0; i < static_cast<int>(cases.size()); ++i)
      QTest::newRow(cases[static_cast<size_t>(i)].name) << i;
  }
  void marginDistributions() {
    QFETCH(int, index);
    HistoryStore store;
    QString error;
    QVERIFY2(store.openSqlite(dir_->filePath("d.sqlite"), &error), qPrintable(error));
    QVERIFY2(margin_distributions::insertRows(store, &error), qPrintable(error));
    const auto got = store.marginDistributions(margin_distributions::period(),
                                               margin_distributions::kBins, &error);
    QVERIFY2(got, qPrintable(error));
    margin_distributions::check(*got, margin_distributions::cases()[static_cast<size_t>(index)]);
  }

  // The keys come in the order of the margins report, with the same tests and failures; a
  // period without tests has no distribution, and no error.
  void marginDistributionsFollowTheReport() {
    HistoryStore store;
    QString error;
    QVERIFY2(store.openSqlite(dir_->filePath("d.sqlite"), &error), qPrintable(error));
    QVERIFY2(margin_distributions::insertRows(store, &error), qPrintable(error));
    const HistoryFilter period = margin_distributions::period();
    const auto got = store.marginDistributions(period, margin_distributions::kBins, &error);
    QVERIFY2(got, qPrintable(error));
    const auto report = store.margins(period, MarginGroup::None, &error);
    QVERIFY2(report, qPrintable(error));
    QStringList keys, reportKeys;
    for (const MarginDistribution& d : *got)
      keys << d.key;
    for (const MarginFigures& m : *report)
      reportKeys << m.key;
    QCOMPARE(keys, margin_distributions::keyOrder());
    QCOMPARE(keys, reportKeys);
    for (size_t i = 0; i < got->size(); ++i) {
      QCOMPARE((*got)[i].tests, (*report)[i].tests);
      QCOMPARE((*got)[i].past, (*report)[i].failed);
      QCOMPARE((*got)[i].lowest, (*report)[i].min);
    }

    HistoryFilter empty = period; // the day after, from just after the tests at its start
    empty.since = period.until->addSecs(1);
    empty.until = period.until->addDays(1);
    const auto none = store.marginDistributions(empty, margin_distributions::kBins, &error);
    QVERIFY2(none, qPrintable(error));
    QVERIFY(none->empty());
  }

  // kyctl as a line uses it: NG then OK for one barcode, OK for another.
  void kyctlYieldAndHistory() {
    const QString sim = QStringLiteral("--simulate=" KY_TEST_DATA "/sensortest/");
    QVERIFY(QDir(dir_->path()).mkpath("config"));
    auto kyctl = [&](QStringList args) {
      args.prepend(dir_->filePath("config"));
      args.prepend("--config-dir");
      return runKyctl(args, dir_->path());
    };
    QCOMPARE(kyctl({sim + "open_rx.json", "test", "--barcode", "A"}).code, 3);
    QCOMPARE(kyctl({sim + "good.json", "test", "--barcode", "A"}).code, 0);
    QCOMPARE(kyctl({sim + "good.json", "test", "--barcode", "B,\"2\""}).code, 0);
    QCOMPARE(kyctl({sim + "good.json", "test", "--barcode", "C", "--max-ticks", "2"}).code, 1);

    KyctlRun r = kyctl({"--json", "yield"});
    QCOMPARE(r.code, 0);
    const QJsonObject y = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(y["firstPassYield"].toDouble(), 50.0);
    QCOMPARE(y["finalYield"].toDouble(), 100.0);
    QCOMPARE(y["retests"].toInt(), 1);
    QCOMPARE(y["aborted"].toInt(), 1);
    const QJsonArray pareto = y["pareto"].toArray();
    QCOMPARE(pareto.size(), 1);
    QCOMPARE(pareto[0].toObject()["line"].toString(), QStringLiteral("RX11"));

    r = kyctl({"history", "--csv"});
    QCOMPARE(r.code, 0);
    const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[3].contains(",\"B,\"\"2\"\"\",")); // quoted as CSV quotes
    QVERIFY(lines[4].contains(",Disconnect,"));

    QCOMPARE(lines[0].section(',', -1), QStringLiteral("port"));
    QCOMPARE(lines[4].section(',', -1), QStringLiteral("sim-1"));

    r = kyctl({"--json", "history", "--barcode", "A", "--verdict", "OK"});
    const QJsonArray okA = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(okA.size(), 1);
    QCOMPARE(okA[0].toObject()["port"].toString(), QStringLiteral("sim-1"));

    // By port: every test here ran on the one virtual port of this station.
    r = kyctl({"--json", "yield", "--by", "port"});
    QCOMPARE(r.code, 0);
    const QJsonArray byPort = QJsonDocument::fromJson(r.out).object()["groups"].toArray();
    QCOMPARE(byPort.size(), 1);
    QCOMPARE(byPort[0].toObject()["group"].toString(), QStringLiteral("sim-1"));
    QCOMPARE(byPort[0].toObject()["station"].toString(), QSysInfo::machineHostName());
    QCOMPARE(byPort[0].toObject()["tests"].toInt(), 3);
    r = kyctl({"yield", "--by=port"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(" sim-1: first-pass yield 50.0 % (1 of 2 panels)"), r.out.constData());
    r = kyctl({"yield", "--by", "fixture"});
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains("port"));
    r = kyctl({"history", "--since", "someday"});
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains("cannot read the time"));
    r = kyctl({"history", "sync"});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("no history server"));

    // Margins per key: the open panel is the one past "Open Low" and "Open High".
    r = kyctl({"--json", "margins"});
    QCOMPARE(r.code, 0);
    const QJsonArray margins = QJsonDocument::fromJson(r.out).array();
    QVERIFY(!margins.isEmpty());
    bool openLowSeen = false;
    for (const QJsonValue& v : margins) {
      const QJsonObject m = v.toObject();
      for (const char* field : {"key", "tests", "failed", "mean", "sigma", "min", "cpk", "trend"})
        QVERIFY2(m.contains(field), field);
      QCOMPARE(m["tests"].toInt(), 3); // the aborted test has none
      if (m["key"].toString() == QLatin1String("rx/Open Low")) {
        openLowSeen = true;
        QCOMPARE(m["failed"].toInt(), 1);
        QCOMPARE(m["minPanel"].toString(), QStringLiteral("A"));
        QVERIFY(m["min"].toDouble() < 0);
        QVERIFY(m["cpk"].toDouble() < 1.33);
      }
    }
    QVERIFY(openLowSeen);
    r = kyctl({"--json", "margins", "--by", "limits"});
    QCOMPARE(r.code, 0);
    const QString hash = QJsonDocument::fromJson(r.out).array()[0].toObject()["group"].toString();
    QCOMPARE(hash.size(), 12);
    // The tests with a verdict under those limits; the aborted one under none.
    r = kyctl({"--json", "yield", "--by", "limits"});
    QStringList groups;
    for (const QJsonValue& g : QJsonDocument::fromJson(r.out).object()["groups"].toArray())
      groups << QStringLiteral("%1:%2")
                    .arg(g.toObject()["group"].toString())
                    .arg(g.toObject()["tests"].toInt());
    QCOMPARE(groups, QStringList({":0", hash + ":3"}));
    r = kyctl({"margins", "--csv"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith("key,tests,failed,mean,sigma,min,min_panel,cpk\n"));
    // By fixture: the tests above ran on the virtual controller's port.
    r = kyctl({"--json", "margins", "--by", "port"});
    QCOMPARE(r.code, 0);
    for (const QJsonValue& g : QJsonDocument::fromJson(r.out).array())
      QVERIFY2(g.toObject()["group"].toString().endsWith(" sim-1"),
               qPrintable(g.toObject()["group"].toString()));
    r = kyctl({"margins", "--by", "hour"});
    QCOMPARE(r.code, 2);
  }
};

// Makes a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestHistoryDb)
#include "tst_history.moc"
