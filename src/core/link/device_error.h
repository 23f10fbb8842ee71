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

// What one device step returned: its code (positive on success, as the device operations
// return it) and, when it failed, the chain of steps that failed ("touch output off (0x01):
// set failed"). The context travels with the result: nobody has to read it back from the
// thread's record, or clear that record first.
struct DeviceResult {
  int code = 1;
  std::string error; // empty on success
  bool ok() const { return code > 0; }
};

// A step whose failure is handed back with its result. It begins with no failure recorded,
// so that nothing that failed before it (and was dealt with) is reported as its cause; on
// its way out the failure recorded before it, if any, is the thread's record again (the
// first failure of an operation stays its cause), otherwise its own failure stays recorded.
class ScopedStep {
public:
  explicit ScopedStep(std::string text);
  ~ScopedStep();
  ScopedStep(const ScopedStep&) = delete;
  ScopedStep& operator=(const ScopedStep&) = delete;

  // code with the failure recorded inside this step; without one, fallback (a failed code
  // always carries a text).
  DeviceResult result(int code, const std::string& fallback) const;
  // The failure recorded inside this step, or fallback when there is none.
  std::string errorOr(const std::string& fallback) const;
  // The step's failure is expected and handled here: it leaves no record behind.
  void dismiss();

private:
  DeviceStep step_;
  std::string savedError_;
  bool savedRecorded_ = false;
};

// Records a failure of the current step ("get failed", "identity not accepted").
// The first failure since the outermost step began wins: what the callers note on
// their way out cannot hide the cause. An outermost step clears the last failure.
void noteDeviceFailure(const std::string& what);
// The text of the last failure recorded on this thread, empty when none since the
// outermost step (or the ScopedStep) began.
std::string lastDeviceError();
// lastDeviceError(), or fallback when nothing was recorded.
std::string deviceErrorOr(const std::string& fallback);
