// The upload button opens the account and upload window.
#include "gui/upload/upload_page.h"

#include "gui/app/window_context.h"
#include "gui/upload/loginwidget.h"
#include "ui_kycontroller.h"

UploadPage::UploadPage(WindowContext& context) : ctx_(context) {
  connect(ctx_.ui.UploadButton, &QPushButton::clicked, this, &UploadPage::UploadTestResult);
}

void UploadPage::UploadTestResult() {
  if (loginWindow) {
    loginWindow->raise();
    loginWindow->activateWindow();
    return;
  }
  // The test run in this window, or the last one filed in the working folder.
  TestPageActions* test = ctx_.testPage;
  std::optional<TestOutcome> outcome = test->lastOutcome();
  if (!outcome)
    outcome = loadTestOutcome();
  auto* w = new LoginWidget(
      std::move(outcome), [this] { return ctx_.state; }, &ctx_.window);
  w->setAttribute(Qt::WA_DeleteOnClose);
  connect(w, &LoginWidget::resultReasonShortened, this,
          [test](const QString& reason) { test->setLastResultReason(reason); });
  loginWindow = w;
  w->show();
}
