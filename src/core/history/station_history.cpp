// The station history: settings, the filing hook, crash reconciliation, sending to the
// line's server and the import of panel records already on disk.
#include "core/history/station_history.h"

#include "core/config/config_dir.h"
#include "core/config/ini_file.h"
#include "core/config/ini_values.h"
#include "core/link/diagnostics.h"
#include "core/sensortest/offline_analysis.h"
#include "core/sensortest/result_matrix.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

// What a row takes from the panel record whatever wrote it: variant, method, size, firmware.
void takePanel(const PanelRecord& rec, HistoryRow* row) {
  row->variant = rec.variant;
  row->method = rec.method;
  row->tx = rec.tx;
  row->rx = rec.rx;
  row->userFirmware = rec.userFirmwareText();
  row->coreFirmware = rec.coreFirmwareText();
}

// A random name for a test run here. Imported records take theirs from the hash of the file
// instead.
QString newUid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void fillLines(HistoryRow& row, const ResultMatrix& result) {
  FailedLines lines = failedLines(result);
  row.openLines = std::move(lines.open);
  row.shortLines = std::move(lines.shorted);
  row.flatnessLines = std::move(lines.flatness);
  row.deviationLines = std::move(lines.deviation);
}

// The report beside a panel record: same stem, ".xls"; empty when there is none.
QString reportBeside(const QString& recordPath) {
  // "A01.panel.json" looks for "A01.xls" in the same folder. A path with any other ending gives an
  // empty text.
  const QString suffix = QStringLiteral(".panel.json");
  if (!recordPath.endsWith(suffix))
    return QString();
  const QString report = recordPath.left(recordPath.size() - suffix.size()) + ".xls";
  return QFileInfo::exists(report) ? report : QString();
}

// Tries the form with milliseconds first, then the one without. A text with no zone is read as
// local time before the conversion. An unreadable text stays invalid, which importFolder uses to
// fall back on the file's date.
QDateTime recordTimeUtc(const QString& text) {
  QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid())
    t = QDateTime::fromString(text, Qt::ISODate);
  return t.toUTC();
}

} // namespace

// Reads through the open file rather than loading it whole. An empty text means the file could not
// be read, since the hash of an empty file is still 40 hex digits.
QString fileSha1(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  QCryptographicHash h(QCryptographicHash::Sha1);
  if (!h.addData(&f))
    return QString();
  return QString::fromLatin1(h.result().toHex());
}

// ---- Settings ----

HistorySettings HistorySettings::load() {
  return load(configFile(QStringLiteral("Soft.ini")));
}

HistorySettings HistorySettings::load(const QString& softIniPath, QStringList* warningsOut) {
  SoftIniGroup ini(softIniPath, QStringLiteral("History"));
  auto value = [&ini](const char* key, const QVariant& fallback) {
    return ini.value(key, fallback);
  };
  auto number = [&ini](const char* key, int fallback, int lo, int hi) {
    return ini.number(key, fallback, lo, hi);
  };
  HistorySettings h;
  h.station = value("Station", QSysInfo::machineHostName()).toString().trimmed();
  // The default above covers only a missing key; this covers one that is there but blank.
  if (h.station.isEmpty())
    h.station = QSysInfo::machineHostName();
  h.database = value("Database", QString()).toString().trimmed();
  HistoryServer& v = h.server;
  v.host = value("Server Host", QString()).toString().trimmed();
  v.port = number("Server Port", 5432, 1, 65535);
  v.database = value("Server Database", QStringLiteral("kycontroller")).toString().trimmed();
  v.user = value("Server User", QString()).toString().trimmed();
  // Not trimmed like the other texts, because spaces at either end may belong to the password.
  v.password = value("Server Password", QString()).toString();
  // With a password the server must be reached over TLS: "prefer" falls back to plain text
  // when an attacker on the way refuses TLS, and the password would travel in the clear.
  const QString sslDefault =
      v.password.isEmpty() ? QStringLiteral("prefer") : QStringLiteral("require");
  v.sslMode = value("Server SSL Mode", sslDefault).toString().trimmed();
  static const QStringList downgradable = {QStringLiteral("disable"), QStringLiteral("allow"),
                                           QStringLiteral("prefer")};
  // The setting is kept as written and only warned about. The default cannot cause this warning,
  // since with a password it is "require"; only a value from the file can.
  if (!v.password.isEmpty() && !v.host.isEmpty() && downgradable.contains(v.sslMode.toLower()))
    ini.warn(QStringLiteral("%1: [Software] History/Server SSL Mode = \"%2\" with a password: "
                            "the connection may go without TLS and the password with it; "
                            "\"require\" or stronger is safe")
                 .arg(softIniPath, v.sslMode));
  // Seconds, at most a minute.
  v.connectTimeoutS = std::min(number("Server Timeout", 3, 1, std::numeric_limits<int>::max()), 60);
  ini.finish(warningsOut);
  return h;
}

