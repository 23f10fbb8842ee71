// The rows a test adds to the results database and what changes them later: filing,
// upload, the panel's first and last marks, the line server's sending.
#include "core/history/history_store.h"

#include "core/history/history_sql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace history_sql;

// Adds tests to test_results with their lines and margins, and later changes their state, upload
// and sending columns. A row leaves 'pending' through completeFiling or markUnfiled, and only then
// does unsentRows offer it; markSent stamps it, and markUploaded clears the stamp so that it is
// sent again. The marks are worked out from all of a panel's tests with a verdict, in order of
// start, so a test inserted late with an older start still lands in its place. updatePanelMarks
// opens no transaction itself; insert calls it inside its own.
bool HistoryStore::updatePanelMarks(const QString& panel, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery q(db);
  if (!execBound(q,
                 QStringLiteral("SELECT id, is_first, is_last, first_ok, last_ok, verdict FROM "
                                "test_results WHERE panel = ? AND has_verdict = 1 ORDER BY "
                                "started_utc, id"),
                 {panel}))
    return failed(q, error, "reading the panel's tests");
  // A test's marks as they are stored now, beside its verdict. They are all read before the first
  // UPDATE, because a row's last mark depends on how many rows follow it.
  struct Mark {
    qint64 id;
    int first, last, firstOk, lastOk;
    bool ok;
  };
  std::vector<Mark> marks;
  while (q.next())
    marks.push_back({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt(),
                     q.value(3).toInt(), q.value(4).toInt(),
                     q.value(5).toString() == QLatin1String("OK")});
  QSqlQuery u(db);
  if (!u.prepare(QStringLiteral("UPDATE test_results SET is_first = ?, is_last = ?, first_ok = ?, "
                                "last_ok = ? WHERE id = ?")))
    return failed(u, error, "marking the panel's tests");
  for (size_t i = 0; i < marks.size(); ++i) {
    // Three tests with verdicts NG, OK, OK get first 1 and firstOk 0 on the first, zeros on the
    // second, and last 1 and lastOk 1 on the third. A panel's only test is both first and last.
    const int first = i == 0, last = i + 1 == marks.size();
    const int firstOk = first && marks[i].ok, lastOk = last && marks[i].ok;
    // Rows whose marks already fit are not written again. When a newer test joins a long series,
    // the tests before the former last one stay untouched.
    if (marks[i].first == first && marks[i].last == last && marks[i].firstOk == firstOk &&
        marks[i].lastOk == lastOk)
      continue;
    // The values go to the placeholders in the order they are added, so the id comes last, for the
    // WHERE.
    u.addBindValue(first);
    u.addBindValue(last);
    u.addBindValue(firstOk);
    u.addBindValue(lastOk);
    u.addBindValue(marks[i].id);
    if (!u.exec())
      return failed(u, error, "marking the panel's tests");
  }
  return true;
}

