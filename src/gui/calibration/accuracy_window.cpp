// The accuracy check window: a CalVerifyOperation on the device thread, painted from what
// it publishes.
#include "gui/calibration/accuracy_window.h"

#include "core/config/config_dir.h"
#include "core/session/device_thread.h"
#include "gui/calibration/calwindow.h"
#include "gui/widgets/user_prompts.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

// Shows touch targets full screen one at a time and reports how far each touch landed from its
// target. start() fixes the geometry, tolerance and targets, then hands the measuring to an
// operation on the device thread. That operation's progress signals replace data_, from which
// paintEvent draws the current target; its finish signal brings up the result list and the Close
// button. opId_ ties these together: nonzero means a check is running, and signals carrying
// another id are ignored. With a null device nothing is connected and start() returns false.
AccuracyWindow::AccuracyWindow(QWidget* parent, DeviceThread* device, int maxCoordinate,
                               CalScreenMm screenMm)
    : QDialog(parent), device_(device), maxCoordinate_(maxCoordinate), screenMm_(screenMm) {
  setObjectName(QStringLiteral("AccuracyWindow"));
  setWindowTitle(tr("Accuracy check"));
  setAttribute(Qt::WA_QuitOnClose, false);
  // Qt fills the white background before each paintEvent, so that method draws only the current
  // target and the previous one disappears.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  instruction_ = new QLabel(this);
  instruction_->setObjectName(QStringLiteral("instructionLabel"));
  instruction_->setAlignment(Qt::AlignCenter);
  instruction_->setAttribute(Qt::WA_TransparentForMouseEvents);
  results_ = new QLabel(this);
  results_->setObjectName(QStringLiteral("resultLabel"));
  results_->setAlignment(Qt::AlignCenter);
  results_->hide();
  close_ = new QPushButton(tr("Close"), this);
  close_->setObjectName(QStringLiteral("closeButton"));
  close_->hide();
  connect(close_, &QPushButton::clicked, this, &AccuracyWindow::reject);
  if (device_) {
    connect(device_, &DeviceThread::operationProgress, this, &AccuracyWindow::onProgress);
    connect(device_, &DeviceThread::operationFinished, this, &AccuracyWindow::onFinished);
  }
}

AccuracyWindow::~AccuracyWindow() {
  // Destroying the window in mid-check cancels the operation without waiting for it to end.
  if (opId_ != 0 && device_)
    device_->cancelOperation();
}

bool AccuracyWindow::start() {
  const CalScreenInfo screen = calScreenFor(parentWidget() ? parentWidget() : this);
  geometry_ = CalGeometry{screen.geometry.width(), screen.geometry.height(), screen.orientation,
                          maxCoordinate_};
  // A valid size given by the operator wins over the one the display reports.
  CalScreenMm mm = screenMm_;
  if (!mm.valid())
    mm = CalScreenMm{screen.physicalMm.width(), screen.physicalMm.height()};
  if (!geometry_.valid() || !mm.valid()) {
    userPrompts().message(parentWidget(), QMessageBox::Warning, tr("Accuracy check"),
                          tr("The size of the screen in pixels and millimetres cannot be read: "
                             "the accuracy check cannot measure its errors."));
    return false;
  }
  QString warning;
  // Kept in a member because showResults() prints the same limit the operation judges by.
  tolerance_ = calibrationToleranceMm(configFile(QStringLiteral("Soft.ini")), &warning);
  CalVerifyOperation::Options o;
  o.geometry = geometry_;
  o.screenMm = mm;
  o.toleranceMm = tolerance_;
  targets_ = calVerifyTargets(geometry_.width, geometry_.height);
  opId_ = device_ ? device_->startOperation(std::make_unique<CalVerifyOperation>(o)) : 0;
  // Zero stands for both a null device and a refused start.
  if (opId_ == 0) {
    userPrompts().message(parentWidget(), QMessageBox::Warning, tr("Accuracy check"),
                          tr("The controller is busy with another operation; try again when "
                             "it has finished."));
    return false;
  }
  instruction_->setText(tr("Touch the centre of each circle as it appears; Escape stops."));
  const int w = geometry_.width;
  const int h = geometry_.height;
  // The three areas stack without overlap: at 1920 x 1080 the instruction spans y 340 to 380, the
  // results 390 to 750, and the button starts at 760.
  instruction_->setGeometry(0, h / 3 - 20, w, 40);
  results_->setGeometry(w / 10, h / 3 + 30, w * 8 / 10, h / 3);
  close_->setGeometry(w / 2 - 60, h * 2 / 3 + 40, 120, 36);
  // Flags and modality are set before showing, since setWindowFlags() hides a visible window and a
  // modality change has no effect on one.
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setWindowModality(Qt::ApplicationModal);
  setGeometry(screen.geometry);
  showFullScreen();
  raise();
  activateWindow();
  return true;
}

