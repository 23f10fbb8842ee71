// Per-node noise statistics and the capture that feeds them.
#include "core/device/frame_noise.h"

#include "core/device/collect.h"
#include "core/device/read_logs.h"
#include "core/link/device_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

// Keeps running statistics for each panel node over many frames and runs the capture that supplies
// those frames. NoiseCaptureOperation::step() reads one frame under the device lock, copies it
// into its own buffer, feeds it to add() and hands out copies of the statistics as progress and as
// the final result. reset() has to come before add(), because it fixes the node count that add()
// checks against. The accessors answer from the same accumulators at any moment, so a partial
// capture can be shown.
void NoiseAccumulator::reset(int tx, int rx) {
  tx_ = std::max(tx, 0);
  rx_ = std::max(rx, 0);
  frames_ = 0;
  acc_.assign(static_cast<size_t>(tx_) * static_cast<size_t>(rx_), Acc{});
}

// Frames are accepted whole or not at all: the size is checked before frames_ moves, so every node
// has the same number of samples and one counter serves them all.
bool NoiseAccumulator::add(const int16_t* values, size_t count) {
  if (count != acc_.size() || (count > 0 && !values))
    return false;
  ++frames_;
  const double n = frames_;
  for (size_t i = 0; i < count; ++i) {
    Acc& a = acc_[i];
    const int16_t v = values[i];
    // Welford: the mean and the squared differences move by one sample at a time, so
    // thousands of frames of large values lose no precision to a sum of squares.
    const double d = v - a.mean;
    a.mean += d / n;
    // Uses the mean after its update, while d used the one before; the order of these lines
    // matters. Samples 10 and 14: the mean goes 10, then 12, m2 goes 0, then 4 * 2 = 8, and sigma
    // is sqrt(8 / 2) = 2.
    a.m2 += d * (v - a.mean);
    // lo and hi start at 0, so the first frame has to set them; otherwise a node that stays above
    // 0 would report a minimum of 0.
    if (frames_ == 1) {
      a.lo = v;
      a.hi = v;
    } else {
      a.lo = std::min(a.lo, v);
      a.hi = std::max(a.hi, v);
    }
  }
  return true;
}

// The one bounds check behind mean, sigma, min and max. The pointer leads into acc_ and does not
// outlive the next reset().
const NoiseAccumulator::Acc* NoiseAccumulator::node(int t, int r) const {
  if (t < 0 || r < 0 || t >= tx_ || r >= rx_ || frames_ == 0)
    return nullptr;
  return &acc_[static_cast<size_t>(t) * static_cast<size_t>(rx_) + static_cast<size_t>(r)];
}

double NoiseAccumulator::mean(int t, int r) const {
  const Acc* a = node(t, r);
  return a ? a->mean : 0.0;
}

double NoiseAccumulator::sigma(int t, int r) const {
  const Acc* a = node(t, r);
  // The clamp keeps a negative value from ever reaching sqrt. After a single frame m2 is 0, and so
  // is sigma.
  return a ? std::sqrt(std::max(0.0, a->m2 / frames_)) : 0.0;
}

int NoiseAccumulator::min(int t, int r) const {
  const Acc* a = node(t, r);
  return a ? a->lo : 0;
}

int NoiseAccumulator::max(int t, int r) const {
  const Acc* a = node(t, r);
  return a ? a->hi : 0;
}

double NoiseAccumulator::maxSigma() const {
  double m = 0;
  for (int t = 0; t < tx_; ++t)
    for (int r = 0; r < rx_; ++r)
      m = std::max(m, sigma(t, r));
  return m;
}

std::vector<NoiseAccumulator::Node> NoiseAccumulator::worst(int n) const {
  std::vector<Node> all;
  if (frames_ == 0 || n <= 0)
    return all;
  all.reserve(acc_.size());
  for (int t = 0; t < tx_; ++t)
    for (int r = 0; r < rx_; ++r)
      all.push_back(Node{t, r, sigma(t, r), peakToPeak(t, r)});
  // Asking for more nodes than the panel has returns them all.
  const size_t keep = std::min(all.size(), static_cast<size_t>(n));
  // Only the first keep entries get sorted; the rest stay in no particular order and are cut off
  // by the resize.
  std::partial_sort(all.begin(), all.begin() + static_cast<long>(keep), all.end(),
                    [](const Node& a, const Node& b) {
                      if (a.sigma != b.sigma)
                        return a.sigma > b.sigma;
                      if (a.peakToPeak != b.peakToPeak)
                        return a.peakToPeak > b.peakToPeak;
                      // Node order as the last criterion leaves no two entries equal, so the same
                      // statistics give the same list each time.
                      return a.t != b.t ? a.t < b.t : a.r < b.r;
                    });
  all.resize(keep);
  return all;
}