// Adds a test once per uid. A uid already in the table is no failure: the call returns true with
// *added false and leaves the stored row, its lines and its margins as they were. The commit is
// reached only after lines, margins and panel marks have all been written.
bool HistoryStore::insert(const HistoryRow& row, QString* error, bool* added) {
  if (added)
    *added = false;
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  Transaction t(db);
  if (!t.started()) {
    if (error)
      *error = db.lastError().text();
    return false;
  }
  // Made once, so that the test row and its line and margin rows carry the same start text.
  const QString started = timeText(row.started);
  QSqlQuery q(db);
  // The order has to match the column list of the INSERT below. A negative duration means unknown
  // and is bound as a null of integer type. The marks and sent_utc are not in the list;
  // updatePanelMarks and markSent set them.
  const QVariantList binds = {text(row.uid),
                              text(row.state),
                              started,
                              textOrNull(timeText(row.ended)),
                              row.durationMs < 0 ? QVariant(QVariant::LongLong)
                                                 : QVariant(row.durationMs),
                              text(row.station),
                              text(row.barcode),
                              row.barcodeFiled,
                              text(row.panel),
                              text(row.variant),
                              text(row.method),
                              row.tx,
                              row.rx,
                              text(row.userFirmware),
                              text(row.coreFirmware),
                              text(row.pcbId),
                              text(row.verdict),
                              row.hasVerdict ? 1 : 0,
                              text(row.reason),
                              linesJson(row.openLines),
                              linesJson(row.shortLines),
                              linesJson(row.flatnessLines),
                              linesJson(row.deviationLines),
                              textOrNull(row.reportPath),
                              textOrNull(row.recordPath),
                              textOrNull(row.recordSha),
                              textOrNull(row.filedFolder),
                              textOrNull(row.reportDir),
                              textOrNull(row.recordTime),
                              row.uploaded ? 1 : 0,
                              textOrNull(timeText(row.uploadedAt)),
                              text(row.port),
                              textOrNull(row.limitsHash)};
  // The database itself settles a repeated uid, so two programs adding the same test at once
  // cannot both succeed in adding it. sync relies on this when it offers the server a row it
  // already has.
  if (!execBound(q,
                 QStringLiteral(
                     "INSERT INTO test_results (uid, state, started_utc, ended_utc, duration_ms, "
                     "station, barcode, barcode_filed, panel, variant, method, tx, rx, user_fw, "
                     "core_fw, pcb_id, verdict, has_verdict, reason, open_lines, short_lines, "
                     "flatness_lines, deviation_lines, report_path, record_path, record_sha, "
                     "filed_folder, "
                     "report_dir, record_time, uploaded, uploaded_utc, port, limits_hash) VALUES "
                     "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                     "?, ?, ?, ?, ?, ?, ?, ?) "
                     "ON CONFLICT (uid) DO NOTHING"),
                 binds))
    return failed(q, error, "adding the test");
  // No row was affected, so the uid was known. The commit only ends the transaction, and *added
  // stays false.
  if (q.numRowsAffected() <= 0)
    return t.commit() || failed(q, error, "committing");

  // The line and margin rows refer to the test by its number, which the database assigned during
  // the INSERT; the uid finds it again.
  QSqlQuery idq(db);
  if (!execBound(idq, QStringLiteral("SELECT id FROM test_results WHERE uid = ?"), {row.uid}) ||
      !idq.next())
    return failed(idq, error, "reading the new row's number");
  const qint64 id = idq.value(0).toLongLong();
  // The chain stops at the first insert that fails, and the return then skips the commit.
  if (!insertLines(db, id, started, row.station, row.panel, "Open", row.openLines, error) ||
      !insertLines(db, id, started, row.station, row.panel, "Short", row.shortLines, error) ||
      !insertLines(db, id, started, row.station, row.panel, "Flatness", row.flatnessLines, error) ||
      !insertLines(db, id, started, row.station, row.panel, "Deviation", row.deviationLines,
                   error) ||
      !insertMargins(db, id, started, row, error))
    return false;
  // This must follow the INSERT, since the marks are computed from the table and have to include
  // the new row. A test without a verdict is not counted there, so it cannot change any marks.
  if (row.hasVerdict && !updatePanelMarks(row.panel, error))
    return false;
  if (!t.commit()) {
    if (error)
      *error = QStringLiteral("committing the test: %1").arg(db.lastError().text());
    return false;
  }
  // Reported only after the commit, so true means the row is really in the database.
  if (added)
    *added = true;
  return true;
}

// Setting the state to 'done' also releases the row for sending, as unsentRows passes over
// 'pending' ones. A uid that matches no row changes nothing and still returns true.
bool HistoryStore::completeFiling(const QString& uid, const QString& reportPath,
                                  const QString& recordPath, const QString& recordSha,
                                  QString* error) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!execBound(q,
                 QStringLiteral("UPDATE test_results SET state = 'done', report_path = ?, "
                                "record_path = ?, record_sha = ? WHERE uid = ?"),
                 {textOrNull(reportPath), textOrNull(recordPath), textOrNull(recordSha), uid}))
    return failed(q, error, "recording the filed test");
  return true;
}

