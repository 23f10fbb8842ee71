// CalWindow: the full-screen calibration window with its targets, progress circle and area mode.
#include "gui/calibration/calwindow.h"

#include "core/session/device_thread.h"
#include "gui/widgets/user_prompts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

CalScreenProvider& screenProvider() {
  static CalScreenProvider provider;
  return provider;
}

CalScreenInfo realScreen(const QWidget* near) {
  QScreen* s = near ? near->screen() : nullptr;
  if (!s)
    s = QGuiApplication::primaryScreen();
  CalScreenInfo info;
  if (!s)
    return info;
  info.geometry = s->geometry();
  info.physicalMm = s->physicalSize();
  // The rotation of the display against its natural position, in quarter turns; an
  // unknown orientation counts as none.
  const int angle = s->angleBetween(s->nativeOrientation(), s->orientation());
  info.orientation = ((angle / 90) % 4 + 4) % 4;
  return info;
}

QRect toQRect(const CalRect& r) {
  return QRect(r.x, r.y, r.width, r.height);
}

} // namespace

void setCalScreenProvider(CalScreenProvider provider) {
  screenProvider() = std::move(provider);
}

CalScreenInfo calScreenFor(const QWidget* near) {
  return screenProvider() ? screenProvider()(near) : realScreen(near);
}

CalWindow::CalWindow(QWidget* mainWindow, DeviceThread* device, int maxCoordinate,
                     bool touchEnabled)
    : QDialog(mainWindow), mainWindow_(mainWindow), device_(device), touchEnabled_(touchEnabled),
      maxCoordinate_(maxCoordinate) {
  setObjectName(QStringLiteral("CalWindow"));
  setWindowTitle(tr("Calibration"));
  // The main window is hidden while this one is up: closing this one must never look
  // like the program's last window closing.
  setAttribute(Qt::WA_QuitOnClose, false);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  quitButton_ = new QPushButton(tr("Quit"), this);
  quitButton_->setObjectName(QStringLiteral("quitButton"));
  areaBox_ = new QCheckBox(tr("Erea mode"), this);
  areaBox_->setObjectName(QStringLiteral("areaModeBox"));
  instruction_ = new QLabel(tr("Touch the centre of each circle and hold until it is filled; "
                               "Escape stops."),
                            this);
  instruction_->setObjectName(QStringLiteral("instructionLabel"));
  instruction_->setAlignment(Qt::AlignCenter);
  instruction_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hint_ = new QLabel(this);
  hint_->setObjectName(QStringLiteral("hintLabel"));
  // Mouse presses on the hint reach the window, so a drag may start over it.
  hint_->setAttribute(Qt::WA_TransparentForMouseEvents);

  connect(quitButton_, &QPushButton::clicked, this, &CalWindow::calStop);
  connect(areaBox_, &QCheckBox::stateChanged, this, &CalWindow::checkBoxSelect);
  connect(this, QOverload<>::of(&CalWindow::closeEvent), this, &CalWindow::SendOutput);
  if (device_) {
    connect(device_, &DeviceThread::operationProgress, this, &CalWindow::onProgress);
    connect(device_, &DeviceThread::operationFinished, this, &CalWindow::onFinished);
  }
}

CalWindow::~CalWindow() {
  // Destroyed with the program while calibrating: the device thread's stop ends the
  // operation with the same final write; nothing here may reach the main window.
  disconnect(this, nullptr, nullptr, nullptr);
  areaRect_ = {};
}

int CalWindow::targetCode() const {
  return status_ && status_->answered ? status_->targetCode : 0;
}

int CalWindow::progress() const {
  return status_ && status_->answered ? status_->progress : 0;
}

