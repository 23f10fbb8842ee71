// The frame-collecting worker of the signal table.
#include "core/signal/collect_thread.h"

#include "core/device/collect.h"

#include <QThread>
#include <QTimer>

#include <mutex>

CollectThread::CollectThread(QObject* parent, Collect* /*facade*/, uint8_t kind)
    : QObject(parent), kind_(kind), timer_(new QTimer(this)) {
  // A child timer moves with this object to the worker thread; it is started there
  // (SelectFunc), so no running timer has to be handed across threads.
  timer_->setInterval(950);
}

CollectThread::~CollectThread() = default;

void CollectThread::SelectFunc() {
  if (!timer_->isActive())
    timer_->start();
  if (kind_ == 'R')
    connect(timer_, &QTimer::timeout, this, &CollectThread::CollectMatrix, Qt::UniqueConnection);
}

void CollectThread::CollectMatrix() {
  int result = -1;
  {
    // The owner may hold the device lock while it ends this thread (a page change
    // inside a status refresh): waiting for the lock must give way to that.
    std::unique_lock<std::recursive_mutex> lock(deviceLock(), std::defer_lock);
    while (!lock.try_lock()) {
      if (QThread::currentThread()->isInterruptionRequested()) {
        emit fail();
        return;
      }
      QThread::msleep(2);
    }
    if (Collect* f = currentFacade())
      result = f->readFrame('R');
  }
  if (result > 0)
    emit success();
  else
    emit fail();
}