// The paths and the hash are cleared with the state, so knowsRecord does not find a record through
// this row. An unfiled test is still sent to the server, because only 'pending' rows are held
// back.
bool HistoryStore::markUnfiled(const QString& uid, QString* error) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!execBound(q,
                 QStringLiteral("UPDATE test_results SET state = 'unfiled', report_path = NULL, "
                                "record_path = NULL, record_sha = NULL WHERE uid = ?"),
                 {uid}))
    return failed(q, error, "recording the unfiled test");
  return true;
}

// The row is found by the exact text of its record path, and a path that matches none still
// returns true. Clearing sent_utc puts a row that was already sent back among the unsent, so that
// the server learns of the upload through updateKnown.
bool HistoryStore::markUploaded(const QString& recordPath, const QDateTime& when, QString* error) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!execBound(q,
                 QStringLiteral("UPDATE test_results SET uploaded = 1, uploaded_utc = ?, "
                                "sent_utc = NULL WHERE record_path = ?"),
                 {timeText(when), recordPath}))
    return failed(q, error, "recording the upload");
  return true;
}

// Writes only the two upload columns. Verdict, lines, margins and paths of the stored row stay as
// insert left them.
bool HistoryStore::updateKnown(const HistoryRow& row, QString* error) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!execBound(q,
                 QStringLiteral("UPDATE test_results SET uploaded = ?, uploaded_utc = ? WHERE "
                                "uid = ?"),
                 {row.uploaded ? 1 : 0, textOrNull(timeText(row.uploadedAt)), row.uid}))
    return failed(q, error, "updating the test");
  return true;
}

// Rows come in the order they were added to this database, whatever their start times. The result
// is empty both when nothing waits and when reading failed, so the caller has to look at the
// error.
std::vector<HistoryRow> HistoryStore::unsentRows(QString* error) const {
  std::vector<HistoryRow> out;
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!q.exec(QStringLiteral("SELECT %1 FROM test_results WHERE sent_utc IS NULL AND state <> "
                             "'pending' ORDER BY id")
                  .arg(QLatin1String(kColumns)))) {
    failed(q, error, "reading the rows to send");
    return out;
  }
  while (q.next())
    out.push_back(rowOf(q));
  // The line's server gets each test's margins with it.
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  // Without margins no row may go out: it would be marked sent, and a later sending could not add
  // them, because insert leaves a known uid alone.
  if (!loadMargins(db, out, error))
    out.clear();
  return out;
}

// The condition on sent_utc lets only the first of two markings change the row. The second gets
// *marked false but still returns true, which lets sync count each sending once.
bool HistoryStore::markSent(const QString& uid, QString* error, bool* marked) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!execBound(
          q,
          QStringLiteral("UPDATE test_results SET sent_utc = ? WHERE uid = ? AND sent_utc IS NULL"),
          {timeText(QDateTime::currentDateTimeUtc()), uid}))
    return failed(q, error, "marking the row sent");
  if (marked)
    *marked = q.numRowsAffected() > 0;
  return true;
}

// The margins are not loaded here. reconcile, which reads these rows, needs only their times,
// folders, barcode and uid.
std::vector<HistoryRow> HistoryStore::pendingRows(QString* error) const {
  std::vector<HistoryRow> out;
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!q.exec(QStringLiteral("SELECT %1 FROM test_results WHERE state = 'pending' ORDER BY id")
                  .arg(QLatin1String(kColumns)))) {
    failed(q, error, "reading the pending rows");
    return out;
  }
  while (q.next())
    out.push_back(rowOf(q));
  return out;
}

// A failed query answers false, the same as an unknown record. importFolder then goes on to
// insert, where the uid made from the hash still stops a second import.
bool HistoryStore::knowsRecord(const QString& recordSha) const {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  return execBound(q, QStringLiteral("SELECT 1 FROM test_results WHERE record_sha = ? LIMIT 1"),
                   {recordSha}) &&
         q.next();
}
