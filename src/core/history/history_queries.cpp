// The reports of the results database: rows by filter, the yields and the Pareto of
// failing lines, the margins per limit and their distributions.
#include "core/history/history_store.h"

#include "core/history/history_sql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

using namespace history_sql;

std::vector<HistoryRow> HistoryStore::rows(const HistoryFilter& filter, QString* error) const {
  std::vector<HistoryRow> out;
  QVariantList binds;
  QString sql = QStringLiteral("SELECT %1 FROM test_results").arg(QLatin1String(kColumns)) +
                whereOf(filter, binds);
  if (filter.limit > 0) {
    sql += QStringLiteral(" ORDER BY started_utc DESC, id DESC LIMIT ?");
    binds << filter.limit;
  } else {
    sql += QStringLiteral(" ORDER BY started_utc, id");
  }
  QSqlQuery q(QSqlDatabase::database(name_, false));
  q.setForwardOnly(true);
  if (!execBound(q, sql, binds)) {
    failed(q, error, "reading the tests");
    return out;
  }
  while (q.next())
    out.push_back(rowOf(q));
  if (filter.limit > 0)
    std::reverse(out.begin(), out.end());
  return out;
}

namespace {

// The yield sums of the rows a WHERE clause selects; every term a plain column sum, so that
// one covering index answers it.
const char* const kYieldSums =
    "SUM(has_verdict), COUNT(*) - SUM(has_verdict), SUM(is_first), SUM(first_ok), SUM(is_last),"
    " SUM(last_ok)";

YieldFigures figuresOf(const QSqlQuery& q, int first) {
  YieldFigures y;
  y.tests = q.value(first).toInt();
  y.aborted = q.value(first + 1).toInt();
  y.firstTests = q.value(first + 2).toInt();
  y.firstOk = q.value(first + 3).toInt();
  y.lastTests = q.value(first + 4).toInt();
  y.lastOk = q.value(first + 5).toInt();
  y.retests = y.tests - y.firstTests;
  return y;
}

void addTo(YieldFigures& t, const YieldFigures& y) {
  t.tests += y.tests;
  t.aborted += y.aborted;
  t.firstTests += y.firstTests;
  t.firstOk += y.firstOk;
  t.lastTests += y.lastTests;
  t.lastOk += y.lastOk;
  t.retests += y.retests;
}

} // namespace

std::optional<YieldReport> HistoryStore::yield(const HistoryFilter& filter, YieldGroup by,
                                               QString* error) const {
  HistoryFilter f = filter;
  f.verdict.clear();
  f.limit = 0;
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  YieldReport report;
  if (by == YieldGroup::Hour || by == YieldGroup::Day) {
    // One range query per hour or day (UTC) between the first and the last test: each
    // reads its slice of the time index, where one GROUP BY would sort every row.
    QVariantList binds;
    const QString where = whereOf(f, binds);
    QSqlQuery range(db);
    if (!execBound(range,
                   QStringLiteral("SELECT MIN(started_utc), MAX(started_utc) FROM test_results") +
                       where,
                   binds) ||
        !range.next()) {
      failed(range, error, "computing the yield");
      return std::nullopt;
    }
    const QDateTime first = timeOf(range.value(0)), last = timeOf(range.value(1));
    if (first.isValid() && last.isValid()) {
      const bool hours = by == YieldGroup::Hour;
      QDateTime bucket(first.date(), hours ? QTime(first.time().hour(), 0) : QTime(0, 0), Qt::UTC);
      QSqlQuery q(db);
      q.setForwardOnly(true);
      while (bucket <= last) {
        const QDateTime next = hours ? bucket.addSecs(3600) : bucket.addDays(1);
        HistoryFilter slice = f;
        if (!slice.since || *slice.since < bucket)
          slice.since = bucket;
        if (!slice.until || *slice.until > next)
          slice.until = next;
        QVariantList sliceBinds;
        if (!execBound(
                q,
                QStringLiteral("SELECT %1 FROM test_results").arg(QLatin1String(kYieldSums)) +
                    whereOf(slice, sliceBinds),
                sliceBinds) ||
            !q.next()) {
          failed(q, error, "computing the yield");
          return std::nullopt;
        }
        YieldFigures y = figuresOf(q, 0);
        q.finish();
        if (y.tests + y.aborted > 0) {
          y.group = timeText(bucket).left(hours ? 13 : 10);
          addTo(report.total, y);
          report.groups.push_back(y);
        }
        bucket = next;
      }
    }
  } else {
    // A fixture is a station's port: by port, the rows group by both.
    const QString group = by == YieldGroup::Station    ? QStringLiteral("station")
                          : by == YieldGroup::Firmware ? QStringLiteral("user_fw")
                          : by == YieldGroup::Port     ? QStringLiteral("station, port")
                          : by == YieldGroup::Limits   ? QStringLiteral("limits_hash")
                                                       : QString();
    const int keys = by == YieldGroup::Port ? 2 : group.isEmpty() ? 0 : 1;
    QVariantList binds;
    QString sql = QStringLiteral("SELECT %1 %2 FROM test_results")
                      .arg(group.isEmpty() ? QString() : group + QStringLiteral(","),
                           QLatin1String(kYieldSums)) +
                  whereOf(f, binds);
    if (!group.isEmpty())
      sql += QStringLiteral(" GROUP BY %1 ORDER BY %1").arg(group);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!execBound(q, sql, binds)) {
      failed(q, error, "computing the yield");
      return std::nullopt;
    }
    while (q.next()) {
      YieldFigures y = figuresOf(q, keys);
      if (keys == 2) {
        y.station = q.value(0).toString();
        y.group = q.value(1).toString();
        report.groups.push_back(y);
      } else if (keys == 1) {
        y.group = q.value(0).toString();
        report.groups.push_back(y);
      }
      addTo(report.total, y);
    }
  }
  auto pareto = this->pareto(filter, error);
  if (!pareto)
    return std::nullopt;
  report.pareto = std::move(*pareto);
  return report;
}

