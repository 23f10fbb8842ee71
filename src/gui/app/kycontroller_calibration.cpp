// KYController: the calibration window and the Touch Rotation dialog.
#include "gui/app/kycontroller.h"

#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "gui/calibration/calchoosedia.h"
#include "gui/calibration/calwindow.h"
#include "ui_kycontroller.h"

void KYController::connectCalibration() {
  connect(ui->CalibBu, &QPushButton::clicked, this, &KYController::newCal);
  connect(ui->RotateBu, &QPushButton::clicked, this, &KYController::RotatePage);
}

void KYController::newCal() {
  if (calWindow)
    return; // one calibration at a time
  auto* w = new CalWindow(this, device_, state_->maxCoordinate, state_->info.touchEnabled != 0);
  w->setAttribute(Qt::WA_DeleteOnClose);
  connect(w, &CalWindow::WindowDestory, this, [this](bool touch) { recovery(touch); });
  calWindow = w;
  if (!w->calStart()) {
    calWindow = nullptr;
    delete w;
  }
}

void KYController::recovery(bool touchEnabled, bool unused) {
  (void)touchEnabled;
  (void)unused;
  // Shown first: the calibration window closing must find the program's window up.
  show();
  raise();
  activateWindow();
  device_->call(
      this,
      [](DeviceSession& s) {
        return s.setTouch(true) < 0 ? deviceErrorOr("touch output (0x01): failed") : std::string();
      },
      [this](const std::string& error) {
        if (!error.empty())
          warnPrintf("device: %s\n", error.c_str());
        state_ = session_.state();
        ui->enable_checkbox->blockSignals(true);
        ui->enable_checkbox->setChecked(state_->info.touchEnabled != 0);
        ui->enable_checkbox->blockSignals(false);
        RefreshParam();
      });
}

void KYController::RotatePage() {
  auto* dialog = new CalChooseDia(this, device_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Connected after the dialog's own Apply: the table is read after the write.
  connect(dialog->applyButton(), &QPushButton::clicked, this, &KYController::RefreshParam);
  dialog->show();
}
