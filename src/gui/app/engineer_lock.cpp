// The engineer lock: operator and engineer mode, the guarded controls, the idle return.
#include "gui/app/engineer_lock.h"

#include "core/link/diagnostics.h"
#include "gui/app/window_context.h"
#include "gui/widgets/titlebar.h"
#include "gui/widgets/user_prompts.h"
#include "ui_kycontroller.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QShortcut>
#include <QTextDocument>
#include <QToolButton>

namespace {

// A control's own tip with the lock's note under it; the tips of the window's form are
// rich text, where the note goes in as a paragraph of its own.
QString withNote(const QString& own, const QString& note) {
  if (own.isEmpty())
    return note;
  if (!Qt::mightBeRichText(own))
    return own + QLatin1Char('\n') + note;
  const QString paragraph = QStringLiteral("<p>") + note.toHtmlEscaped() + QStringLiteral("</p>");
  const int end = own.lastIndexOf(QLatin1String("</body>"));
  return end < 0 ? own + paragraph : own.left(end) + paragraph + own.mid(end);
}

} // namespace

EngineerLock::EngineerLock(WindowContext& context, titleBar* title, StationLockSettings settings)
    : ctx_(context), title_(title), settings_(std::move(settings)) {
  Ui::KYControllerClass& ui = ctx_.ui;
  // Everything that writes the controller or changes the limits; the test, the barcode,
  // the upload, the views, the Station page and the language stay with the operator.
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui.setButton, ui.toolButton_Import, ui.Button_TestImport, ui.toolButton_Update,
           ui.toolButton_OfflineUpdate, ui.CalibBu, ui.RotateBu, ui.User_Button}) {
    Guarded g{w, nullptr, w->toolTip()};
    QWidget* parent = w->parentWidget();
    QLayout* layout = parent ? parent->layout() : nullptr;
    auto* box = new QWidget(parent);
    box->setObjectName(w->objectName() + QStringLiteral("_lockBox"));
    box->setSizePolicy(w->sizePolicy());
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    if (layout) {
      if (QLayoutItem* old = layout->replaceWidget(w, box)) {
        delete old;
        inner->addWidget(w);
        box->setHidden(w->isHidden());
        g.box = box;
        w->installEventFilter(this); // its box follows its visibility
      }
    }
    if (!g.box) {
      delete box;
      warnPrintf("window: %s is not in a layout; the lock turns it off itself\n",
                 qPrintable(w->objectName()));
    }
    guarded_.push_back(g);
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

void EngineerLock::retranslate() {
  for (Guarded& g : guarded_)
    if (g.control)
      g.ownTip = g.control->toolTip();
  showTips();
  title_->showLockMode(lockSet(), engineer_);
}

void EngineerLock::showTips() {
  for (const Guarded& g : guarded_) {
    if (!g.control)
      continue;
    if (engineer_)
      g.control->setToolTip(g.ownTip);
    else
      g.control->setToolTip(withNote(g.ownTip, lockedTip()));
  }
}

void EngineerLock::apply() {
  for (const Guarded& g : guarded_) {
    if (!g.control)
      continue;
    if (g.box)
      g.box->setEnabled(engineer_);
    else if (!engineer_)
      g.control->setEnabled(false);
  }
  showTips();
  if (keyShortcut_)
    keyShortcut_->setEnabled(engineer_);
  title_->showLockMode(lockSet(), engineer_);
  // The parameter table, the board type and the threshold cell follow the mode there.
  if (ctx_.infoPage)
    ctx_.infoPage->showDeviceMode();
}

bool EngineerLock::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
  case QEvent::ShowToParent:
  case QEvent::HideToParent:
    for (const Guarded& g : guarded_)
      if (g.control == watched && g.box)
        g.box->setVisible(event->type() == QEvent::ShowToParent);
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
