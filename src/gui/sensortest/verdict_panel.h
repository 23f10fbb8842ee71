// The operator's view of the station on the main window: the last panel's barcode and
// verdict in large type, and the counters of the shift and since the last reset.
#pragma once

#include "core/history/history_types.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

class VerdictPanel : public QWidget {
  Q_OBJECT
public:
  explicit VerdictPanel(QWidget* parent = nullptr);

  // The panel under test: its barcode, "Testing…" in place of the verdict.
  void showTesting(const QString& barcode);
  // The verdict of the last panel: green "OK", or red "NG" (or the text of a test that
  // ended without a verdict) with the reason under it.
  void showVerdict(const QString& barcode, bool ok, const QString& verdict, const QString& reason);
  // A short message under the verdict (a refused scan); the next verdict clears it.
  void showMessage(const QString& text);
  // The counters; none: the history could not be read (`error` says why).
  void showCounts(const std::optional<ShiftCounts>& shift, const QDateTime& shiftStart,
                  const std::optional<ShiftCounts>& sinceReset, const QDateTime& reset,
                  const QString& error);
  // The reset button is for engineers only.
  void setResetAllowed(bool allowed);

  QLabel* barcodeLabel() const { return barcode_; }
  QLabel* verdictLabel() const { return verdict_; }
  QLabel* reasonLabel() const { return reason_; }
  QLabel* messageLabel() const { return message_; }
  QLabel* shiftLabel() const { return shift_; }
  QLabel* resetCountsLabel() const { return sinceReset_; }
  QPushButton* resetButton() const { return resetButton_; }

  // "tested N · OK N · NG N · FPY x%" as the counters show it.
  static QString countsText(const ShiftCounts& c);

signals:
  void resetRequested();

protected:
  void changeEvent(QEvent* event) override;

private:
  void render();
  enum class Shown { Nothing, Testing, Verdict };
  Shown shown_ = Shown::Nothing;
  QString lastBarcode_;
  bool lastOk_ = false;
  QString lastVerdict_;
  QString lastReason_;
  std::optional<ShiftCounts> shiftCounts_;
  std::optional<ShiftCounts> resetCounts_;
  QDateTime shiftStart_;
  QDateTime reset_;
  QString countsError_;

  QLabel* barcode_ = nullptr;
  QLabel* verdict_ = nullptr;
  QLabel* reason_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* shiftTitle_ = nullptr;
  QLabel* shift_ = nullptr;
  QLabel* resetTitle_ = nullptr;
  QLabel* sinceReset_ = nullptr;
  QPushButton* resetButton_ = nullptr;
};