bool CalWindow::calStart() {
  const CalScreenInfo screen = calScreenFor(mainWindow_ ? mainWindow_ : this);
  geometry_ = CalGeometry{screen.geometry.width(), screen.geometry.height(), screen.orientation,
                          maxCoordinate_};
  if (!geometry_.valid()) {
    userPrompts().message(mainWindow_, QMessageBox::Warning, tr("Calibration"),
                          tr("The size of the screen cannot be read: the calibration cannot "
                             "show its targets."));
    return false;
  }
  layoutControls();

  resetPayload();
  areaRect_ = {};
  drawing_ = false;
  {
    const QSignalBlocker block(areaBox_);
    areaBox_->setChecked(false);
  }
  hint_->clear();
  computeTargets();

  control_ = std::make_shared<CalibrationControl>(payload_);
  opId_ = device_ ? device_->startOperation(std::make_unique<CalibrationOperation>(control_)) : 0;
  if (opId_ == 0) {
    userPrompts().message(mainWindow_, QMessageBox::Warning, tr("Calibration"),
                          tr("The controller is busy with another operation; try again when "
                             "it has finished."));
    return false;
  }
  finished_ = false;
  quitting_ = false;

  // Without a window manager showFullScreen alone leaves the window at its own size.
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setWindowModality(Qt::ApplicationModal);
  setGeometry(screen.geometry);
  showFullScreen();
  raise();
  activateWindow();
  // Hidden, not closed: the main window is the program.
  if (mainWindow_)
    mainWindow_->hide();
  return true;
}

void CalWindow::layoutControls() {
  // The places of the controls scale with the screen; on a small screen a control is
  // still given the room its text needs, and the next one moves down to stay clear of it.
  const CalControlLayout l = calControlLayout(geometry_.width, geometry_.height);
  const QString hintText = hint_->text();
  hint_->setText(tr(" use the mouse left\n button to draw\n touch area"));
  const QSize hintSize = hint_->sizeHint();
  hint_->setText(hintText);
  QRect box = toQRect(l.checkBox);
  box.setSize(box.size().expandedTo(areaBox_->sizeHint()));
  QRect label = toQRect(l.label);
  label.setSize(label.size().expandedTo(hintSize));
  label.moveTop(std::max(label.top(), box.bottom() + 1));
  QRect quit = toQRect(l.quit);
  quit.setSize(quit.size().expandedTo(quitButton_->sizeHint()));
  quit.moveTop(std::max(quit.top(), label.bottom() + 1));
  areaBox_->setGeometry(box);
  // Above the area box, across the screen, clear of the centre target.
  const int line = std::max(instruction_->sizeHint().height(), geometry_.height / 20);
  instruction_->setGeometry(0, std::max(0, box.top() - line - geometry_.height / 40),
                            geometry_.width, line);
  hint_->setGeometry(label);
  quitButton_->setGeometry(quit);
}

void CalWindow::calStop() {
  if (finished_ || opId_ == 0) {
    close();
    return;
  }
  if (quitting_)
    return;
  // The device thread writes the payload and switches touch output on; the window
  // closes when it reports the operation finished.
  quitting_ = true;
  quitButton_->setEnabled(false);
  control_->requestQuit();
}

void CalWindow::reject() {
  calStop();
}

void CalWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    calStop();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CalWindow::closeEvent(QCloseEvent* event) {
  if (opId_ != 0 && !finished_) {
    // The window manager's close: the same finish as Quit; the window goes once it is done.
    event->ignore();
    calStop();
    return;
  }
  event->accept();
  emit closeEvent();
}

void CalWindow::SendOutput() {
  emit WindowDestory(touchEnabled_);
}

void CalWindow::onProgress(int id, const OperationProgress& progress) {
  if (id != opId_ || finished_)
    return;
  auto snap = std::dynamic_pointer_cast<const CalibrationSnapshot>(progress.data);
  if (!snap)
    return;
  status_ = std::move(snap);
  rePaint();
}

