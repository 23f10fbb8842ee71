// The Noise dialog: the capture runs as a NoiseCaptureOperation on the device thread.
#include "gui/signal/noise_dialog.h"

#include "core/session/device_thread.h"
#include "gui/signal/signal_colour.h"
#include "ui_noise_dialog.h"

#include <QCloseEvent>
#include <QLayout>
#include <QPainter>

#include <algorithm>

namespace {
// Runs a noise capture on the device thread and draws its sigma values as a colour map.
// startCapture hands over an operation and keeps its id; onProgress and onFinished ignore signals
// that carry another id. The captured data reach the map view as shared read-only objects, and
// each new one sets the scale and triggers a repaint. A non-zero id marks a running capture, and
// onFinished sets it back to 0.
constexpr int kScaleWidth = 18;
constexpr int kScaleGap = 10;
constexpr int kScaleText = 56;
} // namespace

NoiseMapView::NoiseMapView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("noiseMap"));
  setMinimumSize(240, 160);
}

void NoiseMapView::setData(std::shared_ptr<const NoiseData> data) {
  data_ = std::move(data);
  scaleMax_ = data_ ? data_->stats.maxSigma() : 0.0;
  update();
}

QRect NoiseMapView::mapRect() const {
  // Keeps a margin of 4 pixels and, at the right, 10 + 18 + 56 = 84 more for the gap, the colour
  // bar and its numbers.
  const QRect all = rect().adjusted(4, 4, -(4 + kScaleGap + kScaleWidth + kScaleText), -4);
  if (!data_ || data_->stats.tx() <= 0 || data_->stats.rx() <= 0)
    return all;
  const int tx = data_->stats.tx();
  const int rx = data_->stats.rx();
  // Cells are square with a whole number of pixels, so the tighter direction decides: 400 x 300
  // pixels for 20 TX and 30 RX give min(13, 15) = 13 and a map of 390 x 260. The lower limit of 1
  // keeps the pitch from becoming 0 when there are more nodes than pixels.
  const int pitch = std::max(1, std::min(all.width() / rx, all.height() / tx));
  return QRect(all.topLeft(), QSize(pitch * rx, pitch * tx));
}

QRect NoiseMapView::cellRect(int t, int r) const {
  if (!data_ || data_->stats.frames() == 0 || t < 0 || r < 0 || t >= data_->stats.tx() ||
      r >= data_->stats.rx())
    return QRect();
  const QRect m = mapRect();
  // The map is exactly pitch * rx wide, so this division gives the pitch back without a remainder.
  const int pitch = m.width() / data_->stats.rx();
  return QRect(m.left() + r * pitch, m.top() + t * pitch, pitch, pitch);
}

void NoiseMapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (!data_ || data_->stats.frames() == 0)
    return;
  const NoiseAccumulator& s = data_->stats;
  for (int t = 0; t < s.tx(); ++t)
    for (int r = 0; r < s.rx(); ++r)
      p.fillRect(cellRect(t, r), noiseColour(s.sigma(t, r), scaleMax_));
  const QRect m = mapRect();
  p.setPen(Qt::black);
  // A one-pixel outline is drawn one pixel past the rectangle's size, hence the -1.
  p.drawRect(m.adjusted(0, 0, -1, -1));
  // The colour scale: 0 at the bottom, the largest sigma at the top.
  const QRect bar(m.right() + kScaleGap, m.top(), kScaleWidth, std::max(m.height(), 20));
  for (int y = 0; y < bar.height(); ++y) {
    // With a height of 101 and a largest sigma of 5, row 0 gets 5, row 50 gets 2.5 and row 100
    // gets 0.
    const double v = bar.height() > 1 ? scaleMax_ * (bar.height() - 1 - y) / (bar.height() - 1) : 0;
    p.fillRect(QRect(bar.left(), bar.top() + y, bar.width(), 1), noiseColour(v, scaleMax_));
  }
  p.drawRect(bar.adjusted(0, 0, -1, -1));
  const QFontMetrics fm(font());
  p.drawText(bar.right() + 4, bar.top() + fm.ascent(), QString::number(scaleMax_, 'f', 2));
  p.drawText(bar.right() + 4, bar.bottom(), QStringLiteral("0"));
}

