// The CDC colour table: frames arrive as snapshots from the device thread.
#include "gui/signal/semaphoredia.h"

#include "core/session/device_thread.h"
#include "gui/signal/semplustable.h"
#include "gui/signal/signal_colour.h"
#include "ui_semaphoredia.h"

#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <cstdlib>

namespace {

// The cells carry only a background: painting it directly, without the full item
// delegate's style work, keeps the repaint of a large panel within a frame.
class BackgroundDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (option.state & QStyle::State_Selected) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid())
      painter->fillRect(option.rect, background.value<QBrush>());
  }
};

} // namespace

SemaphoreDia::SemaphoreDia(QWidget* parent, DeviceThread* device, const FrameSnapshotPtr& initial)
    : QDialog(parent), ui(std::make_unique<Ui::SemaphoreDia>()), device_(device),
      frame_(initial ? initial : std::make_shared<FrameSnapshot>()) {
  ui->setupUi(this);
  ui->SemTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  ui->SemTable->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  tx_ = frame_->tx;
  rx_ = frame_->rx;
  model_ = new QStandardItemModel(tx_, rx_, this);
  ShownValues& shown = shownValues();
  for (int t = 0; t < tx_; ++t) {
    for (int r = 0; r < rx_; ++r) {
      auto* item = new QStandardItem();
      const long p = frameIndex(t, r, frame_->stride, frame_->origin);
      if (p >= 0) {
        shown[static_cast<size_t>(p)] = static_cast<uint8_t>(frame_->value(t, r));
        const int v = static_cast<int8_t>(shown[static_cast<size_t>(p)]);
        if (std::abs(v) > 1)
          item->setBackground(signalColour(v));
      }
      model_->setItem(t, r, item);
    }
  }
  ui->SemTable->setModel(model_);
  ui->SemTable->setItemDelegate(new BackgroundDelegate(ui->SemTable));
  connect(ui->SemTable, &QTableView::clicked, this, &SemaphoreDia::onTableClicked);

  // The device thread reads; its frames arrive queued on this thread.
  if (device_) {
    connect(device_, &DeviceThread::cdcFrameRead, this, &SemaphoreDia::RefreshTable);
    device_->setCdcReads(true);
  }
}

SemaphoreDia::~SemaphoreDia() {
  emit Destory();
  // No frame is read for this table any more; a read already under way is dropped
  // with the connection.
  if (device_)
    device_->setCdcReads(false);
}

void SemaphoreDia::RefreshTable(const FrameSnapshotPtr& frame) {
  if (!frame)
    return;
  frame_ = frame;
  threshold_ = frame->threshold;
  ShownValues& shown = shownValues();
  const int tx = std::min(tx_, frame->tx);
  const int rx = std::min(rx_, frame->rx);
  // One change notice for the whole table instead of one per recoloured cell: the view
  // then repaints once, and a large panel's refresh stays short.
  bool recoloured = false;
  model_->blockSignals(true);
  for (int t = 0; t < tx; ++t) {
    for (int r = 0; r < rx; ++r) {
      const long p = frameIndex(t, r, frame->stride, frame->origin);
      if (p < 0)
        continue;
      int v = static_cast<int8_t>(static_cast<uint8_t>(frame->value(t, r)));
      const int old = static_cast<int8_t>(shown[static_cast<size_t>(p)]);
      if (holdMode_ == 1)
        v = std::max(v, old);
      else if (holdMode_ == 2)
        v = std::min(v, old);
      shown[static_cast<size_t>(p)] = static_cast<uint8_t>(v);
      if (std::abs(v - old) > 1 || v >= threshold_) {
        model_->item(t, r)->setBackground(signalColour(v));
        recoloured = true;
      }
    }
  }
  model_->blockSignals(false);
  if (recoloured && tx > 0 && rx > 0)
    emit model_->dataChanged(model_->index(0, 0), model_->index(tx - 1, rx - 1),
                             {Qt::BackgroundRole});
  update();
}

void SemaphoreDia::onTableClicked(const QModelIndex& index) {
  if (!index.isValid() || index.row() < 0 || index.column() < 0)
    return;
  SemPlusTable zoom(this, index.row(), index.column(), shownValues().data(), frame_);
  zoom.exec();
}