// ---- The history ----

TestHistory::TestHistory(HistorySettings settings, const QString& testRoot)
    : settings_(std::move(settings)), testRoot_(testRoot) {}

// Opens the station's database and settles what an interruption left pending, before anyone reads
// or adds rows. It must succeed before the other methods that use the database are called.
bool TestHistory::open(QString* error) {
  const QString path = settings_.database.isEmpty() ? testRoot_ + QStringLiteral("/history.sqlite")
                                                    : settings_.database;
  // SQLite creates the database file but not the folder it is in.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Kept as an absolute path because sync puts its lock file beside the database.
  databasePath_ = QFileInfo(path).absoluteFilePath();
  if (!local_.openSqlite(path, error))
    return false;
  return reconcile(error);
}

// Finds out, for each row left 'pending', whether its files were written after all. A matching
// record on disk makes the row 'done'; without one it becomes 'unfiled'.
bool TestHistory::reconcile(QString* error) {
  // One time for the whole pass. With a grace of 120 s, a row that ended 30 s ago is left for a
  // later open, while one that ended 300 s ago is settled now. A row without a valid end gets no
  // grace.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const HistoryRow& row : local_.pendingRows(error)) {
    // A row being filed right now by another program is younger than the grace time.
    if (row.ended.isValid() && row.ended.secsTo(now) < settings_.pendingGraceS)
      continue;
    QString found;
    // The filed folder is searched first, then the report folder, each without its subfolders. The
    // search ends at the first match.
    for (const QString& dir : {row.filedFolder, row.reportDir}) {
      if (dir.isEmpty() || !found.isEmpty())
        continue;
      QDirIterator it(dir, {QStringLiteral("*.panel.json")}, QDir::Files);
      while (it.hasNext() && found.isEmpty()) {
        const QString path = it.next();
        const auto record = loadPanelRecord(path, nullptr);
        // The barcode alone is not enough, as a folder can hold several tests of one panel, so the
        // record's time has to match as well. A record that another row already has by its hash is
        // passed over.
        if (record && record->time == row.recordTime && record->barcode == row.barcode &&
            !local_.knowsRecord(fileSha1(path)))
          found = path;
      }
    }
    const bool ok = found.isEmpty() ? local_.markUnfiled(row.uid, error)
                                    : local_.completeFiling(row.uid, reportBeside(found), found,
                                                            fileSha1(found), error);
    // The rows not yet reached stay pending, and the next open tries them again.
    if (!ok)
      return false;
    diagPrintf("station history: test %s of %s settled after an interruption (%s)\n",
               qPrintable(row.uid), qPrintable(row.barcodeFiled),
               found.isEmpty() ? "its files were never written" : "its files are there");
  }
  return true;
}

// Describes a test with a verdict before its files exist. The report and record paths and the hash
// stay empty until completeFiling supplies them, or until ended fills them in itself.
HistoryRow TestHistory::pendingRowOf(const TestSensor& test) const {
  const PanelRecord& rec = test.record();
  HistoryRow row;
  row.uid = newUid();
  row.state = QStringLiteral("pending");
  row.started = test.request().start.toUTC();
  // The end is the moment the row is built, and the grace time in reconcile counts from it.
  row.ended = QDateTime::currentDateTimeUtc();
  row.durationMs = row.started.msecsTo(row.ended);
  row.station = settings_.station;
  row.port = test.run().port;
  row.barcode = test.request().barcode;
  row.barcodeFiled = test.folderName();
  // The marks group tests by this value. Without a barcode the folder name takes its place, since
  // an empty text would join all panels without a barcode into one series.
  row.panel = row.barcode.isEmpty() ? row.barcodeFiled : row.barcode;
  takePanel(rec, &row);
  row.pcbId = test.run().pcbId;
  row.verdict = rec.resultText;
  row.hasVerdict = true;
  row.reason = rec.resultReason;
  fillLines(row, test.resultX());
  const QString root = test.request().testRoot;
  // The two folders and the record's time are what reconcile searches with if the program stops
  // before filing ends, so they have to be in the row from the start.
  row.filedFolder = TestSensor::filedFolderFor(root, rec.resultText, test.folderName());
  row.reportDir = root + QLatin1Char('/') + test.folderName();
  row.recordTime = rec.time;
  row.margins = rec.margins;
  row.limitsHash = rec.limits.empty() ? QString() : limitsHash(rec.limits);
  return row;
}

