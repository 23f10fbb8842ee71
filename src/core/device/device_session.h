// The device-side steps of the main window's facade handling, shared with kyctl.
#pragma once

#include "core/device/collect.h"

#include <functional>
#include <memory>

class DeviceSession {
public:
  DeviceSession() = default;
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  Collect* facade() const { return facade_.get(); }

  // Called after every facade replacement (the main window rebinds its test engine).
  std::function<void(Collect*)> onFacadeReplaced;

  // Replaces the facade by a new, not ready KY facade.
  void createKyFacade();
  // Replaces the facade by a new KYM facade.
  void createKymFacade();
  // readIdentity and readDeviceInfo both succeed (identity first).
  bool identify();

  struct SetUpResult {
    bool kym = false;
    bool serialLogRead = false;
  };
  // The device-side set-up once the controller has answered identity and device
  // information: variant decision (product line exactly "KYM" → KYM facade, read
  // again through it), deviceReady, fps := 0, PCB identifier, serial log ("./Uart.log").
  // kyctl passes false: a command-line run must not leave "./Uart.log" behind.
  SetUpResult setUp(bool readSerialLog = true);

  // For kyctl: builds the facade of the controller's variant at once (identity
  // probed first, so a KYM block is never read with the KY layout), then sets it
  // up. false when no controller answers.
  bool openForCommandLine();

private:
  void replace(std::unique_ptr<Collect> next);
  std::unique_ptr<Collect> facade_;
};

// Probes the identity answer without a facade: true and *productLine when it is accepted.
bool probeProductLine(std::string* productLine);
