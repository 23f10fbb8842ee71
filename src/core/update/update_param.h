// The firmware update's own state: images, outcome, server version, the names the image
// files and kyctrl.conf give. The controller's identity is the facade's (DeviceIdentity).
#pragma once

#include "core/device/facade_companion.h"
#include "core/update/update_outcome.h"

#include <cstdint>
#include <string>
#include <vector>

struct FirmwareImage {
  std::string hexText;             // text received from the firmware server
  std::vector<uint8_t> imageBytes; // firmware followed by its trailer after a load
  int32_t textLength = 0;
  int32_t imageLength = 0;
  int32_t answerMode = 0;
};

class Collect;
class USB_HID;

// Reads the override VID/PID of "kyctrl.conf" (keys VID and PID, hexadecimal) into the
// connection state through link. The update object does it at construction; the session
// does it before its first enumeration, so the override holds for every search.
void applyConfiguredOverride(USB_HID& link);

// A facade's companion (CompanionSlot::Update): makeFacade (core/session) attaches one to
// every facade, after its parameter block.
class updateParam : public FacadeCompanion {
public:
  // Reads the update configuration: conf* fields and the override VID/PID (set through
  // link, the facade it is made for).
  explicit updateParam(USB_HID& link);
  ~updateParam() override;
  updateParam(const updateParam&) = delete;
  updateParam& operator=(const updateParam&) = delete;

  FirmwareImage userImage;
  FirmwareImage coreImage;
  UpdateCode outcome = UpdateCode::None;
  UpdateError error;
  int32_t serverVersionMajor = -1;
  int32_t serverVersionMinor = -1;
  std::string fileProductLine;
  std::vector<std::string> fileProductLines; // every product line the file names stand for
  std::string fileLoaderName;
  std::string confUserName;
  std::string confUserVersion;
  std::string confCoreName;
  std::string confCoreVersion;
};

// The update state kept with `facade`, nullptr when there is no facade or it has none.
updateParam* updaterOf(const Collect* facade);
