// What the main window's page controllers share: the frame and its widgets, the session
// and its device thread, the device state on show, and the pages themselves.
#pragma once

#include "core/device/device_state.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/session/device_thread.h"

#include <memory>
#include <string>

class QDialog;
class QTimer;
namespace Ui {
class KYControllerClass;
}

class InfoPage;
class ParamsPage;
class SignalPage;
class TestPage;
class UpdatePage;
class CalibrationPage;
class KeysPage;
class UploadPage;

// Made by the window before its pages; every page holds it by reference. The pages talk
// to the controller only through the device thread (DeviceThread::call and operations)
// and read the session's snapshots; none of them takes the device lock.
struct WindowContext {
  QDialog& window; // the frame: parent of the pages' dialogs and message boxes
  Ui::KYControllerClass& ui;
  DeviceSession& session;
  DeviceThread& device;
  QTimer& repaintTimer; // every 400 ms (its interval): the live picture, the table's columns

  // Engineer mode: the controls an operator must not use (the counters' reset) are shown
  // only in it. On while no engineer password is set.
  bool engineer = true;
  bool engineerMode() const { return engineer; }

  // The last device state the window has shown.
  DeviceStatePtr state = std::make_shared<DeviceState>();

  // The pages, set as the window makes them (in this order); a page reaches another one
  // only through these.
  InfoPage* infoPage = nullptr;
  ParamsPage* paramsPage = nullptr;
  SignalPage* signalPage = nullptr;
  TestPage* testPage = nullptr;
  UpdatePage* updatePage = nullptr;
  CalibrationPage* calibrationPage = nullptr;
  UploadPage* uploadPage = nullptr;
  KeysPage* keysPage = nullptr;
};

// Queues `work` (an exchange of the session that answers a negative number on failure)
// onto the device thread. On the GUI thread a failure is logged as "device: <step>" (the
// step the core names, else `failure`), then done() runs either way.
template <class Work, class Done>
void callLogged(DeviceThread& device, QObject* receiver, Work work, const char* failure,
                Done done) {
  device.call(
      receiver,
      [work, failure](DeviceSession& s) {
        return work(s) < 0 ? deviceErrorOr(failure) : std::string();
      },
      [done](const std::string& error) {
        if (!error.empty())
          warnPrintf("device: %s\n", error.c_str());
        done();
      });
}
