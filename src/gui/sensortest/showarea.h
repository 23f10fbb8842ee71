// ShowArea: the test map, one square per TX × RX node in the colour of its result.
#pragma once

#include "core/device/long_operation.h"
#include "core/sensortest/result_matrix.h"

#include <QDialog>
#include <QSize>

class ShowArea : public QDialog {
  Q_OBJECT
public:
  explicit ShowArea(QWidget* parent = nullptr);
  // The smallest map shown before its scroll area scrolls.
  static constexpr QSize kMinimumSize{360, 260};

  // The map shown: TX lines down, RX columns across.
  void setMap(int tx, int rx, const ResultMatrix& result);
  int tx() const { return tx_; }
  int rx() const { return rx_; }
  const ResultMatrix& result() const { return result_; }
  // The frameless 150 × 150 pop-up the map owns (kept hidden).
  QDialog* popup() const { return popup_; }

signals:
  void doit(int percent);
  void done();

public slots:
  // A progress report of the test operation: its map snapshot and percentage.
  void TestTimerStart(const OperationProgress& progress);
  // The test operation ended: the last map, 100 %, done().
  void testFinished(const OperationResult& result);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int tx_ = 0;
  int rx_ = 0;
  ResultMatrix result_;
  QDialog* popup_ = nullptr;
};
