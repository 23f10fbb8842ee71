// The one rig of the window tests: every process-wide state reset, a fresh virtual
// controller, a working folder of its own, recording prompts, the main window.
#pragma once

#include "core/config/config_dir.h"
#include "core/device/collect.h"
#include "core/link/device_clock.h"
#include "core/link/diagnostics.h"
#include "core/link/usb_hid.h"
#include "core/link/wire_trace.h"
#include "core/update/update_config.h"
#include "core/upload/key_storage.h"
#include "core/upload/service_exchange.h"
#include "gui/app/kycontroller.h"
#include "gui/signal/signal_colour.h"
#include "sim/sim_backend.h"
#include "support/device_catalogue.h"
#include "support/recording_prompts.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// Puts every process-wide state back to its start: connection, trace, clock, the
// update configuration, prompts, the CDC table's shown values, the data service's
// message and progress, the network adapter list.
inline void resetProcessState() {
  resetConnectionState();
  wiretrace::close();
  deviceClock().setVirtual(true);
  deviceClock().resetVirtualTime();
  updateConfig::reset();
  setUserPrompts(nullptr);
  shownValues().fill(0);
  setDiagnosticStream(nullptr);
  resetServiceState();
  setAdapterListSource(nullptr);
}

class WindowRig {
public:
  std::shared_ptr<VirtualController> vc;
  RecordingPrompts* prompts = nullptr; // owned by the prompts slot
  std::unique_ptr<KYController> window;

  // `polling`: whether the device thread's 950 ms status poll runs. Tests that drive
  // polls themselves (RefreshUSBStatus) switch it off so that no poll overtakes them.
  explicit WindowRig(const Scenario& s, bool construct = true, bool polling = false)
      : polling_(polling) {
    resetProcessState();
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
      qFatal("no working folder for the window test");
    // The window keeps choices in Soft.ini (the language): each rig has its own
    // configuration folder unless the test names one, so that no test changes the
    // folder the other test programs share.
    if (configDirectorySource() != QLatin1String("--config-dir")) {
      QDir(dir_.path()).mkpath(QStringLiteral("config"));
      setConfigDirectoryOverride(dir_.filePath(QStringLiteral("config")));
      ownConfig_ = true;
    }
    auto p = std::make_unique<RecordingPrompts>();
    prompts = p.get();
    setUserPrompts(std::move(p));
    vc = installSimulator(s);
    if (construct)
      open();
  }
  explicit WindowRig(const char* profile, bool construct = true, bool polling = false)
      : WindowRig(catalogueScenario(QString::fromLatin1(profile)), construct, polling) {}
  ~WindowRig() {
    window.reset();
    vc.reset();
    resetProcessState();
    if (ownConfig_)
      setConfigDirectoryOverride(QString());
    QDir::setCurrent(QDir::tempPath());
  }
  WindowRig(const WindowRig&) = delete;
  WindowRig& operator=(const WindowRig&) = delete;

  // The window, once the start-up on the device thread has answered.
  KYController& open() {
    window.reset();
    window = std::make_unique<KYController>();
    if (!polling_)
      window->deviceThread()->setStatusPolling(false);
    if (!waitForDevice())
      qFatal("the window's start-up did not answer");
    return *window;
  }
  KYController& w() { return *window; }
  // Processes events until the device thread has answered every call the window queued
  // (and every call those answers queued). false when that takes longer than timeoutMs.
  bool waitForDevice(int timeoutMs = 30000) {
    DeviceThread* device = window->deviceThread();
    if (device->pendingCalls() == 0)
      return true;
    QEventLoop loop;
    QObject::connect(device, &DeviceThread::callsAnswered, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return device->pendingCalls() == 0;
  }
  QString path(const QString& name) const { return dir_.filePath(name); }
  int count(char kind, uint8_t command) const {
    int n = 0;
    for (const auto& e : vc->exchanges())
      n += e.kind == kind && e.command == command;
    return n;
  }

private:
  QTemporaryDir dir_;
  bool ownConfig_ = false;
  bool polling_;
};
