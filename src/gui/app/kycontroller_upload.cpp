// KYController: the upload button opens the account and upload window.
#include "gui/app/kycontroller.h"

#include "gui/upload/loginwidget.h"

void KYController::UploadTestResult() {
  if (loginWindow) {
    loginWindow->raise();
    loginWindow->activateWindow();
    return;
  }
  // The test run in this window, or the last one filed in the working folder.
  std::optional<TestOutcome> test = lastTestOutcome ? lastTestOutcome : loadTestOutcome();
  auto* w = new LoginWidget(
      std::move(test), [this] { return state_; }, this);
  w->setAttribute(Qt::WA_DeleteOnClose);
  connect(w, &LoginWidget::resultReasonShortened, this, [this](const QString& reason) {
    if (lastTestOutcome)
      lastTestOutcome->resultReason = reason;
  });
  loginWindow = w;
  w->show();
}
