// What widgets and services see of the controller: one immutable copy of its identity
// and device information per device sequence.
#pragma once

#include "core/device/device_info.h"

#include <cstdint>
#include <memory>
#include <string>

// What widgets see of the controller: copied under the device lock after each device
// sequence and never changed afterwards, so the GUI thread reads it without the lock.
struct DeviceState {
  uint64_t sequence = 0;
  bool ready = false;  // set up (the facade's deviceReady)
  bool kym = false;    // the facade is a KYM one
  bool loader = false; // the controller runs its loader (controllerStage 9)
  DeviceInfo info;
  std::string productLine;
  std::string loaderName;
  std::string userFirmwareName;
  std::string coreFirmwareName;
  bool coreRequired = false;
  std::string pcbId;
  bool mcu2Present = false;
  int mcu2VerMajor = 0;
  int mcu2VerMinor = 0;
  std::string mcu2Name;
  std::string mcu2Line;
  int foundVid = 0;
  int foundPid = 0;
  // Path and USB port chain ("1-3.2"; empty where the platform gives none) of the
  // controller the session opened last.
  std::string path;
  std::string port;
  int maxCoordinate = 4095;
  bool serialLogRead = false; // the set-up's serial-log read succeeded
  bool pcbIdRead = false;     // the set-up's PCB identifier query answered
  // The system error of a refused open (EACCES, EPERM) when the last search found a
  // controller but could not open it; 0 otherwise.
  int accessRefusedError = 0;
  // Why the last search opened no controller it found: none or several match --device,
  // or the controller is in use by another program ("controller sim-1 is in use by
  // kyctl (pid 4711)"). "" otherwise.
  std::string connectProblem;
  // The controller runs its loader: nothing that needs its application firmware
  // (test, calibration, rotation, parameter and key-region writes, frames) may run.
  bool inLoader() const { return ready && loader; }
  // The last set-up ended with a failed exchange: not ready until a poll sets it up again.
  bool setUpFailed = false;
};
using DeviceStatePtr = std::shared_ptr<const DeviceState>;

// Why the controller's identity cannot be sent to a service ("" when it can): no
// controller set up, or a PCB identifier that did not answer. A value that could not be
// read is never sent as if it were the controller's (empty, or "ffff" to the firmware
// server).
std::string unsentIdentityReason(const DeviceState& s);
