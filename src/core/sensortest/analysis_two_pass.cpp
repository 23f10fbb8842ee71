// The two-pass gradient analysis: image of the chip frames, difference to the U frame, short
// windows, gradient marks with edge runs and column votes, roughness of the lines.
#include "core/sensortest/analysis_two_pass.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr uint8_t kRising = 1;
constexpr uint8_t kFalling = 0xFF;
constexpr int kReferenceHigh = 179; // a driven reference pin reads above this
constexpr int kSpareLow = 76;       // an unconnected spare pin reads below this
constexpr int kWindow = 6;

// Short-window allowance of column c on the first and last line, and on the others.
int allowance(int c, int d2, bool edgeLine) {
  if (!edgeLine)
    return c == 0 || c == d2 - 7 ? 200 : 0;
  if (c == 0 || c == d2 - 7)
    return 540;
  if (c == 1 || c == d2 - 8)
    return 340;
  if (c == 2 || c == d2 - 9)
    return 170;
  if (c == 3 || c == d2 - 10)
    return 60;
  return 0;
}

// The transposition of an a × b line-major byte matrix; missing bytes read as 0.
std::vector<uint8_t> transposed(const std::vector<uint8_t>& m, int a, int b) {
  std::vector<uint8_t> out(static_cast<size_t>(a) * static_cast<size_t>(b), 0);
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j) {
      const size_t from = static_cast<size_t>(i) * b + j;
      out[static_cast<size_t>(j) * a + i] = from < m.size() ? m[from] : 0;
    }
  return out;
}

} // namespace

// One line of the working buffers. Checked: columns outside the line read as 0 and are not
// written (a segment of the chip headers may reach past the panel); unchecked for a stretch
// of columns known to lie within it.
template <bool kChecked> struct TwoPassGradient::Line {
  const int* diff;
  int* grad;
  uint8_t* marks;
  int d2;
  bool in(int c) const { return !kChecked || (c >= 0 && c < d2); }
  int d(int c) const { return in(c) ? diff[c] : 0; }
  int g(int c) const { return in(c) ? grad[c] : 0; }
  void setG(int c, int v) const {
    if (in(c))
      grad[c] = v;
  }
  uint8_t k(int c) const { return in(c) ? marks[c] : 0; }
  void setK(int c, uint8_t v) const {
    if (in(c))
      marks[c] = v;
  }
};

template <bool kChecked> TwoPassGradient::Line<kChecked> TwoPassGradient::lineOf(int t) {
  const size_t i = at(t, 0);
  return {diff_.data() + i, grad_.data() + i, marks_.data() + i, d2_};
}

void TwoPassGradient::markColumn(int c, int from, int to) {
  if (c < 0 || c >= d2_)
    return;
  for (int t = std::max(from, 0); t < std::min(to, d1_); ++t)
    if (result_->at(t, c) == 0)
      result_->set(t, c, kNodeDeviation);
}

void TwoPassGradient::markLine(int t, uint8_t code) {
  for (int c = 0; c < d2_; ++c)
    if (result_->at(t, c) == 0)
      result_->set(t, c, code);
}

bool TwoPassGradient::run(const std::vector<ChipFrame>& chips, const std::vector<uint8_t>& u,
                          int d1, int d2, TestThresholds& th, const QString& firmwarePass,
                          ResultMatrix& result) {
  if (!dimensionsInRange(d1, d2))
    return false;
  d1_ = d1;
  d2_ = d2;
  result_ = &result;
  result.reset(d1_, d2_);
  const size_t n = static_cast<size_t>(d1_) * static_cast<size_t>(d2_);
  // Nothing of an earlier pass or panel may survive in the working buffers.
  image_.assign(n, 0);
  diff_.assign(n, 0);
  grad_.assign(n, 0);
  marks_.assign(n, 0);
  mean_.assign(static_cast<size_t>(d1_), 0);
  rough_.clear();
  perLine_ = 0;
  median_ = 0;
  th.leftReference.fill(0);
  th.rightReference.fill(0);

  buildImage(chips, th);
  for (int t = 0; t < d1_; ++t)
    for (int c = 0; c < d2_; ++c) {
      const size_t i = at(t, c);
      diff_[i] = static_cast<int>(image_[i]) - (i < u.size() ? u[i] : 0);
    }

  // This firmware's corner (x pass only) is not wired like the rest of the panel.
  if (firmwarePass == QLatin1String("RZKT4x"))
    for (int t = std::max(d1_ - 21, 0); t < d1_; ++t)
      for (int c = 0; c < 3 && c < d2_; ++c)
        diff_[at(t, c)] = 0;

  shortWindows(th);
  for (const Segment& s : segments_) {
    gradientTest(s, th);
    columnVotes(s, th);
  }
  roughnessTest(th);
  return true;
}

