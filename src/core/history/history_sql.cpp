// What the results database's files share: time and line texts, rows of a query, the
// filter's WHERE clause, bound statements.
#include "core/history/history_sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QStringList>

namespace history_sql {

// Converts between the program's values and what the results tables hold, builds the filter
// clause, and files and reloads the margins and failing lines. A query goes from whereOf, which
// gathers clause and values together, through execBound to rowOf, which reads the columns by
// position. Functions that run SQL return false on an error; failed() turns the query's last error
// into the operator's text. None of them opens a transaction, so keeping several inserts together
// is up to the caller.
QString timeText(const QDateTime& t) {
  if (!t.isValid())
    return QString();
  // Fixed width and always UTC, so comparing the texts compares the times, and the first 10
  // characters are the day, the first 13 the hour.
  return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime timeOf(const QVariant& v) {
  const QString s = v.toString();
  if (s.isEmpty())
    return QDateTime();
  QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
  // Sets the zone without converting: a text that carries no zone would otherwise count as local
  // time.
  t.setTimeSpec(Qt::UTC);
  return t;
}

// Only a null string becomes SQL NULL; an empty but non-null one is stored as empty text.
QVariant textOrNull(const QString& s) {
  return s.isNull() ? QVariant(QVariant::String) : QVariant(s);
}

// The opposite of textOrNull: a null string is bound as empty text. The key columns of margin_days
// need this, because NULLs do not conflict with each other and each margin would add a new day
// row.
QString text(const QString& s) {
  return s.isNull() ? QStringLiteral("") : s;
}

QString linesJson(const std::vector<QString>& lines) {
  QJsonArray a;
  for (const QString& l : lines)
    a.append(l);
  return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// NULL, empty or malformed text gives an empty list, not an error.
std::vector<QString> linesOf(const QVariant& v) {
  std::vector<QString> out;
  for (const QJsonValue& x : QJsonDocument::fromJson(v.toString().toUtf8()).array())
    out.push_back(x.toString());
  return out;
}

// Always returns false, so that a caller can report and leave in one statement.
bool failed(const QSqlQuery& q, QString* error, const char* what) {
  if (error)
    *error = QStringLiteral("%1: %2").arg(QLatin1String(what), q.lastError().text());
  return false;
}

// rowOf reads these by position: a column added, removed or moved here needs the same change
// there.
const char* const kColumns =
    "id, uid, state, started_utc, ended_utc, duration_ms, station, barcode, barcode_filed, "
    "panel, variant, method, tx, rx, user_fw, core_fw, pcb_id, verdict, has_verdict, reason, "
    "open_lines, short_lines, flatness_lines, deviation_lines, report_path, record_path, "
    "record_sha, "
    "filed_folder, report_dir, record_time, uploaded, uploaded_utc, is_first, is_last, port, "
    "limits_hash";

HistoryRow rowOf(const QSqlQuery& q) {
  HistoryRow r;
  int i = 0;
  r.id = q.value(i++).toLongLong();
  r.uid = q.value(i++).toString();
  r.state = q.value(i++).toString();
  r.started = timeOf(q.value(i++));
  r.ended = timeOf(q.value(i++));
  // NULL becomes -1, as toLongLong would turn it into 0, a real duration.
  const QVariant d = q.value(i++);
  r.durationMs = d.isNull() ? -1 : d.toLongLong();
  r.station = q.value(i++).toString();
  r.barcode = q.value(i++).toString();
  r.barcodeFiled = q.value(i++).toString();
  r.panel = q.value(i++).toString();
  r.variant = q.value(i++).toString();
  r.method = q.value(i++).toString();
  r.tx = q.value(i++).toInt();
  r.rx = q.value(i++).toInt();
  r.userFirmware = q.value(i++).toString();
  r.coreFirmware = q.value(i++).toString();
  r.pcbId = q.value(i++).toString();
  r.verdict = q.value(i++).toString();
  r.hasVerdict = q.value(i++).toInt() != 0;
  r.reason = q.value(i++).toString();
  r.openLines = linesOf(q.value(i++));
  r.shortLines = linesOf(q.value(i++));
  r.flatnessLines = linesOf(q.value(i++));
  r.deviationLines = linesOf(q.value(i++));
  r.reportPath = q.value(i++).toString();
  r.recordPath = q.value(i++).toString();
  r.recordSha = q.value(i++).toString();
  r.filedFolder = q.value(i++).toString();
  r.reportDir = q.value(i++).toString();
  r.recordTime = q.value(i++).toString();
  r.uploaded = q.value(i++).toInt() != 0;
  r.uploadedAt = timeOf(q.value(i++));
  r.firstOfPanel = q.value(i++).toInt() != 0;
  r.lastOfPanel = q.value(i++).toInt() != 0;
  r.port = q.value(i++).toString();
  r.limitsHash = q.value(i++).toString();
  return r;
}

// Appends to binds without clearing it, so values for placeholders earlier in the statement must
// already be there. Each part is added together with its value, which keeps both in the same
// order. The filter's limit is left to the caller.
QString whereOf(const HistoryFilter& f, QVariantList& binds, bool lines) {
  QStringList parts;
  if (f.since) {
    parts << QStringLiteral("started_utc >= ?");
    binds << timeText(*f.since);
  }
  if (f.until) {
    // The end is exclusive: with adjoining periods, a test at exactly 00:00 falls into the later
    // one only.
    parts << QStringLiteral("started_utc < ?");
    binds << timeText(*f.until);
  }
  if (!f.station.isEmpty()) {
    parts << QStringLiteral("station = ?");
    binds << f.station;
  }
  if (!f.barcode.isEmpty()) {
    // With `lines` set, the clause is for the line and margin tables, where the barcode is matched
    // against panel and the verdict is ignored.
    parts << (lines ? QStringLiteral("panel = ?") : QStringLiteral("barcode = ?"));
    binds << f.barcode;
  }
  if (!f.verdict.isEmpty() && !lines) {
    parts << QStringLiteral("verdict = ?");
    binds << f.verdict;
  }
  return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(" AND ");
}

// Values are bound by position, so binds must hold one per placeholder, in the statement's order.
// On failure q keeps the error for failed().
bool execBound(QSqlQuery& q, const QString& sql, const QVariantList& binds) {
  if (!q.prepare(sql))
    return false;
  for (const QVariant& v : binds)
    q.addBindValue(v);
  return q.exec();
}

// Adds one row per line and stops at the first error; rows already added stay unless the caller
// rolls back.
bool insertLines(QSqlDatabase& db, qint64 id, const QString& started, const QString& station,
                 const QString& panel, const char* kind, const std::vector<QString>& lines,
                 QString* error) {
  if (lines.empty())
    return true;
  QSqlQuery q(db);
  if (!q.prepare(QStringLiteral("INSERT INTO test_lines (result_id, started_utc, station, panel, "
                                "kind, line) VALUES (?, ?, ?, ?, ?, ?)")))
    return failed(q, error, "preparing the line entries");
  for (const QString& l : lines) {
    q.addBindValue(id);
    q.addBindValue(started);
    q.addBindValue(text(station));
    q.addBindValue(text(panel));
    q.addBindValue(QLatin1String(kind));
    q.addBindValue(l);
    if (!q.exec())
      return failed(q, error, "adding a line entry");
  }
  return true;
}

// Files each margin twice: as its own entry and added to its day's sums. The margins report takes
// whole days from the sums and cut days from the entries, so both must change together. Calling
// this again for the same test would count it twice in the sums.
bool insertMargins(QSqlDatabase& db, qint64 id, const QString& started, const HistoryRow& row,
                   QString* error) {
  if (row.margins.empty())
    return true;
  QSqlQuery q(db), day(db);
  // On conflict the new margin is merged into the day's row: n 2, total 0.5, lowest 0.1 and a
  // margin of -0.2 give n 3, total 0.3, lowest -0.2 and one more failed. The panel changes only
  // with a strictly lower margin, so a tie keeps the earlier one.
  if (!q.prepare(QStringLiteral("INSERT INTO test_margins (result_id, started_utc, station, port, "
                                "panel, user_fw, limits_hash, key, value, lim, margin, place, "
                                "pass) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) ||
      !day.prepare(QStringLiteral(
          "INSERT INTO margin_days (day, station, port, user_fw, limits_hash, key, n, failed, "
          "total, squares, lowest, lowest_panel) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?) "
          "ON CONFLICT (day, station, port, user_fw, limits_hash, key) DO UPDATE SET "
          "n = margin_days.n + 1, failed = margin_days.failed + excluded.failed, "
          "total = margin_days.total + excluded.total, "
          "squares = margin_days.squares + excluded.squares, "
          "lowest_panel = CASE WHEN excluded.lowest < margin_days.lowest THEN "
          "excluded.lowest_panel ELSE margin_days.lowest_panel END, "
          "lowest = CASE WHEN excluded.lowest < margin_days.lowest THEN excluded.lowest "
          "ELSE margin_days.lowest END")))
    return failed(q.lastError().isValid() ? q : day, error, "preparing the margins");
  // Relies on the timeText form, whose first 10 characters are the UTC day.
  const QString dayText = started.left(10);
  for (const LimitMargin& m : row.margins) {
    for (const QVariant& v :
         {QVariant(id), QVariant(started), QVariant(text(row.station)), QVariant(text(row.port)),
          QVariant(text(row.panel)), QVariant(text(row.userFirmware)),
          QVariant(text(row.limitsHash)), QVariant(m.key), QVariant(m.value), QVariant(m.limit),
          QVariant(m.margin), QVariant(text(m.where)), QVariant(text(m.pass))})
      q.addBindValue(v);
    if (!q.exec())
      return failed(q, error, "adding a margin");
    // The order follows the placeholders; n is the literal 1. The margin goes in as total and
    // again as lowest, and a margin of exactly 0 is not counted as failed.
    for (const QVariant& v :
         {QVariant(dayText), QVariant(text(row.station)), QVariant(text(row.port)),
          QVariant(text(row.userFirmware)), QVariant(text(row.limitsHash)), QVariant(m.key),
          QVariant(m.margin < 0 ? 1 : 0), QVariant(m.margin), QVariant(m.margin * m.margin),
          QVariant(m.margin), QVariant(text(row.panel))})
      day.addBindValue(v);
    if (!day.exec())
      return failed(day, error, "adding a margin to its day");
  }
  return true;
}

// Runs one prepared statement per row and appends to its margins, so rows that already hold some
// would get them again.
bool loadMargins(QSqlDatabase& db, std::vector<HistoryRow>& rows, QString* error) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.prepare(QStringLiteral("SELECT key, value, lim, margin, place, pass FROM test_margins "
                                "WHERE result_id = ?")))
    return failed(q, error, "reading the margins");
  for (HistoryRow& row : rows) {
    q.addBindValue(row.id);
    if (!q.exec())
      return failed(q, error, "reading the margins");
    while (q.next())
      row.margins.push_back({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(),
                             q.value(3).toDouble(), q.value(4).toString(), q.value(5).toString()});
    // Releases the result set but keeps the statement prepared for the next row.
    q.finish();
  }
  return true;
}

} // namespace history_sql
