// The results database: schema, migrations, rows and the yield and Pareto queries, the
// same SQL for SQLite and PostgreSQL.
#include "core/history/history_store.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace {

QAtomicInteger<quint64> connectionCounter;

// Times are kept as fixed-width UTC text, so that text order is time order in both
// databases.
QString timeText(const QDateTime& t) {
  if (!t.isValid())
    return QString();
  return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QDateTime timeOf(const QVariant& v) {
  const QString s = v.toString();
  if (s.isEmpty())
    return QDateTime();
  QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
  t.setTimeSpec(Qt::UTC);
  return t;
}

QVariant textOrNull(const QString& s) {
  return s.isNull() ? QVariant(QVariant::String) : QVariant(s);
}

// Qt binds a null QString as SQL NULL: an empty text (a test without a barcode) must
// still go in as '' where the column holds text for every row.
QString text(const QString& s) {
  return s.isNull() ? QStringLiteral("") : s;
}

QString linesJson(const std::vector<QString>& lines) {
  QJsonArray a;
  for (const QString& l : lines)
    a.append(l);
  return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

std::vector<QString> linesOf(const QVariant& v) {
  std::vector<QString> out;
  for (const QJsonValue& x : QJsonDocument::fromJson(v.toString().toUtf8()).array())
    out.push_back(x.toString());
  return out;
}

bool failed(const QSqlQuery& q, QString* error, const char* what) {
  if (error)
    *error = QStringLiteral("%1: %2").arg(QLatin1String(what), q.lastError().text());
  return false;
}

// The schema, version by version. %ID% is the driver's auto-numbered key.
const std::vector<std::vector<const char*>>& migrations() {
  static const std::vector<std::vector<const char*>> list = {
      // 1: the results table.
      {"CREATE TABLE test_results ("
       " id %ID%,"
       " uid TEXT NOT NULL UNIQUE,"
       " state TEXT NOT NULL,"
       " started_utc TEXT NOT NULL,"
       " ended_utc TEXT,"
       " duration_ms BIGINT,"
       " station TEXT NOT NULL,"
       " barcode TEXT NOT NULL,"
       " barcode_filed TEXT,"
       " panel TEXT NOT NULL,"
       " variant TEXT,"
       " method TEXT,"
       " tx INTEGER,"
       " rx INTEGER,"
       " user_fw TEXT,"
       " core_fw TEXT,"
       " pcb_id TEXT,"
       " verdict TEXT NOT NULL,"
       " has_verdict INTEGER NOT NULL,"
       " reason TEXT,"
       " open_lines TEXT,"
       " short_lines TEXT,"
       " flatness_lines TEXT,"
       " deviation_lines TEXT,"
       " report_path TEXT,"
       " record_path TEXT,"
       " record_sha TEXT,"
       " filed_folder TEXT,"
       " report_dir TEXT,"
       " record_time TEXT,"
       " uploaded INTEGER NOT NULL DEFAULT 0,"
       " uploaded_utc TEXT,"
       " sent_utc TEXT,"
       " is_first INTEGER NOT NULL DEFAULT 0,"
       " is_last INTEGER NOT NULL DEFAULT 0,"
       " first_ok INTEGER NOT NULL DEFAULT 0,"
       " last_ok INTEGER NOT NULL DEFAULT 0)",
       "CREATE INDEX test_results_started ON test_results (started_utc)",
       "CREATE INDEX test_results_panel ON test_results (panel, started_utc)"},
      // 2: one entry per failing line, for the Pareto and the heat map; indices that let
      // the yield read one index instead of the table.
      {"CREATE TABLE test_lines ("
       " result_id BIGINT NOT NULL,"
       " started_utc TEXT NOT NULL,"
       " station TEXT NOT NULL,"
       " panel TEXT NOT NULL,"
       " kind TEXT NOT NULL,"
       " line TEXT NOT NULL)",
       "CREATE INDEX test_lines_pareto ON test_lines (kind, line, panel, started_utc)",
       "CREATE INDEX test_lines_result ON test_lines (result_id)",
       "CREATE INDEX test_results_yield ON test_results (started_utc, has_verdict, is_first,"
       " first_ok, is_last, last_ok)",
       "CREATE INDEX test_results_station_yield ON test_results (station, started_utc,"
       " has_verdict, is_first, first_ok, is_last, last_ok)",
       "CREATE INDEX test_results_firmware_yield ON test_results (user_fw, started_utc,"
       " has_verdict, is_first, first_ok, is_last, last_ok)",
       "CREATE INDEX test_results_record ON test_results (record_sha)",
       "CREATE INDEX test_results_unsent ON test_results (sent_utc, state)",
       "CREATE INDEX test_results_state ON test_results (state)",
       // Rows of the first version get their line entries.
       "@backfill-lines"},
  };
  return list;
}

const char* const kColumns =
    "id, uid, state, started_utc, ended_utc, duration_ms, station, barcode, barcode_filed, "
    "panel, variant, method, tx, rx, user_fw, core_fw, pcb_id, verdict, has_verdict, reason, "
    "open_lines, short_lines, flatness_lines, deviation_lines, report_path, record_path, "
    "record_sha, "
    "filed_folder, report_dir, record_time, uploaded, uploaded_utc, is_first, is_last";

HistoryRow rowOf(const QSqlQuery& q) {
  HistoryRow r;
  int i = 0;
  r.id = q.value(i++).toLongLong();
  r.uid = q.value(i++).toString();
  r.state = q.value(i++).toString();
  r.started = timeOf(q.value(i++));
  r.ended = timeOf(q.value(i++));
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
  return r;
}

// The WHERE clause of a filter, made of fixed fragments; the values go to `binds`.
QString whereOf(const HistoryFilter& f, QVariantList& binds, bool lines = false) {
  QStringList parts;
  if (f.since) {
    parts << QStringLiteral("started_utc >= ?");
    binds << timeText(*f.since);
  }
  if (f.until) {
    parts << QStringLiteral("started_utc < ?");
    binds << timeText(*f.until);
  }
  if (!f.station.isEmpty()) {
    parts << QStringLiteral("station = ?");
    binds << f.station;
  }
  if (!f.barcode.isEmpty()) {
    parts << (lines ? QStringLiteral("panel = ?") : QStringLiteral("barcode = ?"));
    binds << f.barcode;
  }
  if (!f.verdict.isEmpty() && !lines) {
    parts << QStringLiteral("verdict = ?");
    binds << f.verdict;
  }
  return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(" AND ");
}

bool execBound(QSqlQuery& q, const QString& sql, const QVariantList& binds) {
  if (!q.prepare(sql))
    return false;
  for (const QVariant& v : binds)
    q.addBindValue(v);
  return q.exec();
}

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

// Rolls back unless committed.
class Transaction {
public:
  explicit Transaction(QSqlDatabase db) : db_(db), open_(db_.transaction()) {}
  ~Transaction() {
    if (open_)
      db_.rollback();
  }
  bool started() const { return open_; }
  bool commit() {
    open_ = false;
    return db_.commit();
  }

private:
  QSqlDatabase db_;
  bool open_;
};

} // namespace

HistoryStore::HistoryStore()
    : name_(QStringLiteral("ky_history_%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

HistoryStore::~HistoryStore() {
  close();
}

void HistoryStore::close() {
  if (QSqlDatabase::contains(name_)) {
    {
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      db.close();
    }
    QSqlDatabase::removeDatabase(name_);
  }
}

bool HistoryStore::isOpen() const {
  return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

QString HistoryStore::ddl(const QString& text) const {
  QString s = text;
  return s.replace(QStringLiteral("%ID%"), server_ ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                                   : QStringLiteral("INTEGER PRIMARY KEY"));
}

bool HistoryStore::openSqlite(const QString& path, QString* error, int schemaVersion) {
  close();
  server_ = false;
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    if (error)
      *error = QStringLiteral("the SQLite driver of Qt SQL (QSQLITE) is not installed");
    return false;
  }
  // The database and its companions are opened by SQLite itself, which follows links: a
  // link planted under one of their names would have the rows written elsewhere.
  for (const char* companion : {"", "-journal", "-wal", "-shm"}) {
    const QString file = path + QLatin1String(companion);
    if (QFileInfo(file).isSymLink()) {
      if (error)
        *error = QStringLiteral("cannot open %1: %2 is a symbolic link, not the database file")
                     .arg(path, file);
      return false;
    }
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
  db.setDatabaseName(path);
  // Another program (kyctl beside the desktop tool) may be writing: wait for it, bounded.
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
  if (!db.open()) {
    if (error)
      *error = QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text());
    return false;
  }
  QSqlQuery q(db);
  // WAL: readers never block the writer; FULL: a committed row survives a power cut.
  if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
      !q.exec(QStringLiteral("PRAGMA synchronous=FULL")))
    return failed(q, error, "setting up the station database");
  return migrate(schemaVersion, error);
}

bool HistoryStore::openServer(const HistoryServer& server, QString* error) {
  close();
  server_ = true;
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
    if (error)
      *error = QStringLiteral("the PostgreSQL driver of Qt SQL (QPSQL) is not installed");
    return false;
  }
  static const QStringList sslModes = {"disable", "allow",     "prefer",
                                       "require", "verify-ca", "verify-full"};
  const QString ssl = server.sslMode.trimmed().toLower();
  if (!sslModes.contains(ssl)) {
    if (error)
      *error = QStringLiteral("unknown SSL mode \"%1\" for the history server").arg(server.sslMode);
    return false;
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
  db.setHostName(server.host);
  db.setPort(server.port);
  db.setDatabaseName(server.database);
  db.setUserName(server.user);
  db.setPassword(server.password);
  // Only values this code checked go into the options (the driver quotes the others).
  db.setConnectOptions(QStringLiteral("sslmode=%1;connect_timeout=%2")
                           .arg(ssl)
                           .arg(std::max(1, server.connectTimeoutS)));
  if (!db.open()) {
    // The driver's text never holds the password.
    if (error)
      *error = QStringLiteral("cannot reach the history server %1:%2: %3")
                   .arg(server.host)
                   .arg(server.port)
                   .arg(db.lastError().text().trimmed());
    return false;
  }
  return migrate(currentSchemaVersion(), error);
}

int HistoryStore::currentSchemaVersion() {
  return static_cast<int>(migrations().size());
}

int HistoryStore::schemaVersion() const {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next())
    return 0;
  return q.value(0).toInt();
}

bool HistoryStore::migrate(int target, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  {
    // Looked for first: the server would answer "IF NOT EXISTS" with a notice on stderr.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")) &&
        !q.exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL, "
                               "applied_utc TEXT NOT NULL)")))
      return failed(q, error, "creating the schema version table");
  }
  const int have = schemaVersion();
  if (have > currentSchemaVersion()) {
    if (error)
      *error = QStringLiteral("the database has schema version %1; this program knows up to %2")
                   .arg(have)
                   .arg(currentSchemaVersion());
    return false;
  }
  for (int v = have + 1; v <= target; ++v) {
    Transaction t(db);
    if (!t.started()) {
      if (error)
        *error = db.lastError().text();
      return false;
    }
    for (const char* statement : migrations()[static_cast<size_t>(v - 1)]) {
      QSqlQuery q(db);
      if (QLatin1String(statement) == QLatin1String("@backfill-lines")) {
        if (!q.exec(QStringLiteral("SELECT id, started_utc, station, panel, open_lines, "
                                   "short_lines, flatness_lines, deviation_lines FROM "
                                   "test_results")))
          return failed(q, error, "reading rows for their line entries");
        while (q.next()) {
          const qint64 id = q.value(0).toLongLong();
          const QString started = q.value(1).toString(), station = q.value(2).toString(),
                        panel = q.value(3).toString();
          if (!insertLines(db, id, started, station, panel, "Open", linesOf(q.value(4)), error) ||
              !insertLines(db, id, started, station, panel, "Short", linesOf(q.value(5)), error) ||
              !insertLines(db, id, started, station, panel, "Flatness", linesOf(q.value(6)),
                           error) ||
              !insertLines(db, id, started, station, panel, "Deviation", linesOf(q.value(7)),
                           error))
            return false;
        }
        continue;
      }
      if (!q.exec(ddl(QLatin1String(statement))))
        return failed(q, error, "updating the database schema");
    }
    QSqlQuery q(db);
    if (!execBound(
            q, QStringLiteral("INSERT INTO schema_version (version, applied_utc) VALUES (?, ?)"),
            {v, timeText(QDateTime::currentDateTimeUtc())}))
      return failed(q, error, "recording the schema version");
    if (!t.commit()) {
      if (error)
        *error = db.lastError().text();
      return false;
    }
  }
  return true;
}

