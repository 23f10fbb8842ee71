// CollectThread: the CDC table's frame reads, every 950 ms on the device thread.
#pragma once

#include "core/session/device_session.h"

#include <QObject>

#include <cstdint>

class QTimer;

class CollectThread : public QObject {
  Q_OBJECT
public:
  // Lives on the device thread; its timer is started there (SelectFunc).
  CollectThread(QObject* parent, DeviceSession& session, uint8_t kind);
  ~CollectThread() override;

  uint8_t kind() const { return kind_; }
  // While a long operation pauses the periodic reads, the timer's ticks read nothing.
  bool paused = false;

signals:
  void success(const FrameSnapshotPtr& frame);
  void fail();

public slots:
  // Starts the 950 ms timer and, for kind 'R', connects it to CollectMatrix.
  void SelectFunc();
  // One 'R' frame read through the session: success(frame) or fail().
  void CollectMatrix();

private:
  DeviceSession& session_;
  uint8_t kind_;
  QTimer* timer_;
};
