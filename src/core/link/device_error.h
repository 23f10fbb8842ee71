// Step errors: what a failed device operation was doing, named once where the step begins.
#pragma once

#include <string>

// Names the step that the current thread is in for as long as it lives. Steps nest;
// a failure inside them reads "outer: inner: what failed". Call sites only name their
// steps; the failure text is built here and in the exchange primitives.
class DeviceStep {
public:
  explicit DeviceStep(std::string text);
  DeviceStep(const char* format, int a);
  DeviceStep(const char* format, int a, int b);
  ~DeviceStep();
  DeviceStep(const DeviceStep&) = delete;
  DeviceStep& operator=(const DeviceStep&) = delete;
};

// Records a failure of the current step ("get failed", "identity not accepted").
// The first failure since the outermost step began wins: what the callers note on
// their way out cannot hide the cause. An outermost step clears the last failure.
void noteDeviceFailure(const std::string& what);
// The text of the last failure recorded on this thread, empty when none since the
// last clearDeviceError().
std::string lastDeviceError();
void clearDeviceError();
// lastDeviceError(), or fallback when nothing was recorded.
std::string deviceErrorOr(const std::string& fallback);
