// SemPlusTable: the modal zoom window around one cell of the CDC table, with statistics.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class SemPlusTable;
}
class Collect;
class QStandardItemModel;
class QTableWidget;
class QTimer;

class SemPlusTable : public QDialog {
  Q_OBJECT
public:
  // shown: the CDC table's values (indexed like frameData); read at every refresh.
  SemPlusTable(QWidget* parent, int row, int column, const uint8_t* shown, Collect* facade);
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
  int row_, column_;
  int tx_ = 0, rx_ = 0;
  int zoomRows_ = 0, zoomCols_ = 0;
  int zoomRowStart_ = 0, zoomColStart_ = 0;
  QTimer* timer_;
};
