// ShowArea: paints the test map from the snapshots the test operation publishes.
#include "gui/sensortest/showarea.h"

#include "core/link/diagnostics.h"
#include "core/sensortest/map_picture.h"
#include "core/sensortest/sensor_engine.h"

#include <QPainter>

// Keeps the last map with its TX and RX counts and paints it as a grid of coloured squares.
// Progress reports and the final result both go through setMap, which stores the values and
// schedules a repaint; paintEvent works from those stored fields. Percentages are passed on
// through doit, and the end of a test sends doit(100) before done.
ShowArea::ShowArea(QWidget* parent) : QDialog(parent) {
  // A QDialog is a window of its own by default; plain widget flags let it sit inside its parent.
  setWindowFlags(Qt::Widget);
  popup_ = new QDialog(this, Qt::FramelessWindowHint);
  popup_->resize(150, 150);
  popup_->hide();
}

void ShowArea::setMap(int tx, int rx, const ResultMatrix& result) {
  tx_ = tx;
  rx_ = rx;
  result_ = result;
  update();
}

void ShowArea::TestTimerStart(const OperationProgress& progress) {
  if (const auto* map = dynamic_cast<const TestMapData*>(progress.data.get())) {
    setMap(map->tx, map->rx, map->result);
    // The range stops at 99 because testFinished sends the 100.
    if (map->stepState != 0 && progress.percent >= 0 && progress.percent < 100)
      emit doit(progress.percent);
  }
}

void ShowArea::testFinished(const OperationResult& result) {
  // A result of another type leaves the last map in place, yet both signals below still go out.
  if (const auto* run = dynamic_cast<const TestRunResult*>(result.data.get()))
    setMap(run->tx, run->rx, run->result);
  emit doit(100);
  emit done();
}

void ShowArea::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  const int tx = tx_, rx = rx_;
  const float W = static_cast<float>(width()), H = static_cast<float>(height());
  QPainter p(this);
  p.setPen(Qt::black);
  p.drawLine(0, 0, 50, 50);
  p.drawText(30, 10, QStringLiteral("RX"));
  p.drawText(0, 30, QStringLiteral("TX"));
  // No panel yet: nothing to divide the area by.
  if (tx <= 0 || rx <= 0)
    return;
  // The pitches divide the room right of and below the 50-pixel corner of labels, so
  // that the last column and row of squares stay inside the map.
  const float cx = (W - 50.0f) / static_cast<float>(rx) - 1.0f;
  const float ry = (H - 50.0f) / static_cast<float>(tx) - 1.0f;
  float s;
  if (ry > cx)
    s = ry / 2 > cx ? cx / 1.5f : ry / 2;
  else
    s = cx / 2 > ry ? ry / 1.5f : cx / 2;
  diagPrintf("x=%f y=%f tx=%d rx=%d\n", static_cast<double>(cx), static_cast<double>(ry), tx, rx);

  // TX numbers end left of the first column of squares, so that two-digit numbers are
  // not painted over.
  const int labelRight = 50 - static_cast<int>(s / 2) - 2;
  const int labelHeight = p.fontMetrics().height();
  float y = 50;
  for (int i = 1; i <= tx; ++i, y += ry) {
    int x0 = 50;
    if (i % 5 == 0) {
      p.drawText(QRect(0, static_cast<int>(y) - labelHeight, labelRight, labelHeight),
                 Qt::AlignRight | Qt::AlignBottom, QString::number(i));
      x0 = 30;
    }
    p.drawLine(x0, static_cast<int>(y), static_cast<int>(static_cast<float>(rx - 1) * cx + 50),
               static_cast<int>(y));
  }
  float x = 50;
  for (int j = 1; j <= rx; ++j, x += cx) {
    int y0 = 50;
    if (j % 5 == 0) {
      p.drawText(static_cast<int>(x), 30, QString::number(j));
      y0 = 30;
    }
    p.drawLine(static_cast<int>(x), y0, static_cast<int>(x),
               static_cast<int>(static_cast<float>(tx - 1) * ry + 50));
  }
  const int side = static_cast<int>(s);
  float cy = 50;
  for (int t = 0; t < tx; ++t, cy += ry) {
    float ccx = 50;
    for (int r = 0; r < rx; ++r, ccx += cx) {
      p.setBrush(QColor(static_cast<QRgb>(mapColour(result_.at(t, r)))));
      p.drawRect(static_cast<int>(ccx - s / 2), static_cast<int>(cy - s / 2), side, side);
    }
  }
}
