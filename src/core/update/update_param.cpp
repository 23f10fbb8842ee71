// Identity fields, loader information and the PCB identifier of the update object.
#include "core/update/update_param.h"

#include "core/device/device_info.h"
#include "core/update/update_config.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr uint8_t kFirmwareInfo = 0x5D;
constexpr uint8_t kPcbIdQuery = 0x57;

bool parseHexSetting(const std::string& text, int32_t* out) {
  unsigned v = 0;
  if (text.empty() || std::sscanf(text.c_str(), "%x", &v) != 1)
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}
} // namespace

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

void applyConfiguredOverride() {
  DeviceOperation op(deviceLock());
  ConnectionState& c = connection();
  if (parseHexSetting(updateConfig::value("PID"), &c.overridePid))
    c.overrideEnabled = true;
  if (parseHexSetting(updateConfig::value("VID"), &c.overrideVid))
    c.overrideEnabled = true;
}

updateParam::updateParam() {
  confUserName = updateConfig::value("USER_NAME");
  confUserVersion = updateConfig::value("USER_VER");
  confCoreName = updateConfig::value("CORE_NAME");
  confCoreVersion = updateConfig::value("CORE_VER");
  applyConfiguredOverride();
}

updateParam::~updateParam() = default;

int updateParam::decodePcbId(const uint8_t answer[64]) {
  const int n = answer[0];
  if (n < 1 || n > 60 || answer[n] != 0) {
    pcbId.clear();
    return -2;
  }
  pcbId = answerString(answer, 1);
  return 1;
}

int updateParam_KYM::decodePcbId(const uint8_t answer[64]) {
  static const char digits[] = "0123456789ABCDEF";
  pcbId.clear();
  for (int i = 0; i < 12; ++i) {
    pcbId += digits[answer[i] >> 4];
    pcbId += digits[answer[i] & 15];
  }
  return 1;
}

int updateParam::readPcbId() {
  DeviceOperation op(deviceLock());
  uint8_t answer[64] = {};
  if (!ensureConnected() || queryFeature(kPcbIdQuery, answer) < 0)
    return -1;
  return decodePcbId(answer);
}

int updateParam::readLoaderInfo() {
  DeviceOperation op(deviceLock());
  coreRequired = false;
  uint8_t answer[64] = {};
  if (!ensureConnected() || queryFeature(kFirmwareInfo, answer) < 0)
    return -1;
  if (!isAcceptedIdentity(answer))
    return -2;
  if (answerString(answer, 32) != "loader")
    return -3;
  controllerStage = 9;
  productLine = answerString(answer, 20);
  loaderName = answerString(answer, 28);
  userFirmwareName.clear();
  coreFirmwareName.clear();
  if (productLine == "KYM")
    blockSize = readLe32(answer + 52);
  if (answerString(answer, 60) == "+c")
    coreRequired = true;
  readPcbId();
  return 1;
}