std::optional<std::vector<LineFailure>> HistoryStore::pareto(const HistoryFilter& filter,
                                                             QString* error) const {
  QVariantList binds;
  const QString sql =
      QStringLiteral("SELECT kind, line, COUNT(DISTINCT panel) AS n FROM test_lines") +
      whereOf(filter, binds, true) + QStringLiteral(" GROUP BY kind, line");
  QSqlQuery q(QSqlDatabase::database(name_, false));
  q.setForwardOnly(true);
  if (!execBound(q, sql, binds)) {
    failed(q, error, "computing the failures by line");
    return std::nullopt;
  }
  std::vector<LineFailure> out;
  while (q.next())
    out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
  // Most panels first; then by kind and by line number, so that equal bars keep one order.
  auto lineKey = [](const QString& line) {
    return std::make_pair(line.left(2), line.mid(2).toInt());
  };
  std::sort(out.begin(), out.end(), [&](const LineFailure& a, const LineFailure& b) {
    if (a.panels != b.panels)
      return a.panels > b.panels;
    if (a.kind != b.kind)
      return a.kind < b.kind;
    return lineKey(a.line) < lineKey(b.line);
  });
  return out;
}

std::optional<ShiftCounts> HistoryStore::shiftCounts(const QDateTime& since, QString* error) const {
  HistoryFilter f;
  f.since = since;
  QVariantList binds;
  QString where = whereOf(f, binds);
  where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
           QStringLiteral("has_verdict = 1");
  QSqlQuery q(QSqlDatabase::database(name_, false));
  q.setForwardOnly(true);
  if (!execBound(q,
                 QStringLiteral("SELECT COUNT(*), SUM(CASE WHEN verdict = 'OK' THEN 1 ELSE 0 END),"
                                " SUM(is_first), SUM(first_ok) FROM test_results") +
                     where,
                 binds) ||
      !q.next()) {
    failed(q, error, "counting the shift's tests");
    return std::nullopt;
  }
  ShiftCounts c;
  c.tested = q.value(0).toInt();
  c.ok = q.value(1).toInt();
  c.ng = c.tested - c.ok;
  c.firstTests = q.value(2).toInt();
  c.firstOk = q.value(3).toInt();
  return c;
}

double MarginFigures::cpk() const {
  return sigma > 0 ? mean / (3 * sigma) : std::numeric_limits<double>::quiet_NaN();
}

namespace {

// The sums of one key in one group.
struct MarginSums {
  qint64 n = 0, failed = 0;
  double total = 0, squares = 0;
  double lowest = std::numeric_limits<double>::infinity();
  QString lowestPanel;
  std::map<QString, std::pair<qint64, double>> days; // day → (n, total)

