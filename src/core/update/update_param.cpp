// The update object: its configuration, and the kyctrl.conf override of the VID/PID.
#include "core/update/update_param.h"

#include "core/device/collect.h"
#include "core/link/diagnostics.h"
#include "core/link/usb_hid.h"
#include "core/update/update_config.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {
// A USB ID of kyctrl.conf: hexadecimal digits (a "0x" before them allowed), 0..ffff. Any
// other text sets no override, with a warning: read as far as it went, "12g" or "-1"
// would name another device.
bool parseHexSetting(const char* key, const std::string& text, int32_t* out) {
  if (text.empty())
    return false;
  const size_t start =
      text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
  unsigned v = 0;
  bool ok = start < text.size() && text.size() - start <= 4;
  for (size_t i = start; ok && i < text.size(); ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    ok = digit >= 0;
    v = v * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
  }
  if (!ok) {
    // The override is set up again with every new facade: one warning per run.
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> lock(mutex);
    if (warned.insert(std::string(key) + "=" + text).second)
      warnPrintf("kyctrl.conf: %s = \"%s\" is not a hexadecimal USB ID (0..ffff): no %s is added\n",
                 key, text.c_str(), key);
    return false;
  }
  *out = static_cast<int32_t>(v);
  return true;
}
} // namespace

void applyConfiguredOverride(USB_HID& link) {
  int32_t vid = 0;
  int32_t pid = 0;
  const bool hasPid = parseHexSetting("PID", updateConfig::value("PID"), &pid);
  const bool hasVid = parseHexSetting("VID", updateConfig::value("VID"), &vid);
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
