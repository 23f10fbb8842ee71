// The identity checks made on a device-state snapshot.
#include "core/device/device_state.h"

std::string unsentIdentityReason(const DeviceState& s) {
  if (!s.ready)
    return "no controller is set up";
  if (!s.pcbIdRead)
    return "PCB identifier (0x57): read failed";
  return std::string();
}
