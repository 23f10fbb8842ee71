// FPSrefresh: the status thread; its only job is the 950 ms tick of the main window's status
// refresh.
#pragma once

#include <QThread>

class KYController;

class FPSrefresh : public QThread {
  Q_OBJECT
public:
  static constexpr int kPeriodMs = 950;
  FPSrefresh(QObject* parent, KYController* window);

public slots:
  // Runs on the GUI thread (this object lives there): status, then live values.
  void timeoutSlot();

protected:
  void run() override;

private:
  KYController* window_;
};
