// The CDC table's periodic frame read.
#include "core/session/collect_thread.h"

#include <QTimer>

CollectThread::CollectThread(QObject* parent, DeviceSession& session, uint8_t kind)
    : QObject(parent), session_(session), kind_(kind), timer_(new QTimer(this)) {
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
  if (paused)
    return;
  // Every read takes the facade that is current when it runs.
  if (FrameSnapshotPtr frame = session_.readFrame('R', false))
    emit success(frame);
  else
    emit fail();
}