void TwoPassGradient::buildImage(const std::vector<ChipFrame>& chips, TestThresholds& th) {
  // The block's chip count, not the number of frames read; a chip without a frame adds
  // nothing.
  const int count = std::clamp(std::min(th.chipCount, static_cast<int>(chips.size())), 0,
                               static_cast<int>(th.chipLimits.size()));
  segments_.clear();
  int cs = 0;
  for (int k = 0; k < count; ++k) {
    const ChipFrame& f = chips[static_cast<size_t>(k)];
    const int width = std::max(f.endPin - f.startPin + 1, 0);
    segments_.push_back({k, cs, cs + width});
    cs += width;
  }
  if (count == 0)
    return;

  // Rows of chip 0 define the image's lines; each line starts at its own row of E.
  const ChipFrame& first = chips[0];
  for (int i = first.rowStart; i < first.rowEnd; ++i) {
    const int line = i - first.rowStart;
    if (line < 0 || line >= d1_)
      continue;
    int col = 0;
    for (int k = 0; k < count; ++k) {
      const ChipFrame& f = chips[static_cast<size_t>(k)];
      for (int pin = f.startPin; pin < f.endPin; ++pin, ++col)
        if (col >= 0 && col < d2_)
          image_[at(line, col)] = static_cast<uint8_t>(f.at(i, pin));
      ++col; // the spare column stays 0
    }
  }

  for (int k = 0; k < count; ++k) {
    const ChipFrame& f = chips[static_cast<size_t>(k)];
    int high = 0, low = 0;
    for (int r = 0; r < f.rows; ++r) {
      high += f.at(r, f.startPin - 1) > kReferenceHigh;
      low += f.at(r, f.endPin) < kSpareLow;
    }
    // A reference pin that is not driven, or a spare pin that is, on most rows: the
    // chip's edge columns cannot be trusted.
    // The flags mark the chip's first and last column; one outside the panel marks nothing
    // and its comparison goes unrecorded.
    const Segment& s = segments_[static_cast<size_t>(k)];
    MarginRecorder& left = s.cs >= 0 && s.cs < d2_ ? *rec_ : ownRecorder_;
    MarginRecorder& right = s.ce - 1 >= 0 && s.ce - 1 < d2_ ? *rec_ : ownRecorder_;
    th.leftReference[static_cast<size_t>(k)] =
        f.startPin >= 1 &&
                left.below(LimitKey::ReferencePin, high, f.rows / 3, MarginRecorder::chip(k))
            ? 1
            : 0;
    th.rightReference[static_cast<size_t>(k)] =
        f.endPin < f.cols &&
                right.below(LimitKey::SparePin, low, f.rows / 3, MarginRecorder::chip(k))
            ? 1
            : 0;
  }
}

void TwoPassGradient::shortWindows(const TestThresholds& th) {
  const int limit = th.shortDifferenceLimit;
  MarginRecorder::IntExtreme rec(*rec_, LimitKey::ShortDifference);
  for (int t = 0; t < d1_; ++t) {
    const bool edgeLine = t == 0 || t == d1_ - 1;
    const int* row = diff_.data() + at(t, 0);
    // The window c..c+5 lies within the line for every c up to d2 - 7; its sum slides.
    int sum = 0;
    for (int j = 0; j + 1 < kWindow && j < d2_; ++j)
      sum += row[j];
    // The line's smallest margin with its value and window, kept without a branch.
    int lineMin = INT_MAX, lineValue = 0, lineAt = 0;
    for (int c = 0; c <= d2_ - 7; ++c) {
      sum += row[c + kWindow - 1];
      const int windowSum = std::abs(sum);
      sum -= row[c];
      const int margin = allowance(c, d2_, edgeLine) + kWindow * limit - windowSum;
      const bool lower = margin < lineMin;
      lineAt = lower ? c : lineAt;
      lineValue = lower ? windowSum : lineValue;
      lineMin = lower ? margin : lineMin;
      if (margin >= 0)
        continue;
      for (int j = 0; j < kWindow; ++j)
        for (int line = t - 1; line <= t + 1; ++line) {
          if (line < 0 || line >= d1_ || std::abs(d(line, c + j)) <= limit)
            continue;
          // The cell and the one after it, within the line.
          result_->set(line, c + j, kNodeShort);
          result_->set(line, c + j + 1, kNodeShort);
        }
    }
    if (rec.improves(lineMin))
      rec.take(lineValue, lineMin, MarginRecorder::node(t, lineAt));
  }
}

