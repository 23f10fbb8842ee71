// SemPlusTable: the modal zoom window around one cell of the CDC table, with statistics.
#pragma once

#include "core/session/device_session.h"

#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class SemPlusTable;
}
class QStandardItemModel;
class QTableWidget;
class QTimer;

class SemPlusTable : public QDialog {
  Q_OBJECT
public:
  // shown: the CDC table's values (indexed like the frame buffer of `layout`); read at
  // every refresh. layout gives the TX and RX counts and the buffer addressing.
  SemPlusTable(QWidget* parent, int row, int column, const uint8_t* shown,
               const FrameSnapshotPtr& layout);
  ~SemPlusTable() override;

  int zoomRows() const { return zoomRows_; }
  int zoomCols() const { return zoomCols_; }
  int zoomRowStart() const { return zoomRowStart_; }
  int zoomColStart() const { return zoomColStart_; }
  QStandardItemModel* model() const { return model_; }
  QTableWidget* valueTable() const;

public slots:
  // Every 500 ms: texts, colours and statistics from the shown values.
  void RefreshTable();

private:
  int value(int t, int r) const;
  void fill();
  void computeStatistics();

  std::unique_ptr<Ui::SemPlusTable> ui;
  QStandardItemModel* model_;
  const uint8_t* shown_;
  FrameSnapshotPtr layout_;
  int row_, column_;
  int tx_ = 0, rx_ = 0;
  int zoomRows_ = 0, zoomCols_ = 0;
  int zoomRowStart_ = 0, zoomColStart_ = 0;
  QTimer* timer_;
};
