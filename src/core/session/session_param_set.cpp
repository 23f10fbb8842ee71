// DeviceSession::setParams: several entries of the parameter block written in one block write.
#include "core/session/device_session.h"

#include "core/link/device_error.h"
#include "core/params/param_block.h"

int DeviceSession::setParams(const std::vector<std::pair<std::string, int32_t>>& values) {
  DeviceOperation op(deviceLock());
  DeviceStep step("writing the parameter block");
  Param* p = currentParam();
  // A block that was never read completely must not be sent: its missing entries would
  // reach the controller as unreported zeros.
  if (!p || static_cast<int>(p->params.size()) != p->blockSize()) {
    noteDeviceFailure("the parameter block was not read completely");
    return -2;
  }
  for (const auto& v : values) {
    if (findParamEntry(p->params, v.first) < 0) {
      noteDeviceFailure("no parameter named " + v.first);
      return -2;
    }
  }
  for (const auto& v : values) {
    ParamEntry& e = p->params[static_cast<size_t>(findParamEntry(p->params, v.first))];
    if (e.value != v.second) {
      e.value = v.second;
      e.changed = true;
    }
  }
  const int r = p->writeBlock(p->params) > 0 ? 1 : -1;
  publishParams();
  return r;
}