void AccuracyWindow::onProgress(int id, const OperationProgress& progress) {
  if (id != opId_)
    return;
  if (auto d = std::dynamic_pointer_cast<const CalVerifyData>(progress.data)) {
    // Must be compared before data_ is replaced. Misclicks going from 1 to 2 on the same target
    // ask for another touch; a repeated 2 leaves that text standing, and a count of 0 restores the
    // normal prompt.
    const bool missed = data_ && d->target == data_->target && d->misclicks > data_->misclicks;
    data_ = d;
    if (missed)
      instruction_->setText(tr("That touch was far from the circle: touch the circle again."));
    else if (d->misclicks == 0)
      instruction_->setText(tr("Touch the centre of each circle as it appears; Escape stops."));
    update();
  }
}

void AccuracyWindow::onFinished(int id, const OperationResult& result) {
  if (id != opId_)
    return;
  opId_ = 0;
  result_ = result;
  // A result without check data keeps the last progress snapshot, so touches already measured are
  // still listed.
  if (auto d = std::dynamic_pointer_cast<const CalVerifyData>(result.data))
    data_ = d;
  if (closing_) {
    QDialog::reject();
    return;
  }
  showResults();
  update();
}

void AccuracyWindow::showResults() {
  const CalVerifyData* d = data_.get();
  QStringList lines;
  if (d)
    for (size_t i = 0; i < d->touches.size(); ++i)
      lines << tr("Target %1: %2 px, %3 mm")
                   .arg(i + 1)
                   .arg(d->touches[i].errorPx, 0, 'f', 1)
                   .arg(d->touches[i].errorMm, 0, 'f', 2);
  // Both templates take the same two numbers, so the argument chain serves either verdict.
  if (d && d->complete)
    lines << (d->pass ? tr("Largest error %1 mm, tolerance %2 mm: pass")
                      : tr("Largest error %1 mm, tolerance %2 mm: calibrate again"))
                 .arg(d->maxErrorMm, 0, 'f', 2)
                 .arg(tolerance_, 0, 'f', 2);
  else
    lines << tr("The check did not finish: %1").arg(QString::fromStdString(result_.message));
  if (d && d->touchOnFailed)
    lines << tr("Touch output could not be switched back on.");
  instruction_->setText(d && d->pass ? tr("Accuracy check passed.")
                                     : tr("Accuracy check failed: calibrate again."));
  results_->setText(lines.join(QLatin1Char('\n')));
  results_->show();
  close_->show();
  close_->setFocus();
}

void AccuracyWindow::reject() {
  if (opId_ != 0 && device_) {
    // The window goes once the check has put touch output back on.
    closing_ = true;
    // closing_ is already set here, so onFinished() closes the window instead of showing results.
    device_->cancelOperation();
    return;
  }
  QDialog::reject();
}

void AccuracyWindow::paintEvent(QPaintEvent*) {
  // The upper bound check also protects the array index below.
  if (opId_ == 0 || !data_ || data_->target >= kCalVerifyTargets)
    return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const CalPoint t = targets_[static_cast<size_t>(data_->target)];
  // A fortieth of the shorter side, at least 8 pixels: 1080 gives 27, while 300 would give 7 and
  // is raised to 8.
  const int r = std::max(8, std::min(geometry_.width, geometry_.height) / 40);
  if (data_->touching)
    p.setBrush(QColor(0, 180, 0));
  p.setPen(QPen(Qt::black, 2));
  p.drawEllipse(QPoint(t.x, t.y), r, r);
  p.drawLine(t.x - r - 6, t.y, t.x + r + 6, t.y);
  p.drawLine(t.x, t.y - r - 6, t.x, t.y + r + 6);
  p.drawText(QRect(t.x - 60, t.y + r + 8, 120, 20), Qt::AlignCenter,
             tr("%1 of %2").arg(data_->target + 1).arg(kCalVerifyTargets));
}
