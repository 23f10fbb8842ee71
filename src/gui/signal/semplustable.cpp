// The zoom window of the CDC table.
#include "gui/signal/semplustable.h"

#include "gui/signal/signal_colour.h"
#include "ui_semplustable.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

// Shows up to 25 × 25 cells around the clicked one, with figures taken over the whole frame. The
// constructor fixes the section and builds the model; a 500 ms timer then runs fill and
// computeStatistics, which both read through value. The shown array is not copied, so it must
// outlive the window, and new values appear at the next tick. The layout stays the one given at
// the start.
SemPlusTable::SemPlusTable(QWidget* parent, int row, int column, const uint8_t* shown,
                           const FrameSnapshotPtr& layout)
    : QDialog(parent), ui(std::make_unique<Ui::SemPlusTable>()), shown_(shown),
      layout_(layout ? layout : std::make_shared<FrameSnapshot>()), row_(row), column_(column) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setModal(true);
  // Labels narrow, values in the rest: "-128" must fit the table's 100 pixels.
  ui->Value_table->setColumnWidth(0, 45);
  ui->PlusTab->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  ui->PlusTab->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  const struct {
    int row;
    const char* label;
    const char* tip;
  } labels[] = {
      {0, QT_TR_NOOP("Max:"), QT_TR_NOOP("Max Semaphore Value")},
      {2, QT_TR_NOOP("Min:"), QT_TR_NOOP("Min Semaphore Value")},
      {4, QT_TR_NOOP("Abs:"),
       QT_TR_NOOP("Absolute value of the difference between the max and min values")},
  };
  for (const auto& l : labels) {
    auto* item = new QTableWidgetItem(tr(l.label));
    item->setToolTip(tr(l.tip));
    item->setTextAlignment(Qt::AlignCenter);
    ui->Value_table->setItem(l.row, 0, item);
    // computeStatistics writes to these items without a null check, so they must exist before its
    // first call.
    auto* value = new QTableWidgetItem();
    value->setTextAlignment(Qt::AlignCenter);
    ui->Value_table->setItem(l.row, 1, value);
  }

  // With counts of at least zero, the upper bound of the clamps below cannot fall under their
  // lower bound.
  tx_ = std::max(layout_->tx, 0);
  rx_ = std::max(layout_->rx, 0);
  zoomRows_ = std::min(tx_, 25);
  zoomCols_ = std::min(rx_, 25);
  // Centred on the clicked cell, kept inside the frame.
  zoomRowStart_ = std::clamp(row_ - zoomRows_ / 2, 0, tx_ - zoomRows_);
  // With 40 columns and a click on column 38, 38 - 12 = 26 is pulled back to 15, so columns 15 to
  // 39 show under the headings 16 to 40. A click on column 5 gives -7, which becomes 0.
  zoomColStart_ = std::clamp(column_ - zoomCols_ / 2, 0, rx_ - zoomCols_);
  model_ = new QStandardItemModel(zoomRows_, zoomCols_, this);
  for (int i = 0; i < zoomRows_; ++i)
    model_->setVerticalHeaderItem(i, new QStandardItem(QString::number(zoomRowStart_ + i + 1)));
  for (int j = 0; j < zoomCols_; ++j)
    model_->setHorizontalHeaderItem(j, new QStandardItem(QString::number(zoomColStart_ + j + 1)));
  // Filled before the view gets the model, so the view handles no notice for the single cells.
  fill();
  ui->PlusTab->setModel(model_);
  computeStatistics();

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &SemPlusTable::RefreshTable);
  timer_->start(500);
}

SemPlusTable::~SemPlusTable() = default;

QTableWidget* SemPlusTable::valueTable() const {
  return ui->Value_table;
}

int SemPlusTable::value(int t, int r) const {
  if (!shown_)
    return 0;
  const long p = frameIndex(t, r, layout_->stride, layout_->origin);
  // The bytes hold signed values: 0xF0 reads as -16. A position outside the buffer reads as 0.
  return p < 0 ? 0 : static_cast<int8_t>(shown_[p]);
}

void SemPlusTable::fill() {
  for (int i = 0; i < zoomRows_; ++i) {
    for (int j = 0; j < zoomCols_; ++j) {
      const int v = value(zoomRowStart_ + i, zoomColStart_ + j);
      QStandardItem* item = model_->item(i, j);
      // Items are created on the first pass; later passes change their text and colours in place.
      if (!item) {
        item = new QStandardItem();
        item->setTextAlignment(Qt::AlignCenter);
        model_->setItem(i, j, item);
      }
      item->setText(QString::number(v));
      item->setBackground(signalColour(v));
      item->setForeground(QColor("#111111"));
    }
  }
}

void SemPlusTable::computeStatistics() {
  int max = 0;
  int min = 255;
  // Runs over the whole frame, not just the section on view.
  for (int t = 0; t < tx_; ++t) {
    for (int r = 0; r < rx_; ++r) {
      const int v = value(t, r);
      max = std::max(max, v);
      min = std::min(min, v);
    }
  }
  const int abs = std::abs(std::abs(max) - std::abs(min));
  ui->Value_table->item(0, 1)->setText(QString::number(max));
  ui->Value_table->item(2, 1)->setText(QString::number(min));
  ui->Value_table->item(4, 1)->setText(QString::number(abs));
}

void SemPlusTable::RefreshTable() {
  fill();
  computeStatistics();
  update();
}
