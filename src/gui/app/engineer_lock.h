// The engineer lock of the main window: with an engineer password set the window starts
// in operator mode, the controls that change the controller or its limits are off until
// the password is given, and it returns to operator mode on demand and after a while
// without input.
#pragma once

#include "core/config/station_lock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

struct WindowContext;
class QShortcut;
class QWidget;
class titleBar;

class EngineerLock : public QObject {
  Q_OBJECT
public:
  // The guarded controls are the window's (made by the pages before the lock); the title
  // bar's lock button switches the mode.
  EngineerLock(WindowContext& context, titleBar* title, StationLockSettings settings);
  ~EngineerLock() override;

  bool engineer() const { return engineer_; }
  bool lockSet() const { return settings_.locked(); }
  // Back to operator mode after this many milliseconds without input ("Engineer Minutes").
  QTimer& idleTimer() { return idle_; }

  // Whether a dialog that changes the controller may be opened now: in operator mode it
  // may not.
  static const char* engineerOnlyProperty() { return "engineerOnly"; }

public slots:
  // The lock button: operator mode asks for the password, engineer mode locks.
  void toggle();
  // Operator mode now (the open engineer-only dialogs close).
  void lock();
  // After the window retranslated its widgets (their own tooltips are new): the guarded
  // controls' tips again, in the language in use.
  void retranslate();

signals:
  void modeChanged(bool engineer);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void setEngineer(bool engineer);
  void apply();
  void showTips();
  QString lockedTip() const;

  WindowContext& ctx_;
  titleBar* title_;
  StationLockSettings settings_;
  bool engineer_ = true;
  QTimer idle_;
  // Each guarded control sits in a box of its own: the lock turns the box off, so the
  // control keeps the state its page gives it and has it again once unlocked.
  struct Guarded {
    QPointer<QWidget> control;
    QPointer<QWidget> box;
    QString ownTip;
  };
  std::vector<Guarded> guarded_;
  QPointer<QShortcut> keyShortcut_;
};
