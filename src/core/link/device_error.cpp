// Thread-local step names and the last failure recorded inside them.
#include "core/link/device_error.h"

#include <cstdio>
#include <vector>

namespace {

struct StepState {
  std::vector<std::string> steps;
  std::string lastError;
  bool recorded = false; // a failure is recorded since the outermost step began
};

StepState& state() {
  thread_local StepState s;
  return s;
}

std::string formatted(const char* format, int a, int b) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

} // namespace

DeviceStep::DeviceStep(std::string text) {
  StepState& s = state();
  // An outermost step is a new operation: the last one's failure is history.
  if (s.steps.empty()) {
    s.lastError.clear();
    s.recorded = false;
  }
  s.steps.push_back(std::move(text));
}

DeviceStep::DeviceStep(const char* format, int a) : DeviceStep(formatted(format, a, 0)) {}

DeviceStep::DeviceStep(const char* format, int a, int b) : DeviceStep(formatted(format, a, b)) {}

DeviceStep::~DeviceStep() {
  StepState& s = state();
  if (!s.steps.empty())
    s.steps.pop_back();
}

void noteDeviceFailure(const std::string& what) {
  StepState& s = state();
  if (s.recorded)
    return; // the first failure is the cause; later ones are its consequences
  std::string text;
  for (const std::string& step : s.steps)
    text += step + ": ";
  s.lastError = text + what;
  s.recorded = true;
}

std::string lastDeviceError() {
  return state().lastError;
}

void clearDeviceError() {
  StepState& s = state();
  s.lastError.clear();
  s.recorded = false;
}

std::string deviceErrorOr(const std::string& fallback) {
  const std::string e = lastDeviceError();
  return e.empty() ? fallback : e;
}