NoiseDialog::NoiseDialog(QWidget* parent, DeviceThread* device)
    : QDialog(parent), ui_(std::make_unique<Ui::NoiseDialog>()), device_(device) {
  ui_->setupUi(this);
  map_ = new NoiseMapView(this);
  map_->setSizePolicy(ui_->mapArea->sizePolicy());
  // replaceWidget hands back the old layout item, which the caller must delete; the placeholder
  // widget itself is deleted separately, after its size policy has been copied.
  if (QLayout* l = layout())
    delete l->replaceWidget(ui_->mapArea, map_);
  delete ui_->mapArea;
  ui_->mapArea = nullptr;
  ui_->framesBox->setMaximum(kMaxNoiseFrames);
  connect(ui_->startButton, &QPushButton::clicked, this, &NoiseDialog::startCapture);
  connect(ui_->stopButton, &QPushButton::clicked, this, &NoiseDialog::stopCapture);
  if (device_) {
    connect(device_, &DeviceThread::operationProgress, this, &NoiseDialog::onProgress);
    connect(device_, &DeviceThread::operationFinished, this, &NoiseDialog::onFinished);
  }
  setRunning(false);
}

NoiseDialog::~NoiseDialog() {
  if (opId_ != 0 && device_)
    device_->cancelOperation();
}

void NoiseDialog::setRunning(bool running) {
  ui_->startButton->setEnabled(!running);
  ui_->stopButton->setEnabled(running);
  ui_->kindBox->setEnabled(!running);
  ui_->framesBox->setEnabled(!running);
}

void NoiseDialog::startCapture() {
  // This is a public slot, so the disabled start button alone does not rule out a second start.
  if (opId_ != 0 || !device_)
    return;
  const QString kind = ui_->kindBox->currentText();
  const int frames = ui_->framesBox->value();
  // The first letter of the chosen kind selects the capture, 'R' when nothing is chosen.
  opId_ = device_->startOperation(std::make_unique<NoiseCaptureOperation>(
      static_cast<uint8_t>(kind.isEmpty() ? 'R' : kind.at(0).toLatin1()), frames));
  // An id of 0 means the operation was not accepted; the buttons are still in their idle state and
  // a later start can try again.
  if (opId_ == 0) {
    ui_->summaryLabel->setText(tr("The controller is busy with another operation."));
    return;
  }
  ui_->progressBar->setValue(0);
  ui_->summaryLabel->setText(tr("Capturing %1 frames...").arg(frames));
  setRunning(true);
}

void NoiseDialog::stopCapture() {
  // Only asks for the end: the id and the buttons stay as they are until onFinished arrives.
  if (opId_ != 0 && device_)
    device_->cancelOperation();
}

void NoiseDialog::onProgress(int id, const OperationProgress& progress) {
  if (id != opId_)
    return;
  // A negative percentage leaves the bar where it is.
  if (progress.percent >= 0)
    ui_->progressBar->setValue(progress.percent);
  if (auto d = std::dynamic_pointer_cast<const NoiseData>(progress.data))
    map_->setData(d);
}

void NoiseDialog::onFinished(int id, const OperationResult& result) {
  if (id != opId_)
    return;
  opId_ = 0;
  setRunning(false);
  auto d = std::dynamic_pointer_cast<const NoiseData>(result.data);
  // A result that reports success but carries no noise data does not count as one and falls
  // through to the branches below.
  if (result.ok && d) {
    ui_->progressBar->setValue(100);
    map_->setData(d);
    showSummary(*d);
  } else if (result.cancelled) {
    ui_->summaryLabel->setText(tr("Stopped."));
  } else {
    ui_->summaryLabel->setText(
        tr("The capture failed: %1").arg(QString::fromStdString(result.message)));
  }
}

void NoiseDialog::showSummary(const NoiseData& d) {
  const NoiseAccumulator& s = d.stats;
  QString text = tr("%1 frames, TX %2 x RX %3: largest sigma %4")
                     .arg(s.frames())
                     .arg(s.tx())
                     .arg(s.rx())
                     .arg(s.maxSigma(), 0, 'f', 2);
  const auto worst = s.worst(5);
  if (!worst.empty()) {
    QStringList nodes;
    for (const auto& n : worst)
      nodes << tr("TX %1 RX %2 (sigma %3, peak-to-peak %4)")
                   .arg(n.t)
                   .arg(n.r)
                   .arg(n.sigma, 0, 'f', 2)
                   .arg(n.peakToPeak);
    text += QLatin1Char('\n') + tr("Worst nodes: %1").arg(nodes.join(QStringLiteral("; ")));
  }
  ui_->summaryLabel->setText(text);
}

void NoiseDialog::closeEvent(QCloseEvent* event) {
  // Closing may only hide the dialog, and the capture would then go on unseen.
  stopCapture();
  QDialog::closeEvent(event);
}
