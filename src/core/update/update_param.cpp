// The update object: its configuration, and the kyctrl.conf override of the VID/PID.
#include "core/update/update_param.h"

#include "core/link/usb_hid.h"
#include "core/update/update_config.h"

#include <cstdio>
#include <cstring>

namespace {
bool parseHexSetting(const std::string& text, int32_t* out) {
  unsigned v = 0;
  if (text.empty() || std::sscanf(text.c_str(), "%x", &v) != 1)
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}
} // namespace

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
