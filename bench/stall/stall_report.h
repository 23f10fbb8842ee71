// Measures how long the GUI thread is kept from its events: every event it handles and
// the lateness of a 1 ms precise timer (a stall between events shows only there).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>

#include <vector>

class QTimer;

// The application object of the desktop tool. With a monitor attached, every event
// that the GUI thread dispatches is timed.
class KYApplication : public QApplication {
public:
  KYApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  void setEventTimer(std::vector<double>* durationsMs) { durations_ = durationsMs; }

private:
  std::vector<double>* durations_ = nullptr;
  int depth_ = 0;
};

// Stall figures of a set of samples (ms): the maximum and the 99th percentile.
struct StallFigures {
  double longest = 0;
  double p99 = 0;
};

class StallMonitor : public QObject {
public:
  explicit StallMonitor(KYApplication& app);
  ~StallMonitor() override;
  void start();
  // "longest stall <x> ms, p99 <y> ms": the longest event or timer lateness, and the
  // 99th percentile of the timer's lateness.
  QString summary() const;
  // A point in the samples; the figures of what was measured since.
  struct Mark {
    size_t lateness = 0;
    size_t events = 0;
  };
  Mark mark() const { return Mark{lateness_.size(), events_.size()}; }
  StallFigures figuresSince(const Mark& from) const;

private:
  KYApplication& app_;
  QTimer* tick_;
  QElapsedTimer clock_;
  qint64 lastNs_ = -1;
  std::vector<double> lateness_;
  std::vector<double> events_;
};

StallFigures stallFigures(std::vector<double> lateness, const std::vector<double>& events);
// "longest stall <x> ms, p99 <y> ms".
QString stallSummary(const StallFigures& f);
