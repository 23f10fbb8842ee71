// The pin analysis that the single-pass test and the KYM passes share: pin statistics,
// back-end check, reference values, open and flatness scan over a result matrix.
#pragma once

#include "core/sensortest/panel_analysis.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

// Whole-column markers in row 0 of the result matrix: 0x10 | the node code.
constexpr uint8_t kOpenColumn = 0x11;
constexpr uint8_t kShortColumn = 0x12;

// Integer division that yields 0 for a zero divisor (degenerate data).
inline int divOr0(long a, long b) {
  return b == 0 ? 0 : static_cast<int>(a / b);
}

// The pin analysis of one chip-frame list over a result matrix of the panel's lines and
// columns. Each stage is one method, called in the order the test needs; the matrix is
// the caller's.
class PinAnalysis {
public:
  struct Options {
    int baselineValues = 6;      // the KYM passes take the 3 most frequent values
    bool chipSignalCheck = true; // the whole-chip open check (the KYM passes leave it out)
    char passLetter = 'x';       // names the bench log
  };
  PinAnalysis(const std::vector<ChipFrame>& chips, const TestThresholds& thresholds,
              ResultMatrix& result, Options options);
  PinAnalysis(const std::vector<ChipFrame>& chips, const TestThresholds& thresholds,
              ResultMatrix& result)
      : PinAnalysis(chips, thresholds, result, Options()) {}

  // Pin matrix, baseline, back-end pin, parity spread, uniformity, limits, reference level.
  void computeStatistics();
  // TX lines that the back-end pin shows as open.
  void backEndCheck();
  // Per-pin reference value and jump score.
  void referenceValues();
  // RX columns that are open, nodes that are uneven.
  void openAndFlatnessScan();

  // The comparisons against limits go through `margins` from now on (by default through a
  // recorder of the analysis's own that nobody reads).
  void recordMargins(MarginRecorder& margins) { rec_ = &margins; }

  const AnalysisStats& stats() const { return stats_; }
  int pinCount() const { return P_; }
  int pinRows() const { return R_; }
  int reference(int p) const { return p >= 0 && p < P_ ? ref_[static_cast<size_t>(p)] : 0; }
  int score(int p) const { return p >= 0 && p < P_ ? score_[static_cast<size_t>(p)] : 0; }
  int pinMean(int p) const { return p >= 0 && p < P_ ? m_[static_cast<size_t>(p)] : 0; }
  // Every valid pin with the RX column it shows in: (pin index, column).
  std::vector<std::pair<int, int>> validPinColumns() const;
  // "./test/dacform.log": flu, rx_low, rx_high, tx_thresh (four lines).
  QByteArray dacformLog() const;
  // The bench log: one line per pin, reference value and score right-aligned in 4.
  QByteArray benchLog() const;
  QString benchLogName() const;

private:
  struct Chip {
    int offset = 0; // first pin of the chip in the pin matrix
    int colOff = 0; // pin p of the chip shows in RX column p - colOff
    int cols = 0, first = 0, end = 0, rows = 0, rowStart = 0, rowEnd = 0;
  };
  struct RunPoint {
    int pin;
    int row;
  };

  int v(int p, int r) const {
    return p >= 0 && p < P_ && r >= 0 && r < R_ ? samples_[static_cast<size_t>(p) * R_ + r] : 0;
  }
  int m(int p) const { return pinMean(p); }
  // The samples of pin p, R_ of them (p within 0..P_ - 1).
  int* pinSamples(int p) { return samples_.data() + static_cast<size_t>(p) * R_; }
  bool marked(int t) const { return result_.at(t, 0) != 0; }
  int chipOfPin(int p) const;
  int columnOf(int p) const;
  void markColumn(int p);
  void markLine(int t);
  void checkChipSignal(int k);
  void checkReferencePin();
  bool flatnessCheck(int p, int r0);
  void scanPin(int k, int p);
  void recordStart(int pin, int row);
  void recordEnd(int pin, int row);
  // Closes the pending run at `pin`; without one, counts the pin as a start.
  void recordEndOrCount(int pin, int row);
  void finishRuns(int k);

  MarginRecorder ownRecorder_;
  MarginRecorder* rec_ = &ownRecorder_;
  const std::vector<ChipFrame>& frames_;
  const TestThresholds& th_;
  ResultMatrix& result_;
  Options options_;
  std::vector<Chip> chips_;
  int P_ = 0;
  int R_ = 0;
  int s0_ = 0; // chip 0's first valid pin
  std::vector<int> samples_;
  std::vector<int> m_;
  std::vector<int> ref_;
  std::vector<int> score_;
  std::vector<char> rowMarked_; // referenceValues: the rows marked when it began
  // The open scan's step test per row: factor and threshold.
  std::vector<float> stepFactor_;
  std::vector<int> stepThresh_;
  AnalysisStats stats_;
  // Candidate runs of the chip being scanned.
  std::vector<RunPoint> starts_, ends_;
  int startCount_ = 0;
};
