// The accuracy check window: five targets one after the other over the whole screen, the
// errors of the touches the controller reports, and the verdict against the tolerance.
#pragma once

#include "core/calibration/calibration_verify.h"
#include "core/device/long_operation.h"

#include <QDialog>

#include <memory>

class DeviceThread;
class QLabel;
class QPushButton;

class AccuracyWindow : public QDialog {
  Q_OBJECT
public:
  // screenMm: the screen's size in millimetres when the operator gave it (the Touch
  // Rotation dialog's screen size); otherwise the display's own.
  AccuracyWindow(QWidget* parent, DeviceThread* device, int maxCoordinate,
                 CalScreenMm screenMm = {});
  ~AccuracyWindow() override;

  // Lays out on the screen, starts the check on the device thread and shows the window
  // full screen. false (nothing started) without a screen size or with a busy thread.
  bool start();
  bool checking() const { return opId_ != 0; }
  // The last data the check published (null before the first).
  const CalVerifyData* data() const { return data_.get(); }
  const OperationResult& result() const { return result_; }
  const CalGeometry& screenGeometry() const { return geometry_; }
  QLabel* instructionLabel() const { return instruction_; }
  QLabel* resultLabel() const { return results_; }
  QPushButton* closeButton() const { return close_; }

public slots:
  // Escape and the Close button: a running check stops (touch output back on), then the
  // window closes.
  void reject() override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void onProgress(int id, const OperationProgress& progress);
  void onFinished(int id, const OperationResult& result);
  void showResults();

  DeviceThread* device_;
  int maxCoordinate_;
  CalScreenMm screenMm_;
  CalGeometry geometry_;
  std::array<CalPoint, kCalVerifyTargets> targets_{};
  double tolerance_ = kDefaultCalToleranceMm;
  int opId_ = 0;
  bool closing_ = false;
  std::shared_ptr<const CalVerifyData> data_;
  OperationResult result_;
  QLabel* instruction_;
  QLabel* results_;
  QPushButton* close_;
};
