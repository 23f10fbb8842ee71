// The update object: its configuration, and the kyctrl.conf override of the VID/PID.
#include "core/update/update_param.h"

#include "core/device/collect.h"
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

void applyConfiguredOverride(USB_HID& link) {
  int32_t vid = 0;
  int32_t pid = 0;
  const bool hasPid = parseHexSetting(updateConfig::value("PID"), &pid);
  const bool hasVid = parseHexSetting(updateConfig::value("VID"), &vid);
  link.setOverride(hasVid ? &vid : nullptr, hasPid ? &pid : nullptr);
}

updateParam::updateParam(USB_HID& link) {
  confUserName = updateConfig::value("USER_NAME");
  confUserVersion = updateConfig::value("USER_VER");
  confCoreName = updateConfig::value("CORE_NAME");
  confCoreVersion = updateConfig::value("CORE_VER");
  applyConfiguredOverride(link);
}

updateParam::~updateParam() = default;

updateParam* updaterOf(const Collect* facade) {
  return facade ? static_cast<updateParam*>(facade->companion(CompanionSlot::Update)) : nullptr;
}
