// TestResult_table: the summary of the last test in the main window's "Test" group.
#pragma once

#include "core/sensortest/result_matrix.h"

#include <QTableView>

class QStandardItemModel;

class TestResult_table : public QTableView {
  Q_OBJECT
public:
  explicit TestResult_table(QWidget* parent = nullptr);

  // The groups, in row order.
  enum Group { OpenGroup, ShortGroup, FlatnessGroup, DeviationGroup, GroupCount };

  // Lists and status icons from a TX × RX result (the result is not changed). A group
  // with findings gets the fail icon; the others the ok icon only when the verdict is
  // explained: an "OK", or a verdict some group's findings account for. A verdict no
  // group explains (a short test that could not run, …) leaves every group without icon.
  void fill(const ResultMatrix& result, int tx, int rx, const QString& resultText);
  // No icons, no lists: while a test runs and after one that gave no verdict.
  void clearResult();
  QStandardItemModel* resultModel() const { return model_; }
  // Title, icon path and detail text of a group (0 open, 1 short, 2 unevenness,
  // 3 uniformity deviation).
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
