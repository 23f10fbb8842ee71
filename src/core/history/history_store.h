// One results database (the station's SQLite file or the line's PostgreSQL server): its
// schema and migrations, the rows and the yield, Pareto and list queries.
#pragma once

#include "core/history/history_types.h"
#include "core/history/update_attempt.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

// How to reach the line's PostgreSQL server. The password is never printed or logged.
struct HistoryServer {
  QString host; // empty: no server
  int port = 5432;
  QString database;
  QString user;
  QString password;
  QString sslMode = QStringLiteral("prefer"); // libpq's sslmode: TLS whenever the server offers it
  int connectTimeoutS = 3;
  bool configured() const { return !host.isEmpty(); }
};

// Every query binds its values; no text of a row or a filter ever becomes SQL.
// Functions returning bool give false on a database error with *error set.
class HistoryStore {
public:
  HistoryStore();
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens (creating when missing) an SQLite file in WAL mode and brings its schema up to
  // date (or up to schemaVersion: tests of the migrations).
  bool openSqlite(const QString& path, QString* error, int schemaVersion = currentSchemaVersion());
  // Connects to the server (bounded by its connect time-out) and brings its schema up to
  // date.
  bool openServer(const HistoryServer& server, QString* error);
  void close();
  bool isOpen() const;

  // The schema version the database holds (0: none yet).
  int schemaVersion() const;
  static int currentSchemaVersion();

  // Adds a row with its line entries and updates its panel's first/last marks, in one
  // transaction. A row whose uid is already there is left as it is (*added = false).
  bool insert(const HistoryRow& row, QString* error, bool* added = nullptr);
  // A pending row's files were written: paths, record hash, state "done".
  bool completeFiling(const QString& uid, const QString& reportPath, const QString& recordPath,
                      const QString& recordSha, QString* error);
  // A pending row whose files never came: state "unfiled", no paths.
  bool markUnfiled(const QString& uid, QString* error);
  // The test of this panel record was uploaded; its row goes to the server again.
  bool markUploaded(const QString& recordPath, const QDateTime& when, QString* error);
  // A row the database already holds takes the upload state of `row`.
  bool updateKnown(const HistoryRow& row, QString* error);
  // Rows not yet sent to the server (station database), oldest first; pending rows wait.
  std::vector<HistoryRow> unsentRows(QString* error) const;
  // *marked: the row was waiting and is marked now (false when it was marked already).
  bool markSent(const QString& uid, QString* error, bool* marked = nullptr);
  std::vector<HistoryRow> pendingRows(QString* error) const;
  bool knowsRecord(const QString& recordSha) const;

  // Rows matching the filter, oldest first.
  std::vector<HistoryRow> rows(const HistoryFilter& filter, QString* error) const;
  // Yield and Pareto over the rows matching the filter (barcode, station, period).
  std::optional<YieldReport> yield(const HistoryFilter& filter, YieldGroup by,
                                   QString* error) const;
  std::optional<std::vector<LineFailure>> pareto(const HistoryFilter& filter, QString* error) const;
  // The counters over the tests started at or after `since` (an aborted test, without a
  // verdict, is not counted).
  std::optional<ShiftCounts> shiftCounts(const QDateTime& since, QString* error) const;

  // Firmware update attempts: one is added; the newest `limit` (all when 0), oldest first.
  bool insertUpdateAttempt(const UpdateAttempt& attempt, QString* error);
  std::vector<UpdateAttempt> updateAttempts(int limit, QString* error) const;

  // Per limit key (and group) the margins of the tests in the period and at the station of
  // the filter (its barcode and verdict do not apply); keys in the analyses' order.
  std::optional<std::vector<MarginFigures>> margins(const HistoryFilter& filter, MarginGroup by,
                                                    QString* error) const;
  // Per limit key the distribution of the margins of the same tests as margins(), in about
  // `bins` bins (at most that many), counted by the database from one snapshot of it; keys
  // in the same order as margins(). A key with an infinite margin has none.
  std::optional<std::vector<MarginDistribution>>
  marginDistributions(const HistoryFilter& filter, int bins, QString* error) const;

private:
  bool migrate(int target, QString* error);
  bool updatePanelMarks(const QString& panel, QString* error);
  QString ddl(const QString& text) const;

  QString name_;
  bool server_ = false;
};