  void add(const QString& day, qint64 count, qint64 past, double sum, double sumSquares) {
    n += count;
    failed += past;
    total += sum;
    squares += sumSquares;
    auto& d = days[day];
    d.first += count;
    d.second += sum;
  }
};

// The keys in the analyses' order, others after them by name.
int keyRank(const QString& key) {
  for (int k = 0; k < static_cast<int>(LimitKey::Count); ++k)
    if (key == QLatin1String(limitKeyName(static_cast<LimitKey>(k))))
      return k;
  return static_cast<int>(LimitKey::Count);
}

} // namespace

std::optional<std::vector<MarginFigures>>
HistoryStore::margins(const HistoryFilter& filter, MarginGroup by, QString* error) const {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  // The grouping column, the same in both tables (fixed texts only).
  const QString group = by == MarginGroup::Station    ? QStringLiteral("station")
                        : by == MarginGroup::Port     ? QStringLiteral("station || ' ' || port")
                        : by == MarginGroup::Firmware ? QStringLiteral("user_fw")
                        : by == MarginGroup::Limits   ? QStringLiteral("limits_hash")
                                                      : QString();
  std::map<std::pair<QString, QString>, MarginSums> sums; // (key, group)
  auto groupOf = [&](const QString& day, const QString& column) {
    return by == MarginGroup::Day ? day : group.isEmpty() ? QString() : column;
  };

  // Whole days come from the day sums; the parts of a day the period cuts, from the
  // entries themselves.
  std::optional<QDateTime> fullFrom, fullTo;
  if (filter.since) {
    const QDateTime s = filter.since->toUTC();
    QDateTime d(s.date(), QTime(0, 0), Qt::UTC);
    fullFrom = d < s ? d.addDays(1) : d;
  }
  if (filter.until) {
    const QDateTime u = filter.until->toUTC();
    fullTo = QDateTime(u.date(), QTime(0, 0), Qt::UTC);
  }
  const bool wholeDays = !(fullFrom && fullTo && *fullFrom >= *fullTo);
  std::vector<std::pair<std::optional<QDateTime>, std::optional<QDateTime>>> partial;
  if (!wholeDays) {
    partial.push_back({filter.since, filter.until});
  } else {
    if (filter.since && *fullFrom > filter.since->toUTC())
      partial.push_back({filter.since, fullFrom});
    if (filter.until && *fullTo < filter.until->toUTC())
      partial.push_back({fullTo, filter.until});
  }

  if (wholeDays) {
    QStringList where;
    QVariantList binds;
    if (fullFrom) {
      where << QStringLiteral("day >= ?");
      binds << timeText(*fullFrom).left(10);
    }
    if (fullTo) {
      where << QStringLiteral("day < ?");
      binds << timeText(*fullTo).left(10);
    }
    if (!filter.station.isEmpty()) {
      where << QStringLiteral("station = ?");
      binds << filter.station;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!execBound(
            q,
            QStringLiteral("SELECT key, day, %1, n, failed, total, squares, lowest, "
                           "lowest_panel FROM margin_days")
                    .arg(group.isEmpty() ? QStringLiteral("''") : group) +
                (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(" AND ")),
            binds)) {
      failed(q, error, "reading the margins");
      return std::nullopt;
    }
    while (q.next()) {
      const QString day = q.value(1).toString();
      MarginSums& s = sums[{q.value(0).toString(), groupOf(day, q.value(2).toString())}];
      s.add(day, q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toDouble(),
            q.value(6).toDouble());
      const double lowest = q.value(7).toDouble();
      if (lowest < s.lowest) {
        s.lowest = lowest;
        s.lowestPanel = q.value(8).toString();
      }
    }
  }

  for (const auto& [from, to] : partial) {
    HistoryFilter f;
    f.since = from;
    f.until = to;
    f.station = filter.station;
    QVariantList binds;
    const QString where = whereOf(f, binds, true);
    const QString columns = QStringLiteral("key, substr(started_utc, 1, 10), %1")
                                .arg(group.isEmpty() ? QStringLiteral("''") : group);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!execBound(q,
                   QStringLiteral("SELECT %1, COUNT(*), SUM(CASE WHEN margin < 0 THEN 1 ELSE 0 "
                                  "END), SUM(margin), SUM(margin * margin), MIN(margin) FROM "
                                  "test_margins")
                           .arg(columns) +
                       where + QStringLiteral(" GROUP BY 1, 2, 3"),
                   binds)) {
      failed(q, error, "reading the margins");
      return std::nullopt;
    }
    // (key, group column) whose smallest margin lies in this part: its panel is looked up.
    std::vector<std::pair<std::pair<QString, QString>, double>> lower;
    while (q.next()) {
      const QString day = q.value(1).toString();
      const std::pair<QString, QString> at{q.value(0).toString(),
                                           groupOf(day, q.value(2).toString())};
      MarginSums& s = sums[at];
      s.add(day, q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toDouble(),
            q.value(6).toDouble());
      const double lowest = q.value(7).toDouble();
      if (lowest < s.lowest) {
        s.lowest = lowest;
        s.lowestPanel.clear();
        lower.push_back({{at.first, q.value(2).toString()}, lowest});
      }
    }
    q.finish();
    for (const auto& [at, lowest] : lower) {
      QVariantList panelBinds;
      QString sql = QStringLiteral("SELECT panel, %1 FROM test_margins")
                        .arg(by == MarginGroup::Day ? QStringLiteral("substr(started_utc, 1, 10)")
                                                    : QStringLiteral("''")) +
                    whereOf(f, panelBinds, true) + QStringLiteral(" AND key = ? AND margin = ?");
      panelBinds << at.first << lowest;
      if (!group.isEmpty()) {
        sql += QStringLiteral(" AND %1 = ?").arg(group);
        panelBinds << at.second;
      }
      QSqlQuery p(db);
      p.setForwardOnly(true);
      if (!execBound(p, sql + QStringLiteral(" ORDER BY started_utc"), panelBinds)) {
        failed(p, error, "reading the margins");
        return std::nullopt;
      }
      while (p.next()) {
        MarginSums& s = sums[{at.first, groupOf(p.value(1).toString(), at.second)}];
        if (s.lowest == lowest && s.lowestPanel.isEmpty())
          s.lowestPanel = p.value(0).toString();
      }
    }
  }

  std::vector<MarginFigures> out;
  for (const auto& [at, s] : sums) {
    if (s.n == 0)
      continue;
    MarginFigures m;
    m.key = at.first;
    m.group = at.second;
    m.tests = s.n;
    m.failed = s.failed;
    m.mean = s.total / static_cast<double>(s.n);
    const double n = static_cast<double>(s.n);
    // (Rounding leaves a trace of variance where every margin was the same: that is none.)
    const double variance = s.n > 1 ? (s.squares - n * m.mean * m.mean) / (n - 1) : 0;
    m.sigma = variance > 1e-9 * std::max(1.0, m.mean * m.mean) ? std::sqrt(variance) : 0;
    m.min = s.lowest;
    m.minPanel = s.lowestPanel;
    for (const auto& [day, d] : s.days)
      if (d.first > 0)
        m.trend.push_back({day, d.second / static_cast<double>(d.first)});
    out.push_back(std::move(m));
  }
  std::stable_sort(out.begin(), out.end(), [](const MarginFigures& a, const MarginFigures& b) {
    const int ra = keyRank(a.key), rb = keyRank(b.key);
    if (ra != rb)
      return ra < rb;
    if (a.key != b.key)
      return a.key < b.key;
    return a.group < b.group;
  });
  return out;
}

