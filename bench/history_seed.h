// A station database of many tests for the history benchmarks, made once and kept in the
// temporary folder (seeding a million rows takes a while).
#pragma once

#include "core/history/history_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>

// A database made once under `name` in the temporary folder and kept (seeding takes a
// while): the schema of today, then fill(db) inside one transaction on a connection of its
// own. Returns the file, or empty when it could not be made.
template <class Fill> QString seededDatabase(const QString& name, Fill fill) {
  const QString path = QDir::temp().filePath(name);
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
  bool filled = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(building);
    if (db.open()) {
      QSqlQuery pragma(db);
      pragma.exec(QStringLiteral("PRAGMA synchronous=OFF"));
      db.transaction();
      filled = fill(db) && db.commit();
      pragma.exec(QStringLiteral("ANALYZE"));
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("seed"));
  QFile::remove(building + QStringLiteral("-wal"));
  QFile::remove(building + QStringLiteral("-shm"));
  return filled && QFile::rename(building, path) ? path : QString();
}

// 30 days of tests on three stations: one panel in five tested twice, 15 % failing on one
// or two lines (worn pins: RX11 and TX4 more often). False when a row could not be added.
inline bool fillHistory(QSqlDatabase& db, int rows) {
  QSqlQuery q(db), l(db);
  q.prepare(QStringLiteral(
      "INSERT INTO test_results (id, uid, state, started_utc, ended_utc, duration_ms, station, "
      "barcode, barcode_filed, panel, variant, method, tx, rx, user_fw, core_fw, verdict, "
      "has_verdict, reason, open_lines, short_lines, flatness_lines, is_first, is_last, "
      "first_ok, "
      "last_ok) VALUES (?, ?, 'done', ?, ?, 9000, ?, ?, ?, ?, 'KY', 'single-pass', 24, 33, ?, "
      "'', "
      "?, 1, '', ?, '[]', '[]', ?, ?, ?, ?)"));
  l.prepare(QStringLiteral("INSERT INTO test_lines (result_id, started_utc, station, panel, "
                           "kind, line) VALUES (?, ?, ?, ?, 'Open', ?)"));
  QRandomGenerator rng(7);
  const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
  const qint64 stepMs = 30LL * 24 * 3600 * 1000 / rows;
  int panel = 0;
  bool retest = false;
  for (int i = 0; i < rows; ++i) {
    const QDateTime t = start.addMSecs(stepMs * i);
    const QString ts = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    const QString station = QStringLiteral("st%1").arg(i % 3);
    // A retest follows its panel's first test directly.
    const bool first = !retest;
    if (first)
      ++panel;
    const QString barcode = QStringLiteral("P%1").arg(panel, 8, 10, QLatin1Char('0'));
    const bool fails = first ? rng.bounded(100) < 15 : rng.bounded(100) < 5;
    retest = first && (fails || rng.bounded(100) < 5);
    QJsonArray lines;
    if (fails) {
      const int pick = rng.bounded(10);
      lines.append(pick < 3   ? QStringLiteral("RX11")
                   : pick < 5 ? QStringLiteral("TX4")
                              : QStringLiteral("RX%1").arg(1 + rng.bounded(33)));
      if (rng.bounded(4) == 0)
        lines.append(QStringLiteral("TX%1").arg(1 + rng.bounded(24)));
    }
    q.addBindValue(i + 1);
    q.addBindValue(QStringLiteral("seed-%1").arg(i));
    q.addBindValue(ts);
    q.addBindValue(ts);
    q.addBindValue(station);
    q.addBindValue(barcode);
    q.addBindValue(barcode);
    q.addBindValue(barcode);
    q.addBindValue(i < rows / 2 ? QStringLiteral("touch 2.7") : QStringLiteral("touch 2.8"));
    q.addBindValue(fails ? QStringLiteral("Open ciruit") : QStringLiteral("OK"));
    q.addBindValue(QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)));
    q.addBindValue(first ? 1 : 0);
    q.addBindValue(retest ? 0 : 1);
    q.addBindValue(first && !fails ? 1 : 0);
    q.addBindValue(!retest && !fails ? 1 : 0);
    if (!q.exec())
      return false;
    for (const QJsonValue& line : lines) {
      l.addBindValue(i + 1);
      l.addBindValue(ts);
      l.addBindValue(station);
      l.addBindValue(barcode);
      l.addBindValue(line.toString());
      l.exec();
    }
  }
  return true;
}

inline QString seededHistory(int rows) {
  return seededDatabase(QStringLiteral("ky_bench_history2_%1.sqlite").arg(rows),
                        [rows](QSqlDatabase& db) { return fillHistory(db, rows); });
}

// The day sums of the margin entries, as the inserts of the tests would have made them.
// (SQLite gives a bare column the value of the row MIN chose.)
inline bool fillMarginDays(QSqlDatabase& db) {
  return QSqlQuery(db).exec(QStringLiteral(
      "INSERT INTO margin_days (day, station, user_fw, limits_hash, key, n, failed, total, "
      "squares, lowest, lowest_panel) SELECT substr(started_utc, 1, 10), station, user_fw, "
      "limits_hash, key, COUNT(*), SUM(CASE WHEN margin < 0 THEN 1 ELSE 0 END), "
      "SUM(margin), SUM(margin * margin), MIN(margin), panel FROM test_margins GROUP BY 1, "
      "2, 3, 4, 5"));
}

// The history of seededHistory, each test with the margins of every limit key (20 to 60
// inside the limit, one test in a hundred 45 further down, often past it) and their
// day sums: what the Station page reads with margins kept.
inline QString seededHistoryWithMargins(int rows) {
  return seededDatabase(
      QStringLiteral("ky_bench_history_margins_%1.sqlite").arg(rows), [rows](QSqlDatabase& db) {
        if (!fillHistory(db, rows))
          return false;
        QStringList keys;
        for (int k = 0; k < static_cast<int>(LimitKey::Count); ++k)
          keys << QStringLiteral("SELECT %1 AS n, '%2' AS name")
                      .arg(k)
                      .arg(QLatin1String(limitKeyName(static_cast<LimitKey>(k))));
        // Made inside SQLite: millions of entries through single statements would take
        // minutes more. (The page reads the margins only: the values are left 0.)
        return QSqlQuery(db).exec(
                   QStringLiteral("INSERT INTO test_margins (result_id, started_utc, "
                                  "station, port, panel, user_fw, limits_hash, key, value, "
                                  "lim, margin, place, pass) SELECT id, started_utc, "
                                  "station, port, panel, user_fw, '', k.name, 0, 100, 20 "
                                  "+ k.n + (abs(random()) % 400) / 10.0 - CASE WHEN "
                                  "abs(random()) % 100 = 0 THEN 45 ELSE 0 END, 'RX1', '' "
                                  "FROM test_results, (%1) AS k ORDER BY id")
                       .arg(keys.join(QStringLiteral(" UNION ALL ")))) &&
               fillMarginDays(db);
      });
}
