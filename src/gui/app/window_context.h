// What the main window's page controllers share: the frame and its widgets, the session
// and its device thread, the device state on show, and the pages themselves.
#pragma once

#include "core/device/device_state.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/sensortest/sensor_outcome.h"
#include "core/session/device_thread.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QDialog;
class QTimer;
namespace Ui {
class KYControllerClass;
}

// What the pages ask of one another. Each page implements its part; a page reaches another
// one only through these, never through its class (the frame alone knows the page classes).
class InfoPageActions {
public:
  virtual void fillInfoTable() = 0;
  virtual void enableDeviceWidgets(bool enable, const QString& productLine) = 0;
  // The device buttons and the one-line note as the controller's mode (and the engineer
  // lock) allow them.
  virtual void showDeviceMode() = 0;

protected:
  ~InfoPageActions() = default;
};

class ParamsPageActions {
public:
  virtual void showParamTable(const ParamSnapshotPtr& block) = 0;
  virtual void resetParamTable() = 0;
  virtual void setBlockWritable(bool writable) = 0;
  virtual void RefreshParam() = 0;
  virtual QString ReadParamFromFile(int source) = 0;
  virtual void SaveParamtoFile() = 0;

protected:
  ~ParamsPageActions() = default;
};

class SignalPageActions {
public:
  virtual void setDisplayMode(int mode) = 0;

protected:
  ~SignalPageActions() = default;
};

class TestPageActions {
public:
  // The test run in this window, if any.
  virtual std::optional<TestOutcome> lastOutcome() const = 0;
  virtual void setLastResultReason(const QString& reason) = 0;

protected:
  ~TestPageActions() = default;
};

class UpdatePageActions {
public:
  virtual void showControllerMode(const StatusChange& change) = 0;
  virtual void LCUpdateStart() = 0;

protected:
  ~UpdatePageActions() = default;
};

class KeysPageActions {
public:
  // The open key-region dialog, null when none is open.
  virtual QDialog* keyRegionEditor() const = 0;
  virtual void showApplicationMode(bool running) = 0;

protected:
  ~KeysPageActions() = default;
};

class EngineerLock;

// Made by the window before its pages; every page holds it by reference. The pages talk
// to the controller only through the device thread (DeviceThread::call and operations)
// and read the session's snapshots; none of them takes the device lock.
struct WindowContext {
  QDialog& window; // the frame: parent of the pages' dialogs and message boxes
  Ui::KYControllerClass& ui;
  DeviceSession& session;
  DeviceThread& device;
  QTimer& repaintTimer; // every 400 ms (its interval): the live picture, the table's columns

  // The last device state the window has shown.
  DeviceStatePtr state = std::make_shared<DeviceState>();

  // Engineer mode: true unless an engineer password is set and the window is locked
  // (operator mode: the controls that write the controller or change limits are off, and
  // the counters' reset is not shown).
  bool engineerMode = true;

  // What the pages offer each other, set as the window makes them (in this order: info,
  // params, signal, test, update, calibration, upload, keys); a page reaches another one
  // only through these.
  InfoPageActions* infoPage = nullptr;
  ParamsPageActions* paramsPage = nullptr;
  SignalPageActions* signalPage = nullptr;
  TestPageActions* testPage = nullptr;
  UpdatePageActions* updatePage = nullptr;
  KeysPageActions* keysPage = nullptr;
  // Made after the pages; its modeChanged signal tells when engineerMode changes.
  EngineerLock* engineerLock = nullptr;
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
