// The calibration as a long operation: touch off, start, the 80 ms status poll, the final write.
#include "core/calibration/calibration_operation.h"

#include "core/device/device_access.h"
#include "core/link/device_error.h"
#include "core/link/protocol.h"
#include "core/link/usb_hid.h"

#include <cstring>

// Runs a calibration step by step over the controller link. The first step switches touch output
// off and sends the start command; each later one makes one status query, publishes a snapshot and
// asks to be called again, until completion, a quit request or an optional limit leads to finish.
// There the calibration record is written and touch output is switched back on, in that order. The
// shared CalibrationControl is the locked meeting point with the other thread: a quit set there is
// seen at the next poll, a payload at the final write.
void CalibrationControl::setPayload(const CalPayload& p) {
  std::lock_guard<std::mutex> l(mutex_);
  payload_ = p;
}

CalPayload CalibrationControl::payload() const {
  std::lock_guard<std::mutex> l(mutex_);
  return payload_;
}

void CalibrationControl::requestQuit() {
  std::lock_guard<std::mutex> l(mutex_);
  quit_ = true;
}

bool CalibrationControl::quitRequested() const {
  std::lock_guard<std::mutex> l(mutex_);
  return quit_;
}

int writeCalibration(USB_HID& link, const CalPayload& payload) {
  const auto op = link.operation();
  if (!link.ensureConnected())
    return -1;
  // Zeroed so that bytes 12..63, behind the ten payload bytes, go out as 0.
  uint8_t report[64] = {};
  report[0] = link.reportId();
  report[1] = protocol::kCalibrationWrite;
  const auto bytes = payload.bytes();
  std::memcpy(report + 2, bytes.data(), bytes.size());
  return link.setReport(report) ? 1 : -1;
}

namespace {

// One status query into status[12]: 1 / -1.
int queryCalibrationStatus(USB_HID& link, std::array<uint8_t, 12>* status) {
  const auto op = link.operation();
  if (!link.ensureConnected())
    return -1;
  return link.queryFeatureN(protocol::kCalibrationStatus, status->data(), 12);
}

} // namespace

CalibrationOperation::CalibrationOperation(std::shared_ptr<CalibrationControl> control)
    : CalibrationOperation(std::move(control), Options{}) {}

CalibrationOperation::CalibrationOperation(std::shared_ptr<CalibrationControl> control,
                                           Options options)
    : control_(std::move(control)), options_(options) {}

StepResult CalibrationOperation::step(OperationContext& ctx) {
  if (!started_)
    return start(ctx);
  return poll(ctx);
}

StepResult CalibrationOperation::start(OperationContext& ctx) {
  // Set before anything can fail, so the start sequence runs once and the next step goes to poll.
  started_ = true;
  const auto op = ctx.link().operation();
  // Touch output stays off while the targets are touched: the touches are for the
  // controller, not for the desktop.
  {
    const ScopedStep step("touch output off (0x01)");
    if (ctx.session().setTouch(false) < 0)
      touchOffError_ = step.errorOr("touch output off (0x01): failed");
  }
  // A failed switch-off does not end the run; its text is kept for the result data.
  if (!touchOffError_.empty())
    ctx.progress(-1, "touch output could not be switched off");
  {
    // The status before the start; only the polls after it decide anything, so its
    // failure is nobody's cause.
    ScopedStep step("calibration status (0x54)");
    std::array<uint8_t, 12> before{};
    queryCalibrationStatus(ctx.link(), &before);
    step.dismiss();
  }
  {
    const ScopedStep step("starting the calibration (0x02)");
    if (!ctx.link().ensureConnected() || ctx.link().sendCommand(protocol::kCalibrationStart) < 0) {
      const std::string why = step.errorOr("starting the calibration (0x02): failed");
      // Nothing was started: no calibration record is written, touch output comes back.
      finished_ = true;
      auto data = std::make_shared<CalibrationResultData>();
      data->touchOffFailed = !touchOffError_.empty();
      data->touchOffError = touchOffError_;
      {
        const ScopedStep on("touch output on (0x01)");
        data->touchOnFailed = ctx.session().setTouch(true) < 0;
        if (data->touchOnFailed)
          data->touchOnError = on.errorOr("touch output on (0x01): failed");
      }
      OperationResult r;
      r.code = CalStartFailed;
      r.message = why;
      if (data->touchOnFailed)
        r.message += "; touch output could not be switched back on: " + data->touchOnError;
      r.data = data;
      return StepResult::finish(r);
    }
  }
  ctx.progress(-1, "calibration started");
  return StepResult::again(options_.pollMs);
}