namespace {

// A margin this close under a bin edge (relative to the margin) counts as on it: a decimal
// margin on a decimal edge (0.29 with bins of 0.01) stays there through the binary
// rounding of the division. Far below what a measurement resolves, and it keeps the sign,
// so a margin past the limit never moves into the bin above it.
constexpr double kEdgeNudge = 1e-12;

// A margin's place counted in bins from bin `first`, before the floor: the SQL below
// computes the same, in the same order.
double binsFrom(double margin, double width, int first) {
  return (margin + std::abs(margin) * kEdgeNudge) / width - first;
}

// The narrowest width of the 1-1.2-1.5-2-2.5-3-4-5-6-8 ladder that covers [low, high] (low ≤
// 0 ≤ high) in at most `bins` bins counted from 0. Returns the width, the first bin and the
// number of bins.
struct Bins {
  double width = 1;
  int first = 0;
  int count = 1;
};
Bins binsFor(double low, double high, int bins) {
  const double span = high - low;
  if (!(span > 0))
    return {}; // every margin 0: one bin [0, 1)
  static const int kSteps[] = {10, 12, 15, 20, 25, 30, 40, 50, 60, 80};
  // From a decade under the width that would just fit, upwards.
  for (int decade = static_cast<int>(std::floor(std::log10(span / bins))) - 2;; ++decade) {
    for (const int s : kSteps) {
      Bins b;
      // (A division by a power of ten gives the double nearest to the decimal width.)
      b.width = decade < 0 ? s / std::pow(10.0, -decade) : s * std::pow(10.0, decade);
      b.first = static_cast<int>(std::floor(binsFrom(low, b.width, 0)));
      const double count = std::floor(binsFrom(high, b.width, b.first)) + 1;
      if (count <= bins) {
        b.count = static_cast<int>(count);
        return b;
      }
    }
  }
}

} // namespace

