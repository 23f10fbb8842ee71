// The calibration window and the Touch Rotation dialog.
#include "gui/calibration/calibration_page.h"

#include "core/session/device_thread.h"
#include "gui/app/window_context.h"
#include "gui/calibration/calchoosedia.h"
#include "gui/calibration/calwindow.h"
#include "gui/params/params_page.h"
#include "ui_kycontroller.h"

#include <QSignalBlocker>

CalibrationPage::CalibrationPage(WindowContext& context) : ctx_(context) {
  connect(ctx_.ui.CalibBu, &QPushButton::clicked, this, &CalibrationPage::newCal);
  connect(ctx_.ui.RotateBu, &QPushButton::clicked, this, &CalibrationPage::RotatePage);
}

void CalibrationPage::newCal() {
  if (!ctx_.engineerMode)
    return; // calibration is the engineer's
  if (calWindow)
    return; // one calibration at a time
  auto* w = new CalWindow(&ctx_.window, &ctx_.device, ctx_.state->maxCoordinate,
                          ctx_.state->info.touchEnabled != 0);
  w->setAttribute(Qt::WA_DeleteOnClose);
  connect(w, &CalWindow::WindowDestory, this, [this](bool touch) { recovery(touch); });
  calWindow = w;
  if (!w->calStart()) {
    calWindow = nullptr;
    delete w;
  }
}

void CalibrationPage::recovery(bool touchEnabled, bool unused) {
  (void)touchEnabled;
  (void)unused;
  // Shown first: the calibration window closing must find the program's window up.
  QDialog& window = ctx_.window;
  window.show();
  window.raise();
  window.activateWindow();
  callLogged(
      ctx_.device, this, [](DeviceSession& s) { return s.setTouch(true); },
      "touch output (0x01): failed",
      [this] {
        ctx_.state = ctx_.session.state();
        {
          const QSignalBlocker quiet(ctx_.ui.enable_checkbox);
          ctx_.ui.enable_checkbox->setChecked(ctx_.state->info.touchEnabled != 0);
        }
        ctx_.paramsPage->RefreshParam();
      });
}

void CalibrationPage::RotatePage() {
  if (!ctx_.engineerMode)
    return; // rotation is the engineer's
  auto* dialog = new CalChooseDia(&ctx_.window, &ctx_.device);
  dialog->setProperty("engineerOnly", true);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Connected after the dialog's own Apply: the table is read after the write.
  connect(dialog->applyButton(), &QPushButton::clicked, ctx_.paramsPage, &ParamsPage::RefreshParam);
  dialog->show();
}