// Starts from the pending row for the identity of the test, its station and times, then removes
// what only a finished test has. The state is 'done' because no files are expected, so reconcile
// leaves the row alone and sync sends it.
HistoryRow TestHistory::abortedRowOf(const TestSensor& test, const TestRunResult& run) const {
  HistoryRow row = pendingRowOf(test);
  row.state = QStringLiteral("done");
  row.verdict = run.resultText.isEmpty() ? QStringLiteral("Disconnect") : run.resultText;
  // Keeps the test out of the panel's first and last marks, although the verdict column holds a
  // text.
  row.hasVerdict = false;
  row.reason = QString::fromStdString(run.error);
  row.openLines.clear();
  row.shortLines.clear();
  row.flatnessLines.clear();
  row.deviationLines.clear();
  row.filedFolder.clear();
  row.reportDir.clear();
  row.recordTime.clear();
  row.margins.clear();
  return row;
}

// Filing counts as done only if the report was written and at least one path is known. With a
// record path and no report path the row is still completed, with the record's hash.
bool TestHistory::completeFiling(const HistoryRow& pending, const TestRunResult& run,
                                 QString* error) {
  // A verdict whose files could not all be written is not filed, whatever it was.
  if (!run.reportWritten || (run.recordPath.isEmpty() && run.reportPath.isEmpty()))
    return local_.markUnfiled(pending.uid, error);
  return local_.completeFiling(pending.uid, run.reportPath, run.recordPath,
                               run.recordPath.isEmpty() ? QString() : fileSha1(run.recordPath),
                               error);
}

// Copies the unsent rows of this station to the line's server, one by one, and marks each here
// once the server has it. The result says how many went and how many still wait; a failure partway
// keeps the count of those already sent.
SyncResult TestHistory::sync() {
  SyncResult r;
  r.serverConfigured = settings_.server.configured();
  QString error;
  // Without a server nothing is sent, and the rows waiting are only counted.
  if (!r.serverConfigured) {
    r.waiting = static_cast<int>(local_.unsentRows(&error).size());
    return r;
  }
  // One sending per station database at a time (the desktop tool after each test, kyctl
  // test, kyctl history sync): the rows to send are read while holding the lock, so rows
  // another sending has sent are not sent again. A holder that is gone leaves a stale lock.
  const QString lockPath = databasePath_ + QStringLiteral(".sync.lock");
  QLockFile sending(lockPath);
  // Zero switches off judging a lock by its age, so a long sending does not lose its lock to
  // another program. A lock whose process has ended is still recognised.
  sending.setStaleLockTime(0);
  // Three connection timeouts, but at least 10 s: a timeout of 3 gives 10, one of 20 gives 60, and
  // the largest, 60, gives 180.
  const int waitS = std::max(10, 3 * settings_.server.connectTimeoutS);
  if (!sending.tryLock(waitS * 1000)) {
    r.waiting = static_cast<int>(local_.unsentRows(&error).size());
    // LockFailedError means another program holds the lock; other errors mean the lock file itself
    // could not be made.
    r.error = sending.error() == QLockFile::LockFailedError
                  ? QStringLiteral("another sending of this station's rows has been running for "
                                   "%1 s; its rows go with it")
                        .arg(waitS)
                  : QStringLiteral("cannot create the lock %1").arg(lockPath);
    return r;
  }
  const std::vector<HistoryRow> rows = local_.unsentRows(&error);
  r.waiting = static_cast<int>(rows.size());
  if (!error.isEmpty()) {
    r.error = error;
    return r;
  }
  // The connection is kept between calls and opened only when there is none or it has closed.
  if (!server_ || !server_->isOpen()) {
    server_ = std::make_unique<HistoryStore>();
    if (!server_->openServer(settings_.server, &r.error)) {
      server_.reset();
      return r;
    }
  }
  r.reached = true;
  for (const HistoryRow& row : rows) {
    bool added = false;
    // A row the server already has is one that was sent before, for example and then uploaded, or
    // one whose mark here failed. insert leaves it as it is, and updateKnown brings its upload
    // columns up to date.
    if (!server_->insert(row, &r.error, &added) ||
        (!added && !server_->updateKnown(row, &r.error))) {
      server_.reset(); // the connection may be gone; the next call connects anew
      return r;
    }
    bool marked = false;
    // Marked only after the server has the row. If the program stops in between, the row stays
    // unsent, and the next call finds its uid known there. The other order could lose a test on
    // the server.
    if (!local_.markSent(row.uid, &r.error, &marked))
      return r;
    // Counted by the sending that marked it.
    if (marked)
      ++r.sent;
    // Lowered even when another sending marked the row first, as it no longer waits.
    --r.waiting;
  }
  return r;
}

