// The "Noise" dialog of the signal area: N frames captured on the device thread, the
// progress, and the sigma of every node as a map with its colour scale.
#pragma once

#include "core/device/frame_noise.h"
#include "core/device/long_operation.h"

#include <QDialog>

#include <memory>

class DeviceThread;
namespace Ui {
class NoiseDialog;
}

// The sigma map: one cell per node (RX across, TX down) and the colour scale at the right
// from 0 (bottom) to the largest sigma (top).
class NoiseMapView : public QWidget {
  Q_OBJECT
public:
  explicit NoiseMapView(QWidget* parent = nullptr);
  void setData(std::shared_ptr<const NoiseData> data);
  const NoiseData* data() const { return data_.get(); }
  double scaleMax() const { return scaleMax_; }
  // The cell of node (t, r), empty before the first frame.
  QRect cellRect(int t, int r) const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QRect mapRect() const;
  std::shared_ptr<const NoiseData> data_;
  double scaleMax_ = 0;
};

class NoiseDialog : public QDialog {
  Q_OBJECT
public:
  NoiseDialog(QWidget* parent, DeviceThread* device);
  ~NoiseDialog() override;
  NoiseMapView* mapView() const { return map_; }
  bool capturing() const { return opId_ != 0; }

public slots:
  void startCapture();
  void stopCapture();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void onProgress(int id, const OperationProgress& progress);
  void onFinished(int id, const OperationResult& result);
  void showSummary(const NoiseData& d);
  void setRunning(bool running);

  std::unique_ptr<Ui::NoiseDialog> ui_;
  DeviceThread* device_;
  NoiseMapView* map_;
  int opId_ = 0;
};
