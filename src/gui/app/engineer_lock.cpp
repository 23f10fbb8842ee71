// The engineer lock: operator and engineer mode, the guarded controls, the idle return.
#include "gui/app/engineer_lock.h"

#include "core/link/diagnostics.h"
#include "gui/app/info_page.h"
#include "gui/app/window_context.h"
#include "gui/widgets/titlebar.h"
#include "gui/widgets/user_prompts.h"
#include "ui_kycontroller.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QShortcut>
#include <QToolButton>

EngineerLock::EngineerLock(WindowContext& context, titleBar* title, StationLockSettings settings)
    : ctx_(context), title_(title), settings_(std::move(settings)) {
  Ui::KYControllerClass& ui = ctx_.ui;
  // Everything that writes the controller or changes the limits; the test, the barcode,
  // the upload, the views, the Station page and the language stay with the operator.
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui.setButton, ui.toolButton_Import, ui.Button_TestImport, ui.toolButton_Update,
           ui.toolButton_OfflineUpdate, ui.CalibBu, ui.RotateBu, ui.User_Button}) {
    guarded_.emplace_back(w);
    wanted_.insert(w, !w->testAttribute(Qt::WA_ForceDisabled));
    ownTips_.insert(w, w->toolTip());
    w->installEventFilter(this);
  }
  keyShortcut_ = ctx_.window.findChild<QShortcut*>(QStringLiteral("shortcut_KeyRegions"));
  idle_.setSingleShot(true);
  idle_.setInterval(settings_.engineerMinutes * 60 * 1000);
  connect(&idle_, &QTimer::timeout, this, [this] {
    if (engineer_ && lockSet())
      lock();
  });
  connect(title_->lockButton(), &QToolButton::clicked, this, &EngineerLock::toggle);
  qApp->installEventFilter(this);
  setEngineer(!lockSet());
}

EngineerLock::~EngineerLock() {
  qApp->removeEventFilter(this);
}

void EngineerLock::toggle() {
  if (!lockSet())
    return;
  if (engineer_) {
    lock();
    return;
  }
  bool ok = false;
  const QString password =
      userPrompts().password(&ctx_.window, tr("Engineer mode"), tr("Engineer password:"), &ok);
  if (!ok)
    return;
  if (!engineerPasswordMatches(password, settings_.passwordHash)) {
    userPrompts().message(&ctx_.window, QMessageBox::Warning, tr("Engineer mode"),
                          tr("Wrong engineer password: the window stays in operator mode."));
    return;
  }
  setEngineer(true);
}

void EngineerLock::lock() {
  if (!lockSet())
    return;
  // A dialog that writes the controller does not outlive the engineer's session.
  for (QDialog* d : ctx_.window.findChildren<QDialog*>())
    if (d->isVisible() && d->property(engineerOnlyProperty()).toBool())
      d->reject();
  setEngineer(false);
}

void EngineerLock::setEngineer(bool engineer) {
  const bool changed = engineer != engineer_;
  engineer_ = engineer;
  ctx_.engineerMode = engineer;
  apply();
  if (engineer && lockSet())
    idle_.start();
  else
    idle_.stop();
  if (changed) {
    diagPrintf("window: %s mode\n", engineer ? "engineer" : "operator");
    emit modeChanged(engineer);
  }
}

QString EngineerLock::lockedTip() const {
  return tr("Engineer mode only: unlock it with the lock button in the title bar.");
}

void EngineerLock::apply() {
  applying_ = true;
  for (const QPointer<QWidget>& w : guarded_) {
    if (!w)
      continue;
    if (engineer_) {
      w->setEnabled(wanted_.value(w, true));
      w->setToolTip(ownTips_.value(w));
    } else {
      w->setEnabled(false);
      const QString own = ownTips_.value(w);
      w->setToolTip(own.isEmpty() ? lockedTip() : own + QLatin1Char('\n') + lockedTip());
    }
  }
  applying_ = false;
  if (keyShortcut_)
    keyShortcut_->setEnabled(engineer_);
  title_->showLockMode(lockSet(), engineer_);
  // The parameter table, the board type and the threshold cell follow the mode there.
  if (ctx_.infoPage)
    ctx_.infoPage->showDeviceMode();
}

bool EngineerLock::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
  case QEvent::EnabledChange:
    if (!applying_) {
      if (auto* w = qobject_cast<QWidget*>(watched); w && wanted_.contains(w)) {
        // The window turned a guarded control on or off: that is what it wants; in
        // operator mode it stays off all the same.
        wanted_[w] = !w->testAttribute(Qt::WA_ForceDisabled);
        if (!engineer_ && w->isEnabled()) {
          applying_ = true;
          w->setEnabled(false);
          applying_ = false;
        }
      }
    }
    break;
  case QEvent::MouseButtonPress:
  case QEvent::MouseMove:
  case QEvent::KeyPress:
  case QEvent::Wheel:
  case QEvent::TouchBegin:
    // Any input is the engineer at work: the idle return waits again.
    if (engineer_ && idle_.isActive())
      idle_.start();
    break;
  default:
    break;
  }
  return QObject::eventFilter(watched, event);
}
