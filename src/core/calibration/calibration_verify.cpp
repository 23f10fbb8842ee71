// The accuracy check: five targets, the reported touch points, errors in pixels and mm.
#include "core/calibration/calibration_verify.h"

#include "core/config/ini_values.h"
#include "core/device/collect.h"
#include "core/device/device_access.h"
#include "core/link/device_error.h"
#include "core/link/usb_hid.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <memory>

// Measures how far touches land from five known targets. Each step reads the point list once:
// while a touch is down its coordinates are summed, and on release accept turns their mean into
// pixel and millimetre errors, then either stores the touch and moves to the next target or counts
// a misclick. The figures for progress and result both come from snapshot. The first step checks
// the setup before switching touch output off; endings after that go through finish, which
// switches it on again.
std::array<CalPoint, kCalVerifyTargets> calVerifyTargets(int width, int height) {
  const auto at = [&](double fx, double fy) {
    return CalPoint{static_cast<int>(width * fx), static_cast<int>(height * fy)};
  };
  return {at(0.15, 0.15), at(0.85, 0.15), at(0.85, 0.85), at(0.15, 0.85), at(0.5, 0.5)};
}

// Orientations 1 and 3 swap the axes, so the controller's y drives the horizontal. On a 1920 x
// 1080 screen at orientation 1, controller point (0, 0) lands at (1920, 0).
CalScreenPoint calToScreenExact(double x, double y, const CalGeometry& g) {
  // A range of 0 or less becomes 1, which keeps the divisions below defined.
  const double e = g.maxCoordinate > 0 ? g.maxCoordinate : 1;
  const double w = g.width;
  const double h = g.height;
  switch (g.orientation) {
  case 1:
    return {(1 - y / e) * w, (x / e) * h};
  case 2:
    return {(1 - x / e) * w, (1 - y / e) * h};
  case 3:
    return {(y / e) * w, (1 - x / e) * h};
  default:
    return {w * x / e, h * y / e};
  }
}

double calibrationToleranceMm(const QString& softIniPath, QString* warning) {
  QStringList warnings;
  const std::unique_ptr<QSettings> store = openIniStore(softIniPath, false, &warnings);
  const QString key = QStringLiteral("Software/Calibration Tolerance mm");
  // An absent key is the normal case and gives the default without a warning.
  if (!store->contains(key))
    return kDefaultCalToleranceMm;
  const QVariant v = store->value(key);
  const std::optional<double> n = iniNumber(v);
  // The finite test matters: an infinite tolerance would let every touch pass.
  if (n && std::isfinite(*n) && *n > 0)
    return *n;
  if (warning)
    *warning = iniValueWarning(softIniPath, QStringLiteral("Software"),
                               QStringLiteral("Calibration Tolerance mm"), iniValueText(v),
                               QStringLiteral("is not a number above 0"),
                               QStringLiteral("the default 2.0"));
  return kDefaultCalToleranceMm;
}

CalVerifyOperation::CalVerifyOperation(Options options)
    : options_(options),
      targets_(calVerifyTargets(options.geometry.width, options.geometry.height)) {}

std::shared_ptr<CalVerifyData> CalVerifyOperation::snapshot() const {
  auto d = std::make_shared<CalVerifyData>();
  d->target = target_;
  d->misclicks = misclicks_;
  d->touching = down_;
  d->touches = touches_;
  d->toleranceMm = options_.toleranceMm;
  for (const CalVerifyTouch& t : touches_)
    d->maxErrorMm = std::max(d->maxErrorMm, t.errorMm);
  d->complete = static_cast<int>(touches_.size()) == kCalVerifyTargets;
  // Without the complete test a check with no touches would pass, its largest error being 0.
  d->pass = d->complete && d->maxErrorMm <= options_.toleranceMm;
  d->gaveUp = gaveUp_;
  return d;
}

StepResult CalVerifyOperation::finish(OperationContext& ctx, int code, const std::string& why) {
  auto d = snapshot();
  {
    const ScopedStep step("touch output on (0x01)");
    const DeviceResult on =
        step.result(ctx.session().setTouch(true), "touch output on (0x01): failed");
    d->touchOnFailed = !on.ok();
    d->touchOnError = on.error;
  }
  OperationResult r;
  r.code = code;
  // A passed check is still no success while touch output stays off; the code keeps saying the
  // accuracy was good.
  r.ok = code == CalVerifyPass && !d->touchOnFailed;
  r.message = why;
  if (d->touchOnFailed)
    r.message += (r.message.empty() ? "" : "; ") +
                 std::string("touch output could not be switched back on: ") + d->touchOnError;
  r.data = d;
  return StepResult::finish(r);
}

