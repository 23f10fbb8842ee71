// DeviceSession::setParams: several entries of the parameter block written in one block write.
#include "core/session/device_session.h"

#include "core/link/device_error.h"
#include "core/params/param_edit.h"

// Writes several named parameter values as one step under the device lock: no current set counts
// as an incomplete block, that and an unknown name return -2 unpublished, and other results are
// returned as they are after publishParams().
int DeviceSession::setParams(const std::vector<std::pair<std::string, int32_t>>& values) {
  DeviceOperation op(deviceLock());
  DeviceStep step("writing the parameter block");
  Param* p = currentParam();
  std::string unknown;
  const int r = p ? writeParamValues(*p, values, &unknown) : ParamBlockIncomplete;
  if (r == ParamBlockIncomplete) {
    noteDeviceFailure("the parameter block was not read completely");
    return -2;
  }
  if (r == ParamUnknownName) {
    noteDeviceFailure("no parameter named " + unknown);
    return -2;
  }
  publishParams();
  return r;
}
