// The accuracy check after a calibration: the operator touches five targets that are not
// the calibration's own (four near the corners, one in the centre); the touch points the
// controller reports (command 0x51) are turned into screen pixels and millimetres, and
// the largest error is held against the tolerance. Shared by the desktop tool's "Accuracy
// check" and kyctl calibrate --verify.
#pragma once

#include "core/calibration/calibration_math.h"
#include "core/device/long_operation.h"

#include <QString>

#include <array>
#include <string>
#include <vector>

constexpr int kCalVerifyTargets = 5;
// How often a target is asked again after a misclick; one more misclick ends the check.
constexpr int kCalVerifyRetries = 3;
// A touch farther than this many tolerances from its target was meant for another place.
constexpr double kCalMisclickFactor = 5.0;
constexpr double kDefaultCalToleranceMm = 2.0;
constexpr int kCalVerifyPollMs = 20;

// The verification targets in screen pixels, in the order they are asked for: top left,
// top right, bottom right, bottom left (15 % and 85 % of the screen), then the centre.
// The calibration's corner targets lie at 10 % and 90 % of the range: none coincides.
std::array<CalPoint, kCalVerifyTargets> calVerifyTargets(int width, int height);

// A controller point in screen pixels by the display orientation, not truncated.
struct CalScreenPoint {
  double x = 0;
  double y = 0;
};
CalScreenPoint calToScreenExact(double x, double y, const CalGeometry& g);

// The screen's physical size: with it pixels become millimetres.
struct CalScreenMm {
  double width = 0;
  double height = 0;
  bool valid() const { return width > 0 && height > 0; }
};

// "Calibration Tolerance mm" of Soft.ini's Software section: a number above 0, else the
// default 2.0 (*warning, when given, says why a value present was not used).
double calibrationToleranceMm(const QString& softIniPath, QString* warning = nullptr);

struct CalVerifyTouch {
  CalPoint target;        // screen pixels
  CalScreenPoint touched; // screen pixels, from the reported controller point
  int controllerX = 0;    // as reported (mean over the touch)
  int controllerY = 0;
  double errorPx = 0;
  double errorMm = 0;
  int misclicks = 0; // touches of this target refused before this one
};

// What a running check publishes (progress data) and what it ends with (result data).
struct CalVerifyData : OperationData {
  int target = 0;        // the target asked for now (0..4); kCalVerifyTargets when done
  int misclicks = 0;     // touches of it refused so far
  bool touching = false; // a touch is down now
  std::vector<CalVerifyTouch> touches; // the accepted ones so far, in target order
  double maxErrorMm = 0;
  double toleranceMm = kDefaultCalToleranceMm;
  bool complete = false; // all five targets touched
  bool pass = false;     // complete and maxErrorMm within the tolerance
  bool gaveUp = false;   // a target refused kCalVerifyRetries touches
  bool touchOnFailed = false;
  std::string touchOnError;
};
using CalVerifyDataPtr = std::shared_ptr<const CalVerifyData>;

// Result codes (OperationResult::code).
enum CalVerifyOutcome {
  CalVerifyPass = 1,
  CalVerifyAgain = 0,     // complete, but an error above the tolerance: calibrate again
  CalVerifyMissed = -1,   // a target refused kCalVerifyRetries touches
  CalVerifyNoAnswer = -2, // the point list stopped answering
  CalVerifyTimedOut = -3, // maxPolls passed before the last target
  CalVerifyBadSetup = -4, // no screen size, or no millimetres
};

class CalVerifyOperation : public LongOperation {
public:
  struct Options {
    CalGeometry geometry;
    CalScreenMm screenMm;
    double toleranceMm = kDefaultCalToleranceMm;
    int pollMs = kCalVerifyPollMs;
    int maxPolls = 0; // 0: until the operator is done or cancels
    int maxFailedPolls = 25;
  };
  explicit CalVerifyOperation(Options options);
  std::string name() const override { return "accuracy check"; }
  bool pausesPolling() const override { return false; }
  StepResult step(OperationContext& ctx) override;
  OperationResult cancelled(OperationContext& ctx) override;

  const std::array<CalPoint, kCalVerifyTargets>& targets() const { return targets_; }

private:
  StepResult finish(OperationContext& ctx, int code, const std::string& why);
  std::shared_ptr<CalVerifyData> snapshot() const;
  void accept(double cx, double cy);

  Options options_;
  std::array<CalPoint, kCalVerifyTargets> targets_{};
  bool started_ = false;
  int polls_ = 0;
  int failedInARow_ = 0;
  int target_ = 0;
  int misclicks_ = 0;
  bool down_ = false;
  double sumX_ = 0;
  double sumY_ = 0;
  int samples_ = 0;
  std::vector<CalVerifyTouch> touches_;
  bool gaveUp_ = false;
};
