// Every accepted controller of the machine, for a list and for --device: read on a handle
// of its own, never through the connection this program holds.
#pragma once

#include "core/link/hid_backend.h"

#include <cstdint>
#include <string>
#include <vector>

struct ControllerListing {
  std::string path;
  std::string port; // USB port chain; "" where the platform gives none
  uint16_t vid = 0;
  uint16_t pid = 0;
  bool loader = false; // enumerates as the loader (product ID 0x5003)
  bool mine = false;   // the controller this program holds
  bool read = false;   // the identity answered
  std::string productLine;
  std::string pcbId;
  // In the application: the firmware's names and versions ("touch_a 2.7"), as the
  // identity and device-information answers give them.
  std::string userFirmware;
  std::string coreFirmware;
  // Why the identity is missing: in use by another program, cannot be opened, no answer.
  std::string problem;
  bool answerFailed = false; // it was asked, and an exchange failed or the answer was wrong
};

// Enumerates and reads the identity of each accepted controller. A controller another
// program holds is not opened (its problem says who holds it); the one this program holds
// is read through its connection's lock, so no exchange of it interleaves.
std::vector<ControllerListing> listControllers();
// The PCB identifier the answers of a controller give ("" when they do not answer).
std::string probePcbId(HidHandle& handle, uint8_t reportId);
// Selects the controller of this program (--device) and teaches the link to match a
// selector against PCB identifiers.
void selectController(const std::string& selector);
