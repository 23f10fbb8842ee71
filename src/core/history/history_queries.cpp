// The reports of the results database: rows by filter, the yields and the Pareto of
// failing lines.
#include "core/history/history_store.h"

#include "core/history/history_sql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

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
