// What the main window's page controllers share: the frame and its widgets, the session
// and its device thread, the device state on show, and the pages themselves.
#pragma once

#include "core/device/device_state.h"

#include <memory>

class DeviceSession;
class DeviceThread;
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
  QTimer& repaintTimer; // every 400 ms: the live picture and the information table's columns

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