template <bool kChecked>
void TwoPassGradient::gradientLine(const Line<kChecked>& l, int t, int cs, int ce,
                                   const ChipLimits& lim) {
  MarginRecorder::IntExtreme rec(*rec_, LimitKey::GradientStep);
  using W = MarginRecorder;
  l.setG(cs, l.d(cs) - l.d(cs + 2));
  l.setG(cs + 1, l.d(cs + 1) - l.d(cs + 3));
  int e = cs + 2;
  for (int c = cs + 2; c < ce - 3; ++c) {
    l.setG(c, (2 * l.d(c) - l.d(c + 2) - l.d(c - 2)) / 2);
    e = ce - 3;
  }
  l.setG(e, l.d(e) - l.d(e - 2));
  l.setG(e + 1, l.d(e + 1) - l.d(e - 1));

  // A gradient against the sign of the difference is no step; none is larger than it.
  for (int c = cs; c <= ce - 2; ++c) {
    const int dv = l.d(c), gv = l.g(c);
    if (dv * gv < 1)
      l.setG(c, 0);
    else if (std::abs(dv) < std::abs(gv))
      l.setG(c, dv);
  }

  for (int c = cs; c <= ce - 1; ++c)
    l.setK(c, 0);
  if (rec.above(l.g(cs), lim.firstColumn, W::node(t, cs)))
    l.setK(cs, kRising);
  // The inner columns: the mark and the margin come from one difference; the line's
  // smallest margin and its column are kept without a branch.
  int lineMin = INT_MAX, lineAt = cs + 1;
  for (int c = cs + 1; c <= ce - 3; ++c) {
    const int gv = l.g(c);
    const int margin = lim.inner - std::abs(gv);
    lineAt = margin < lineMin ? c : lineAt;
    lineMin = std::min(lineMin, margin);
    // (The marks of the segment were cleared above: a store of 0 changes nothing.)
    l.setK(c, margin < 0 ? (gv > 0 ? kRising : kFalling) : uint8_t{0});
  }
  if (rec.improves(lineMin))
    rec.take(lim.inner - lineMin, lineMin, W::node(t, lineAt));
  if (rec.above(-l.g(ce - 2), lim.lastColumn, W::node(t, ce - 2)))
    l.setK(ce - 2, kFalling);
}

void TwoPassGradient::gradientTest(const Segment& s, const TestThresholds& th) {
  const ChipLimits& lim = th.chipLimits[static_cast<size_t>(s.chip)];
  const int cs = s.cs, ce = s.ce;
  // A line of the segment touches columns min(cs, ce - 2) .. max(ce, cs + 4) - 1 at most.
  const bool within = std::min(cs, ce - 2) >= 0 && std::max(ce, cs + 4) <= d2_;
  for (int t = 0; t < d1_; ++t) {
    if (within)
      gradientLine(lineOf<false>(t), t, cs, ce, lim);
    else
      gradientLine(lineOf<true>(t), t, cs, ce, lim);
  }

  if (th.leftReference[static_cast<size_t>(s.chip)])
    markColumn(cs, 0, d1_);
  if (th.rightReference[static_cast<size_t>(s.chip)])
    markColumn(ce - 1, 0, d1_);

  edgeRuns(cs, cs + 1, kRising, 0, 5, cs);
  for (int c = cs; c <= ce - 2; ++c)
    edgeRuns(c, c + 1, kFalling, kRising, 3, c + 1);
}

void TwoPassGradient::edgeRuns(int column, int next, uint8_t first, uint8_t second, int span,
                               int markAt) {
  auto matches = [&](int t) { return k(t, column) == first && k(t, next) == second; };
  // From the top: lines 0..3 may miss; after them the first miss ends the run.
  int smallest = INT_MAX, largest = -1;
  for (int t = 0; t < d1_; ++t) {
    if (matches(t)) {
      smallest = std::min(smallest, t);
      largest = std::max(largest, t);
    } else if (t > 3) {
      break;
    }
  }
  if (largest >= 0 && largest - smallest > span && largest > 0)
    markColumn(markAt, 0, largest);
  // From the bottom, the same with the last four lines.
  smallest = INT_MAX;
  largest = -1;
  for (int t = d1_ - 1; t >= 0; --t) {
    if (matches(t)) {
      smallest = std::min(smallest, t);
      largest = std::max(largest, t);
    } else if (t < d1_ - 4) {
      break;
    }
  }
  if (largest >= 0 && largest - smallest > span && smallest < d1_)
    markColumn(markAt, smallest, d1_);
}

