// The station history's values: one test as a row, the filters of a query and the
// yield, Pareto, line-count, margins and margin-distribution answers.
#pragma once

#include "core/sensortest/margin_recorder.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// One finished test. Times are UTC.
struct HistoryRow {
  qint64 id = 0;          // the database's own number (differs between station and server)
  QString uid;            // the row's identity everywhere (station and server)
  QString state;          // "pending" (being filed), "done", "unfiled" (files never written)
  QDateTime started;      // UTC
  QDateTime ended;        // UTC
  qint64 durationMs = -1; // -1: unknown (imported records)
  QString station;
  QString port;         // the controller's USB port, the fixture ("1-3.2"); empty: unknown
  QString barcode;      // as typed
  QString barcodeFiled; // the folder name the files were filed under
  QString panel;        // what tells one panel from another: the barcode, or the filed name
  QString variant;      // "KY" or "KYM"
  QString method;       // "single-pass", "two-pass", "kym"
  int tx = 0;
  int rx = 0;
  QString userFirmware; // "<name> <major>.<minor>"
  QString coreFirmware; // empty without a core firmware
  QString pcbId;
  QString verdict; // the result text, "Disconnect" when aborted
  bool hasVerdict = false;
  QString reason; // the result reason, or why the test was aborted
  std::vector<QString> openLines;
  std::vector<QString> shortLines;
  std::vector<QString> flatnessLines;
  std::vector<QString> deviationLines; // uniformity deviation (two-pass "Failed")
  QString reportPath;
  QString recordPath;
  QString recordSha; // SHA-1 of the panel record's bytes (finds records already known)
  QString filedFolder;
  QString reportDir;
  QString recordTime; // the panel record's "time" (finds the record of a pending row)
  bool uploaded = false;
  QDateTime uploadedAt;
  bool firstOfPanel = false;        // the panel's first test with a verdict
  bool lastOfPanel = false;         // the panel's latest test with a verdict
  QString limitsHash;               // the limits the verdict came from (empty: not known)
  std::vector<LimitMargin> margins; // per limit key the test's extreme
};

struct HistoryFilter {
  std::optional<QDateTime> since; // inclusive, any time zone (compared in UTC)
  std::optional<QDateTime> until; // exclusive
  QString barcode;
  QString verdict;
  QString station;
  int limit = 0; // 0: all; otherwise the latest `limit` rows
};

// Port: by fixture, a station's port (the same port name on two stations is two fixtures).
enum class YieldGroup { None, Hour, Day, Station, Firmware, Port, Limits };

// Port: by fixture, as the yield (a station's port).
enum class MarginGroup { None, Day, Station, Port, Firmware, Limits };

// One limit key (in one group) over a period: the margins of its tests.
struct MarginFigures {
  QString key;
  QString group; // the day, station, firmware or limits hash; empty: all
  qint64 tests = 0;
  qint64 failed = 0; // tests past the limit (negative margin)
  double mean = 0;
  double sigma = 0; // sample standard deviation; 0 with fewer than two tests
  double min = 0;   // the smallest margin
  QString minPanel; // the panel it was seen on
  // One-sided process capability: mean ÷ 3σ; none (NaN) when σ is 0.
  double cpk() const;
  std::vector<std::pair<QString, double>> trend; // (day, mean margin), oldest first
};

// One limit key over a period: how its margins spread, in bins of one width counted from
// the limit (margin 0), so that the limit is always a bin edge: bin k holds the margins
// in [k·width, (k+1)·width). The bins run from the one of min(smallest margin, 0) to the
// one of max(largest margin, 0): the limit is always on the picture.
struct MarginDistribution {
  QString key;
  double width = 1;           // 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 × 10^n
  int first = 0;              // the number k of counts[0] (≤ 0)
  std::vector<qint64> counts; // per bin, from bin `first` on
  qint64 tests = 0;
  qint64 past = 0;    // margins below 0: those of the bins below 0
  double lowest = 0;  // the smallest margin
  double highest = 0; // the largest margin
};

struct YieldFigures {
  QString group;   // the hour ("2026-12-14T09"), day, station, firmware or port; empty: all
  QString station; // by port: the port's station
  int tests = 0;   // tests with a verdict
  int aborted = 0;
  int firstTests = 0; // panels whose first test lies in the period
  int firstOk = 0;
  int lastTests = 0; // panels whose latest test lies in the period
  int lastOk = 0;
  int retests = 0; // tests that were not a panel's first
  double firstPassYield() const { return firstTests ? 100.0 * firstOk / firstTests : 0; }
  double finalYield() const { return lastTests ? 100.0 * lastOk / lastTests : 0; }
};

// The station's counters since a time: tests with a verdict, of them OK and NG, and the
// first-pass yield over the panels whose first test lies in the period.
struct ShiftCounts {
  int tested = 0;
  int ok = 0;
  int ng = 0;
  int firstTests = 0;
  int firstOk = 0;
  // 0..100; none without a first test in the period.
  std::optional<double> firstPassYield() const {
    if (firstTests == 0)
      return std::nullopt;
    return 100.0 * firstOk / firstTests;
  }
};

// One bar of the Pareto: panels that failed this line in this way.
struct LineFailure {
  QString kind; // "Open", "Short", "Flatness", "Deviation"
  QString line; // "TX3", "RX11"
  int panels = 0;
};

struct YieldReport {
  YieldFigures total;
  std::vector<YieldFigures> groups; // in group order
  std::vector<LineFailure> pareto;  // most panels first
};
