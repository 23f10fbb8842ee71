// What a running operation may use of the session that runs it: the facade it runs on,
// the link, the published device state and the touch switch. The session implements it;
// operations in the subsystems see only this, never the session itself.
#pragma once

#include "core/device/collect.h"
#include "core/device/device_state.h"
#include "core/link/usb_hid.h"

#include <cstdint>

class DeviceAccess {
public:
  virtual ~DeviceAccess() = default;
  // The current facade, or null while there is none.
  virtual Collect* facade() const = 0;
  // Counts facade replacements: a change between two steps means the controller the
  // operation started with was lost or replugged.
  virtual uint64_t facadeSerial() const = 0;
  virtual DeviceStatePtr state() const = 0;
  // Publishes the device state after a sequence that changed it.
  virtual void publishState() = 0;
  // Command 0x01: 1 / -1.
  virtual int setTouch(bool on) = 0;
  // The link; its operation() holds the device lock across a whole sequence.
  virtual USB_HID& link() = 0;

  // What operations read of the current facade: its device information (the last answer
  // of command 0x50) and its coordinate range; null while there is no facade.
  DeviceInfo* info() const {
    Collect* f = facade();
    return f ? &f->info() : nullptr;
  }
  const CoordinateRange* range() const {
    const Collect* f = facade();
    return f ? &f->range() : nullptr;
  }
};