void CalVerifyOperation::accept(double cx, double cy) {
  const CalPoint target = targets_[static_cast<size_t>(target_)];
  const CalScreenPoint s = calToScreenExact(cx, cy, options_.geometry);
  const double dx = s.x - target.x;
  const double dy = s.y - target.y;
  // Each axis has its own scale, as pixels need not be square: 20 pixels on a screen 1920 pixels
  // and 480 mm wide are 5 mm.
  const double mmX = dx * options_.screenMm.width / options_.geometry.width;
  const double mmY = dy * options_.screenMm.height / options_.geometry.height;
  CalVerifyTouch t;
  t.target = target;
  t.touched = s;
  t.controllerX = static_cast<int>(std::lround(cx));
  t.controllerY = static_cast<int>(std::lround(cy));
  t.errorPx = std::hypot(dx, dy);
  t.errorMm = std::hypot(mmX, mmY);
  t.misclicks = misclicks_;
  // At a tolerance of 2 mm, a touch more than 10 mm off is refused; one at 6 mm is accepted and
  // makes the check fail at the end.
  if (t.errorMm > kCalMisclickFactor * options_.toleranceMm) {
    // Meant for somewhere else (a slip, a second finger): the same target once more.
    ++misclicks_;
    // Three refusals leave the target open, the fourth gives up. target_ stays put, and step reads
    // the flag right after this call.
    if (misclicks_ > kCalVerifyRetries)
      gaveUp_ = true;
    return;
  }
  touches_.push_back(t);
  ++target_;
  misclicks_ = 0;
}

StepResult CalVerifyOperation::step(OperationContext& ctx) {
  const CalGeometry& g = options_.geometry;
  if (!started_) {
    started_ = true;
    // Returns directly instead of through finish, since touch output has not been switched yet.
    // The negated comparison also catches a tolerance that is not a number.
    if (!g.valid() || !options_.screenMm.valid() || !(options_.toleranceMm > 0))
      return StepResult::finish(OperationResult{
          false, false, CalVerifyBadSetup,
          "accuracy check: the screen's size in pixels and in millimetres is needed", nullptr});
    {
      // The targets are for the controller, not for the desktop.
      const ScopedStep step("touch output off (0x01)");
      if (ctx.session().setTouch(false) < 0)
        ctx.progress(-1, step.errorOr("touch output off (0x01): failed"));
    }
    ctx.progress(0, "target 1 of 5", snapshot());
    return StepResult::again(options_.pollMs);
  }
  // Failed reads count towards this limit too, as polls_ rises before the read.
  if (options_.maxPolls > 0 && polls_ >= options_.maxPolls)
    return finish(ctx, CalVerifyTimedOut,
                  "accuracy check: target " + std::to_string(target_ + 1) +
                      " of 5 not touched in time");
  ++polls_;
  int count = 0;
  double x = 0;
  double y = 0;
  {
    const auto op = ctx.link().operation();
    const ScopedStep step("point list (0x51)");
    Collect* f = ctx.session().facade();
    if (!f || f->readPointList() < 0) {
      // With a limit of 25, the 25th failure in a row ends the check. Before that the touch state
      // is left alone, so a finger held through a lost read keeps its sums.
      if (++failedInARow_ >= options_.maxFailedPolls && options_.maxFailedPolls > 0)
        return finish(ctx, CalVerifyNoAnswer,
                      "accuracy check: " + step.errorOr("point list (0x51): no answer"));
      return StepResult::again(options_.pollMs);
    }
    failedInARow_ = 0;
    const PointList& list = f->points();
    count = list.count;
    // Only the first listed point is measured; further ones are ignored.
    if (count > 0) {
      x = list.points[0].x;
      y = list.points[0].y;
    }
  }
  const bool wasDown = down_;
  if (count > 0) {
    // The touch's place is its mean while it is down: a finger settles after it lands.
    down_ = true;
    sumX_ += x;
    sumY_ += y;
    ++samples_;
  } else if (wasDown) {
    down_ = false;
    // down_ is set together with a sample, so the divisor is at least 1: x values 1000, 1010 and
    // 1020 give 1010.
    accept(sumX_ / samples_, sumY_ / samples_);
    sumX_ = sumY_ = 0;
    samples_ = 0;
    if (gaveUp_)
      return finish(ctx, CalVerifyMissed,
                    "accuracy check: target " + std::to_string(target_ + 1) + " touched " +
                        std::to_string(misclicks_) + " times too far from it");
    if (target_ >= kCalVerifyTargets) {
      const auto d = snapshot();
      return finish(ctx, d->pass ? CalVerifyPass : CalVerifyAgain,
                    d->pass ? std::string() : std::string("calibrate again"));
    }
  }
  // A touch merely held down publishes nothing; landing, release and idle polls do. Two targets
  // done show as 40 percent.
  if (down_ != wasDown || count == 0)
    ctx.progress(target_ * 100 / kCalVerifyTargets,
                 "target " + std::to_string(target_ + 1) + " of 5", snapshot());
  return StepResult::again(options_.pollMs);
}

// Goes through finish for the sake of touch output. The code equals that of a failed check, so the
// cancelled flag tells them apart.
OperationResult CalVerifyOperation::cancelled(OperationContext& ctx) {
  StepResult s = finish(ctx, CalVerifyAgain, "accuracy check stopped");
  s.result.cancelled = true;
  s.result.ok = false;
  return s.result;
}
