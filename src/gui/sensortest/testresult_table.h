// TestResult_table: the summary of the last test in the main window's "Test" group.
#pragma once

#include "core/sensortest/result_matrix.h"

#include <QTableView>

class QStandardItemModel;

class TestResult_table : public QTableView {
  Q_OBJECT
public:
  explicit TestResult_table(QWidget* parent = nullptr);

  // Lists and status icons from a TX × RX result (the result is not changed).
  void fill(const ResultMatrix& result, int tx, int rx);
  QStandardItemModel* resultModel() const { return model_; }
  // Title, icon path and detail text of a group (0 open, 1 short, 2 unevenness).
  QString groupTitle(int group) const;
  QString groupIcon(int group) const;
  QString groupDetail(int group) const;

protected:
  void changeEvent(QEvent* event) override;

private:
  void addGroup(const QString& title);
  void retranslate();
  QStandardItemModel* model_ = nullptr;
  int nextRow_ = 0;
  int groups_ = 0;
};