uint32_t noiseShade(double sigma, double scaleMax) {
  // A sigma that is infinite or not a number is painted white, like 0.
  double f = scaleMax > 0 && std::isfinite(sigma) ? sigma / scaleMax : 0.0;
  f = std::clamp(f, 0.0, 1.0);
  // Moves one colour channel from 255 towards its end value. At f = 0.5 the channels are 255, 128
  // and 153, which gives 0xFF8099.
  const auto blend = [f](int to) {
    return static_cast<uint32_t>(std::lround(255.0 + (to - 255.0) * f));
  };
  return blend(255) << 16 | blend(0) << 8 | blend(50);
}

// The kind and the frame count are stored as given; step() refuses bad ones, where it can return a
// message.
NoiseCaptureOperation::NoiseCaptureOperation(uint8_t kind, int frames, int intervalMs)
    : kind_(kind), frames_(frames), intervalMs_(std::max(intervalMs, 0)) {}

namespace {

OperationResult noiseFailure(const std::string& why) {
  OperationResult r;
  r.code = -1;
  r.message = why;
  return r;
}

// Copies the accumulator, so a receiver's data stays as it was while later frames are added.
std::shared_ptr<NoiseData> noiseData(uint8_t kind, int requested, const NoiseAccumulator& s) {
  auto d = std::make_shared<NoiseData>();
  d->kind = kind;
  d->requested = requested;
  d->stats = s;
  return d;
}

} // namespace

// Reads one frame per call and returns to the caller in between, so the device lock is not held
// during the interval.
StepResult NoiseCaptureOperation::step(OperationContext& ctx) {
  char what[48];
  std::snprintf(what, sizeof what, "frame '%c' (0x%02x)", kind_, kind_);
  if (kind_ != 'R' && kind_ != 'S' && kind_ != 'U')
    return StepResult::finish(noiseFailure(std::string(what) + ": unknown frame kind"));
  if (frames_ < 1 || frames_ > kMaxNoiseFrames)
    return StepResult::finish(
        noiseFailure("noise: the frame count must be 1 to " + std::to_string(kMaxNoiseFrames)));
  int tx = 0;
  int rx = 0;
  {
    // The frame is read and taken out of the facade's buffer under one hold of the lock:
    // no other read can replace it in between.
    const auto op = ctx.link().operation();
    const ScopedStep step(what);
    Collect* f = ctx.session().facade();
    const DeviceInfo* info = ctx.session().info();
    if (!f || !info)
      return StepResult::finish(noiseFailure(step.errorOr(std::string(what) + ": no controller")));
    tx = info->tx;
    rx = info->rx;
    // A controller that counts no TX or no RX line (one in its loader reports 0 x 0) has
    // no frame: an empty matrix would pass for a read one.
    if (tx <= 0 || rx <= 0)
      return StepResult::finish(
          noiseFailure(std::string(what) + ": the controller reports a panel of " +
                       std::to_string(std::max(tx, 0)) + " x " + std::to_string(std::max(rx, 0)) +
                       " lines: no frame to read"));
    // The panel size is known only once the controller is there, so the accumulator is sized on
    // the first step.
    if (!started_) {
      stats_.reset(tx, rx);
      // Comparing both counts matters: a change from 16 x 30 to 30 x 16 keeps 480 nodes, and add()
      // would accept it and mix up the nodes.
      started_ = true;
    } else if (tx != stats_.tx() || rx != stats_.rx()) {
      return StepResult::finish(
          noiseFailure(std::string(what) + ": the panel changed during the capture"));
    }
    if (f->readFrame(kind_) < 0)
      return StepResult::finish(noiseFailure(step.errorOr(std::string(what) + ": read failed")));
    frame_.resize(static_cast<size_t>(tx) * static_cast<size_t>(rx));
    for (int t = 0; t < tx; ++t)
      for (int r = 0; r < rx; ++r)
        frame_[static_cast<size_t>(t) * static_cast<size_t>(rx) + static_cast<size_t>(r)] =
            static_cast<int16_t>(frameValue(*f, kind_, t, r, rx));
  }
  // Needs no lock, as frame_ belongs to this operation. Its size matches the accumulator after the
  // check above.
  stats_.add(frame_.data(), frame_.size());
  const int done = stats_.frames();
  const std::string text = "frame " + std::to_string(done) + " of " + std::to_string(frames_);
  // A picture of the statistics so far about every twentieth of the way, not every frame.
  const int every = std::max(1, frames_ / 20);
  const bool last = done >= frames_;
  // With 200 frames the statistics go along every 10th frame, with fewer than 40 on every one. The
  // product reaches at most 1,000,000 and fits an int.
  ctx.progress(done * 100 / frames_, text,
               last || done % every == 0 ? noiseData(kind_, frames_, stats_) : nullptr);
  if (!last)
    return StepResult::again(intervalMs_);
  OperationResult r;
  r.ok = true;
  r.code = 1;
  r.data = noiseData(kind_, frames_, stats_);
  return StepResult::finish(r);
}
