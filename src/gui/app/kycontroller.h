// KYController: the program's main window, a frameless dialog that holds the page
// controllers (information, parameters, signals, sensor test, update, calibration, keys,
// upload). It owns the session and its device thread; the pages do the work, and the
// window's established slot names forward to them.
#pragma once

#include "core/session/device_session.h"
#include "core/session/device_thread.h"
#include "gui/app/engineer_lock.h"
#include "gui/app/info_page.h"
#include "gui/app/window_context.h"
#include "gui/calibration/calibration_page.h"
#include "gui/keyregions/keys_page.h"
#include "gui/params/params_page.h"
#include "gui/sensortest/test_page.h"
#include "gui/signal/signal_page.h"
#include "gui/update/update_page.h"
#include "gui/upload/upload_page.h"

#include <QDialog>
#include <QTranslator>

#include <memory>

class FramelessWindow;

class KYController : public QDialog {
  Q_OBJECT
public:
  static constexpr const char* kVersion = KY_VERSION;

  explicit KYController(QWidget* parent = nullptr);
  ~KYController() override;

  // The session owns the facade; the device thread runs the periodic reads, the one-shot
  // calls and the long operations. The pages read snapshots only.
  DeviceSession& session() { return session_; }
  DeviceThread* deviceThread() const { return device_; }
  // The last device state the window has shown.
  const DeviceStatePtr& deviceState() const { return context_->state; }
  bool updateRunning() const { return update_->updateRunning(); }
  // What the pages share (the engineer mode among it).
  WindowContext& windowContext() const { return *context_; }

  InfoPage& infoPage() const { return *info_; }
  ParamsPage& paramsPage() const { return *params_; }
  SignalPage& signalPage() const { return *signal_; }
  TestPage& testPage() const { return *test_; }
  UpdatePage& updatePage() const { return *update_; }
  CalibrationPage& calibrationPage() const { return *calibration_; }
  UploadPage& uploadPage() const { return *upload_; }
  KeysPage& keysPage() const { return *keys_; }
  EngineerLock& engineerLock() const { return *lock_; }

public slots:
  // ---- Title bar and language ----
  // Switches the language and keeps the choice in Soft.ini.
  void Lang_Change();

  // ---- Forwards to the pages ----
  void startUpDevice() { info_->startUpDevice(); }
  void RefreshUSBStatus() { info_->RefreshUSBStatus(); }
  void RefreshFPS() { info_->RefreshFPS(); }
  void ChangeEnable(int state) { info_->ChangeEnable(state); }

  void RefreshParam() { params_->RefreshParam(); }
  void ChangeBStype(int index) { params_->ChangeBStype(index); }
  QString ReadParamFromFile(int source) { return params_->ReadParamFromFile(source); }
  void SaveParamtoFile() { params_->SaveParamtoFile(); }

  void Show2DPic() { signal_->Show2DPic(); }
  void Show1DPic() { signal_->Show1DPic(); }
  void ShowDACPic() { signal_->ShowDACPic(); }
  void repaint() { signal_->repaint(); }
  void Get_Uart() { signal_->Get_Uart(); }

  void BeginTest() { test_->BeginTest(); }

  void OfflineUpdate() { update_->OfflineUpdate(); }
  void LCUpdateStart() { update_->LCUpdateStart(); }

  void newCal() { calibration_->newCal(); }
  void RotatePage() { calibration_->RotatePage(); }

  void showUserInterface() { keys_->showUserInterface(); }

protected:
  void paintEvent(QPaintEvent* event) override;
  // During an update the window stays open (the update page asks what to do).
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
#ifdef Q_OS_WIN
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
#endif

private:
  void retranslateKeepingValues();
  // Installs (or removes) the Chinese translation; the button shows "CN" (or "EN").
  void switchLanguage(bool chinese);

  std::unique_ptr<Ui::KYControllerClass> ui;
  DeviceSession session_;
  DeviceThread* device_ = nullptr;
  std::unique_ptr<WindowContext> context_;
  // The pages, made in this order and destroyed in the reverse one, before the widgets
  // they drive.
  std::unique_ptr<InfoPage> info_;
  std::unique_ptr<ParamsPage> params_;
  std::unique_ptr<SignalPage> signal_;
  std::unique_ptr<TestPage> test_;
  std::unique_ptr<UpdatePage> update_;
  std::unique_ptr<CalibrationPage> calibration_;
  std::unique_ptr<UploadPage> upload_;
  std::unique_ptr<KeysPage> keys_;
  std::unique_ptr<EngineerLock> lock_;
  FramelessWindow* frame_ = nullptr;
  QTranslator translator_;
  QTranslator qtTranslator_; // Qt's own texts in Chinese
};
