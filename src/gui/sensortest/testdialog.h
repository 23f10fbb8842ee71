// TestDialog: progress and verdict of one sensor test, with the legend of the map colours.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TestDialog;
}
class QLabel;
class QProgressBar;
class QPushButton;

class TestDialog : public QDialog {
  Q_OBJECT
public:
  explicit TestDialog(QWidget* parent = nullptr);
  ~TestDialog() override;

  QLabel* resultLabel() const;
  QProgressBar* progressBar() const;
  QPushButton* closeButton() const;
  // The verdict in the result label: green for "OK", red for "Failed" and for a test
  // that ended without one ("Disconnect").
  void showVerdict(const QString& text, bool aborted);

public slots:
  void SetProcess(int value);

protected:
  // Key presses do nothing: Escape must not close the dialog while a test runs.
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  std::unique_ptr<Ui::TestDialog> ui;
};
