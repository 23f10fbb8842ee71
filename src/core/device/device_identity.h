// The controller's identity: what the identity answer (0x5D), the loader information,
// the PCB identifier query (0x57) and the KY device-information answer say about it.
#pragma once

#include <cstdint>
#include <string>

struct DeviceIdentity {
  // 10 application, 9 loader, 0 before an identity answer was accepted.
  int32_t controllerStage = 0;
  std::string productLine;
  std::string loaderName;
  std::string userFirmwareName;
  std::string coreFirmwareName;
  // The controller carries a core part (the identity answer's "+c").
  bool coreRequired = false;
  // The transfer block of a KYM loader (from its identity answer).
  int32_t blockSize = 0;
  std::string pcbId;

  // Second microcontroller, from the KY device-information answer.
  bool mcu2Present = false;
  int8_t mcu2VerMajor = 0;
  int8_t mcu2VerMinor = 0;
  std::string mcu2Name;
  std::string mcu2Line;
};

// The two accepted identity strings of the identity answer.
bool isAcceptedIdentity(const uint8_t answer[64]);
// The zero-terminated text at offset in a 64-byte answer (bounded by the answer).
std::string answerString(const uint8_t answer[64], int offset);