void TwoPassGradient::columnVotes(const Segment& s, const TestThresholds& th) {
  const int cs = s.cs, last = s.ce - 2;
  if (last < cs)
    return;
  votes_.assign(static_cast<size_t>(last - cs + 1), 0);
  auto vote = [&](int c) { return votes_[static_cast<size_t>(c - cs)]; };
  // Rising and falling marks per column, counted line by line.
  up_.assign(votes_.size(), 0);
  down_.assign(votes_.size(), 0);
  const int from = std::max(cs, 0), to = std::min(last, d2_ - 1);
  for (int t = 0; t < d1_; ++t) {
    const uint8_t* marks = marks_.data() + at(t, 0);
    for (int c = from; c <= to; ++c) {
      up_[static_cast<size_t>(c - cs)] += marks[c] == kRising;
      down_[static_cast<size_t>(c - cs)] += marks[c] == kFalling;
    }
  }
  for (int c = cs; c <= last; ++c) {
    const int up = up_[static_cast<size_t>(c - cs)], down = down_[static_cast<size_t>(c - cs)];
    votes_[static_cast<size_t>(c - cs)] = 2 * up > d1_ ? 1 : (2 * down > d1_ ? -1 : 0);
  }
  const bool left = th.leftReference[static_cast<size_t>(s.chip)] != 0;
  const bool right = th.rightReference[static_cast<size_t>(s.chip)] != 0;
  auto mark = [&](int from, int to) {
    for (int c = from; c <= to; ++c)
      markColumn(c, 0, d1_);
  };
  int c = cs;
  while (c <= last) {
    if (vote(c) < 0) {
      int j = c + 1;
      while (j <= last && vote(j) == 0)
        ++j;
      if (j > last) {
        // A falling step with no rise after it: the rest of the chip, when its spare pin
        // says the edge is suspect.
        mark(c + 1, right ? s.ce - 1 : c + 1);
        break;
      }
      mark(c + 1, vote(j) > 0 ? j : c + 1);
      c = j;
      continue;
    }
    if (vote(c) > 0) {
      int j = c - 1;
      while (j >= cs && vote(j) == 0)
        --j;
      if (j < cs)
        mark(left ? cs : c, c);
      else
        mark(vote(j) < 0 ? j + 1 : c, c);
    }
    ++c;
  }
}

void TwoPassGradient::roughnessTest(const TestThresholds& th) {
  const double ratio = th.roughnessRatio;
  const int floor = th.roughnessFloor;
  size_t perLine = 0;
  for (const Segment& s : segments_)
    perLine += static_cast<size_t>(std::max(s.ce - 2 - s.cs, 0));
  rough_.reserve(perLine * static_cast<size_t>(d1_));
  for (int t = 0; t < d1_; ++t) {
    long sum = 0;
    const Line<true> l = lineOf<true>(t);
    for (const Segment& s : segments_)
      for (int c = s.cs; c <= s.ce - 3; ++c) {
        const int q = std::abs(l.d(c + 1) - l.d(c));
        rough_.push_back(q);
        sum += q;
      }
    if (t == 0)
      perLine_ = static_cast<int>(rough_.size());
    mean_[static_cast<size_t>(t)] = perLine_ == 0 ? 0 : static_cast<int>(sum / perLine_);
  }
  const int N = perLine_;

  sorted_.clear();
  for (int m : mean_)
    if (m > floor)
      sorted_.push_back(m);
  std::sort(sorted_.begin(), sorted_.end());
  median_ = sorted_.empty() ? 0 : sorted_[sorted_.size() / 2];
  const int median = median_;
  auto far = [&](int line, double h) {
    return std::abs(mean_[static_cast<size_t>(line)] - median) > h;
  };

  // A line much rougher than its neighbour is shorted; one much smoother deviates.
  for (int t = 0; t + 1 < d1_; ++t) {
    const int a = mean_[static_cast<size_t>(t)], b = mean_[static_cast<size_t>(t + 1)];
    const int dA = std::abs(a - median), dB = std::abs(b - median);
    // (Line means are never negative and the ratio exceeds 1: only the rougher line can
    // be more than ratio times the smoother. Two lines as far from the median mark
    // nothing: neither stands out.)
    if (!(std::abs(a - b) > floor && dA != dB &&
          rec_->above(LimitKey::RoughnessRatio, std::max(a, b), ratio * std::min(a, b),
                      MarginRecorder::line(a > b ? t : t + 1))))
      continue;
    const double h = (dA + dB) / 2.0;
    if (dB < dA) {
      for (int line = t; line >= 0 && far(line, h); --line)
        markLine(line, b < a ? kNodeShort : kNodeDeviation);
    } else {
      for (int line = t + 1; line < d1_ && far(line, h); ++line)
        markLine(line, a <= b ? kNodeShort : kNodeDeviation);
    }
  }

  // Smooth runs: a stretch of a line much smoother than both neighbours.
  MarginRecorder::IntExtreme smoothRun(*rec_, LimitKey::SmoothRun);
  for (int t = 0; t < d1_; ++t) {
    const int m = t == 0 || t == d1_ - 1 ? 20 : 10;
    // The roughness values of the line and of its neighbours (none above the first line,
    // none below the last).
    const int* here = rough_.data() + static_cast<size_t>(t) * N;
    const int* above = t > 0 ? here - N : nullptr;
    const int* below = t + 1 < d1_ ? here + N : nullptr;
    auto smooth = [&](int i) {
      const double mine = (std::abs(here[i]) + m) * ratio;
      if (above && (result_->at(t - 1, i) == kNodeShort || mine > std::abs(above[i]) + m))
        return false;
      if (below && (result_->at(t + 1, i) == kNodeShort || mine > std::abs(below[i]) + m))
        return false;
      return true;
    };
    int count = 0;
    for (int i = 0; i < N; ++i) {
      // (A rough value restarts the count at 0, which no run can come closer than.)
      if (!smooth(i)) {
        count = 0;
        continue;
      }
      if (!smoothRun.above(++count, 10, MarginRecorder::line(t)))
        continue;
      const int s = i - count;
      int rough = 0;
      for (; i < N; ++i) {
        if (smooth(i)) {
          rough = 0;
        } else if (++rough == 2) {
          break;
        }
      }
      const int e = i - rough;
      const int s2 = s > 9 ? s : 0;
      const int e2 = N - e > 9 ? e : d2_;
      if (s2 == 0 || e2 == d2_)
        for (int c = s2; c < e2; ++c)
          if (result_->at(t, c) == 0)
            result_->set(t, c, kNodeDeviation);
      break; // one run per line
    }
  }
}

