// The station history: adding one test's row (SQLite, WAL, synchronous commits), and the
// yield with the Pareto of failing lines over a million rows.
#include "bench/history_seed.h"
#include "core/history/history_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_AddRow(benchmark::State& state) {
  // Declared before the store so that it is destroyed after it: the database is closed before its
  // folder is deleted. Each run of the benchmark starts from an empty file.
  QTemporaryDir dir;
  HistoryStore store;
  QString error;
  if (!store.openSqlite(dir.filePath("history.sqlite"), &error)) {
    state.SkipWithError(qPrintable(error));
    return;
  }
  HistoryRow row;
  row.state = QStringLiteral("done");
  row.station = QStringLiteral("st");
  row.verdict = QStringLiteral("Open ciruit");
  row.hasVerdict = true;
  row.openLines = {QStringLiteral("RX11"), QStringLiteral("TX4")};
  row.tx = 24;
  row.rx = 33;
  int n = 0;
  for (auto _ : state) {
    // The uid is new for every row, while the barcode repeats, so the store sees retests and not
    // the same test again.
    row.uid = QStringLiteral("u%1").arg(++n);
    // n starts at 1: P0 gets only row 1, then rows 2 and 3 share P1, and rows 4 and 5 share P2.
    row.barcode = row.panel = QStringLiteral("P%1").arg(n / 2); // every panel twice
    row.started = row.ended = QDateTime::currentDateTimeUtc();
    if (!store.insert(row, &error)) {
      state.SkipWithError(qPrintable(error));
      return;
    }
  }
}
BENCHMARK(BM_AddRow)->Unit(benchmark::kMillisecond);

void BM_YieldAndPareto(benchmark::State& state) {
  // Seeding happens ahead of the timed loop, so building the file is not part of the result.
  const QString path = seededHistory(static_cast<int>(state.range(0)));
  HistoryStore store;
  QString error;
  if (path.isEmpty() || !store.openSqlite(path, &error)) {
    state.SkipWithError("cannot seed the history");
    return;
  }
  // Benchmark arguments are plain integers; the cast undoes the one in the Args list below.
  const YieldGroup group = static_cast<YieldGroup>(state.range(1));
  for (auto _ : state) {
    const auto y = store.yield({}, group, &error);
    if (!y) {
      state.SkipWithError(qPrintable(error));
      return;
    }
    benchmark::DoNotOptimize(y->total.firstOk);
  }
}
BENCHMARK(BM_YieldAndPareto)
    ->Args({1000000, static_cast<int>(YieldGroup::None)})
    ->Args({1000000, static_cast<int>(YieldGroup::Hour)})
    ->Args({1000000, static_cast<int>(YieldGroup::Day)})
    ->Args({1000000, static_cast<int>(YieldGroup::Station)})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // Qt's SQL drivers need an application object, hence a hand-written main.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