std::optional<std::vector<MarginDistribution>>
HistoryStore::marginDistributions(const HistoryFilter& filter, int bins, QString* error) const {
  bins = std::clamp(bins, 1, 1000);
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  // The same tests as the margins report: the period and the station.
  HistoryFilter f;
  f.since = filter.since;
  f.until = filter.until;
  f.station = filter.station;
  // Both reads see one state of the database, so that the bins hold exactly the tests the
  // range was taken over while a test is being filed. (Read only: rolled back at the end.)
  Transaction snapshot(db);
  if (server_ && snapshot.started()) {
    QSqlQuery iso(db);
    if (!iso.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"))) {
      failed(iso, error, "reading the margins' distribution");
      return std::nullopt;
    }
  }
  std::vector<MarginDistribution> out;
  {
    QVariantList binds;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!execBound(q,
                   QStringLiteral("SELECT key, COUNT(*), SUM(CASE WHEN margin < 0 THEN 1 ELSE 0 "
                                  "END), MIN(margin), MAX(margin) FROM test_margins") +
                       whereOf(f, binds, true) + QStringLiteral(" GROUP BY key"),
                   binds)) {
      failed(q, error, "reading the margins' distribution");
      return std::nullopt;
    }
    while (q.next()) {
      MarginDistribution d;
      d.key = q.value(0).toString();
      d.tests = q.value(1).toLongLong();
      d.past = q.value(2).toLongLong();
      d.lowest = q.value(3).toDouble();
      d.highest = q.value(4).toDouble();
      const double low = std::min(d.lowest, 0.0), high = std::max(d.highest, 0.0);
      if (!std::isfinite(high - low))
        continue;
      const Bins b = binsFor(low, high, bins);
      d.width = b.width;
      d.first = b.first;
      d.counts.assign(static_cast<size_t>(b.count), 0);
      out.push_back(std::move(d));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const MarginDistribution& a, const MarginDistribution& b) {
                     const int ra = keyRank(a.key), rb = keyRank(b.key);
                     return ra != rb ? ra < rb : a.key < b.key;
                   });

  // Each margin's bin counted from its key's first bin: the argument of the floor is never
  // negative, where SQLite's cast truncates as a floor does (PostgreSQL's would round).
  // Keys a statement at most (four values each), well inside every driver's limit.
  constexpr size_t kKeysAStatement = 100;
  for (size_t from = 0; from < out.size(); from += kKeysAStatement) {
    const size_t to = std::min(out.size(), from + kKeysAStatement);
    QVariantList binds;
    QString cases;
    std::map<QString, MarginDistribution*> byKey;
    for (size_t i = from; i < to; ++i) {
      cases += QStringLiteral(" WHEN ? THEN (margin + ABS(margin) * ?) / ? - ?");
      binds << out[i].key << kEdgeNudge << out[i].width << static_cast<double>(out[i].first);
      byKey[out[i].key] = &out[i];
    }
    const QString place = QStringLiteral("CASE key%1 END").arg(cases);
    const QString bin = server_ ? QStringLiteral("FLOOR(%1)").arg(place)
                                : QStringLiteral("CAST(%1 AS INTEGER)").arg(place);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!execBound(q,
                   QStringLiteral("SELECT key, %1, COUNT(*) FROM test_margins").arg(bin) +
                       whereOf(f, binds, true) + QStringLiteral(" GROUP BY 1, 2"),
                   binds)) {
      failed(q, error, "counting the margins' distribution");
      return std::nullopt;
    }
    while (q.next()) {
      const auto it = byKey.find(q.value(0).toString());
      if (it == byKey.end() || q.value(1).isNull())
        continue; // a key of another statement
      MarginDistribution& d = *it->second;
      // (A range that came back from the server a hair off could put the lowest or the
      // largest margin a bin outside: it stays in the first or the last.)
      const qint64 k =
          std::clamp<qint64>(q.value(1).toLongLong(), 0, static_cast<qint64>(d.counts.size()) - 1);
      d.counts[static_cast<size_t>(k)] += q.value(2).toLongLong();
    }
  }
  return out;
}
