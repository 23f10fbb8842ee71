// The station history: every finished test as a row of the station's SQLite database,
// kept in step with the report files, sent on to the line's PostgreSQL server when one is
// set, and read back for the lists, the yield and the Pareto.
#pragma once

#include "core/history/history_store.h"
#include "core/sensortest/sensor_engine.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Soft.ini, section "Software", group "History"; missing keys are written with their
// defaults when the settings are first read.
struct HistorySettings {
  QString station;  // "Station"; default the host name
  QString database; // "Database"; default "<test folder>/history.sqlite"
  HistoryServer server;
  // A pending row older than this is taken as left by a crash (see TestHistory::open).
  int pendingGraceS = 60;

  static HistorySettings load(); // the configuration folder's Soft.ini
  // Warnings about the file go to standard error, and to *warnings when given.
  static HistorySettings load(const QString& softIniPath, QStringList* warnings = nullptr);
};

struct SyncResult {
  bool serverConfigured = false;
  bool reached = false;
  int sent = 0;
  int waiting = 0; // rows still queued for the server
  QString error;
};

struct ImportResult {
  int found = 0;
  int added = 0;
  int known = 0;
  std::vector<QString> unreadable; // "path: why"
};

class TestHistory {
public:
  explicit TestHistory(HistorySettings settings,
                       const QString& testRoot = QStringLiteral("./test"));

  // Opens the station database and settles the rows a crash left pending: a row whose
  // panel record is on disk is completed with its paths, one whose files never came is
  // kept as "unfiled" without paths.
  bool open(QString* error);
  HistoryStore& station() { return local_; }
  const HistorySettings& settings() const { return settings_; }

  // A finished test's row before its files are written (state "pending"), and after.
  HistoryRow pendingRowOf(const TestSensor& test) const;
  HistoryRow abortedRowOf(const TestSensor& test, const TestRunResult& run) const;
  bool completeFiling(const HistoryRow& pending, const TestRunResult& run, QString* error);

  // Sends the rows the server has not seen. Each row reaches the server once: the server
  // keeps the first copy of a uid, and the row is marked sent after the server committed.
  // One sending per station database at a time: a second one waits (bounded) for the
  // first and then finds its rows sent; each row counts in the result of one sending.
  SyncResult sync();

  // Adds the panel records under dir (recursively) that the database does not know yet.
  // progress(done, total) is called now and then.
  ImportResult importFolder(const QString& dir,
                            const std::function<void(int, int)>& progress = nullptr);

  // The database to read: the server (after sending what waits) when one is set and
  // reachable, otherwise the station's own, with *note saying why.
  HistoryStore* readStore(QString* note);

private:
  bool reconcile(QString* error);

  HistorySettings settings_;
  QString testRoot_;
  QString databasePath_; // absolute, set by open()
  HistoryStore local_;
  std::unique_ptr<HistoryStore> server_;
};

// The hook the test engine calls: the row is written "pending" before the files, and
// completed after them (or written whole for an aborted test).
class HistoryFilingHook : public TestFilingHook {
public:
  explicit HistoryFilingHook(HistorySettings settings,
                             const QString& testRoot = QStringLiteral("./test"));
  void aboutToFile(const TestSensor& test) override;
  void ended(const TestSensor& test, TestRunResult& run) override;
  // Tests: stop right after the pending row, as a power cut would.
  std::function<void()> afterPendingRow;

private:
  HistorySettings settings_;
  QString testRoot_;
  std::optional<HistoryRow> pending_;
  QString error_;
};

// The test whose panel record is at recordPath was uploaded: its row says so (and goes to
// the line's server again with the next sending). Failures are only logged.
void noteUploaded(const QString& recordPath, const HistorySettings& settings);

// SHA-1 of a file's bytes in hexadecimal; empty when it cannot be read.
QString fileSha1(const QString& path);

// Adds a firmware update attempt to the station's database (the station is the settings').
// Failures are logged and returned (false, *error when given): the update itself stands.
bool recordUpdateAttempt(UpdateAttempt attempt, const HistorySettings& settings,
                         QString* error = nullptr);
// The station's update attempts, newest `limit` (all when 0), oldest first.
std::vector<UpdateAttempt> stationUpdateAttempts(const HistorySettings& settings, int limit,
                                                 QString* error);
