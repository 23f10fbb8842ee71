// The firmware-update part of the main window: the Online and Offline buttons, the
// update's progress and result, the key-region editor's update, the online update check
// and the question when the window is closed during an update.
#pragma once

#include "gui/app/window_context.h"

#include "core/session/device_session.h"
#include "core/update/run_update.h"
#include "core/update/update_check_thread.h"

#include <QObject>

class QLabel;
class QProgressBar;

class UpdatePage : public QObject, public UpdatePageActions {
  Q_OBJECT
public:
  explicit UpdatePage(WindowContext& context);

  bool updateRunning() const { return updateOpId_ != 0; }
  // What the last update left (null before the first).
  UpdateOutcomePtr lastUpdateOutcome() const { return lastUpdate_; }
  UpdateCheckThread* updateCheckThread() const { return updateCheck_; }
  // Asks the firmware server about the controller shown now (after each identification).
  // A check still running for an earlier controller is cancelled and this one follows it.
  void startUpdateCheck();
  // A status poll's change (or the start-up's set-up): the loader-mode note and, for a
  // controller set up, the online check.
  void showControllerMode(const StatusChange& change) override;
  // Whether the window may close now. During an update it stays open (closing then would
  // stop the flash writing): the operator is asked whether to close it as soon as the
  // update has ended.
  bool mayClose();

public slots:
  // "Online": the images named in kyctrl.conf from the firmware server.
  void updateStart();
  // "Offline": the "_user.bin" (and "_core.bin") files of the working folder; a failed
  // preparation is shown at once and starts nothing.
  // Both show what will be written (files and sizes; the server's version) and what runs
  // now beside the progress, ask first when "Confirm Firmware Write" is set, and make every
  // attempt a row of the station history.
  void OfflineUpdate();
  // After an update: "Update Success" with the versions before and after (and whether one
  // went down), or "Update Fail:" with the reason; buttons back.
  void UpdateResShow();
  // The key-region editor's "Update" button: the offline update, its button showing
  // "Wait.." meanwhile; after a success the parameter file and the editor's keys reload.
  void LCUpdateStart() override;
  void LCUpdateParam();
  // The online check's outcome: 3 enables "Online", 5 disables it, others change nothing.
  void UpdateCheckResult(int outcome);

private:
  // false when the update could not start (the reason has been shown) or the operator
  // did not confirm it.
  bool startUpdate(UpdateRequest request);
  // What the request will write over what the controller runs now.
  UpdatePlan planOf(const UpdateRequest& request) const;
  QString planText(const UpdatePlan& plan) const;
  // "Before: user 2.7, core 1.4. Now: user 1.0, core 1.4." and the downgrade sentence.
  QString versionsText(const UpdateOutcome& outcome) const;
  void record(const UpdateOutcome& outcome);
  bool startOfflineUpdate();
  void showUpdateProgress(int id, const OperationProgress& progress);
  void finishUpdate(int id, const OperationResult& result);
  void takeUpdateCheck(quint64 generation, const UpdateCheckAnswer& answer, bool cancelled);
  void showUpdateFailure(const UpdateOutcome& outcome);

  WindowContext& ctx_;
  QProgressBar* updateBar_ = nullptr;
  QLabel* planLabel_ = nullptr;  // what is written over what, while it runs
  QLabel* unplugNote_ = nullptr; // "Do not unplug the controller", while it runs
  QWidget* progressBox_ = nullptr;
  QLabel* loaderNote_ = nullptr;
  UpdateCheckAnswer lastCheck_; // the server's versions of the last online check
  UpdateCheckThread* updateCheck_ = nullptr;
  int updateOpId_ = 0;
  bool updateForEditor_ = false;  // done() goes to LCUpdateParam
  bool closeAfterUpdate_ = false; // the operator asked to close during the update
  bool checkPending_ = false;     // a check waits for the cancelled one to end
  quint64 checkGeneration_ = 0;   // answers of older checks are dropped
  UpdateOutcomePtr lastUpdate_;
};
