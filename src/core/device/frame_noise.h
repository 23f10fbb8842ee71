// Noise per node over many frames: one running accumulator per node (Welford), so the
// memory is that of one frame whatever the number of frames; and the capture that reads
// the frames, one per step, as a long operation (the desktop tool's Noise action and
// kyctl noise run the same one).
#pragma once

#include "core/device/long_operation.h"

#include <cstdint>
#include <string>
#include <vector>

// The most frames one capture reads.
constexpr int kMaxNoiseFrames = 10000;

class NoiseAccumulator {
public:
  NoiseAccumulator() = default;
  NoiseAccumulator(int tx, int rx) { reset(tx, rx); }
  // Forgets every frame; the panel becomes tx × rx (negative counts are 0).
  void reset(int tx, int rx);
  // Adds one frame of tx × rx values, TX-major. false (nothing added) when count is not
  // the panel's node count.
  bool add(const int16_t* values, size_t count);

  int tx() const { return tx_; }
  int rx() const { return rx_; }
  int frames() const { return frames_; }
  // Per node; 0 outside the panel or before the first frame.
  double mean(int t, int r) const;
  // Standard deviation over the frames, dividing by their number N (not N - 1).
  double sigma(int t, int r) const;
  int min(int t, int r) const;
  int max(int t, int r) const;
  int peakToPeak(int t, int r) const { return max(t, r) - min(t, r); }
  // The largest sigma of the panel (0 when empty).
  double maxSigma() const;

  struct Node {
    int t = 0;
    int r = 0;
    double sigma = 0;
    int peakToPeak = 0;
  };
  // The n noisiest nodes: by sigma, then peak-to-peak, largest first; ties in node order.
  std::vector<Node> worst(int n) const;

private:
  struct Acc {
    double mean = 0;
    double m2 = 0; // sum of squared differences from the mean
    int16_t lo = 0;
    int16_t hi = 0;
  };
  const Acc* node(int t, int r) const;
  int tx_ = 0;
  int rx_ = 0;
  int frames_ = 0;
  std::vector<Acc> acc_;
};

// The fill of a sigma on the noise map (0xRRGGBB): white at 0, (255, 0, 50) at scaleMax
// and above, blended linearly in between (the hue of the signal pictures' positive
// values). A scaleMax of 0 or less paints everything white.
uint32_t noiseShade(double sigma, double scaleMax);

// What a finished capture hands back (OperationResult::data), and each progress report's
// data: the statistics so far.
struct NoiseData : OperationData {
  uint8_t kind = 'R';
  int requested = 0;
  NoiseAccumulator stats;
};

// Reads `frames` frames of kind R, S or U, intervalMs apart (device clock), into one
// accumulator. Refuses a panel of 0 lines, an unknown kind and a count outside
// 1..kMaxNoiseFrames before anything is read. A failed read ends it with the failed step.
class NoiseCaptureOperation : public LongOperation {
public:
  NoiseCaptureOperation(uint8_t kind, int frames, int intervalMs = 0);
  std::string name() const override { return "noise capture"; }
  StepResult step(OperationContext& ctx) override;

private:
  uint8_t kind_;
  int frames_;
  int intervalMs_;
  bool started_ = false;
  NoiseAccumulator stats_;
  std::vector<int16_t> frame_;
};
