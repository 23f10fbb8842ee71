// FPSrefresh: a timer in its own thread whose ticks reach the GUI thread queued.
#include "gui/app/fpsrefresh.h"

#include "gui/app/kycontroller.h"

#include <QTimer>

FPSrefresh::FPSrefresh(QObject* parent, KYController* window) : QThread(parent), window_(window) {}

void FPSrefresh::run() {
  QTimer timer;
  timer.start(kPeriodMs);
  // This object belongs to the GUI thread, so each tick is a queued call there.
  connect(&timer, &QTimer::timeout, this, &FPSrefresh::timeoutSlot);
  exec();
}

void FPSrefresh::timeoutSlot() {
  window_->RefreshUSBStatus();
  window_->RefreshFPS();
}
