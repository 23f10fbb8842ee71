// The calibration as a long operation: touch off, start, the 80 ms status poll, the final
// write and touch on; shared by the calibration window and kyctl calibrate.
#pragma once

#include "core/calibration/calibration_math.h"
#include "core/device/long_operation.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

constexpr int kCalPollMs = 80;

// What one status poll found; the window paints from the last one.
struct CalibrationSnapshot : OperationData {
  int polls = 0;         // status queries so far (answered or not)
  bool answered = false; // the last query answered
  int failedInARow = 0;  // queries that failed since the last answer
  int targetCode = 0;    // signed byte 0 of the answer
  int progress = 0;      // bytes 1..2, held to 0..150
  std::array<uint8_t, 12> status{};
};
using CalibrationSnapshotPtr = std::shared_ptr<const CalibrationSnapshot>;

// The window's side of a running calibration: the payload its area mode sets and the
// request to quit. Both threads use it; every member takes its lock.
class CalibrationControl {
public:
  explicit CalibrationControl(const CalPayload& initial) : payload_(initial) {}
  void setPayload(const CalPayload& p);
  CalPayload payload() const;
  void requestQuit();
  bool quitRequested() const;

private:
  mutable std::mutex mutex_;
  CalPayload payload_;
  bool quit_ = false;
};

// What the finished calibration leaves besides its code (OperationResult::data): the
// touch-output switches that failed around it, for the operator.
struct CalibrationResultData : OperationData {
  bool written = false;        // the calibration record (0x03) was written
  bool touchOffFailed = false; // touch output could not be switched off at the start
  bool touchOnFailed = false;  // ... nor back on at the end: the panel gives no touches
  std::string touchOffError;   // the failed step, when touchOffFailed
  std::string touchOnError;    // the failed step, when touchOnFailed
};
using CalibrationResultPtr = std::shared_ptr<const CalibrationResultData>;

// Result codes (OperationResult::code). A calibration that ends with touch output still
// off is no success (ok false) whatever its code: the panel gives no touches.
enum CalibrationOutcome {
  CalCompleted = 127,  // the controller reported completion; payload written with calDone 1
  CalQuit = 0,         // ended by the operator; the current payload written
  CalStartFailed = -1, // the start command failed
  CalNoAnswer = -2,    // the controller stopped answering (maxFailedPolls)
  CalTimedOut = -3,    // not completed within maxPolls
};

class CalibrationOperation : public LongOperation {
public:
  struct Options {
    int pollMs = kCalPollMs;
    // Bounds for unattended runs (kyctl); 0 leaves the calibration to the operator, who
    // ends it with Quit.
    int maxPolls = 0;
    int maxFailedPolls = 0;
  };
  explicit CalibrationOperation(std::shared_ptr<CalibrationControl> control);
  CalibrationOperation(std::shared_ptr<CalibrationControl> control, Options options);

  std::string name() const override { return "calibration"; }
  // The status poll goes on meanwhile, as it does beside the calibration window.
  bool pausesPolling() const override { return false; }
  StepResult step(OperationContext& ctx) override;
  // The window went away with the program: the same finish as Quit.
  OperationResult cancelled(OperationContext& ctx) override;

  // The payload of the final write, once the operation has finished.
  const CalPayload& writtenPayload() const { return written_; }

private:
  StepResult start(OperationContext& ctx);
  StepResult poll(OperationContext& ctx);
  // Every way out: one 0x03 write with the payload, then touch output on.
  OperationResult finish(OperationContext& ctx, bool completed, int code, const std::string& why);

  std::shared_ptr<CalibrationControl> control_;
  Options options_;
  bool started_ = false;
  bool finished_ = false;
  // A completion code counts only after the controller has shown, since the start, that
  // it runs this calibration: a 127 left over from the last one must not end it at once.
  bool armed_ = false;
  int polls_ = 0;
  int failedInARow_ = 0;
  CalPayload written_;
  std::string touchOffError_; // non-empty when switching touch output off failed
};

// The calibration write itself (command 0x03, payload at bytes 2..11): 1 / -1.
int writeCalibration(USB_HID& link, const CalPayload& payload);
