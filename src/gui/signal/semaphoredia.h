// SemaphoreDia: the CDC colour table of the live signal, refreshed by a worker thread.
#pragma once

#include <QDialog>
#include <QModelIndex>

#include <memory>

namespace Ui {
class SemaphoreDia;
}
class Collect;
class CollectThread;
class QStandardItemModel;
class QThread;

class SemaphoreDia : public QDialog {
  Q_OBJECT
public:
  SemaphoreDia(QWidget* parent, Collect* facade);
  ~SemaphoreDia() override;

  // 0 live, 1 hold maximum, 2 hold minimum.
  void setHoldMode(int mode) { holdMode_ = mode; }
  int holdMode() const { return holdMode_; }
  QStandardItemModel* model() const { return model_; }
  CollectThread* worker() const { return worker_; }

signals:
  void Destory();

public slots:
  // After each successful worker read: hold rule, shownValues, recolouring.
  void RefreshTable();
  // Opens the zoom window of a valid cell, modally.
  void onTableClicked(const QModelIndex& index);

private:
  std::unique_ptr<Ui::SemaphoreDia> ui;
  QStandardItemModel* model_;
  int tx_ = 0;
  int rx_ = 0;
  int holdMode_ = 0;
  int threshold_ = 0;
  QThread* thread_ = nullptr;
  CollectThread* worker_ = nullptr;
};
