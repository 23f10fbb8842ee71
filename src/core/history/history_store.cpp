// The results database: opening it (SQLite or the line's PostgreSQL server), its schema
// and migrations, the same SQL for both. The rows a test adds are in history_writes.cpp,
// the reports in history_queries.cpp.
#include "core/history/history_store.h"

#include "core/history/history_sql.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

using namespace history_sql;

namespace {

// Keeps test results in one SQL table and their failing lines in a second, over a Qt connection
// that each store names through this counter. Opening closes any earlier connection, then migrates
// the schema; the other methods look the connection up by name, so a store must be opened first.
// Inserting a test writes its row, its line entries and the panel's first and last marks in one
// transaction. The yield query sums those marks, and the Pareto query counts panels in the line
// table.
QAtomicInteger<quint64> connectionCounter;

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
      // 3: the controller's port (the fixture); rows of before have none ('').
      {"ALTER TABLE test_results ADD COLUMN port TEXT NOT NULL DEFAULT ''",
       // Time first: a period's rows are a slice of it (the Station page reads today's
       // figures by port), grouped after.
       "CREATE INDEX test_results_port_yield ON test_results (started_utc, station, port,"
       " has_verdict, is_first, first_ok, is_last, last_ok)"},
      // 4: every firmware update attempt of the station, successful or not.
      {"CREATE TABLE update_attempts ("
       " id %ID%,"
       " time_utc TEXT NOT NULL,"
       " station TEXT NOT NULL,"
       " port TEXT NOT NULL,"
       " pcb_id TEXT NOT NULL,"
       " source TEXT NOT NULL,"
       " files TEXT NOT NULL,"
       " server_version TEXT NOT NULL,"
       " user_before TEXT NOT NULL,"
       " user_after TEXT NOT NULL,"
       " core_before TEXT NOT NULL,"
       " core_after TEXT NOT NULL,"
       " outcome TEXT NOT NULL,"
       " step TEXT NOT NULL,"
       " detail TEXT NOT NULL)",
       "CREATE INDEX update_attempts_time ON update_attempts (time_utc)"},
      // 5: margins per limit: one entry per test and limit key, their sums per day (what the
      // margins report reads for whole days), and the hash of the limits each test used.
      {"ALTER TABLE test_results ADD COLUMN limits_hash TEXT",
       "CREATE INDEX test_results_limits_yield ON test_results (limits_hash, started_utc,"
       " has_verdict, is_first, first_ok, is_last, last_ok)",
       "CREATE TABLE test_margins ("
       " result_id BIGINT NOT NULL,"
       " started_utc TEXT NOT NULL,"
       " station TEXT NOT NULL,"
       " port TEXT NOT NULL DEFAULT '',"
       " panel TEXT NOT NULL,"
       " user_fw TEXT NOT NULL,"
       " limits_hash TEXT NOT NULL,"
       " key TEXT NOT NULL,"
       " value DOUBLE PRECISION NOT NULL,"
       " lim DOUBLE PRECISION NOT NULL,"
       " margin DOUBLE PRECISION NOT NULL,"
       " place TEXT NOT NULL,"
       " pass TEXT NOT NULL)",
       "CREATE INDEX test_margins_time ON test_margins (started_utc)",
       "CREATE INDEX test_margins_result ON test_margins (result_id)",
       "CREATE TABLE margin_days ("
       " day TEXT NOT NULL,"
       " station TEXT NOT NULL,"
       " port TEXT NOT NULL DEFAULT '',"
       " user_fw TEXT NOT NULL,"
       " limits_hash TEXT NOT NULL,"
       " key TEXT NOT NULL,"
       " n BIGINT NOT NULL,"
       " failed BIGINT NOT NULL,"
       " total DOUBLE PRECISION NOT NULL,"
       " squares DOUBLE PRECISION NOT NULL,"
       " lowest DOUBLE PRECISION NOT NULL,"
       " lowest_panel TEXT NOT NULL,"
       " UNIQUE (day, station, port, user_fw, limits_hash, key))"},
  };
  return list;
}

} // namespace

