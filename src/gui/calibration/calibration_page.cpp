// The calibration window and the Touch Rotation dialog.
#include "gui/calibration/calibration_page.h"

#include "core/session/device_thread.h"
#include "gui/app/window_context.h"
#include "gui/calibration/accuracy_window.h"
#include "gui/calibration/calchoosedia.h"
#include "gui/calibration/calwindow.h"
#include "gui/widgets/user_prompts.h"
#include "ui_calchoosedia.h"
#include "ui_kycontroller.h"

#include <QSignalBlocker>
#include <QTimer>

CalibrationPage::CalibrationPage(WindowContext& context) : ctx_(context) {
  connect(ctx_.ui.CalibBu, &QPushButton::clicked, this, &CalibrationPage::newCal);
  connect(ctx_.ui.RotateBu, &QPushButton::clicked, this, &CalibrationPage::RotatePage);
  connect(ctx_.ui.AccuracyBu, &QPushButton::clicked, this, &CalibrationPage::newAccuracyCheck);
}

void CalibrationPage::offerAccuracyCheck() {
  const QMessageBox::StandardButton answer =
      userPrompts().message(&ctx_.window, QMessageBox::Question, tr("Calibration"),
                            tr("Calibration done. Check its accuracy now (five targets to touch)?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer == QMessageBox::Yes)
    newAccuracyCheck();
}

void CalibrationPage::newAccuracyCheck() {
  if (accuracyWindow || (calWindow && calWindow->isVisible()))
    return; // one at a time
  // The screen size the operator gave in an open Touch Rotation dialog (tenths of a
  // millimetre) goes before the display's own, which many displays report wrongly.
  CalScreenMm mm;
  if (const auto* rotation = ctx_.window.findChild<CalChooseDia*>())
    if (rotation->isVisible() && rotation->form()->ScWidthSBox->value() >= 3 &&
        rotation->form()->ScHeightSBox->value() >= 3)
      mm = CalScreenMm{rotation->form()->ScWidthSBox->value() / 10.0,
                       rotation->form()->ScHeightSBox->value() / 10.0};
  auto* w = new AccuracyWindow(&ctx_.window, &ctx_.device, ctx_.state->maxCoordinate, mm);
  w->setAttribute(Qt::WA_DeleteOnClose);
  // The check switches touch output off and on itself; the window's box follows.
  connect(w, &QDialog::finished, this, [this] {
    ctx_.state = ctx_.session.state();
    const QSignalBlocker quiet(ctx_.ui.enable_checkbox);
    ctx_.ui.enable_checkbox->setChecked(ctx_.state->info.touchEnabled != 0);
  });
  accuracyWindow = w;
  if (!w->start()) {
    accuracyWindow = nullptr;
    delete w;
  }
}

void CalibrationPage::newCal() {
  if (!ctx_.engineerMode)
    return; // calibration is the engineer's
  if (calWindow)
    return; // one calibration at a time
  auto* w = new CalWindow(&ctx_.window, &ctx_.device, ctx_.state->maxCoordinate,
                          ctx_.state->info.touchEnabled != 0);
  w->setAttribute(Qt::WA_DeleteOnClose);
  const QPointer<CalWindow> window(w);
  connect(w, &CalWindow::WindowDestory, this, [this, window](bool touch) {
    const bool completed = window && window->result().ok && window->result().code == CalCompleted;
    recovery(touch);
    // Asked once the window has gone, not from inside its closing.
    if (completed)
      QTimer::singleShot(0, this, &CalibrationPage::offerAccuracyCheck);
  });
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
  ParamsPageActions* params = ctx_.paramsPage;
  connect(dialog->applyButton(), &QPushButton::clicked, this, [params] { params->RefreshParam(); });
  dialog->show();
}
