// The event timer of the application object and the precise-timer probe of the stall report.
#include "stall/stall_report.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

// Collects two sample lists, the duration of outermost event dispatches and the lateness of a 1 ms
// timer, and reduces them to a longest stall and a 99th percentile. notify() writes through a
// pointer to the monitor's events_, which start() hands over and the destructor takes back. The
// percentile comes from the timer samples alone.
KYApplication::KYApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KYApplication::notify(QObject* receiver, QEvent* event) {
  // Only the outermost dispatch on the GUI thread counts: nested ones are part of it.
  if (!durations_ || depth_ > 0 || QThread::currentThread() != thread())
    return QApplication::notify(receiver, event);
  QElapsedTimer t;
  t.start();
  ++depth_;
  const bool handled = QApplication::notify(receiver, event);
  --depth_;
  durations_->push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  return handled;
}

StallMonitor::StallMonitor(KYApplication& app) : app_(app), tick_(new QTimer(this)) {
  tick_->setTimerType(Qt::PreciseTimer);
  tick_->setInterval(1);
  connect(tick_, &QTimer::timeout, this, [this] {
    const qint64 now = clock_.nsecsElapsed();
    // The first tick has no predecessor and only sets lastNs_. Ticks 5 ms apart count as 4 ms
    // late; ticks 0.4 ms apart clamp to 0.
    if (lastNs_ >= 0)
      lateness_.push_back(std::max(0.0, static_cast<double>(now - lastNs_) / 1e6 - 1.0));
    lastNs_ = now;
  });
  lateness_.reserve(1 << 16);
  events_.reserve(1 << 18);
}

// events_ dies with the monitor, so the application must drop its pointer first.
StallMonitor::~StallMonitor() {
  app_.setEventTimer(nullptr);
}

void StallMonitor::start() {
  app_.setEventTimer(&events_);
  clock_.start();
  tick_->start();
}

// Takes lateness by value because nth_element reorders it; empty lists give zeros.
StallFigures stallFigures(std::vector<double> lateness, const std::vector<double>& events) {
  StallFigures f;
  for (double e : events)
    f.longest = std::max(f.longest, e);
  for (double l : lateness)
    f.longest = std::max(f.longest, l);
  if (!lateness.empty()) {
    // 200 samples give index 198, the second largest; a single sample gives index 0.
    const size_t k = std::min(lateness.size() - 1, lateness.size() * 99 / 100);
    std::nth_element(lateness.begin(), lateness.begin() + static_cast<long>(k), lateness.end());
    f.p99 = lateness[k];
  }
  return f;
}

StallFigures StallMonitor::figuresSince(const Mark& from) const {
  // A mark past the end is clamped and yields an empty tail.
  const auto tail = [](const std::vector<double>& v, size_t at) {
    return std::vector<double>(v.begin() + static_cast<long>(std::min(at, v.size())), v.end());
  };
  return stallFigures(tail(lateness_, from.lateness), tail(events_, from.events));
}

QString stallSummary(const StallFigures& f) {
  return QStringLiteral("longest stall %1 ms, p99 %2 ms")
      .arg(f.longest, 0, 'f', 1)
      .arg(f.p99, 0, 'f', 1);
}

QString StallMonitor::summary() const {
  return stallSummary(stallFigures(lateness_, events_));
}
