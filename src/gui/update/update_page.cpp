// The firmware update buttons, the update's progress and result, the key-region editor's
// update, the online update check and closing during an update.
#include "gui/update/update_page.h"

#include "core/config/station_lock.h"
#include "core/history/station_history.h"
#include "core/link/diagnostics.h"
#include "core/session/device_thread.h"
#include "core/update/update_config.h"
#include "gui/app/window_context.h"
#include "gui/keyregions/key_region_editor.h"
#include "gui/widgets/user_prompts.h"
#include "ui_kycontroller.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

UpdatePage::UpdatePage(WindowContext& context) : ctx_(context) {
  Ui::KYControllerClass& ui = ctx_.ui;
  connect(ui.toolButton_Update, &QToolButton::clicked, this, &UpdatePage::updateStart);
  connect(ui.toolButton_OfflineUpdate, &QToolButton::clicked, this, &UpdatePage::OfflineUpdate);
  connect(&ctx_.device, &DeviceThread::operationProgress, this, &UpdatePage::showUpdateProgress);
  connect(&ctx_.device, &DeviceThread::operationFinished, this, &UpdatePage::finishUpdate);
  // After the information page's (made earlier): the window's state is the poll's by then.
  connect(&ctx_.device, &DeviceThread::statusPolled, this, &UpdatePage::showControllerMode);

  // The step and progress of a running update, and the controller's loader mode, beside
  // the two buttons.
  auto* row = qobject_cast<QHBoxLayout*>(ui.groupBox_Update->layout());
  // The bar with what is being written and the warning under it, shown while it runs.
  progressBox_ = new QWidget(ui.groupBox_Update);
  auto* column = new QVBoxLayout(progressBox_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  updateBar_ = new QProgressBar(progressBox_);
  updateBar_->setObjectName(QStringLiteral("progressBar_Update"));
  updateBar_->setRange(0, 100);
  updateBar_->setMinimumWidth(180);
  updateBar_->hide();
  planLabel_ = new QLabel(progressBox_);
  planLabel_->setObjectName(QStringLiteral("label_UpdatePlan"));
  planLabel_->setWordWrap(true);
  planLabel_->hide();
  unplugNote_ = new QLabel(progressBox_);
  unplugNote_->setObjectName(QStringLiteral("label_DoNotUnplug"));
  unplugNote_->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
  unplugNote_->hide();
  column->addWidget(updateBar_);
  column->addWidget(planLabel_);
  column->addWidget(unplugNote_);
  loaderNote_ = new QLabel(ui.groupBox_Update);
  loaderNote_->setObjectName(QStringLiteral("label_LoaderMode"));
  loaderNote_->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
  loaderNote_->hide();
  if (row) {
    row->insertWidget(2, progressBox_, 1);
    row->insertWidget(3, loaderNote_);
  }

  updateCheck_ = new UpdateCheckThread(this);
  connect(updateCheck_, &UpdateCheckThread::checked, this, &UpdatePage::takeUpdateCheck);
  connect(updateCheck_, &QThread::finished, this, [this] {
    if (checkPending_) {
      checkPending_ = false;
      startUpdateCheck();
    }
  });
}

// ---- Starting an update ----

void UpdatePage::updateStart() {
  if (updateRunning() || !ctx_.engineerMode)
    return;
  UpdateRequest r;
  r.source = UpdateSource::Online;
  r.server = FirmwareServerSettings::load();
  startUpdate(std::move(r));
}

void UpdatePage::OfflineUpdate() {
  startOfflineUpdate();
}

bool UpdatePage::startOfflineUpdate() {
  if (updateRunning() || !ctx_.engineerMode)
    return false;
  UpdateRequest r;
  r.source = UpdateSource::Offline;
  // The files are found and checked here: a failure is shown at once, nothing pauses.
  r.offline = prepareOfflineImages(".");
  if (!r.offline.ok) {
    const UpdateOutcome o = notStartedOutcome(r.offline, planOf(r), "files");
    lastUpdate_ = std::make_shared<UpdateOutcome>(o);
    record(o);
    showUpdateFailure(o);
    return false;
  }
  return startUpdate(std::move(r));
}

UpdatePlan UpdatePage::planOf(const UpdateRequest& r) const {
  const DeviceState& s = *ctx_.state;
  UpdatePlan plan;
  plan.pcbId = s.pcbId;
  plan.userBefore = versionText(s.info.userFwMajor, s.info.userFwMinor);
  if (s.coreRequired || !s.coreFirmwareName.empty())
    plan.coreBefore = versionText(s.info.coreFwMajor, s.info.coreFwMinor);
  if (r.source == UpdateSource::Offline) {
    planOfflineFiles(r.offline, &plan);
    return plan;
  }
  plan.online = true;
  plan.configuredUser = updateConfig::value("USER_NAME");
  if (s.coreRequired)
    plan.configuredCore = updateConfig::value("CORE_NAME");
  // The versions the server offered in the last check; the download confirms them.
  if (lastCheck_.outcome == 3) {
    plan.serverUser = versionText(lastCheck_.userMajor, lastCheck_.userMinor);
    if (lastCheck_.coreChecked)
      plan.serverCore = versionText(lastCheck_.coreMajor, lastCheck_.coreMinor);
  }
  return plan;
}

QString UpdatePage::planText(const UpdatePlan& plan) const {
  QString what;
  if (plan.online) {
    auto part = [](const QString& which, const std::string& version, const std::string& name) {
      return which.arg(QString::fromStdString(version.empty() ? name : version));
    };
    what = part(tr("the firmware server's user %1"), plan.serverUser, plan.configuredUser);
    if (!plan.serverCore.empty() || !plan.configuredCore.empty())
      what += tr(", core %1")
                  .arg(QString::fromStdString(plan.serverCore.empty() ? plan.configuredCore
                                                                      : plan.serverCore));
  } else {
    QStringList files;
    for (const UpdatePlan::File& f : plan.files)
      files << tr("%1 (%2 bytes)").arg(QString::fromStdString(f.name)).arg(f.bytes);
    what = files.join(QStringLiteral(", "));
  }
  QString running = tr("user %1").arg(
      plan.userBefore.empty() ? tr("unknown") : QString::fromStdString(plan.userBefore));
  if (!plan.coreBefore.empty())
    running += tr(", core %1").arg(QString::fromStdString(plan.coreBefore));
  return tr("Writing: %1\nRunning now: %2").arg(what, running);
}

QString UpdatePage::versionsText(const UpdateOutcome& o) const {
  auto version = [this](const std::string& v) {
    return v.empty() ? tr("unknown") : QString::fromStdString(v);
  };
  QString before = tr("user %1").arg(version(o.plan.userBefore));
  QString after = tr("user %1").arg(version(o.userAfter()));
  if (o.core) {
    before += tr(", core %1").arg(version(o.plan.coreBefore));
    after += tr(", core %1").arg(version(o.coreAfter()));
  }
  QString text = tr("Before: %1. Now: %2.").arg(before, after);
  if (versionChange(o.plan.userBefore, o.userAfter()) < 0)
    text += QLatin1Char('\n') + tr("The user firmware went down from %1 to %2.")
                                    .arg(version(o.plan.userBefore), version(o.userAfter()));
  if (o.core && versionChange(o.plan.coreBefore, o.coreAfter()) < 0)
    text += QLatin1Char('\n') + tr("The core firmware went down from %1 to %2.")
                                    .arg(version(o.plan.coreBefore), version(o.coreAfter()));
  return text;
}

void UpdatePage::record(const UpdateOutcome& o) {
  // The row names the port the plan was made for.
  recordUpdateAttempt(updateAttemptOf(o, QString(), QString(), QDateTime::currentDateTimeUtc()),
                      HistorySettings::load());
}

bool UpdatePage::startUpdate(UpdateRequest request) {
  const UpdatePlan plan = planOf(request);
  // Asked before anything is written, where the station wants it.
  if (StationLockSettings::load().confirmFirmwareWrite) {
    const QMessageBox::StandardButton b = userPrompts().message(
        &ctx_.window, QMessageBox::Question, tr("Firmware update"),
        planText(plan) + QStringLiteral("\n\n") + tr("Write this firmware into the controller?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (b != QMessageBox::Yes)
      return false;
  }
  // The safety page replaces the views (the CDC table goes with page 4).
  ctx_.ui.tab_display->setCurrentIndex(5);
  // Nothing else talks to the controller while it is being flashed: the device thread
  // pauses its polls and frame reads, the buttons wait for the new set-up.
  ctx_.infoPage->enableDeviceWidgets(false, QString());
  ctx_.repaintTimer.stop();
  // A check still on its way belongs to the firmware that is being replaced.
  ++checkGeneration_;
  checkPending_ = false;
  updateCheck_->cancel();
  updateBar_->setValue(0);
  updateBar_->setFormat(tr("hand-off"));
  updateBar_->show();
  planLabel_->setText(planText(plan));
  planLabel_->show();
  unplugNote_->setText(tr("Do not unplug the controller"));
  unplugNote_->show();
  updateOpId_ = ctx_.device.startOperation(std::make_unique<UpdateOperation>(std::move(request)));
  if (updateOpId_ == 0) {
    updateBar_->hide();
    planLabel_->hide();
    unplugNote_->hide();
    UpdateOutcome o;
    o.detail = tr("another device operation is running").toStdString();
    o.plan = plan;
    o.step = "start";
    record(o);
    showUpdateFailure(o);
    ctx_.repaintTimer.start();
    if (ctx_.state->ready)
      ctx_.infoPage->enableDeviceWidgets(true, QString::fromStdString(ctx_.state->productLine));
    return false;
  }
  return true;
}

// ---- While it runs ----

void UpdatePage::showUpdateProgress(int id, const OperationProgress& p) {
  if (id != updateOpId_ || !updateBar_)
    return;
  if (p.percent >= 0)
    updateBar_->setValue(p.percent);
  // The core names its step in English for the logs; the window shows its phase translated.
  const auto* u = dynamic_cast<const UpdateProgress*>(p.data.get());
  if (!u) {
    updateBar_->setFormat(QString::fromStdString(p.step));
    return;
  }
  // The plan as the update knows it before the hand-off (the server's versions by then).
  if (u->plan)
    planLabel_->setText(planText(*u->plan));
  QString text;
  switch (u->phase) {
  case UpdatePhase::Download:
    text = tr("downloading");
    break;
  case UpdatePhase::HandOff:
    text = tr("hand-off");
    break;
  case UpdatePhase::Erase:
    text = tr("erasing");
    break;
  case UpdatePhase::Write:
    // The bar is the whole update; the text names the part and says what the bar shows.
    text = (u->part == UpdatePart::User ? tr("writing the user part: %1 %")
                                        : tr("writing the core part: %1 %"))
               .arg(updateBar_->value());
    break;
  case UpdatePhase::Finish:
    text = tr("finishing");
    break;
  case UpdatePhase::Restart:
    text = tr("restart");
    break;
  }
  updateBar_->setFormat(text);
}

void UpdatePage::finishUpdate(int id, const OperationResult& r) {
  if (id == 0 || id != updateOpId_)
    return;
  updateOpId_ = 0;
  updateBar_->hide();
  planLabel_->hide();
  unplugNote_->hide();
  if (auto o = std::dynamic_pointer_cast<const UpdateOutcome>(r.data))
    lastUpdate_ = o;
  else
    lastUpdate_ = std::make_shared<UpdateOutcome>();
  record(*lastUpdate_);
  // A close question still open no longer applies: the window may close now, and
  // closing asks nothing.
  userPrompts().withdrawMessages(&ctx_.window);
  if (updateForEditor_)
    LCUpdateParam();
  else
    UpdateResShow();
  if (closeAfterUpdate_) {
    closeAfterUpdate_ = false;
    ctx_.window.close();
  }
}

// ---- Results ----

void UpdatePage::showUpdateFailure(const UpdateOutcome& o) {
  // A file's reason starts with the file's name; the rest is the table's text.
  // The reasons are translated in the context the core marks them with.
  QString text = tr("Update Fail:\n") + QString::fromStdString(o.error.file) +
                 QCoreApplication::translate("KYController", updateFailureSource(o.error.failure));
  if (!o.detail.empty())
    text += QLatin1Char('\n') + QString::fromStdString(o.detail);
  if (o.loader)
    text += QLatin1Char('\n') +
            tr("The controller runs its loader: update it again to restore its firmware.");
  userPrompts().message(&ctx_.window, QMessageBox::Critical, tr("Fail"), text);
}

void UpdatePage::UpdateResShow() {
  if (lastUpdate_ && lastUpdate_->ok())
    userPrompts().message(&ctx_.window, QMessageBox::Information, tr("Prompt"),
                          tr("Update Success") + QLatin1Char('\n') + versionsText(*lastUpdate_));
  else
    showUpdateFailure(lastUpdate_ ? *lastUpdate_ : UpdateOutcome());
  ctx_.repaintTimer.start();
  ctx_.ui.toolButton_OfflineUpdate->setEnabled(true);
  ctx_.ui.toolButton_Update->setEnabled(true);
  // The status poll (running again) identifies the controller anew and checks again.
}

void UpdatePage::LCUpdateStart() {
  auto* editor = dynamic_cast<KeyRegionEditor*>(ctx_.keysPage->keyRegionEditor());
  QAbstractButton* button = editor ? editor->updateButton() : nullptr;
  if (button) {
    button->setEnabled(false);
    button->setText(tr("Wait.."));
  }
  updateForEditor_ = true;
  if (startOfflineUpdate())
    return;
  // Nothing started (the reason has been shown): the editor gets its button back and the
  // result of a later update goes to the main window again.
  updateForEditor_ = false;
  if (button) {
    button->setText(tr("Update"));
    button->setEnabled(true);
  }
}

void UpdatePage::LCUpdateParam() {
  ctx_.ui.toolButton_OfflineUpdate->setEnabled(true);
  ctx_.ui.toolButton_Update->setEnabled(true);
  ctx_.repaintTimer.start();
  updateForEditor_ = false;
  // The dialog may have been closed while the update ran.
  auto* editor = dynamic_cast<KeyRegionEditor*>(ctx_.keysPage->keyRegionEditor());
  if (lastUpdate_ && lastUpdate_->ok()) {
    ctx_.paramsPage->ReadParamFromFile(3);
    if (editor)
      editor->Update_LCbutton_CSV();
  } else {
    showUpdateFailure(lastUpdate_ ? *lastUpdate_ : UpdateOutcome());
  }
  if (QAbstractButton* button = editor ? editor->updateButton() : nullptr) {
    button->setText(tr("Update"));
    button->setEnabled(true);
  }
}

// ---- Controller mode and the online check ----

void UpdatePage::showControllerMode(const StatusChange& change) {
  switch (change.kind) {
  case StatusChange::Lost:
    // The check was for the controller that went away.
    ++checkGeneration_;
    checkPending_ = false;
    updateCheck_->cancel();
    lastCheck_ = UpdateCheckAnswer();
    loaderNote_->hide();
    break;
  case StatusChange::SetUp:
    if (ctx_.state->loader) {
      // A controller in its loader is found and shown; an update brings it back.
      loaderNote_->setText(tr("Loader mode"));
      loaderNote_->setToolTip(
          tr("The controller runs its loader (PID 0x5003): its firmware is missing or an "
             "update did not finish. Update it to restore its firmware."));
      loaderNote_->show();
      if (QTableWidgetItem* cell = ctx_.ui.InfoTable->findCell(QStringLiteral("Status")))
        cell->setText(tr("Loader"));
    } else {
      loaderNote_->hide();
    }
    if (!updateRunning())
      startUpdateCheck();
    break;
  default:
    break;
  }
}

void UpdatePage::startUpdateCheck() {
  const DeviceState& state = *ctx_.state;
  if (!updateCheck_ || !state.ready)
    return;
  if (updateCheck_->isRunning()) {
    // The running check asks about an earlier controller: end it, then check again.
    ++checkGeneration_;
    checkPending_ = true;
    updateCheck_->cancel();
    return;
  }
  const std::string unsent = unsentIdentityReason(state);
  if (!unsent.empty()) {
    // Not asked: the server would be told an identifier that was never read.
    warnPrintf("update check not asked: %s\n", unsent.c_str());
    ++checkGeneration_;
    UpdateCheckResult(5);
    return;
  }
  updateCheck_->startCheck(
      updateCheckRequestFor({state.productLine, state.loaderName, state.pcbId}, state.coreRequired),
      ++checkGeneration_);
}

void UpdatePage::takeUpdateCheck(quint64 generation, const UpdateCheckAnswer& answer,
                                 bool cancelled) {
  // A late answer never speaks for another controller or over a running update.
  if (cancelled || generation != checkGeneration_ || updateRunning())
    return;
  lastCheck_ = answer;
  UpdateCheckResult(answer.outcome);
}

void UpdatePage::UpdateCheckResult(int outcome) {
  if (outcome == 3)
    ctx_.ui.toolButton_Update->setEnabled(true);
  else if (outcome == 5)
    ctx_.ui.toolButton_Update->setEnabled(false);
}

// ---- Closing ----

bool UpdatePage::mayClose() {
  if (!updateRunning())
    return true;
  const QMessageBox::StandardButton b = userPrompts().message(
      &ctx_.window, QMessageBox::Question, tr("Firmware update"),
      tr("A firmware update is running. The window stays open until it has finished: "
         "closing now could leave the controller without firmware.\n"
         "Close the window as soon as the update has finished?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  // Answered (or withdrawn) after the update ended: the answer no longer applies; a
  // later update must not close the window.
  closeAfterUpdate_ = b == QMessageBox::Yes && updateRunning();
  return false;
}