// Qt keeps connections in a process-wide table by name, so two stores need different names: the
// first gets ky_history_0, the next ky_history_1. Relaxed ordering is enough because only the
// uniqueness of the number matters.
HistoryStore::HistoryStore()
    : name_(QStringLiteral("ky_history_%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

HistoryStore::~HistoryStore() {
  close();
}

// Can be called on a store that was never opened or is already closed, since an unregistered name
// is skipped. Both open methods rely on that.
void HistoryStore::close() {
  if (QSqlDatabase::contains(name_)) {
    {
      // The inner block destroys this handle before removeDatabase(); Qt warns that the connection
      // is still in use when a handle outlives it.
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      db.close();
    }
    QSqlDatabase::removeDatabase(name_);
  }
}

bool HistoryStore::isOpen() const {
  // The false argument stops database() from opening a closed connection, which would change the
  // very state being asked about.
  return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

// The two databases differ in how a key numbers itself: SQLite fills an INTEGER PRIMARY KEY on its
// own, while PostgreSQL takes the number from the sequence behind BIGSERIAL. Text without the
// placeholder passes through unchanged.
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

// Same sequence as openSqlite(), but for PostgreSQL and up to the current schema version. Setting
// server_ first matters, because migrate() goes through ddl(), which picks the key type from it.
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
  // Case and surrounding blanks are forgiven: " Require " is accepted as "require". The check uses
  // this normalised text and so do the connect options, while the error message shows the value as
  // it was given.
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

// With the two entries in migrations() this is 2, and it rises by itself when another entry is
// appended.
int HistoryStore::currentSchemaVersion() {
  return static_cast<int>(migrations().size());
}

// A failed query and an empty version table both give 0, the latter because MAX over no rows is
// NULL. Either way migrate() starts with version 1.
int HistoryStore::schemaVersion() const {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next())
    return 0;
  return q.value(0).toInt();
}

// Applies each version between the recorded one and the target, in order. The target must not
// exceed currentSchemaVersion(), because it leads to an index into migrations().
bool HistoryStore::migrate(int target, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  {
    // Looked for first: the server would answer "IF NOT EXISTS" with a notice on stderr.
    QSqlQuery q(db);
    // The CREATE runs only when the SELECT fails, so an existing version table is left alone. The
    // enclosing block ends the query before the migrations begin.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")) &&
        !q.exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL, "
                               "applied_utc TEXT NOT NULL)")))
      return failed(q, error, "creating the schema version table");
  }
  const int have = schemaVersion();
  // A database written with a newer schema is refused, because its tables may no longer match the
  // SQL here.
  if (have > currentSchemaVersion()) {
    if (error)
      *error = QStringLiteral("the database has schema version %1; this program knows up to %2")
                   .arg(have)
                   .arg(currentSchemaVersion());
    return false;
  }
  // From version 0 to 2 the loop runs 1 and then 2, and with 2 recorded it runs nothing. Each
  // version has its own transaction, so a failure in 2 keeps a finished 1 and the next open
  // resumes at 2.
  for (int v = have + 1; v <= target; ++v) {
    Transaction t(db);
    if (!t.started()) {
      if (error)
        *error = db.lastError().text();
      return false;
    }
    for (const char* statement : migrations()[static_cast<size_t>(v - 1)]) {
      QSqlQuery q(db);
      // The marker is not SQL, so it is carried out here and skips the exec below. It has to
      // follow the CREATE TABLE of test_lines in the list, since it inserts into that table.
      if (QLatin1String(statement) == QLatin1String("@backfill-lines")) {
        if (!q.exec(QStringLiteral("SELECT id, started_utc, station, panel, open_lines, "
                                   "short_lines, flatness_lines, deviation_lines FROM "
                                   "test_results")))
          return failed(q, error, "reading rows for their line entries");
        while (q.next()) {
          const qint64 id = q.value(0).toLongLong();
          // The start time is copied as stored text without conversion, so the line entries match
          // the same time ranges as their test.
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
    // Recorded in the same transaction as the schema change, so the version number and the tables
    // cannot disagree after a failure.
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
