// The calibration part of the main window: the full-screen calibration window and the
// Touch Rotation dialog.
#pragma once

#include <QObject>
#include <QPointer>

struct WindowContext;
class QDialog;

class CalibrationPage : public QObject {
  Q_OBJECT
public:
  explicit CalibrationPage(WindowContext& context);

  // The calibration window while one is up.
  QPointer<QDialog> calWindow;
  // The accuracy check window while one is up.
  QPointer<QDialog> accuracyWindow;

public slots:
  // CalibBu: the full-screen calibration window; the main window is hidden meanwhile.
  void newCal();
  // The calibration window closed: the main window back, touch output on, the parameter
  // table read again. The arguments are not used.
  void recovery(bool touchEnabled, bool unused = true);
  // AccuracyBu: the accuracy check over the whole screen.
  void newAccuracyCheck();
  // After a completed calibration: the operator is offered the accuracy check.
  void offerAccuracyCheck();
  // RotateBu (KYM): the Touch Rotation dialog, not modal; its Apply refreshes the table.
  void RotatePage();

private:
  WindowContext& ctx_;
};
