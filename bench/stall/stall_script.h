// The scripted stall report: drives the main window through a sequence of user actions
// (start-up, parameter edit, import, export, views) and times the GUI thread meanwhile.
#pragma once

#include "stall/stall_report.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

class KYController;

// The steps a script may name, and the sequence run when none is named.
QStringList stallScriptSteps();
QStringList defaultStallScript();
// Splits "startup,param-set,..." into steps; false and *error for a name not known.
bool parseStallScript(const QString& text, QStringList* steps, QString* error);

// Runs the steps one after the other: each starts its action the way the operator would
// (the window's slots, its table), waits until the device thread has answered every call
// the action queued, then lets the window run for dwellMs (periodic reads and repaints
// included). Message boxes are answered at once and file dialogs name a file of the
// script's own folder, so that nothing waits for a person. finished() carries one line per
// step and the whole sequence's figures last.
class StallScript : public QObject {
  Q_OBJECT
public:
  StallScript(KYController& window, StallMonitor& monitor, QStringList steps, int dwellMs);
  ~StallScript() override;
  void start();

signals:
  void finished(const QStringList& lines);

private:
  void runStep();
  void stepAnswered();
  // What a step needs before it is measured.
  void prepareStep(const QString& step);
  void startAction(const QString& step);
  void editParameter();
  // The parameter file the export writes and the import reads.
  QString file() const { return folder_.filePath(QStringLiteral("stall.ini")); }

  KYController& window_;
  StallMonitor& monitor_;
  QStringList steps_;
  int dwellMs_;
  int next_ = 0;
  StallMonitor::Mark mark_;
  QStringList lines_;
  QTemporaryDir folder_;
};