StepResult CalibrationOperation::poll(OperationContext& ctx) {
  // Looked at before the query, so a quit wins over a completion not yet read, and the record then
  // goes out with calDone 0.
  if (control_->quitRequested())
    return StepResult::finish(finish(ctx, false, CalQuit, std::string()));
  const auto op = ctx.link().operation();
  auto snap = std::make_shared<CalibrationSnapshot>();
  ++polls_;
  snap->polls = polls_;
  {
    const DeviceStep step("calibration status (0x54)");
    snap->answered = queryCalibrationStatus(ctx.link(), &snap->status) > 0;
  }
  if (snap->answered) {
    failedInARow_ = 0;
    // The cast makes the byte signed: 0x7F stays 127, completion, while 0xFF becomes -1, which is
    // no target.
    snap->targetCode = static_cast<int8_t>(snap->status[0]);
    snap->progress = clampCalProgress(readLe16(&snap->status[1]));
    // Codes 127, 127, 3, 127 therefore complete at the fourth answer: the 3 arms the check, the
    // first two are passed over.
    if (snap->targetCode != kCalComplete)
      armed_ = true;
  } else {
    // The failed query closed the connection; the next one reconnects if it can.
    ++failedInARow_;
  }
  snap->failedInARow = failedInARow_;
  const bool complete = snap->answered && armed_ && snap->targetCode == kCalComplete;
  std::string text;
  // calTargetPosition serves below only as a test for codes 1..9; the position is dropped, so zero
  // corners will do.
  if (complete)
    text = "calibration complete";
  else if (!snap->answered)
    text = "no answer from the controller";
  else if (calTargetPosition(snap->targetCode, {}))
    text = "target " + std::to_string(snap->targetCode);
  else
    text = "waiting for a target";
  // Progress 75 of 150 is published as 50 percent; without an answer, or at code 127, the
  // percentage is -1.
  ctx.progress(snap->answered && snap->targetCode != kCalComplete
                   ? snap->progress * 100 / kCalProgressMax
                   : -1,
               text, snap);
  // Tested ahead of the limits, so a completion read on the last permitted poll still counts.
  if (complete)
    return StepResult::finish(finish(ctx, true, CalCompleted, std::string()));
  // Only failures in a row count: with a limit of 3, two failures, an answer and another failure
  // leave the count at 1 and polling goes on.
  if (options_.maxFailedPolls > 0 && failedInARow_ >= options_.maxFailedPolls)
    return StepResult::finish(finish(ctx, false, CalNoAnswer, "the controller stopped answering"));
  if (options_.maxPolls > 0 && polls_ >= options_.maxPolls)
    return StepResult::finish(
        finish(ctx, false, CalTimedOut, "the calibration was not completed in time"));
  return StepResult::again(options_.pollMs);
}

OperationResult CalibrationOperation::cancelled(OperationContext& ctx) {
  // After an ending or a failed start, touch output has already been dealt with; running finish
  // again would write the record a second time, or write one for a calibration that never started.
  if (finished_) {
    OperationResult r;
    r.cancelled = true;
    r.message = "cancelled";
    return r;
  }
  OperationResult r = finish(ctx, false, CalQuit, std::string());
  r.cancelled = true;
  return r;
}

OperationResult CalibrationOperation::finish(OperationContext& ctx, bool completed, int code,
                                             const std::string& why) {
  finished_ = true;
  const auto op = ctx.link().operation();
  // One copy is taken here, so a payload set from the other thread during the write no longer
  // changes what is sent. The calDone it carries is replaced by the outcome, and written_ keeps
  // the copy even if the write fails.
  CalPayload p = control_->payload();
  p.calDone = completed ? 1 : 0;
  written_ = p;
  DeviceResult write;
  {
    const ScopedStep step("writing the calibration (0x03)");
    write = step.result(writeCalibration(ctx.link(), p), "writing the calibration (0x03): failed");
  }
  const bool written = write.ok();
  const std::string& writeError = write.error;
  // Touch output comes back however the calibration ended.
  DeviceResult on;
  {
    const ScopedStep step("touch output on (0x01)");
    on = step.result(ctx.session().setTouch(true), "touch output on (0x01): failed");
  }
  const bool touchOn = on.ok();
  auto data = std::make_shared<CalibrationResultData>();
  data->written = written;
  data->touchOffFailed = !touchOffError_.empty();
  data->touchOffError = touchOffError_;
  data->touchOnFailed = !touchOn;
  data->touchOnError = on.error;
  OperationResult r;
  r.code = code;
  // Completion (127) and quit (0) both succeed if the record was written and touch output is on;
  // -2 and -3 stay failures even when both steps worked.
  r.ok = written && touchOn && code >= 0;
  r.message = why;
  // Puts "; " only between texts, so a quit with an empty reason starts directly with the first
  // failure.
  auto add = [&r](const std::string& text) {
    r.message = r.message.empty() ? text : r.message + "; " + text;
  };
  if (!written)
    add(writeError);
  if (!touchOn)
    add(std::string(written ? "the calibration was written, but " : "") +
        "touch output could not be switched back on: " + data->touchOnError);
  r.data = data;
  return r;
}
