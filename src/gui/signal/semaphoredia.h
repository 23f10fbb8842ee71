// SemaphoreDia: the CDC colour table of the live signal, refreshed from the device thread.
#pragma once

#include "core/session/device_session.h"

#include <QDialog>
#include <QModelIndex>

#include <memory>

namespace Ui {
class SemaphoreDia;
}
class DeviceThread;
class QStandardItemModel;

class SemaphoreDia : public QDialog {
  Q_OBJECT
public:
  // Shows `initial` (the last frame read, or none) and, with a device thread, asks it for
  // an 'R' frame every 950 ms until the table goes.
  SemaphoreDia(QWidget* parent, DeviceThread* device, const FrameSnapshotPtr& initial);
  ~SemaphoreDia() override;

  // 0 live, 1 hold maximum, 2 hold minimum.
  void setHoldMode(int mode) { holdMode_ = mode; }
  int holdMode() const { return holdMode_; }
  QStandardItemModel* model() const { return model_; }
  // The frame whose layout the shown values follow (for the zoom window).
  const FrameSnapshotPtr& frame() const { return frame_; }

signals:
  void Destory();

public slots:
  // After each read of the device thread: hold rule, shownValues, recolouring.
  void RefreshTable(const FrameSnapshotPtr& frame);
  // Opens the zoom window of a valid cell, modally.
  void onTableClicked(const QModelIndex& index);

private:
  std::unique_ptr<Ui::SemaphoreDia> ui;
  QStandardItemModel* model_;
  DeviceThread* device_;
  FrameSnapshotPtr frame_;
  int tx_ = 0;
  int rx_ = 0;
  int holdMode_ = 0;
  int threshold_ = 0;
};
