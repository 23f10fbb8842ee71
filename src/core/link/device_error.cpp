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

ScopedStep::ScopedStep(std::string text) : step_(std::move(text)) {
  StepState& s = state();
  savedError_ = std::move(s.lastError);
  savedRecorded_ = s.recorded;
  s.lastError.clear();
  s.recorded = false;
}

ScopedStep::~ScopedStep() {
  StepState& s = state();
  if (savedRecorded_) {
    s.lastError = std::move(savedError_);
    s.recorded = true;
  }
}

DeviceResult ScopedStep::result(int code, const std::string& fallback) const {
  DeviceResult r;
  r.code = code;
  if (!r.ok())
    r.error = errorOr(fallback);
  return r;
}

std::string ScopedStep::errorOr(const std::string& fallback) const {
  return deviceErrorOr(fallback);
}

void ScopedStep::dismiss() {
  StepState& s = state();
  s.lastError.clear();
  s.recorded = false;
}

std::string deviceErrorOr(const std::string& fallback) {
  const std::string e = lastDeviceError();
  return e.empty() ? fallback : e;
}
