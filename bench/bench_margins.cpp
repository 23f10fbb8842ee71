// The margins report over a million tests of 20 limit keys each (30 days, three stations,
// two firmwares, two sets of limits): the whole period, a period that cuts its first day
// (the cut part read from the entries), and by day.
#include "core/history/history_store.h"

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
  const QString path =
      QDir::temp().filePath(QStringLiteral("ky_bench_margins1_%1.sqlite").arg(kTests));
  if (QFile::exists(path))
    return path;
  const QString building = path + QStringLiteral(".part");
  QFile::remove(building);
  {
    HistoryStore schema;
    QString error;
    if (!schema.openSqlite(building, &error))
      return QString();
  }
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(building);
    if (!db.open())
      return QString();
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    db.transaction();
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
          return QString();
      }
    }
    // (SQLite gives a bare column the value of the row MIN chose.)
    if (!pragma.exec(QStringLiteral(
            "INSERT INTO margin_days (day, station, user_fw, limits_hash, key, n, failed, total, "
            "squares, lowest, lowest_panel) SELECT substr(started_utc, 1, 10), station, user_fw, "
            "limits_hash, key, COUNT(*), SUM(CASE WHEN margin < 0 THEN 1 ELSE 0 END), "
            "SUM(margin), SUM(margin * margin), MIN(margin), panel FROM test_margins GROUP BY 1, "
            "2, 3, 4, 5")))
      return QString();
    db.commit();
    pragma.exec(QStringLiteral("ANALYZE"));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("seed"));
  QFile::remove(building + QStringLiteral("-wal"));
  QFile::remove(building + QStringLiteral("-shm"));
  return QFile::rename(building, path) ? path : QString();
}

// range(0): 0 the whole period, 1 the last 7 days from a time within a day; range(1): the
// grouping.
void BM_Margins(benchmark::State& state) {
  const QString path = seededMargins();
  HistoryStore store;
  QString error;
  if (path.isEmpty() || !store.openSqlite(path, &error)) {
    state.SkipWithError("cannot seed the margins");
    return;
  }
  HistoryFilter filter;
  if (state.range(0) == 1)
    filter.since = QDateTime::currentDateTimeUtc().addDays(-7).addSecs(-3 * 3600 - 17);
  const MarginGroup group = static_cast<MarginGroup>(state.range(1));
  for (auto _ : state) {
    const auto m = store.margins(filter, group, &error);
    if (!m || m->empty()) {
      state.SkipWithError(m ? "no margins" : qPrintable(error));
      return;
    }
    benchmark::DoNotOptimize(m->front().mean);
  }
}
BENCHMARK(BM_Margins)
    ->Args({0, static_cast<int>(MarginGroup::None)})
    ->Args({1, static_cast<int>(MarginGroup::None)})
    ->Args({0, static_cast<int>(MarginGroup::Day)})
    ->Args({1, static_cast<int>(MarginGroup::Limits)})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
