// Facade replacement and device set-up, without widgets.
#include "core/device/device_session.h"

#include <cstring>

// Owns the single facade and brings it from creation through identification to ready. Every step
// holds the device lock, and steps call each other with it held, so the lock must allow the same
// thread to take it again. The command-line path probes the product line first, then creates the
// matching facade, identifies it and sets it up.
DeviceSession::~DeviceSession() {
  DeviceOperation op(deviceLock());
  facade_.reset();
}

void DeviceSession::replace(std::unique_ptr<Collect> next) {
  DeviceOperation op(deviceLock());
  facade_.reset(); // companions of the old facade go before the new ones are published
  facade_ = std::move(next);
  if (onFacadeReplaced)
    onFacadeReplaced(facade_.get());
}

void DeviceSession::createKyFacade() {
  DeviceOperation op(deviceLock());
  // make_unique runs before replace is entered, so without this reset the old and new facades
  // would exist side by side.
  facade_.reset();
  replace(std::make_unique<Collect>());
}

void DeviceSession::createKymFacade() {
  DeviceOperation op(deviceLock());
  facade_.reset();
  replace(std::make_unique<Collect_KYM>());
}

bool DeviceSession::identify() {
  DeviceOperation op(deviceLock());
  if (!facade_)
    return false;
  return facade_->readIdentity() > 0 && facade_->readDeviceInfo() > 0;
}

DeviceSession::SetUpResult DeviceSession::setUp(bool readSerialLog) {
  DeviceOperation op(deviceLock());
  SetUpResult r;
  if (!facade_)
    return r;
  if (currentUpdater()->productLine == "KYM") {
    if (!facade_->isKym())
      createKymFacade();
    facade_->readDeviceInfo();
    facade_->readIdentity();
    r.kym = true;
  }
  // Must follow the variant switch above, which may have put a new facade in facade_.
  facade_->deviceReady = true;
  deviceInfo()->fps = 0;
  currentUpdater()->readPcbId();
  if (readSerialLog)
    r.serialLogRead = facade_->readSerialLog() > 0;
  return r;
}

// On failure *productLine stays unchanged; the pointer must not be null.
bool probeProductLine(std::string* productLine) {
  DeviceOperation op(deviceLock());
  uint8_t a[64] = {};
  if (!USB_HID::ensureConnected() || USB_HID::queryFeature(0x5D, a) < 0)
    return false;
  if (!isAcceptedIdentity(a))
    return false;
  *productLine = answerString(a, 20);
  return true;
}

bool DeviceSession::openForCommandLine() {
  DeviceOperation op(deviceLock());
  std::string line;
  if (!probeProductLine(&line))
    return false;
  if (line == "KYM")
    createKymFacade();
  else
    createKyFacade();
  if (!identify())
    return false;
  setUp(false);
  return true;
}
