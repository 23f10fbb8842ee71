// CalWindow: the full-screen calibration window with its targets, progress circle and area mode.
#pragma once

#include "core/calibration/calibration_operation.h"
#include "core/device/long_operation.h"

#include <QDialog>
#include <QRect>
#include <QSizeF>

#include <functional>
#include <memory>

class DeviceThread;
class QCheckBox;
class QLabel;
class QPushButton;

// The screen the calibration covers and the display's rotation (0..3).
struct CalScreenInfo {
  QRect geometry;
  int orientation = 0;
  QSizeF physicalMm; // the screen's size in millimetres, empty when unknown
};
// Where the screen information comes from: the screen `near` is on, unless a test put
// another provider in (nullptr restores the real screen).
using CalScreenProvider = std::function<CalScreenInfo(const QWidget* near)>;
void setCalScreenProvider(CalScreenProvider provider);
CalScreenInfo calScreenFor(const QWidget* near);

// The controller runs the calibration; this window shows what it asks for. The polling,
// the start and the final write run as a CalibrationOperation on the device thread; the
// window paints from the snapshots it publishes and never talks to the device itself.
class CalWindow : public QDialog {
  Q_OBJECT
public:
  // mainWindow is the parent, hidden while the window is up. maxCoordinate and
  // touchEnabled are the controller's as the main window last saw them.
  CalWindow(QWidget* mainWindow, DeviceThread* device, int maxCoordinate, bool touchEnabled);
  ~CalWindow() override;

  // For tests and the main window.
  const CalPayload& payload() const { return payload_; }
  const CalGeometry& screenGeometry() const { return geometry_; }
  CalRect areaRect() const { return areaRect_; }
  bool drawing() const { return drawing_; }
  bool calibrating() const { return opId_ != 0; }
  // The last status the controller answered (targetCode 0 before the first).
  int targetCode() const;
  int progress() const;
  const OperationResult& result() const { return result_; }
  QPushButton* quitButton() const { return quitButton_; }
  QCheckBox* areaModeBox() const { return areaBox_; }
  QLabel* hintLabel() const { return hint_; }
  // The one line that says what to do.
  QLabel* instructionLabel() const { return instruction_; }

signals:
  // Carries the touch-output state found at construction; the main window's recovery
  // takes it.
  void WindowDestory(bool touchEnabled);
  // The window is closing (by Quit, Escape, the completion or the window manager).
  void closeEvent();

public slots:
  // Lays the window out on its screen, starts the calibration on the device thread and
  // shows the window over the whole screen with the main window hidden. false (nothing
  // started, nothing shown) for a screen of no size or a busy device thread.
  bool calStart();
  // "Quit": the calibration ends with the current payload written; the window closes
  // when the device thread has finished it.
  void calStop();
  void checkBoxSelect(int state);
  // A new status from the controller: repaint.
  void rePaint();
  // Emits WindowDestory with the touch-output state found at construction.
  void SendOutput();
  // Escape and every other rejection end the calibration like Quit.
  void reject() override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void onProgress(int id, const OperationProgress& progress);
  void onFinished(int id, const OperationResult& result);
  void layoutControls();
  void resetPayload();
  void computeTargets();
  QPoint clampToWindow(const QPoint& p) const;

  QWidget* mainWindow_;
  DeviceThread* device_;
  bool touchEnabled_;
  int maxCoordinate_;
  CalGeometry geometry_;
  CalPayload payload_;
  std::array<CalPoint, 4> corners_{};
  CalRect areaRect_;
  bool drawing_ = false;
  std::shared_ptr<CalibrationControl> control_;
  CalibrationSnapshotPtr status_;
  int opId_ = 0;
  bool finished_ = false;
  bool quitting_ = false;
  OperationResult result_;
  QPushButton* quitButton_;
  QCheckBox* areaBox_;
  QLabel* hint_;
  QLabel* instruction_;
};
