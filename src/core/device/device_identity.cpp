// The facade's identity reads: the identity answer, the loader information and the PCB
// identifier of each variant.
#include "core/device/collect.h"

#include "core/link/protocol.h"

#include <cstring>

std::string answerString(const uint8_t answer[64], int offset) {
  if (offset < 0 || offset >= 64)
    return std::string();
  const char* p = reinterpret_cast<const char*>(answer + offset);
  return std::string(p, strnlen(p, static_cast<size_t>(64 - offset)));
}

bool isAcceptedIdentity(const uint8_t answer[64]) {
  const std::string id = answerString(answer, 0);
  return id == "Mirelvatone Product" || id == "Mirelvatone2021.5";
}

int Collect::readIdentity() {
  const auto op = operation();
  DeviceIdentity& u = identity_;
  u.coreRequired = false;
  u.controllerStage = 0;
  uint8_t a[64] = {};
  if (!ensureConnected() || queryFeature(protocol::kIdentity, a) < 0)
    return -1;
  if (!isAcceptedIdentity(a))
    return -2;
  const std::string mode = answerString(a, 32);
  if (mode == "app") {
    u.userFirmwareName = answerString(a, 40);
    u.coreFirmwareName = answerString(a, 50);
    u.controllerStage = 10;
  } else if (mode == "loader") {
    u.userFirmwareName.clear();
    u.coreFirmwareName.clear();
    u.controllerStage = 9;
  } else {
    return -1;
  }
  u.productLine = answerString(a, 20);
  u.loaderName = answerString(a, 28);
  if (u.controllerStage == 9 && u.productLine == "KYM")
    u.blockSize = readLe32(a + 52);
  if (answerString(a, 60) == "+c")
    u.coreRequired = true;
  switch (a[63]) {
  case 8:
    coordinateRange_->maxCoordinate = 8191;
    break;
  case 16:
    coordinateRange_->maxCoordinate = 16383;
    break;
  case 32:
    coordinateRange_->maxCoordinate = 32767;
    break;
  default:
    break;
  }
  return 1;
}

int Collect::readLoaderInfo() {
  const auto op = operation();
  DeviceIdentity& u = identity_;
  u.coreRequired = false;
  uint8_t answer[64] = {};
  if (!ensureConnected() || queryFeature(protocol::kIdentity, answer) < 0)
    return -1;
  if (!isAcceptedIdentity(answer))
    return -2;
  if (answerString(answer, 32) != "loader")
    return -3;
  u.controllerStage = 9;
  u.productLine = answerString(answer, 20);
  u.loaderName = answerString(answer, 28);
  u.userFirmwareName.clear();
  u.coreFirmwareName.clear();
  if (u.productLine == "KYM")
    u.blockSize = readLe32(answer + 52);
  if (answerString(answer, 60) == "+c")
    u.coreRequired = true;
  readPcbId();
  return 1;
}

int Collect::readPcbId() {
  const auto op = operation();
  uint8_t answer[64] = {};
  if (!ensureConnected() || queryFeature(protocol::kPcbId, answer) < 0)
    return -1;
  return decodePcbId(answer);
}

int Collect::decodePcbId(const uint8_t answer[64]) {
  const int n = answer[0];
  // The length n counts the closing zero: n = 9 means eight characters in bytes 1 to 8 and zero in
  // byte 9. A mismatch clears the identifier, so no earlier one survives.
  if (n < 1 || n > 60 || answer[n] != 0) {
    identity_.pcbId.clear();
    return -2;
  }
  identity_.pcbId = answerString(answer, 1);
  return 1;
}

int Collect_KYM::decodePcbId(const uint8_t answer[64]) {
  static const char digits[] = "0123456789ABCDEF";
  std::string& pcbId = identity_.pcbId;
  pcbId.clear();
  // Twelve raw bytes become 24 hex digits, high half first: 0x4F gives "4F".
  for (int i = 0; i < 12; ++i) {
    pcbId += digits[answer[i] >> 4];
    pcbId += digits[answer[i] & 15];
  }
  return 1;
}