bool HistoryStore::updatePanelMarks(const QString& panel, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery q(db);
  if (!execBound(q,
                 QStringLiteral("SELECT id, is_first, is_last, first_ok, last_ok, verdict FROM "
                                "test_results WHERE panel = ? AND has_verdict = 1 ORDER BY "
                                "started_utc, id"),
                 {panel}))
    return failed(q, error, "reading the panel's tests");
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
    const int first = i == 0, last = i + 1 == marks.size();
    const int firstOk = first && marks[i].ok, lastOk = last && marks[i].ok;
    if (marks[i].first == first && marks[i].last == last && marks[i].firstOk == firstOk &&
        marks[i].lastOk == lastOk)
      continue;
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
  const QString started = timeText(row.started);
  QSqlQuery q(db);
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
                              textOrNull(timeText(row.uploadedAt))};
  if (!execBound(q,
                 QStringLiteral(
                     "INSERT INTO test_results (uid, state, started_utc, ended_utc, duration_ms, "
                     "station, barcode, barcode_filed, panel, variant, method, tx, rx, user_fw, "
                     "core_fw, pcb_id, verdict, has_verdict, reason, open_lines, short_lines, "
                     "flatness_lines, deviation_lines, report_path, record_path, record_sha, "
                     "filed_folder, "
                     "report_dir, record_time, uploaded, uploaded_utc) VALUES (?, ?, ?, ?, ?, ?, "
                     "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                     "ON CONFLICT (uid) DO NOTHING"),
                 binds))
    return failed(q, error, "adding the test");
  if (q.numRowsAffected() <= 0)
    return t.commit() || failed(q, error, "committing");

  QSqlQuery idq(db);
  if (!execBound(idq, QStringLiteral("SELECT id FROM test_results WHERE uid = ?"), {row.uid}) ||
      !idq.next())
    return failed(idq, error, "reading the new row's number");
  const qint64 id = idq.value(0).toLongLong();
  if (!insertLines(db, id, started, row.station, row.panel, "Open", row.openLines, error) ||
      !insertLines(db, id, started, row.station, row.panel, "Short", row.shortLines, error) ||
      !insertLines(db, id, started, row.station, row.panel, "Flatness", row.flatnessLines, error) ||
      !insertLines(db, id, started, row.station, row.panel, "Deviation", row.deviationLines, error))
    return false;
  if (row.hasVerdict && !updatePanelMarks(row.panel, error))
    return false;
  if (!t.commit()) {
    if (error)
      *error = QStringLiteral("committing the test: %1").arg(db.lastError().text());
    return false;
  }
  if (added)
    *added = true;
  return true;
}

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

