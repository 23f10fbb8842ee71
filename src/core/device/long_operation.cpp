// Running an operation to its end on the calling thread.
#include "core/device/long_operation.h"

#include "core/link/device_clock.h"

// Alternates the cancel test, one step and the step's requested delay until a step reports done.
// With cancel set beforehand no step runs; cancel raised during a sleep takes effect only once
// that sleep returns.
OperationResult runOperation(LongOperation& op, DeviceAccess& session,
                             const std::function<void(const OperationProgress&)>& onProgress,
                             const std::atomic<bool>* cancel) {
  static const std::atomic<bool> never{false};
  OperationContext ctx(session, onProgress, cancel ? *cancel : never);
  for (;;) {
    if (ctx.cancelRequested()) {
      OperationResult r = op.cancelled(ctx);
      r.cancelled = true;
      return r;
    }
    StepResult s = op.step(ctx);
    if (s.done)
      return s.result;
    deviceClock().sleepMs(s.delayMs);
  }
}
