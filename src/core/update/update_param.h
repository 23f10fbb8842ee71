// Process-wide firmware-update state: the controller's identity, PCB identifier, images.
#pragma once

#include "core/link/usb_hid.h"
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

// The two accepted identity strings of the identity answer.
bool isAcceptedIdentity(const uint8_t answer[64]);
// The zero-terminated text at offset in a 64-byte answer (bounded by the answer).
std::string answerString(const uint8_t answer[64], int offset);

// Reads the override VID/PID of "kyctrl.conf" (keys VID and PID, hexadecimal) into the
// connection state. The update object does it at construction; the session does it
// before its first enumeration, so the override holds for every search.
void applyConfiguredOverride();

class updateParam : public USB_HID {
public:
  // Reads the update configuration: conf* fields and the override VID/PID.
  updateParam();
  virtual ~updateParam();
  updateParam(const updateParam&) = delete;
  updateParam& operator=(const updateParam&) = delete;

  // Decodes a PCB identifier answer into pcbId: 1 decoded, -2 invalid.
  virtual int decodePcbId(const uint8_t answer[64]);
  // 1 read, -1 no exchange, -2 identity mismatch, -3 not in loader stage.
  int readLoaderInfo();
  // decodePcbId's result, or -1 when the query fails.
  int readPcbId();

  bool coreRequired = false;
  std::string productLine;
  std::string loaderName;
  std::string userFirmwareName;
  std::string coreFirmwareName;
  int32_t blockSize = 0;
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
  std::string pcbId;
  int32_t controllerStage = 0;

  // Second microcontroller, from the KY device-information answer.
  bool mcu2Present = false;
  int8_t mcu2VerMajor = 0;
  int8_t mcu2VerMinor = 0;
  std::string mcu2Name;
  std::string mcu2Line;
};

class updateParam_KYM : public updateParam {
public:
  // 24 upper-case hexadecimal digits of bytes 0..11; always 1.
  int decodePcbId(const uint8_t answer[64]) override;
};

// Device link without state of its own: the facade's test-mode companion.
class TestModeLink : public USB_HID {};