bool HistoryStore::markUnfiled(const QString& uid, QString* error) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!execBound(q,
                 QStringLiteral("UPDATE test_results SET state = 'unfiled', report_path = NULL, "
                                "record_path = NULL, record_sha = NULL WHERE uid = ?"),
                 {uid}))
    return failed(q, error, "recording the unfiled test");
  return true;
}

bool HistoryStore::markUploaded(const QString& recordPath, const QDateTime& when, QString* error) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!execBound(q,
                 QStringLiteral("UPDATE test_results SET uploaded = 1, uploaded_utc = ?, "
                                "sent_utc = NULL WHERE record_path = ?"),
                 {timeText(when), recordPath}))
    return failed(q, error, "recording the upload");
  return true;
}

bool HistoryStore::updateKnown(const HistoryRow& row, QString* error) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (!execBound(q,
                 QStringLiteral("UPDATE test_results SET uploaded = ?, uploaded_utc = ? WHERE "
                                "uid = ?"),
                 {row.uploaded ? 1 : 0, textOrNull(timeText(row.uploadedAt)), row.uid}))
    return failed(q, error, "updating the test");
  return true;
}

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
  return out;
}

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

bool HistoryStore::knowsRecord(const QString& recordSha) const {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  return execBound(q, QStringLiteral("SELECT 1 FROM test_results WHERE record_sha = ? LIMIT 1"),
                   {recordSha}) &&
         q.next();
}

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
    const QString group = by == YieldGroup::Station    ? QStringLiteral("station")
                          : by == YieldGroup::Firmware ? QStringLiteral("user_fw")
                                                       : QString();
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
      YieldFigures y = figuresOf(q, group.isEmpty() ? 0 : 1);
      if (!group.isEmpty()) {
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
