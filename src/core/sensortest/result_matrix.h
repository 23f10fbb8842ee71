// The result matrix of a sensor test: cell codes, line expansion, classification, lists.
#pragma once

#include "core/sensortest/margin_recorder.h"

#include <QString>

#include <cstdint>
#include <vector>

// Cell codes after an analysis.
enum ResultCode : uint8_t {
  kNodeGood = 0,
  kNodeOpen = 1,
  kNodeShort = 2,
  kNodeSlightUneven = 3,
  kNodeSevereUneven = 4,
  kNodeDeviation = 0xFE, // uniformity deviation (two-pass test)
};

// A lines × columns byte matrix, line-major (cell (t, c) at t × columns + c). Reads
// outside it give 0 and writes outside it are dropped, so an analysis that steps past
// the panel (chip rows beyond the TX count) cannot write into other memory.
class ResultMatrix {
public:
  ResultMatrix() = default;
  ResultMatrix(int lines, int columns) { reset(lines, columns); }
  void reset(int lines, int columns);
  int lines() const { return lines_; }
  int columns() const { return columns_; }
  uint8_t at(int t, int c) const {
    return inside(t, c) ? cells_[static_cast<size_t>(t) * columns_ + c] : 0;
  }
  void set(int t, int c, uint8_t v) {
    if (inside(t, c))
      cells_[static_cast<size_t>(t) * columns_ + c] = v;
  }
  // By node index (t × columns + c); dropped outside.
  uint8_t atIndex(long i) const {
    return i >= 0 && i < static_cast<long>(cells_.size()) ? cells_[static_cast<size_t>(i)] : 0;
  }
  void setIndex(long i, uint8_t v) {
    if (i >= 0 && i < static_cast<long>(cells_.size()))
      cells_[static_cast<size_t>(i)] = v;
  }
  const std::vector<uint8_t>& cells() const { return cells_; }
  std::vector<uint8_t>& cells() { return cells_; }

private:
  bool inside(int t, int c) const { return t >= 0 && c >= 0 && t < lines_ && c < columns_; }
  int lines_ = 0;
  int columns_ = 0;
  std::vector<uint8_t> cells_;
};

// Turns the line markers of row 0 and column 0 into whole lines and columns.
void expandLines(ResultMatrix& m);

// "Out Flatness" when more than planenessNum cells are 3; otherwise the first cell that
// is neither 0 nor 3 decides ("Open ciruit", "Short ciruit", "Out Flatness", "Failed");
// "OK" when there is none.
// The count of 3 cells is compared against "Planeness Num" through `margins` when given.
QString classifyResult(const ResultMatrix& m, int planenessNum, MarginRecorder* margins = nullptr);

// Transposes in place: an a × b matrix becomes b × a.
void transpose(ResultMatrix& m);

struct ResultLists {
  QString shortList;
  QString openList;
  QString unevenList;
  bool empty() const { return shortList.isEmpty() && openList.isEmpty() && unevenList.isEmpty(); }
};

// The report's lists: unevenness "(t,c), " items, then open and short runs of lines
// ("TX3-4, ") and of columns ("RX7, ").
ResultLists reportLists(const ResultMatrix& m);
// The main window's result table: the unevenness list counts all nodes and shows the
// first four ("5 Points:(1,2), ... ..."); open and short lists as in the report.
ResultLists tableLists(const ResultMatrix& m);
// "Short circuit:…;Open circuit:…;Unevenness:…;" with each part only when non-empty.
QString resultReasonText(const ResultLists& lists);
// The uniformity deviation marks: "TX3-5, RX13, " for the lines and columns mostly marked,
// then "n nodes, " for the marks outside them; empty without marks.
QString deviationList(const ResultMatrix& m);

// The failing lines of a result one by one ("TX3", "RX7"), TX lines first: open and
// short lines by the lists' line kinds; flatness (unevenness nodes) and deviation
// (uniformity deviation nodes) as whole lines where a whole line is hit, otherwise the two
// lines of each node.
struct FailedLines {
  std::vector<QString> open;
  std::vector<QString> shorted;
  std::vector<QString> flatness;
  std::vector<QString> deviation;
};
FailedLines failedLines(const ResultMatrix& m);
