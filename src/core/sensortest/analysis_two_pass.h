// The two-pass gradient analysis of KY controllers: each pass compares the U frame with an
// image of the chip frames (short windows, gradient steps, roughness); the y pass runs on the
// exchanged scan and is transposed and merged into the x pass.
#pragma once

#include "core/sensortest/panel_analysis.h"

#include <vector>

// One pass over a d1 × d2 panel (x pass: TX lines × RX columns; y pass: RX lines × TX
// columns). The working buffers are members, so that a caller can reuse one object for
// both passes; every pass clears them before it uses them.
class TwoPassGradient {
public:
  // u: the U frame as the pass sees it (d1 × d2, line-major; missing bytes read as 0).
  // firmwarePass: the controller's user-firmware name followed by the pass letter.
  // result is reset to d1 × d2. thresholds receives the chips' reference flags. Outside
  // d1 ≥ 5, d2 ≥ 5, d1 × d2 ≤ 41344 nothing is done and the result is left as it is: false.
  bool run(const std::vector<ChipFrame>& chips, const std::vector<uint8_t>& u, int d1, int d2,
           TestThresholds& thresholds, const QString& firmwarePass, ResultMatrix& result);

  // The comparisons against limits go through `margins` from now on (by default through a
  // recorder of the object's own that nobody reads).
  void recordMargins(MarginRecorder& margins) { rec_ = &margins; }

  // The working buffers of the last pass (tests look at them).
  int difference(int t, int c) const { return d(t, c); }

private:
  struct Segment {
    int chip = 0;
    int cs = 0; // first column
    int ce = 0; // one past the spare column
  };

  template <bool kChecked> struct Line;
  template <bool kChecked> Line<kChecked> lineOf(int t);

  bool inside(int t, int c) const { return t >= 0 && c >= 0 && t < d1_ && c < d2_; }
  size_t at(int t, int c) const {
    return static_cast<size_t>(t) * static_cast<size_t>(d2_) + static_cast<size_t>(c);
  }
  int d(int t, int c) const { return inside(t, c) ? diff_[at(t, c)] : 0; }
  int g(int t, int c) const { return inside(t, c) ? grad_[at(t, c)] : 0; }
  void setG(int t, int c, int v) {
    if (inside(t, c))
      grad_[at(t, c)] = v;
  }
  uint8_t k(int t, int c) const { return inside(t, c) ? marks_[at(t, c)] : 0; }
  void setK(int t, int c, uint8_t v) {
    if (inside(t, c))
      marks_[at(t, c)] = v;
  }
  // Sets every zero cell of column c in lines from..to-1 to the deviation code.
  void markColumn(int c, int from, int to);
  void markLine(int t, uint8_t code);

  void buildImage(const std::vector<ChipFrame>& chips, TestThresholds& th);
  void shortWindows(const TestThresholds& th);
  void gradientTest(const Segment& s, const TestThresholds& th);
  template <bool kChecked>
  void gradientLine(const Line<kChecked>& l, int t, int cs, int ce, const ChipLimits& lim);
  void edgeRuns(int column, int next, uint8_t first, uint8_t second, int span, int markColumnAt);
  void columnVotes(const Segment& s, const TestThresholds& th);
  void roughnessTest(const TestThresholds& th);

  MarginRecorder ownRecorder_;
  MarginRecorder* rec_ = &ownRecorder_;
  int d1_ = 0;
  int d2_ = 0;
  ResultMatrix* result_ = nullptr;
  std::vector<Segment> segments_;
  std::vector<uint8_t> image_;
  std::vector<int> diff_;
  std::vector<int> grad_;
  std::vector<uint8_t> marks_;
  std::vector<int> rough_; // d1 lines of N values
  std::vector<int> mean_;
  std::vector<int> votes_;
  std::vector<int> up_, down_;
  std::vector<int> sorted_;
  int perLine_ = 0;
  int median_ = 0;
};

class TwoPassAnalysis : public AnalysisMethod {
public:
  QString name() const override { return QStringLiteral("two-pass"); }
  // The x pass on uframe/chipFrames with block x, the y pass on the transposed uframeY and
  // chipFramesY with block y; result y transposed back and merged (2 wins, then x's code,
  // then y's); classified with block y's planenessNum. Reports "x.xls" and "y.xls".
  PanelVerdict analyse(const PanelRecord& record, const ThresholdPair& thresholds) const override;
};
