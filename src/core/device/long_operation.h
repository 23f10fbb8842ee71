// Long device operations (sensor test, firmware update, key-region transfers, calibration
// polling): run step by step on the device thread, or to the end on the caller's thread.
#pragma once

#include "core/device/device_access.h"

#include <QMetaType>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// Base of what an operation publishes while it runs (a test map, a progress figure);
// receivers cast to the type their operation documents. Immutable once published.
struct OperationData {
  virtual ~OperationData() = default;
};
using OperationDataPtr = std::shared_ptr<const OperationData>;

struct OperationProgress {
  int percent = -1; // 0..100, or -1 when the operation cannot tell
  std::string step; // what it is doing, for the operator ("user part 40 %")
  OperationDataPtr data;
};

struct OperationResult {
  bool ok = false;
  bool cancelled = false;
  int code = 0;        // the operation's own result or outcome code
  std::string message; // for the operator or the log; the failed step on failure
  OperationDataPtr data;
};

class OperationContext {
public:
  OperationContext(DeviceAccess& session, std::function<void(const OperationProgress&)> sink,
                   const std::atomic<bool>& cancel)
      : session_(session), sink_(std::move(sink)), cancel_(cancel) {}
  DeviceAccess& session() { return session_; }
  // The link to the controller, for operations that build their own reports (key-region
  // transfers, calibration): its operation() holds the device lock for a whole step.
  USB_HID& link() { return session_.link(); }
  // True once cancel was asked for. Operations check it between steps; one that must
  // not stop half-way (a flash write) finishes the step first.
  bool cancelRequested() const { return cancel_.load(); }
  // The flag itself, for waits that can watch it (an HTTPS transfer).
  const std::atomic<bool>& cancelFlag() const { return cancel_; }
  void progress(int percent, const std::string& step, OperationDataPtr data = nullptr) {
    if (sink_)
      sink_(OperationProgress{percent, step, std::move(data)});
  }

private:
  DeviceAccess& session_;
  std::function<void(const OperationProgress&)> sink_;
  const std::atomic<bool>& cancel_;
};

// What one step asks for next.
struct StepResult {
  bool done = false;
  int delayMs = 0; // before the next step, when not done
  OperationResult result;
  static StepResult again(int delayMs) {
    StepResult s;
    s.delayMs = delayMs;
    return s;
  }
  static StepResult finish(OperationResult r) {
    StepResult s;
    s.done = true;
    s.result = std::move(r);
    return s;
  }
};

class LongOperation {
public:
  virtual ~LongOperation() = default;
  virtual std::string name() const = 0;
  // Whether the status poll and the periodic frame reads pause while it runs. A
  // firmware update pauses them; a sensor test keeps the status poll going.
  virtual bool pausesPolling() const { return true; }
  // One step. Each step holds the device lock only as long as its own exchanges.
  virtual StepResult step(OperationContext& ctx) = 0;
  // Called once when a cancel request ends the operation between steps (the device
  // thread stops, or the caller asked). Put the controller back as it should be.
  virtual OperationResult cancelled(OperationContext& ctx) {
    (void)ctx;
    OperationResult r;
    r.cancelled = true;
    r.message = "cancelled";
    return r;
  }
};

// Runs an operation to its end on the calling thread; the delays between steps go
// through deviceClock() (virtual in tests and kyctl --simulate). kyctl and tests use it.
OperationResult runOperation(LongOperation& op, DeviceAccess& session,
                             const std::function<void(const OperationProgress&)>& onProgress = {},
                             const std::atomic<bool>* cancel = nullptr);

Q_DECLARE_METATYPE(OperationProgress)
Q_DECLARE_METATYPE(OperationResult)
