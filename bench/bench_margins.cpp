// The margins report over a million tests of 20 limit keys each (30 days, three stations,
// two firmwares, two sets of limits): the whole period, a period that cuts its first day
// (the cut part read from the entries), and by day; the margins' distributions over the
// whole period and over 7 days; on SQLite and on a PostgreSQL server started for the run
// (skipped where its programs are missing).
#include "core/history/history_store.h"
#include "history_seed.h"
#include "tests/support/pg_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

namespace {

constexpr int kTests = 1000000;
constexpr int kKeys = 20;

// The database, made once and kept in the temporary folder (seeding takes minutes); its
// day sums made as the inserts of the tests would have made them.
QString seededMargins() {
  return seededDatabase(QStringLiteral("ky_bench_margins2_%1.sqlite").arg(kTests), [](QSqlDatabase&
                                                                                          db) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO test_margins (result_id, started_utc, station, panel, "
                             "user_fw, limits_hash, key, value, lim, margin, place, pass) VALUES "
                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'RX1', '')"));
    QRandomGenerator rng(11);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    const qint64 stepMs = 30LL * 24 * 3600 * 1000 / kTests;
    QStringList keys;
    for (int k = 0; k < kKeys; ++k)
      keys << QString::fromLatin1(limitKeyName(static_cast<LimitKey>(k)));
    for (int i = 0; i < kTests; ++i) {
      const QString ts =
          start.addMSecs(stepMs * i).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
      const QString station = QStringLiteral("st%1").arg(i % 3);
      const QString panel = QStringLiteral("P%1").arg(i, 8, 10, QLatin1Char('0'));
      const QString fw = i < kTests / 2 ? QStringLiteral("touch 2.7") : QStringLiteral("touch 2.8");
      const QString limits =
          i < kTests / 3 ? QStringLiteral("aaaaaaaaaaaa") : QStringLiteral("bbbbbbbbbbbb");
      for (int k = 0; k < kKeys; ++k) {
        const double margin = 20 + k + rng.bounded(400) / 10.0 - (rng.bounded(100) == 0 ? 45 : 0);
        for (const QVariant& v : {QVariant(i + 1), QVariant(ts), QVariant(station), QVariant(panel),
                                  QVariant(fw), QVariant(limits), QVariant(keys[k]),
                                  QVariant(100 - margin), QVariant(100.0), QVariant(margin)})
          q.addBindValue(v);
        if (!q.exec())
          return false;
      }
    }
    return fillMarginDays(db);
  });
}

// 0: the whole period, 1: the last 7 days from a time within a day.
HistoryFilter periodOf(int64_t period) {
  HistoryFilter filter;
  if (period == 1)
    filter.since = QDateTime::currentDateTimeUtc().addDays(-7).addSecs(-3 * 3600 - 17);
  return filter;
}

// The report over the period of range(0) by the grouping of range(1), as often as the
// benchmark asks.
void queryMargins(benchmark::State& state, const HistoryStore& store) {
  const HistoryFilter filter = periodOf(state.range(0));
  const MarginGroup group = static_cast<MarginGroup>(state.range(1));
  QString error;
  for (auto _ : state) {
    const auto m = store.margins(filter, group, &error);
    if (!m || m->empty()) {
      state.SkipWithError(m ? "no margins" : qPrintable(error));
      return;
    }
    benchmark::DoNotOptimize(m->front().mean);
  }
}

// The distributions of the Station page (24 bins a key) over the period of range(0).
void queryDistributions(benchmark::State& state, const HistoryStore& store) {
  const HistoryFilter filter = periodOf(state.range(0));
  QString error;
  for (auto _ : state) {
    const auto d = store.marginDistributions(filter, 24, &error);
    if (!d || d->empty()) {
      state.SkipWithError(d ? "no margins" : qPrintable(error));
      return;
    }
    benchmark::DoNotOptimize(d->front().counts.data());
  }
}

bool openSeeded(benchmark::State& state, HistoryStore& store) {
  const QString path = seededMargins();
  QString error;
  if (path.isEmpty() || !store.openSqlite(path, &error)) {
    state.SkipWithError("cannot seed the margins");
    return false;
  }
  return true;
}

