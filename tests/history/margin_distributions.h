// The margins' distribution over a small fixture shared by the SQLite and the PostgreSQL
// tests: one limit key per case with its bins worked out by hand, and margins outside the
// period and at another station that must not count.
#pragma once

#include "core/history/history_store.h"

#include <QtTest>

#include <map>
#include <vector>

namespace margin_distributions {

// Bins of 24 at most, as the Station page asks.
constexpr int kBins = 24;

struct Case {
  const char* name;
  const char* key;
  std::vector<double> margins; // one test each
  double width;
  int first;                    // the number of the first bin
  int bins;                     // how many
  std::map<int, qint64> counts; // bin number → margins in it; every other bin holds none
};

inline const std::vector<Case>& cases() {
  // Widths: the narrowest of 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8 × 10^n that covers
  // [min(smallest, 0), max(largest, 0)] in 24 bins counted from 0.
  static const std::vector<Case> list = {
      // Far inside the limit: the bins still start at the limit.
      {"all inside, far from the limit",
       "far inside",
       {40, 41, 42, 43.5, 47},
       2,
       0,
       24,
       {{20, 2}, {21, 2}, {23, 1}}},
      {"both sides of the limit",
       "rx/Short Max",
       {-7, -2.5, 0.5, 3, 12, 14},
       1,
       -7,
       22,
       {{-7, 1}, {-3, 1}, {0, 1}, {3, 1}, {12, 1}, {14, 1}}},
      // 0 belongs to the bin above the limit; -2, -0.5 and 1.5 start their bins.
      {"on the limit and on bin edges",
       "rx/Open Low",
       {-2, -0.5, 0, 0, 1.5, 9.5},
       0.5,
       -4,
       24,
       {{-4, 1}, {-1, 1}, {0, 2}, {3, 1}, {19, 1}}},
      // Decimal margins on decimal edges: 0.3 / 0.1 and 0.6 / 0.1 fall short of 3 and 6 in
      // binary.
      {"decimal margins on bin edges",
       "decimal edges",
       {0.3, 0.6, 1.1, 2.3},
       0.1,
       0,
       24,
       {{3, 1}, {6, 1}, {11, 1}, {23, 1}}},
      {"one test", "one test", {5}, 0.25, 0, 21, {{20, 1}}},
      {"all margins equal", "equal", {12.5, 12.5, 12.5, 12.5}, 0.6, 0, 21, {{20, 4}}},
      {"all margins equal, past the limit", "equal past", {-3, -3, -3}, 0.15, -20, 21, {{-20, 3}}},
      {"all margins on the limit", "zero", {0, 0}, 1, 0, 1, {{0, 2}}},
  };
  return list;
}

const QDateTime kStart(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);

// The period of the cases at station "st1" (the barcode and verdict do not apply).
inline HistoryFilter period() {
  HistoryFilter f;
  f.since = kStart;
  f.until = kStart.addDays(1);
  f.station = QStringLiteral("st1");
  f.barcode = QStringLiteral("no such panel");
  f.verdict = QStringLiteral("OK");
  return f;
}

// Every margin of a case as a test of its own in the period at st1; for every key a test
// just before the period, one at its (exclusive) end and one at st2, far past and far
// inside the limit, which would widen the range if they counted.
inline std::vector<HistoryRow> rows() {
  std::vector<HistoryRow> out;
  int n = 0;
  auto add = [&](const QDateTime& t, const QString& station, const QString& key, double margin) {
    HistoryRow r;
    r.uid = QStringLiteral("dist-%1").arg(++n);
    r.state = QStringLiteral("done");
    r.started = r.ended = t;
    r.station = station;
    r.barcode = r.panel = QStringLiteral("D%1").arg(n);
    r.verdict = margin < 0 ? QStringLiteral("Open ciruit") : QStringLiteral("OK");
    r.hasVerdict = true;
    r.margins.push_back({key, 100 - margin, 100, margin, QStringLiteral("RX1"), QString()});
    out.push_back(r);
  };
  int minute = 0;
  for (const Case& c : cases()) {
    const QString key = QLatin1String(c.key);
    for (const double m : c.margins)
      add(kStart.addSecs(60 * ++minute), QStringLiteral("st1"), key, m);
    add(kStart.addSecs(-1), QStringLiteral("st1"), key, -1000);
    add(kStart.addDays(1), QStringLiteral("st1"), key, 1000);
    add(kStart.addSecs(60 * minute), QStringLiteral("st2"), key, -500);
  }
  return out;
}

inline bool insertRows(HistoryStore& store, QString* error) {
  for (const HistoryRow& r : rows())
    if (!store.insert(r, error))
      return false;
  return true;
}

// The distribution of the case's key as the case has it.
inline void check(const std::vector<MarginDistribution>& got, const Case& c) {
  const MarginDistribution* d = nullptr;
  for (const MarginDistribution& x : got)
    if (x.key == QLatin1String(c.key))
      d = &x;
  QVERIFY2(d, c.key);
  QCOMPARE(d->width, c.width);
  QCOMPARE(d->first, c.first);
  QCOMPARE(static_cast<int>(d->counts.size()), c.bins);
  for (int i = 0; i < c.bins; ++i) {
    const auto it = c.counts.find(c.first + i);
    QCOMPARE(d->counts[static_cast<size_t>(i)], it == c.counts.end() ? 0 : it->second);
  }
  QCOMPARE(d->tests, static_cast<qint64>(c.margins.size()));
  qint64 past = 0;
  for (const double m : c.margins)
    past += m < 0;
  QCOMPARE(d->past, past);
  QCOMPARE(d->lowest, *std::min_element(c.margins.begin(), c.margins.end()));
  QCOMPARE(d->highest, *std::max_element(c.margins.begin(), c.margins.end()));
}

// The cases' keys in the order of the margins report: the analyses' keys first in their
// order (rx/Short Max before rx/Open Low), the others by name.
inline QStringList keyOrder() {
  return {"rx/Short Max", "rx/Open Low", "decimal edges", "equal",
          "equal past",   "far inside",  "one test",      "zero"};
}

} // namespace margin_distributions