PanelVerdict TwoPassAnalysis::analyse(const PanelRecord& record,
                                      const ThresholdPair& thresholds) const {
  PanelVerdict out;
  const int tx = record.tx, rx = record.rx;
  TwoPassGradient pass;
  pass.recordMargins(out.margins);
  ThresholdPair th = thresholds; // the passes compute the chips' reference flags
  out.margins.setPass('x', false);

  ResultMatrix resultX;
  pass.run(record.chipFrames, record.uframe, tx, rx, th.x,
           record.userFirmwareName + QLatin1Char('x'), resultX);
  PassReport x;
  x.fileName = QStringLiteral("x.xls");
  x.lines = tx;
  x.columns = rx;
  x.frame = record.uframe;
  x.result = resultX;
  x.dacBanks.push_back(record.chipFrames);
  out.reports.push_back(std::move(x));

  // The y pass's U frame was read TX-major like the x pass's; its lines are the RX lines.
  const std::vector<uint8_t> uy = transposed(record.uframeY, tx, rx);
  out.margins.setPass('y', true);
  ResultMatrix resultY;
  pass.run(record.chipFramesY, uy, rx, tx, th.y, record.userFirmwareName + QLatin1Char('y'),
           resultY);
  PassReport y;
  y.fileName = QStringLiteral("y.xls");
  y.lines = rx;
  y.columns = tx;
  y.frame = uy;
  y.result = resultY;
  y.dacBanks.push_back(record.chipFramesY);
  out.reports.push_back(std::move(y));

  transpose(resultY);
  // The reports name the deviating lines as the panel has them (TX lines, RX columns).
  out.reports[0].uniformityDeviation = deviationList(resultX);
  out.reports[1].uniformityDeviation = deviationList(resultY);
  ResultMatrix& merged = out.result;
  merged = resultX;
  for (size_t i = 0; i < merged.cells().size(); ++i) {
    uint8_t& m = merged.cells()[i];
    const uint8_t yv = resultY.atIndex(static_cast<long>(i));
    if (yv == kNodeShort)
      m = kNodeShort;
    else if (m == 0)
      m = yv;
  }
  out.resultText = classifyResult(merged, th.y.planenessNum, &out.margins);
  out.resultReason = resultReasonText(reportLists(merged));
  // The lists leave the deviation code out; the operator still learns where it is.
  const QString deviation = deviationList(merged);
  if (!deviation.isEmpty())
    out.resultReason += QStringLiteral("Uniformity deviation:") + deviation + QLatin1Char(';');
  return out;
}
