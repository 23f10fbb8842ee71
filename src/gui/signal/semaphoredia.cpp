// The CDC colour table and its collecting worker.
#include "gui/signal/semaphoredia.h"

#include "gui/signal/semplustable.h"
#include "gui/signal/signal_colour.h"
#include "ui_semaphoredia.h"

#include "core/device/collect.h"
#include "core/signal/collect_thread.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QThread>

#include <cstdlib>

SemaphoreDia::SemaphoreDia(QWidget* parent, Collect* facade)
    : QDialog(parent), ui(std::make_unique<Ui::SemaphoreDia>()) {
  ui->setupUi(this);
  ui->SemTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  ui->SemTable->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  const DeviceInfo* info = deviceInfo();
  tx_ = info ? std::max<int>(info->tx, 0) : 0;
  rx_ = info ? std::max<int>(info->rx, 0) : 0;
  model_ = new QStandardItemModel(tx_, rx_, this);
  {
    DeviceOperation op(deviceLock());
    ShownValues& shown = shownValues();
    for (int t = 0; t < tx_; ++t) {
      for (int r = 0; r < rx_; ++r) {
        auto* item = new QStandardItem();
        const long p = facade ? frameIndex(t, r, facade->frameStride, facade->frameOrigin) : -1;
        if (p >= 0) {
          shown[static_cast<size_t>(p)] = facade->frameData[static_cast<size_t>(p)];
          const int v = static_cast<int8_t>(shown[static_cast<size_t>(p)]);
          if (std::abs(v) > 1)
            item->setBackground(signalColour(v));
        }
        model_->setItem(t, r, item);
      }
    }
  }
  ui->SemTable->setModel(model_);
  connect(ui->SemTable, &QTableView::clicked, this, &SemaphoreDia::onTableClicked);

  // The worker reads on its own thread; its results arrive queued on this one.
  thread_ = new QThread(this);
  worker_ = new CollectThread(nullptr, facade, 'R');
  worker_->moveToThread(thread_);
  connect(thread_, &QThread::started, worker_, &CollectThread::SelectFunc);
  connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
  connect(worker_, &CollectThread::success, this, &SemaphoreDia::RefreshTable,
          Qt::QueuedConnection);
  thread_->start();
}

SemaphoreDia::~SemaphoreDia() {
  emit Destory();
  // Ends the worker's event loop: no frame is read for this table any more. A
  // worker waiting for the device gives up, so this never waits on our own lock.
  thread_->requestInterruption();
  thread_->quit();
  thread_->wait();
}

void SemaphoreDia::RefreshTable() {
  threshold_ = deviceInfo() ? deviceInfo()->threshold : 0;
  // One consistent frame: the worker's next read waits for the copy.
  DeviceOperation op(deviceLock());
  const Collect* f = currentFacade();
  if (!f)
    return;
  ShownValues& shown = shownValues();
  for (int t = 0; t < tx_; ++t) {
    for (int r = 0; r < rx_; ++r) {
      const long p = frameIndex(t, r, f->frameStride, f->frameOrigin);
      if (p < 0)
        continue;
      int v = static_cast<int8_t>(f->frameData[static_cast<size_t>(p)]);
      const int old = static_cast<int8_t>(shown[static_cast<size_t>(p)]);
      if (holdMode_ == 1)
        v = std::max(v, old);
      else if (holdMode_ == 2)
        v = std::min(v, old);
      shown[static_cast<size_t>(p)] = static_cast<uint8_t>(v);
      if (std::abs(v - old) > 1 || v >= threshold_)
        model_->item(t, r)->setBackground(signalColour(v));
    }
  }
  update();
}

void SemaphoreDia::onTableClicked(const QModelIndex& index) {
  if (!index.isValid() || index.row() < 0 || index.column() < 0)
    return;
  SemPlusTable zoom(this, index.row(), index.column(), shownValues().data(), currentFacade());
  zoom.exec();
}