// range(0): the period; range(1): the grouping.
void BM_Margins(benchmark::State& state) {
  HistoryStore store;
  if (openSeeded(state, store))
    queryMargins(state, store);
}
BENCHMARK(BM_Margins)
    ->Args({0, static_cast<int>(MarginGroup::None)})
    ->Args({1, static_cast<int>(MarginGroup::None)})
    ->Args({0, static_cast<int>(MarginGroup::Day)})
    ->Args({1, static_cast<int>(MarginGroup::Limits)})
    ->Unit(benchmark::kMillisecond);

// range(0): the period.
void BM_MarginDistributions(benchmark::State& state) {
  HistoryStore store;
  if (openSeeded(state, store))
    queryDistributions(state, store);
}
BENCHMARK(BM_MarginDistributions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A server of its own for the run, seeded on the server side (generate_series): the same
// shape of data as the SQLite file.
HistoryServer* seededServer() {
  static PgServer pg;
  static HistoryServer settings;
  static bool tried = false, ready = false;
  if (tried)
    return ready ? &settings : nullptr;
  tried = true;
  bool missing = false;
  if (!pg.start(&missing).isEmpty())
    return nullptr;
  settings.host = pg.host();
  settings.database = QStringLiteral("postgres");
  settings.user = QString::fromLatin1(PgServer::kUser);
  settings.password = QString::fromLatin1(PgServer::kPassword);
  {
    HistoryStore schema;
    QString error;
    if (!schema.openServer(settings, &error))
      return nullptr;
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pgseed"));
  db.setHostName(settings.host);
  db.setDatabaseName(settings.database);
  db.setUserName(settings.user);
  db.setPassword(settings.password);
  if (!db.open())
    return nullptr;
  QSqlQuery q(db);
  const bool seeded =
      q.exec(QStringLiteral(
          "INSERT INTO test_margins (result_id, started_utc, station, panel, user_fw, "
          "limits_hash, key, value, lim, margin, place, pass) SELECT g, "
          "to_char((now() at time zone 'utc') - interval '30 days' + g * interval '2592 "
          "milliseconds', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), 'st' || (g % 3), 'P' || "
          "lpad(g::text, 8, '0'), CASE WHEN g < 500000 THEN 'touch 2.7' ELSE 'touch 2.8' END, "
          "CASE WHEN g < 333333 THEN 'aaaaaaaaaaaa' ELSE 'bbbbbbbbbbbb' END, 'key ' || k, 0, "
          "100, 20 + k + random() * 40 - CASE WHEN random() < 0.01 THEN 45 ELSE 0 END, 'RX1', "
          "'' FROM generate_series(1, 1000000) g, generate_series(0, 19) k")) &&
      q.exec(QStringLiteral(
          "INSERT INTO margin_days (day, station, user_fw, limits_hash, key, n, failed, total, "
          "squares, lowest, lowest_panel) SELECT substr(started_utc, 1, 10), station, user_fw, "
          "limits_hash, key, COUNT(*), SUM(CASE WHEN margin < 0 THEN 1 ELSE 0 END), "
          "SUM(margin), SUM(margin * margin), MIN(margin), (array_agg(panel ORDER BY "
          "margin))[1] FROM test_margins GROUP BY 1, 2, 3, 4, 5")) &&
      q.exec(QStringLiteral("ANALYZE"));
  q.finish();
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("pgseed"));
  ready = seeded;
  return ready ? &settings : nullptr;
}

bool openServerSeeded(benchmark::State& state, HistoryStore& store) {
  HistoryServer* server = seededServer();
  QString error;
  if (!server || !store.openServer(*server, &error)) {
    state.SkipWithError("no PostgreSQL server");
    return false;
  }
  return true;
}

void BM_MarginsServer(benchmark::State& state) {
  HistoryStore store;
  if (openServerSeeded(state, store))
    queryMargins(state, store);
}
BENCHMARK(BM_MarginsServer)
    ->Args({0, static_cast<int>(MarginGroup::None)})
    ->Args({1, static_cast<int>(MarginGroup::None)})
    ->Args({0, static_cast<int>(MarginGroup::Day)})
    ->Args({1, static_cast<int>(MarginGroup::Limits)})
    ->Unit(benchmark::kMillisecond);

void BM_MarginDistributionsServer(benchmark::State& state) {
  HistoryStore store;
  if (openServerSeeded(state, store))
    queryDistributions(state, store);
}
BENCHMARK(BM_MarginDistributionsServer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
