// The pin analysis: pin statistics, back-end check, reference values, open and flatness
// scan.
#include "core/sensortest/pin_analysis.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Judges one pass of a panel from its chip frames and writes the marks into the shared result
// matrix. The constructor joins the chips' columns into one pin matrix, and the four stages then
// build on each other: computeStatistics sets the means and limits, backEndCheck marks whole
// lines, referenceValues leaves marked lines out of its deviations and jump scores, and
// openAndFlatnessScan uses all of this to mark columns and nodes. Row 0 of the result carries the
// column marks and column 0 the line marks. Comparisons go through a margin recorder, which also
// notes how close each value came to its limit.
constexpr int kMaxPinRows = 152;
constexpr size_t kMaxRunEntries = 100;

// A floating-point value truncated toward zero and held inside the integer range (a tiny
// "ChipEdge Ratio" makes its quotients huge: no sample can ever lie that far below).
int truncatedToInt(double d) {
  // NaN compares false with both bounds below and would reach the cast, where the conversion is
  // undefined. It can arise from 0 / 0, when both the reference level and the ratio are 0.
  if (std::isnan(d))
    return 0;
  if (d >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (d <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<int>(d);
}

// The decimal digits of v, right-aligned in at least four places (printf's "%4d"), written
// at `to`; returns the end.
char* rightAligned4(char* to, int v) {
  // Ten digits and a sign are the most a 32-bit int needs, so 12 places suffice.
  char digits[12];
  int n = 0;
  // Negating in unsigned arithmetic also works for INT_MIN, whose positive counterpart does not
  // fit an int.
  unsigned magnitude = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (v < 0)
    digits[n++] = '-';
  // Pads only up to four places: -7 becomes "  -7", while a longer number is written in full and
  // widens the line.
  for (int pad = n; pad < 4; ++pad)
    *to++ = ' ';
  while (n > 0)
    *to++ = digits[--n];
  return to;
}

} // namespace

PinAnalysis::PinAnalysis(const std::vector<ChipFrame>& chips, const TestThresholds& thresholds,
                         ResultMatrix& result, Options options)
    : frames_(chips), th_(thresholds), result_(result), options_(options) {
  const int n = std::min<int>(static_cast<int>(frames_.size()), 12);
  int offset = 0;
  int colOff = 0;
  // The last chip sets the row count of the whole matrix, held to 0..152. A chip with more rows is
  // cut to it, and one with fewer has its missing samples filled with 0 in computeStatistics.
  R_ = n > 0 ? std::clamp(frames_[static_cast<size_t>(n - 1)].rows, 0, kMaxPinRows) : 0;
  for (int k = 0; k < n; ++k) {
    const ChipFrame& f = frames_[static_cast<size_t>(k)];
    // colOff is what columnOf subtracts from a pin index. With chip 0 at first 1, end 19 and cols
    // 20, colOff is 1 and its pins 1..18 take columns 0..17. If chip 1 starts at pin 0, its colOff
    // is 1 + 0 + 20 - 19 - 1 = 1, so matrix pin 20 takes column 19 and column 18 stays spare. The
    // formula reads the previous chip through chips_.back(), so it must run before push_back.
    Chip c;
    c.offset = offset;
    c.cols = std::max(f.cols, 0);
    c.first = f.startPin;
    c.end = f.endPin;
    c.rows = std::clamp(f.rows, 0, R_);
    c.rowStart = f.rowStart;
    c.rowEnd = f.rowEnd;
    // Each chip's valid pins are followed by one spare column in the result.
    colOff = k == 0 ? std::max(c.first, 0)
                    : colOff + c.first + chips_.back().cols - chips_.back().end - 1;
    c.colOff = colOff;
    chips_.push_back(c);
    offset += c.cols;
  }
  P_ = offset;
  s0_ = chips_.empty() ? 0 : chips_[0].first;
  samples_.assign(static_cast<size_t>(P_) * static_cast<size_t>(R_), 0);
  m_.assign(static_cast<size_t>(P_), 0);
  ref_.assign(static_cast<size_t>(P_), 0);
  score_.assign(static_cast<size_t>(P_), 0);
}

// A pin index past the last chip counts as belonging to that chip. An index equal to a chip's
// offset + cols is already the first pin of the next one.
int PinAnalysis::chipOfPin(int p) const {
  for (size_t k = 0; k < chips_.size(); ++k)
    if (p < chips_[k].offset + chips_[k].cols)
      return static_cast<int>(k);
  return chips_.empty() ? 0 : static_cast<int>(chips_.size()) - 1;
}

int PinAnalysis::columnOf(int p) const {
  if (chips_.empty())
    return -1;
  return p - chips_[static_cast<size_t>(chipOfPin(p))].colOff;
}

std::vector<std::pair<int, int>> PinAnalysis::validPinColumns() const {
  std::vector<std::pair<int, int>> out;
  for (const Chip& c : chips_)
    for (int pin = std::max(c.first, 0); pin < std::min(c.end, c.cols); ++pin)
      out.push_back({c.offset + pin, c.offset + pin - c.colOff});
  return out;
}

// The first mark wins: a column that already carries a result keeps it. Stages that prefer another
// code, such as the short column in scanPin, must therefore set it before calling this.
void PinAnalysis::markColumn(int p) {
  const int col = columnOf(p);
  if (col >= 0 && result_.at(0, col) == 0)
    result_.set(0, col, kOpenColumn);
}

void PinAnalysis::markLine(int t) {
  // A short on the line or a neighbour explains the step; it is not an open line.
  if (result_.at(t, 0) == kNodeShort || result_.at(t - 1, 0) == kNodeShort ||
      result_.at(t + 1, 0) == kNodeShort)
    return;
  if (result_.at(t, 0) == 0)
    result_.set(t, 0, kNodeOpen);
}

// ---- 1. Pin matrix and statistics ----

void PinAnalysis::computeStatistics() {
  for (const Chip& c : chips_) {
    // The index is taken from the address of c, so the loop must go by reference, and chips_ must
    // keep the order of frames_.
    const ChipFrame& f = frames_[static_cast<size_t>(&c - chips_.data())];
    // Samples past the end of the frame's data read as 0 (ChipFrame::at).
    const uint8_t* data = f.data.data();
    const size_t size = f.data.size();
    for (int col = 0; col < c.cols; ++col) {
      // Turns the row-major frame into one run of R_ samples per pin, so the later stages can walk
      // a pin through a plain pointer.
      int* pin = pinSamples(c.offset + col);
      for (int r = 0; r < R_; ++r) {
        const size_t i = static_cast<size_t>(r) * static_cast<size_t>(c.cols) + col;
        pin[r] = i < size ? data[i] : 0;
      }
    }
  }
  for (int p = 0; p < P_; ++p) {
    const int* pin = pinSamples(p);
    long sum = 0;
    for (int r = 0; r < R_; ++r)
      sum += pin[r];
    m_[static_cast<size_t>(p)] = divOr0(sum, R_);
  }

  // Baseline: the mean of the most frequent sample values (a later value with an equal
  // count goes ahead of an earlier one).
  std::array<int, 256> histogram{};
  for (int s : samples_)
    ++histogram[static_cast<size_t>(std::clamp(s, 0, 255))];
  // With two values kept and counts of 50 for 127, 80 for 128 and 50 for 129, the list ends as
  // 128, 129, because the tie lets 129 push 127 out. Their mean of 128.5 is cut to a baseline of
  // 128. The list holds at least one value, so the division below has a divisor.
  const int keep = std::clamp(options_.baselineValues, 1, 256);
  std::vector<int> top; // values, most frequent first
  for (int value = 0; value < 256; ++value) {
    size_t at = top.size();
    for (size_t i = 0; i < top.size(); ++i) {
      if (histogram[static_cast<size_t>(top[i])] <= histogram[static_cast<size_t>(value)]) {
        at = i;
        break;
      }
    }
    top.insert(top.begin() + static_cast<long>(at), value);
    if (static_cast<int>(top.size()) > keep)
      top.pop_back();
  }
  double topSum = 0;
  for (int value : top)
    topSum += value;
  stats_.baseline = static_cast<int>(topSum / static_cast<double>(top.size()));
  const int baseline = stats_.baseline;

  // Back-end pin: where the wiring of the last chip ends.
  if (!chips_.empty()) {
    const Chip& last = chips_.back();
    const int firstPin = P_ - last.cols;
    // Starts at the pin just past the last chip's valid range. If its mean is above backEndThresh,
    // the valid pin with the lowest mean under the threshold takes its place, the first one when
    // several are equal. When none is under it, the first choice stands and can equal P_, which
    // backEndCheck tests for.
    int b = firstPin + last.end;
    if (m(b) > th_.backEndThresh) {
      for (int u = firstPin; u < firstPin + last.end; ++u)
        if (m(u) < m(b) && m(u) < th_.backEndThresh)
          b = u;
    }
    stats_.backEndPin = b;
  }

  // Parity means and spread over the valid pins.
  long evenSum = 0, oddSum = 0;
  int evenCount = 0, oddCount = 0;
  auto forValidPins = [this](auto&& fn) {
    for (const Chip& c : chips_)
      for (int pin = std::max(c.first, 0); pin < std::min(c.end, c.cols); ++pin)
        fn(c, pin, c.offset + pin);
  };
  forValidPins([&](const Chip&, int pin, int p) {
    // Even and odd pins get their own means so that a constant offset between the two groups does
    // not count as spread. Even means of 100 and 104 and odd ones of 120 and 124 deviate by 2 each
    // from 102 and 122: squares 16, over 4 pins, times 10 gives 40.
    if (pin % 2 == 0) {
      evenSum += m(p);
      ++evenCount;
    } else {
      oddSum += m(p);
      ++oddCount;
    }
  });
  const int evenMean = divOr0(evenSum, evenCount);
  const int oddMean = divOr0(oddSum, oddCount);
  long squares = 0;
  const int valid = evenCount + oddCount;
  forValidPins([&](const Chip&, int pin, int p) {
    const double d = m(p) - (pin % 2 == 0 ? evenMean : oddMean);
    squares += static_cast<long>(d * d);
  });
  stats_.paritySpread =
      valid == 0 ? 0
                 : static_cast<int>(static_cast<float>(squares) / static_cast<float>(valid) * 10);

  // Uniformity: the mean per-pin row variance over each chip's own rows.
  float total = 0;
  forValidPins([&](const Chip& c, int, int p) {
    const int from = std::clamp(c.rowStart, 0, R_), to = std::clamp(c.rowEnd, 0, R_);
    const int* pin = pinSamples(p);
    // The deviation is taken from the mean over all R_ rows, while the rows summed are only those
    // of the chip's own range, its end excluded.
    const int mean = m(p);
    long sum = 0;
    for (int r = from; r < to; ++r)
      sum += static_cast<long>(mean - pin[r]) * (mean - pin[r]);
    if (to > from)
      total += static_cast<float>(sum) / static_cast<float>(to - from);
  });
  stats_.uniformity = valid == 0 ? 0.0 : static_cast<double>(total / static_cast<float>(valid));

  // Fluctuation of the pin means around the baseline, and the limits it sets.
  long fluSum = 0;
  for (int p = 0; p < P_; ++p)
    fluSum += static_cast<long>(m(p) - baseline) * (m(p) - baseline);
  // The root mean square distance of the pin means from the baseline. With s = 10, flu is 13, so
  // rxLow is 115 and rxHigh 169 unless openLow is higher or openHigh lower. A more uneven panel
  // thus gets a wider band, but never wider than the configured one.
  const int s = static_cast<int>(std::sqrt(static_cast<double>(divOr0(fluSum, P_))));
  stats_.flu = static_cast<int>(s * 1.3);
  stats_.rxLow = std::max(128 - stats_.flu, th_.openLow);
  stats_.rxHigh = std::min(stats_.flu + 156, th_.openHigh);
  stats_.txLimit = th_.openThreshTx;

  // Reference level: the 4th to 7th largest samples of the pin before chip 0's first
  // valid pin, zeros left out.
  stats_.referenceLevel = 0;
  if (s0_ > 0 && s0_ - 1 < P_) {
    std::vector<int> column;
    for (int r = 0; r < R_; ++r)
      column.push_back(v(s0_ - 1, r));
    std::stable_sort(column.begin(), column.end(), [](int a, int b) { return a > b; });
    float sum = 0;
    int count = 0;
    // Skipping the three largest samples keeps single spikes out of the level. A sorted column of
    // 200, 190, 180, 60, 58, 0, 0 gives (60 + 58) / 2 = 59. With fewer than four rows the level
    // stays 0.
    for (size_t i = 3; i < 7 && i < column.size(); ++i) {
      if (column[i] != 0) {
        sum += static_cast<float>(column[i]);
        ++count;
      }
    }
    stats_.referenceLevel = count == 0 ? 0 : static_cast<int>(sum / static_cast<float>(count));
  }
  stats_.computed = true;
}

QByteArray PinAnalysis::dacformLog() const {
  return QByteArray("flu:") + QByteArray::number(stats_.flu) +
         "\r\nrx_low:" + QByteArray::number(stats_.rxLow) +
         "\r\nrx_high:" + QByteArray::number(stats_.rxHigh) +
         "\r\ntx_thresh:" + QByteArray::number(stats_.txLimit) + "\r\n";
}

// ---- 2. Back-end check ----

void PinAnalysis::backEndCheck() {
  // Works on the back-end pin alone, whose rows stand for the panel's lines, and needs
  // computeStatistics first. B can lie one past the last pin, in which case there is nothing to
  // read.
  const int B = stats_.backEndPin;
  if (B < 0 || B >= P_ || R_ <= 0)
    return;
  const int D = th_.detectNumTx;
  const int maxValue = th_.maxValue;
  const int limit = stats_.txLimit;
  long sum = 0;
  for (int k = std::max(th_.edgeStart - 1, 0); k <= R_ - th_.edgeEnd - 1 && k < R_; ++k)
    sum += v(B, k);
  const int divisor = R_ - th_.edgeEnd - th_.edgeStart;
  // The level that runs touching the first or last row are compared with. Such a run has only one
  // step inside the panel, so its height cannot be confirmed by an opposite step.
  const int x =
      divisor == 0 ? 0 : static_cast<int>(static_cast<float>(sum) / static_cast<float>(divisor));
  auto markLines = [this](int from, int to) {
    for (int t = from; t <= to; ++t)
      markLine(t);
  };

  MarginRecorder& rec = *rec_;
  using W = MarginRecorder;
  // High values.
  for (int i = 0; i < R_; ++i) {
    if (!rec.reaches(LimitKey::MaxValueTx, v(B, i), maxValue, W::line(i)))
      continue;
    if (D == 0) {
      markLine(i);
      continue;
    }
    // Row i looks for the end of its high run within D rows. With D = 4 and rows 10 and 11 high, i
    // = 10 finds row 12 low at u = 2 and marks 10..11. In a run from 10 to 19, i = 10 finds no
    // end, but i = 17 does and marks 17..19.
    for (int u = 0; u < D; ++u) {
      if (i + u >= R_ - 1) {
        bool all = true;
        for (int r = i; r < R_; ++r)
          all = all && v(B, r) >= maxValue;
        if (all)
          markLines(i, R_ - 1);
        break;
      }
      if (v(B, i + u) < maxValue) {
        markLines(i, i + u - 1);
        break;
      }
    }
  }
  // Rising steps, each looking for its falling step within D rows.
  for (int j = 1; j < R_; ++j) {
    // Lines already marked, by the high values or by an earlier step, are not tested again.
    if (result_.at(j, 0) != 0 ||
        !rec.reaches(LimitKey::OpenThreshTx, v(B, j) - v(B, j - 1), limit, W::line(j)))
      continue;
    if (D == 0) {
      markLine(j);
      continue;
    }
    for (int u = 0; u < D; ++u) {
      if (j + u >= R_ - 1) {
        bool all = true;
        for (int r = j; r < R_; ++r)
          all = all && v(B, r) - x > limit;
        if (all)
          markLines(j, R_ - 1);
        break;
      }
      // With a limit of 20 and samples 50, 50, 80, 82, 50, row 2 rises by 30 and the fall of 32
      // after row 3 closes the run, so rows 2..3 are marked if D is at least 2.
      if (v(B, j + u) - v(B, j + u + 1) >= limit) {
        markLines(j, j + u);
        break;
      }
    }
  }
  // Falling steps from the last row but one upwards, each looking back for its rise.
  for (int c = R_ - 2; c >= 0; --c) {
    if (result_.at(c, 0) != 0 ||
        !rec.reaches(LimitKey::OpenThreshTx, v(B, c) - v(B, c + 1), limit, W::line(c)))
      continue;
    if (D == 0) {
      markLine(c);
      continue;
    }
    for (int u = 0; u < D; ++u) {
      // Row 0 is reached, and there is no row before it to compare with. This test has to come
      // before the step test, which would read row -1.
      if (u == c) {
        bool all = true;
        for (int r = c; r >= 0; --r)
          all = all && v(B, r) - x > limit;
        if (all)
          markLines(0, c);
        break;
      }
      if (v(B, c - u) - v(B, c - u - 1) >= limit) {
        markLines(c - u, c);
        break;
      }
    }
  }
}

// ---- 3. Reference values and jump scores ----

void PinAnalysis::referenceValues() {
  const int baseline = stats_.baseline;
  const int N = R_ - 2;
  const int openThresh = th_.openThreshRx, edgeStart = th_.edgeStart;
  // The stage marks nothing: which rows are marked holds for all of it.
  rowMarked_.assign(static_cast<size_t>(std::max(R_, 0)), 0);
  for (int r = 0; r < R_; ++r)
    rowMarked_[static_cast<size_t>(r)] = marked(r);
  const char* markedRow = rowMarked_.data();
  for (int p = 0; p < P_; ++p) {
    const int* pin = pinSamples(p);
    long sum = 0;
    int largest = 0, smallest = 255;
    // The sample nearest the baseline also becomes the reference when the deviations leave no
    // spread to work with, for example when all of them are equal.
    int atSmallest = baseline; // no unmarked row: the baseline stands in
    for (int r = 1; r <= R_ - 2; ++r) {
      if (markedRow[r])
        continue;
      const int d = std::abs(pin[r] - baseline);
      sum += d;
      largest = std::max(largest, d);
      if (d < smallest) {
        smallest = d;
        atSmallest = pin[r];
      }
    }
    const int mean = divOr0(sum, N);
    const int A = std::abs(largest - mean), Bd = std::abs(smallest - mean), C = std::abs(A - Bd);
    int ref = atSmallest;
    if (C != 0 && A * Bd != 0) {
      // L is the largest distance from the baseline at which a sample still helps to form the
      // reference. Deviations with smallest 1, largest 21 and mean 6 give A = 15, Bd = 5, C = 10
      // and L = 75 / 10 + 1 = 8, so the outliers near 21 drop out.
      const int L = A * Bd / C + smallest;
      long below = 0, equal = 0, above = 0;
      int nBelow = 0, nEqual = 0, nAbove = 0;
      for (int r = 1; r <= R_ - 2; ++r) {
        const int s = pin[r];
        if (std::abs(s - baseline) > L)
          continue;
        if (s < baseline) {
          below += s;
          ++nBelow;
        } else if (s == baseline) {
          equal += s;
          ++nEqual;
        } else {
          above += s;
          ++nAbove;
        }
      }
      if (below != 0 && above != 0) {
        // Both sides get the weight of the smaller one, so that the side with more rows does not
        // pull the reference. At baseline 128, three samples of 126, one of 132 and two of 128
        // give k = 1 and (256 + 258) / 4 = 128, where the plain mean would be 127.
        const int k = std::min(nAbove, nBelow);
        ref = divOr0(equal + static_cast<long>(divOr0(below, nBelow) + divOr0(above, nAbove)) * k,
                     2L * k + nEqual);
      } else {
        ref = divOr0(below + equal + above, nBelow + nEqual + nAbove);
      }
    }
    ref_[static_cast<size_t>(p)] = ref;

    // Jump score: large steps between rows that stray from the reference.
    long total = 0;
    bool first = true;
    int markerRow = -100;
    for (int h = 0; h <= R_ - 2; ++h) {
      if (markedRow[h])
        continue;
      const int u = std::abs(pin[h] - pin[h + 1]);
      if (u <= openThresh)
        continue;
      const int a0 = std::abs(pin[h] - ref), a1 = std::abs(pin[h + 1] - ref);
      const int a = (a0 + a1) / 2;
      const float f = h <= edgeStart - 1 || h >= R_ - edgeStart ? 0.7f : 0.8f;
      // True when one of the two rows lies near the reference and the other far off. Distances 2
      // and 30 give a = 16 and 256 × 0.8 = 204.8 > 60, which counts; 20 and 30 give 500 against
      // 600, which does not. The factor of 0.7 near the ends makes the test stricter there.
      if (!(static_cast<float>(a) * static_cast<float>(a) * f > static_cast<float>(a0 * a1)))
        continue;
      // The first jump costs 1, and jumps at the next two rows are passed over, so a single bump
      // with its way back leaves no positive score. Steps of 30 at rows 10, 11 and 40 total -1 + 0
      // + 900 = 899, or 8 over 100 rows. scanPin treats a score of 1 or more as a pin with
      // scattered jumps.
      if (first) {
        first = false;
        markerRow = h + 1;
        total += -1;
      } else if (h != markerRow && h != markerRow + 1) {
        total += static_cast<long>(u) * u;
      }
    }
    score_[static_cast<size_t>(p)] = divOr0(total, R_);
  }
}

QByteArray PinAnalysis::benchLog() const {
  // What "%4d%4d\r\n" prints, line by line.
  QByteArray out;
  out.reserve(P_ * 12);
  // Two numbers of at most 11 characters and the line end take 24 bytes.
  char line[32];
  for (int p = 0; p < P_; ++p) {
    char* end = line;
    end = rightAligned4(end, ref_[static_cast<size_t>(p)]);
    end = rightAligned4(end, score_[static_cast<size_t>(p)]);
    *end++ = '\r';
    *end++ = '\n';
    out.append(line, static_cast<int>(end - line));
  }
  return out;
}

QString PinAnalysis::benchLogName() const {
  return QString(QLatin1Char(options_.passLetter)) + QStringLiteral("_Dacform_bench_cal.log");
}

// ---- 4. Open and flatness scan ----

void PinAnalysis::checkChipSignal(int k) {
  const Chip& c = chips_[static_cast<size_t>(k)];
  const int s = c.first, o = c.offset;
  // The check goes on only if the pins around the first valid one stand less than 8 above the
  // baseline, or if there is no pin before it.
  if (!(s - 1 < 0 || (m(o + s - 1) + m(o + s) + m(o + s + 1)) / 3 - stats_.baseline < 8))
    return;
  long sum = 0;
  int count = 0;
  for (int pin = std::max(s - 1, 0); pin < std::min(c.end + 1, c.cols); ++pin) {
    const int d = std::abs(stats_.baseline - m(o + pin));
    // Only deviations of 10 or more are counted, so each adds at least 100 and their mean cannot
    // be 99 or less. The chip therefore fails exactly when none of its pins, one neighbour on each
    // side included, strays from the baseline by more than 9.
    if (d > 9) {
      sum += static_cast<long>(d) * d;
      ++count;
    }
  }
  // Fails when the squared deviation of the chip's pins is 99 or less.
  if (!rec_->fallsTo(LimitKey::ChipSignal, count == 0 ? 0 : sum / count, 99,
                     MarginRecorder::chip(k)))
    return;
  // The chip shows no signal at all: every RX column it drives is open.
  for (int pin = std::max(c.first, 0); pin < std::min(c.end, c.cols); ++pin)
    markColumn(o + pin);
}

void PinAnalysis::checkReferencePin() {
  const int Lr = stats_.referenceLevel;
  // The drop below the reference level that a row may show. A level of 60 with a ratio of 3 allows
  // 21, so a sample of 30 opens the line and one of 40 does not. The mark is set directly, without
  // markLine's look at shorted neighbours.
  const int q = truncatedToInt(Lr / th_.chipEdgeRatio + 1.0);
  for (int r = 0; r < R_; ++r)
    if (result_.at(r, 0) == 0 &&
        rec_->above(LimitKey::ChipEdgeRatio, Lr - v(s0_ - 1, r), q, MarginRecorder::line(r)))
      result_.set(r, 0, kNodeOpen);
}

bool PinAnalysis::flatnessCheck(int p, int r0) {
  const int ref = reference(p);
  const int T = th_.openThreshRx;
  const int lim = std::min(R_ / 2, R_ / 3);
  // The walk goes from r0 towards the middle of the panel, over at most a third of the rows.
  const int s = r0 <= R_ / 2 + 1 ? 1 : -1;
  const int planLimit = th_.filmOn != 0 ? th_.planFilmThresh : th_.planThreshOn;
  const LimitKey planKey = th_.filmOn != 0 ? LimitKey::PlanFilmThresh : LimitKey::PlanThreshOn;
  int lastDeviating = -1;
  for (int u = 0; u < lim; ++u) {
    const int r = r0 + s * u;
    if (r < 0 || r >= R_)
      break;
    if (marked(r))
      continue;
    const int d = std::abs(ref - v(p, r));
    if (d < T) {
      if (u == 0)
        break;
      lastDeviating = r - s;
      // The first condition holds exactly for r0 from 3 to R_ - 3, since r0 = 3 gives 3 × R_ - 9
      // on both sides. There the first row back near the reference ends the run. In the outermost
      // rows the walk goes on as long as the next sample still differs by 4 or more.
      if (3 * R_ - 9 <= (R_ - r0) * r0 || std::abs(v(p, r + s) - v(p, r)) < 4)
        break;
    } else if (d > T) {
      lastDeviating = r;
    }
  }
  const int c = (lastDeviating - r0) * s;
  if (c < 0)
    return false;
  // The node is the pin's own RX column (not its index in the pin matrix, which would
  // shift the mark by the reference and spare pins before it).
  const int col = columnOf(p);
  for (int step = 0; step <= c; ++step) {
    const int r = r0 + s * step;
    if (r < 1 || r > R_ - 1 || marked(r))
      continue;
    const int d = std::abs(ref - v(p, r));
    // Column 0 of the result carries the line marks, so a node mark written there would read as a
    // marked line.
    if (p <= s0_ || col <= 0)
      continue;
    const MarginRecorder::Where at = MarginRecorder::node(r, col);
    // (A node outside the panel marks nothing: its comparisons go unrecorded.)
    MarginRecorder& rec = col < result_.columns() ? *rec_ : ownRecorder_;
    // The severe limit is tried first. Its mark makes the node non-zero, which keeps the slight
    // one from replacing it.
    if (result_.at(r, col) == 0 && rec.above(LimitKey::PlanenessBad, d, th_.planenessBad, at))
      result_.set(r, col, kNodeSevereUneven);
    if (result_.at(r, col) == 0 && rec.above(planKey, d, planLimit, at))
      result_.set(r, col, kNodeSlightUneven);
  }
  return true;
}

void PinAnalysis::recordStart(int pin, int row) {
  // A start still waiting for its end is replaced, so the latest start before an end wins: starts
  // at pins 10 and 12 followed by an end at 15 give the run 12..14. This keeps starts_ at most one
  // entry longer than ends_, which pairing by index relies on.
  if (starts_.size() == ends_.size() + 1)
    starts_.back() = {pin, row};
  else if (starts_.size() < kMaxRunEntries)
    starts_.push_back({pin, row});
}

void PinAnalysis::recordEnd(int pin, int row) {
  if (ends_.size() < kMaxRunEntries)
    ends_.push_back({pin, row});
}

void PinAnalysis::recordEndOrCount(int pin, int row) {
  // Starts and ends pair by position: an end without a pending start would pair every
  // later start of the chip with the end before it. Such a pin is only counted.
  if (starts_.size() == ends_.size() + 1)
    recordEnd(pin, row);
  else
    ++startCount_;
}

// Reads the pin from both ends at once, F downwards from row 0 and G upwards from the last row,
// each with a running mean. A large gap between a sample and its mean is a step, which either
// marks the column or records the start or end of a run for finishRuns. Tests on the whole pin
// follow after the loop. It needs the references, scores and step thresholds to be filled in.
void PinAnalysis::scanPin(int k, int p) {
  const Chip& chip = chips_[static_cast<size_t>(k)];
  const bool lastChip = k + 1 == static_cast<int>(chips_.size());
  const int baseline = stats_.baseline;
  const int T_open = th_.openThreshRx;
  const int rows = chip.rows;
  const int firstValid = chip.offset + chip.first;
  const int ref = reference(p);
  const int sc = score(p);
  const int Lr = stats_.referenceLevel;
  const int B = stats_.backEndPin;
  const int direction = th_.direction;
  // Rows i > edgeStart of the pin are checked for flatness.
  const bool flatness = th_.planOn != 0 && p >= s0_ && p != firstValid;
  const int edgeStart = th_.edgeStart;
  const int* pin = pinSamples(p); // rows <= R_: every row read lies within the pin
  const int* stepThresh = stepThresh_.data();
  const int col = columnOf(p);
  // A pin whose column lies outside the panel marks nothing: its comparisons go unrecorded.
  MarginRecorder& rec = col >= 0 && col < result_.columns() ? *rec_ : ownRecorder_;
  const MarginRecorder::Where atColumn = MarginRecorder::column(col);

  if (p == s0_ && s0_ - 1 >= 0 && result_.at(0, columnOf(s0_)) == 0)
    checkReferencePin();

  long sumF = 0, sumG = 0, pinTotal = 0;
  int mF = 0, mG = 0, prevF = 0, prevG = 0;
  for (int i = 0; i < rows; ++i) {
    const int rowG = rows - 1 - i;
    int F, G;
    if (i == 0 || i == rows - 1) {
      int rf = i;
      // A marked end row is replaced by the nearest unmarked row further in, because there is no
      // mean yet to stand in for it. Inner marked rows take the running mean instead and so cause
      // no step.
      if (marked(rf)) {
        rf = i + 1;
        while (rf < rows - 1 && marked(rf))
          ++rf;
        rf = std::min(rf, rows - 1);
      }
      int rg = rowG;
      if (marked(rg)) {
        rg = rowG - 1;
        while (rg > 0 && marked(rg))
          --rg;
        rg = std::max(rg, 0);
      }
      F = pin[rf];
      G = pin[rg];
      sumF += F;
      sumG += G;
      mF = divOr0(sumF, i + 1);
      mG = divOr0(sumG, i + 1);
    } else {
      F = marked(i) ? mF : pin[i];
      G = marked(rowG) ? mG : pin[rowG];
      if (flatness && i > edgeStart) {
        // flatnessCheck marks nodes, so its place in the condition matters: it runs for every
        // large deviation, while the row range and the score after it only decide whether F is
        // replaced. Taking the mean keeps an uneven patch from being seen as a step below.
        if (std::abs(F - mF) > T_open && flatnessCheck(p, i) && i >= 4 && i <= R_ - 5 && sc > 0)
          F = mF;
        if (std::abs(G - mG) > T_open && flatnessCheck(p, rows - i - 1) && rows - i > 4 &&
            rows - i - 1 <= R_ - 5 && sc > 0)
          G = mG;
      }
      // Formed before the current sample is added, so it covers rows 0..i-1 only and a step at row
      // i stands out in full.
      mF = divOr0(sumF, i);
      mG = divOr0(sumG, i);
      sumF += F;
      sumG += G;
    }
    pinTotal += F;
    if (i == 0) {
      prevF = F;
      prevG = G;
    }

    // Step test in the first half of the rows.
    if (i <= rows / 2 + 1) {
      const int T = stepThresh[i];
      int stepRow = -1;
      if (std::abs(G - mG) > T_open)
        stepRow = direction == 1 ? i : rows - 1 - i;
      else if (std::abs(F - mF) > T_open)
        stepRow = direction == 0 ? rows - 1 - i : i;
      if (i >= edgeStart && stepRow >= 0 &&
          (std::abs(F - prevF) > T_open || std::abs(G - prevG) > T_open)) {
        // The half whose mean lies closer to the baseline is taken as the sound one, and the other
        // as the one behind the break.
        const bool fNear = std::abs(mF - baseline) < std::abs(mG - baseline);
        const int near = fNear ? mF : mG, far = fNear ? mG : mF;
        if (th_.filmOn != 0) {
          const int T2 = static_cast<int>(static_cast<float>(th_.edgeThresh) *
                                          stepFactor_[static_cast<size_t>(i)]);
          if (p == s0_ && s0_ > 0 && i > 2) {
            long s1 = 0, s2 = 0;
            for (int j = 0; j <= i; ++j) {
              s1 += v(s0_ - 1, j);
              s2 += v(s0_ - 1, rows - 1 - j);
            }
            const int edge = truncatedToInt(Lr / th_.chipEdgeRatio);
            if ((Lr - s1 / (i + 1) > edge || Lr - s2 / (i + 1) > edge) &&
                rec.above(LimitKey::EdgeThresh, std::abs(near - far), T2, atColumn))
              markColumn(p);
          }
          if (std::abs(ref - near) < std::abs(far - near)) {
            if (p == s0_ + 1 && 3 < i && i < R_ - 4 &&
                rec.above(LimitKey::EdgeThresh, std::abs(near - far), T2, atColumn))
              markColumn(p);
            if ((p == B - 1 || p == B - 2) && 3 < i && i < R_ - 3 &&
                (ends_.empty() || ends_.back().pin != p) &&
                rec.above(LimitKey::EdgeThresh, std::abs(near - far), T2, atColumn))
              result_.set(0, col, kOpenColumn);
          }
        }
        if ((th_.planOn == 0 || sc < 1) && std::abs(ref - near) < std::abs(far - near)) {
          const MarginRecorder::Where atStep = MarginRecorder::node(stepRow, col);
          // A pin whose far half falls below the baseline opens a run, and one whose far half
          // rises above it closes a run. With near 128, far 90 and T 30, the drop of 38 starts a
          // run at p.
          if (far < baseline && rec.above(LimitKey::OpenThreshRx, near - far, T, atStep)) {
            recordStart(p, stepRow);
            if (lastChip && far < th_.backEndThresh) {
              // Below backEndThresh on the last chip no closing pin is awaited: the run extends to
              // the end of the chip's valid pins. The end pin is exclusive.
              recordEnd(chip.offset + chip.end, stepRow);
              ++startCount_;
            }
          } else if (far > baseline && rec.above(LimitKey::OpenThreshRx, far - near, T, atStep)) {
            // A pin far above the others is a run of its own: its column only.
            if (far > th_.overValue && starts_.empty()) {
              recordStart(p, stepRow);
              recordEnd(p + 1, stepRow);
            }
            if (!starts_.empty() && std::abs(starts_.back().row - stepRow) < 4)
              recordEndOrCount(p, stepRow);
          }
        }
      }
    }
    prevF = F;
    prevG = G;
  }

  if (p == s0_ && rec.reaches(LimitKey::FEdgeThresh, m(p) - baseline, th_.fEdgeThresh, atColumn))
    markColumn(p);
  if (rec.reaches(LimitKey::OverValue, m(p), th_.overValue, atColumn))
    markColumn(p);

  if (th_.planOn == 0 || sc < 1) {
    const float mean = rows == 0 ? 0.0f : static_cast<float>(pinTotal) / static_cast<float>(rows);
    if (p == chip.offset + chip.end - 1) {
      if (lastChip) {
        if (rec.fallsTo(LimitKey::BackEndThresh, m(p), th_.backEndThresh, atColumn)) {
          // The short must be set before markColumn, which leaves a column that already has a mark
          // alone. It applies when the pin after the chip's range reads high while this one reads
          // low.
          if (chip.end < chip.cols && col >= 0 &&
              rec.reaches(LimitKey::OpenHigh, m(p + 1), stats_.rxHigh, atColumn) &&
              result_.at(0, col) == 0)
            result_.set(0, col, kShortColumn);
          markColumn(p);
        }
      } else if (rec.fallsTo(LimitKey::OpenLow, m(p), stats_.rxLow, atColumn)) {
        markColumn(p);
      }
    }
    if (rec.below(LimitKey::OpenLow, mean, stats_.rxLow, atColumn)) {
      // Row -10 stands for the whole pin. finishRuns wants the rows of a start and its end less
      // than 3 apart, so a whole-pin start pairs only with a whole-pin end and never with a step
      // at a real row.
      recordStart(p, -10);
      if (mean < static_cast<float>(th_.backEndThresh)) {
        recordEnd(chip.offset + chip.end, -10);
        ++startCount_;
      }
    }
    if (starts_.empty() && rec.above(LimitKey::OverValue, mean, th_.overValue, atColumn)) {
      recordStart(p, -10);
      recordEnd(p + 1, -10);
    } else if (rec.above(LimitKey::OpenHigh, mean, stats_.rxHigh, atColumn)) {
      recordEndOrCount(p, -10);
    }
  }
}

void PinAnalysis::finishRuns(int k) {
  const Chip& chip = chips_[static_cast<size_t>(k)];
  // When the ends and the counted pins together reach the number of valid pins, nothing is marked
  // from the runs, as the deviation then concerns the chip as a whole.
  if (static_cast<int>(ends_.size()) + startCount_ < chip.end - chip.first && !starts_.empty()) {
    for (size_t u = 0; u < starts_.size() && u < ends_.size(); ++u) {
      const int length = ends_[u].pin - starts_[u].pin;
      // Start and end must be in order, fewer than detectNumRx pins apart and at nearly the same
      // row.
      if (!(length > 0 && length < th_.detectNumRx && starts_[u].pin >= chip.offset &&
            std::abs(starts_[u].row - ends_[u].row) < 3))
        continue;
      // For longer runs the pins strictly inside must have no jump score. A run from 12 with end
      // 15 looks at pin 13 alone and, if its score is 0, marks columns for pins 12, 13 and 14.
      if (length >= 3) {
        long scores = 0;
        for (int q = starts_[u].pin + 1; q <= ends_[u].pin - 2; ++q)
          scores += score(q);
        if (scores > 0)
          continue;
      }
      for (int q = starts_[u].pin; q < ends_[u].pin; ++q)
        markColumn(q);
    }
  }
  starts_.clear();
  ends_.clear();
  startCount_ = 0;
}

void PinAnalysis::openAndFlatnessScan() {
  // The step test's factor and threshold of each row it looks at (rows up to R_ / 2 + 1).
  const int W = std::max(R_ / 6 - 1, 5);
  const size_t stepRows = static_cast<size_t>(std::max(R_, 0) / 2 + 2);
  stepFactor_.resize(stepRows);
  stepThresh_.resize(stepRows);
  for (size_t i = 0; i < stepRows; ++i) {
    // Starts at 1.5 and falls with the row to 0.9, as a mean over few rows swings more. With R_ =
    // 72, W is 11: an openThreshRx of 20 gives 30 at row 0 and 20 at row 11.
    const float f = std::clamp(
        static_cast<float>(W - static_cast<int>(i)) / static_cast<float>(W) + 1.0f, 0.9f, 1.5f);
    stepFactor_[i] = f;
    stepThresh_[i] = static_cast<int>(static_cast<float>(th_.openThreshRx) * f);
  }
  for (int k = 0; k < static_cast<int>(chips_.size()); ++k) {
    const Chip& chip = chips_[static_cast<size_t>(k)];
    starts_.clear();
    ends_.clear();
    startCount_ = 0;
    if (options_.chipSignalCheck)
      checkChipSignal(k);
    // Pins go in ascending order because starts and ends are paired in the order they are
    // recorded. The lists begin empty for each chip, so no run crosses from one chip into the
    // next.
    for (int pin = std::max(chip.first, 0); pin < std::min(chip.end, chip.cols); ++pin)
      scanPin(k, chip.offset + pin);
    finishRuns(k);
  }
}
