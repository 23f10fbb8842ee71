// TestDialog: progress and verdict of one sensor test, with the legend of the map colours.
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class TestDialog;
}
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class TestDialog : public QDialog {
  Q_OBJECT
public:
  explicit TestDialog(QWidget* parent = nullptr);
  ~TestDialog() override;

  // How a test ended, as the dialog shows it.
  struct Verdict {
    QString text;         // the verdict as filed ("OK", "Short ciruit", …); shown translated
    QString reason;       // why (the verdict's reason, or what ended the test)
    bool aborted = false; // no verdict: "Disconnect"
    bool filed = true;    // the report and the upload data were written
    QStringList warnings; // everything the operator must know besides
  };

  QLabel* resultLabel() const;
  QLabel* reasonLabel() const;
  QPlainTextEdit* warningText() const;
  QProgressBar* progressBar() const;
  QPushButton* closeButton() const;
  // The verdict in the result label: green for "OK" alone, red for every other verdict,
  // for a test that ended without one ("Disconnect") and for one whose report was not
  // written; the reason under it, the warnings below.
  void showVerdict(const Verdict& verdict);
  // After the verdict the dialog closes by itself after this many seconds (0: it stays).
  void setAutoCloseSeconds(int seconds) { autoCloseSeconds_ = seconds; }
  // Whether the verdict is in and the dialog may be closed.
  bool decided() const { return decided_; }
  // The text the result label shows for a verdict (translated; the files keep English).
  static QString verdictText(const QString& text);

public slots:
  void SetProcess(int value);

signals:
  // Enter (a scanner's end of a barcode) while the test runs: refused, never queued.
  void scanRefused();

protected:
  // While the test runs key presses do nothing (Escape must not close the dialog; Enter is
  // a refused scan). Once the verdict is in, Enter, Space and Escape close it.
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void render();
  std::unique_ptr<Ui::TestDialog> ui;
  Verdict verdict_;
  bool decided_ = false;
  int autoCloseSeconds_ = 0;
  QTimer* autoClose_ = nullptr;
};