// The pointer belongs to this object. A later sync may drop the server store, so the pointer must
// not be kept beyond the next call.
HistoryStore* TestHistory::readStore(QString* note) {
  if (!settings_.server.configured())
    return &local_;
  // Sending comes before reading, so that the server's answer includes this station's newest
  // tests. Any error in it, even after some rows went, falls back to the local database.
  const SyncResult s = sync();
  if (s.reached && s.error.isEmpty())
    return server_.get();
  if (note)
    *note = QStringLiteral("the history server is not reachable (%1); showing this station's "
                           "tests only (%2 waiting to be sent)")
                .arg(s.error)
                .arg(s.waiting);
  return &local_;
}

// Each file found ends up in exactly one place: added, known or unreadable. A file that fails is
// noted with its reason, and the import goes on with the next.
ImportResult TestHistory::importFolder(const QString& dir,
                                       const std::function<void(int, int)>& progress) {
  ImportResult r;
  std::vector<QString> paths;
  QDirIterator it(dir, {QStringLiteral("*.panel.json")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    paths.push_back(it.next());
  // The order of a directory listing is not fixed. Sorting makes the row numbers, and with them
  // the order of sending, the same for the same folder.
  std::sort(paths.begin(), paths.end());
  r.found = static_cast<int>(paths.size());
  int done = 0;
  for (const QString& path : paths) {
    // Reported at every hundredth file: 250 files give 0, 100 and 200 here, and 250 after the
    // loop.
    if (progress && (done % 100 == 0))
      progress(done, r.found);
    ++done;
    const QString sha = fileSha1(path);
    if (sha.isEmpty()) {
      r.unreadable.push_back(path + QStringLiteral(": cannot read the file"));
      continue;
    }
    // Asked before the analysis, which saves that work for known files. It also catches records of
    // tests run at this station, whose uid is random and would not clash with the one made from
    // the hash.
    if (local_.knowsRecord(sha)) {
      ++r.known;
      continue;
    }
    const RecordAnalysis a = analyseRecordFile(path);
    if (!a.readable) {
      r.unreadable.push_back(path + QStringLiteral(": ") + QString::fromStdString(a.error));
      continue;
    }
    const PanelRecord& rec = a.record;
    HistoryRow row;
    // The record's bytes name the row, so a record copied to another station's folder
    // and imported there is still one test on the server.
    row.uid = QStringLiteral("record-") + sha;
    row.state = QStringLiteral("done");
    row.started = recordTimeUtc(rec.time);
    if (!row.started.isValid())
      row.started = QFileInfo(path).lastModified().toUTC();
    // The record gives a single time, so it serves as both start and end.
    row.ended = row.started;
    row.station = settings_.station;
    row.barcode = rec.barcode;
    row.barcodeFiled = QFileInfo(path).dir().dirName();
    row.panel = rec.barcode.isEmpty() ? row.barcodeFiled : rec.barcode;
    takePanel(rec, &row);
    // The verdict the test gave; the lines from the analysis of its data.
    row.verdict = rec.resultText.isEmpty() ? a.verdict.resultText : rec.resultText;
    // Both verdict and reason depend on the record's result text, so the reason is not taken from
    // a different judgement than the verdict.
    row.reason = rec.resultText.isEmpty() ? a.verdict.resultReason : rec.resultReason;
    row.hasVerdict = !row.verdict.isEmpty();
    fillLines(row, a.verdict.result);
    // A record of before margins were kept gets those of its analysis now.
    row.margins = rec.margins.empty() ? a.verdict.margins.margins() : rec.margins;
    // A record without limits is given the hash of those its analysis used, whereas pendingRowOf
    // leaves the hash empty in that case.
    row.limitsHash = limitsHash(rec.limits.empty() ? a.verdict.limits : rec.limits);
    row.recordPath = path;
    row.reportPath = reportBeside(path);
    row.recordSha = sha;
    row.filedFolder = QFileInfo(path).absolutePath();
    row.recordTime = rec.time;
    bool added = false;
    QString error;
    if (!local_.insert(row, &error, &added)) {
      r.unreadable.push_back(path + QStringLiteral(": ") + error);
      continue;
    }
    // insert can still find the uid, for instance when another program imported the same record
    // after the check above; that counts as known.
    added ? ++r.added : ++r.known;
  }
  if (progress)
    progress(r.found, r.found);
  return r;
}

// ---- The hook ----

HistoryFilingHook::HistoryFilingHook(HistorySettings settings, const QString& testRoot)
    : settings_(std::move(settings)), testRoot_(testRoot) {}

// Writes the test as 'pending' before its files, so that an interruption during filing leaves a
// row for reconcile to settle. A failure here does not stop the filing: it is kept in error_ for
// ended to deal with.
void HistoryFilingHook::aboutToFile(const TestSensor& test) {
  pending_.reset();
  error_.clear();
  TestHistory history(settings_, testRoot_);
  if (!history.open(&error_))
    return;
  HistoryRow row = history.pendingRowOf(test);
  if (!history.station().insert(row, &error_))
    return;
  // Set only once the row is in the database, because ended takes it as the sign that there is a
  // row to update.
  pending_ = std::move(row);
  if (afterPendingRow)
    afterPendingRow();
}

// Finishes the history of one test in one of three ways: the pending row is completed, a test with
// a verdict but no pending row is added whole, or a test without a verdict is added as aborted.
void HistoryFilingHook::ended(const TestSensor& test, TestRunResult& run) {
  TestHistory history(settings_, testRoot_);
  QString error;
  if (history.open(&error)) {
    if (pending_ && run.verdict) {
      history.completeFiling(*pending_, run, &error);
    } else if (run.verdict) {
      // The row could not be written before the files (the database was busy or could
      // not be opened then): written whole now, so that the test is not missing.
      HistoryRow row = history.pendingRowOf(test);
      row.state = run.reportWritten ? QStringLiteral("done") : QStringLiteral("unfiled");
      row.reportPath = run.reportPath;
      row.recordPath = run.recordPath;
      row.recordSha = run.recordPath.isEmpty() ? QString() : fileSha1(run.recordPath);
      // The row is now there in full, so the failure kept from aboutToFile no longer matters and
      // is not reported.
      if (history.station().insert(row, &error))
        error_.clear();
    } else {
      history.station().insert(history.abortedRowOf(test, run), &error);
    }
  }
  // The earlier failure is reported only when this call brought no error of its own.
  if (error.isEmpty())
    error = error_;
  // Cleared so that the next test does not take over this one's row or error.
  pending_.reset();
  error_.clear();
  if (!error.isEmpty()) {
    // Trouble with the history becomes a warning of the run and leaves its verdict as it is.
    run.warnings.push_back("station history: " + error.toStdString());
    diagPrintf("station history: %s\n", qPrintable(error));
  }
}

// An upload that cannot be noted is only logged, and the caller is not told. The row is not sent
// from here; it becomes unsent again and goes with the next sync.
void noteUploaded(const QString& recordPath, const HistorySettings& settings) {
  if (recordPath.isEmpty())
    return;
  TestHistory history(settings);
  QString error;
  if (!history.open(&error) ||
      !history.station().markUploaded(recordPath, QDateTime::currentDateTimeUtc(), &error))
    diagPrintf("station history: %s\n", qPrintable(error));
}

// ---- Firmware update attempts ----

namespace {

// The station's own database, where TestHistory keeps it; update attempts stay on the
// station (the line's server takes the tests).
bool openStation(HistoryStore& store, const HistorySettings& settings, QString* error) {
  // Opens the store directly instead of through TestHistory, so recording or listing updates does
  // not settle pending tests.
  const QString path =
      settings.database.isEmpty() ? QStringLiteral("./test/history.sqlite") : settings.database;
  QDir().mkpath(QFileInfo(path).absolutePath());
  return store.openSqlite(path, error);
}

} // namespace

// The attempt is taken by value, so filling in the station does not change the caller's copy.
bool recordUpdateAttempt(UpdateAttempt attempt, const HistorySettings& settings, QString* error) {
  if (attempt.station.isEmpty())
    attempt.station = settings.station;
  HistoryStore store;
  QString why;
  // The reason goes to a text of its own, so that the log can name it even when the caller passes
  // no error pointer.
  const bool ok = openStation(store, settings, &why) && store.insertUpdateAttempt(attempt, &why);
  if (!ok) {
    warnPrintf("station history: the update attempt was not recorded: %s\n", qPrintable(why));
    if (error)
      *error = why;
  }
  return ok;
}

// Attempts come oldest first, as updateAttempts returns them. An empty list may also mean that the
// database could not be opened or read, which the error tells.
std::vector<UpdateAttempt> stationUpdateAttempts(const HistorySettings& settings, int limit,
                                                 QString* error) {
  HistoryStore store;
  if (!openStation(store, settings, error))
    return {};
  return store.updateAttempts(limit, error);
}