void CalWindow::onFinished(int id, const OperationResult& result) {
  if (id != opId_ || finished_)
    return;
  finished_ = true;
  result_ = result;
  close();
  if (result.cancelled)
    return;
  if (!result.ok && !result.message.empty()) {
    userPrompts().message(mainWindow_, QMessageBox::Warning, tr("Calibration"),
                          tr("The calibration did not end as it should: %1")
                              .arg(QString::fromStdString(result.message)));
    return;
  }
  const auto* outcome = dynamic_cast<const CalibrationResultData*>(result.data.get());
  if (outcome && outcome->touchOffFailed)
    userPrompts().message(mainWindow_, QMessageBox::Warning, tr("Calibration"),
                          tr("Touch output could not be switched off for the calibration "
                             "(%1); touches reached the desktop meanwhile.")
                              .arg(QString::fromStdString(outcome->touchOffError)));
}

void CalWindow::rePaint() {
  update();
}

void CalWindow::resetPayload() {
  payload_ = fullRangePayload(maxCoordinate_);
  if (control_)
    control_->setPayload(payload_);
}

void CalWindow::computeTargets() {
  corners_ = calCornerTargets(payload_, geometry_);
}

void CalWindow::checkBoxSelect(int state) {
  if (state == Qt::Checked) {
    payload_.areaMode = 1;
    hint_->setText(tr(" use the mouse left\n button to draw\n touch area"));
    if (control_)
      control_->setPayload(payload_);
  } else {
    resetPayload();
    areaRect_ = {};
    drawing_ = false;
    computeTargets();
    hint_->clear();
  }
  update();
}

QPoint CalWindow::clampToWindow(const QPoint& p) const {
  return QPoint(std::clamp(p.x(), 0, std::max(0, geometry_.width)),
                std::clamp(p.y(), 0, std::max(0, geometry_.height)));
}

void CalWindow::mousePressEvent(QMouseEvent* event) {
  if (areaBox_->isChecked() && event->button() == Qt::LeftButton)
    drawing_ = true;
  if (drawing_) {
    const QPoint p = clampToWindow(event->pos());
    areaRect_ = {p.x(), p.y(), 0, 0};
    update();
  }
}

void CalWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!drawing_)
    return;
  const QPoint p = clampToWindow(event->pos());
  areaRect_.width = p.x() - areaRect_.x;
  areaRect_.height = p.y() - areaRect_.y;
  update();
}

void CalWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (!areaBox_->isChecked() || !drawing_) {
    drawing_ = false;
    update();
    return;
  }
  const QPoint p = clampToWindow(event->pos());
  areaRect_.width = p.x() - areaRect_.x;
  areaRect_.height = p.y() - areaRect_.y;
  // Too small a rectangle stays on screen as an outline but changes nothing.
  if (calAreaAccepted(areaRect_, geometry_)) {
    payload_ = calAreaLimits(areaRect_, geometry_, payload_);
    if (control_)
      control_->setPayload(payload_);
    computeTargets();
  }
  drawing_ = false;
  update();
}

void CalWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  const int code = targetCode();
  if (const auto at = calTargetPosition(code, corners_)) {
    const int r = calTargetRadius(payload_, geometry_);
    const int fill = calProgressRadius(r, progress());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::green);
    p.drawEllipse(QPoint(at->x, at->y), fill, fill);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawLine(at->x - r, at->y, at->x + r, at->y);
    p.drawLine(at->x, at->y - r, at->x, at->y + r);
    p.drawEllipse(QPoint(at->x, at->y), r, r);
  }
  if (!areaRect_.empty()) {
    const QRect rect = toQRect(areaRect_).normalized();
    if (drawing_)
      p.fillRect(rect, Qt::red);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect);
  }
  // A controller that does not answer leaves the operator without targets: say so.
  if (status_ && !status_->answered) {
    p.setPen(Qt::red);
    p.drawText(QRect(0, 0, width(), height() / 4), Qt::AlignCenter,
               tr("The controller does not answer."));
  }
}
