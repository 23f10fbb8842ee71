// Line expansion, classification, transposition and the list texts of a result matrix.
#include "core/sensortest/result_matrix.h"

#include <algorithm>
#include <cstdio>

namespace {

// Only the low four bits decide, so a plain node code (0x01) and a whole-column marker (0x11) both
// count. The high bits are left for the caller to read.
bool lineMark(uint8_t v) {
  const int low = v & 0x0F;
  return low == kNodeOpen || low == kNodeShort;
}

// Runs of open (kind 1) and short (kind 2) lines, both sharing one start position.
void appendRuns(const std::vector<int>& kinds, const char* prefix, QString& openList,
                QString& shortList) {
  // Kinds 0,1,1,0 with prefix TX set start to 1 at the second entry, and the 0 at t = 3 closes the
  // run as "TX2-3, ". A run of one line gives just its number, because start + 1 then equals t.
  const int n = static_cast<int>(kinds.size());
  int start = 0;
  bool open = false, shorted = false;
  auto close = [&](QString& list, int t) {
    list += QLatin1String(prefix) + QString::number(start + 1);
    if (start + 1 < t)
      list += QLatin1Char('-') + QString::number(t);
    list += QLatin1String(", ");
  };
  // The loop goes one step past the end, where kind reads as 0, so a run that reaches the last
  // line is closed by the same branch as the others.
  for (int t = 0; t <= n; ++t) {
    const int kind = t < n ? kinds[static_cast<size_t>(t)] : 0;
    if (kind == 0) {
      if (open)
        close(openList, t);
      if (shorted)
        close(shortList, t);
      open = shorted = false;
    }
    if (kind == 2 && !shorted) {
      shorted = true;
      start = t;
    }
    if (kind == 1 && !open) {
      open = true;
      start = t;
    }
  }
}

// Line kinds from sums that leave out the unevenness codes (cells as signed bytes):
// 1 an open line, 2 a short line.
void lineKinds(const ResultMatrix& m, std::vector<int>& txKinds, std::vector<int>& rxKinds) {
  // Without cells both vectors stay empty, which callers read as no lines to report and which
  // keeps the divisions below from dividing by zero.
  const int L = m.lines(), C = m.columns();
  txKinds.clear();
  rxKinds.clear();
  if (L <= 0 || C <= 0)
    return;
  // The column sums are gathered line by line, in rxKinds until they are divided.
  txKinds.assign(static_cast<size_t>(L), 0);
  rxKinds.assign(static_cast<size_t>(C), 0);
  const uint8_t* cell = m.cells().data();
  for (int t = 0; t < L; ++t) {
    int sum = 0;
    for (int c = 0; c < C; ++c, ++cell) {
      // The unevenness codes count as 0 here, so a line of uneven nodes cannot add up to an open
      // or short kind.
      const int v = static_cast<int8_t>(*cell);
      const int value = v == kNodeSlightUneven || v == kNodeSevereUneven ? 0 : v;
      sum += value;
      rxKinds[static_cast<size_t>(c)] += value;
    }
    // The added 10 lets a line qualify with some cells unmarked. With 20 columns, 20 open cells
    // give (20 + 10) / 20 = 1 and 10 still give (10 + 10) / 20 = 1, while 9 give 19 / 20 = 0. A
    // fully short line gives (40 + 10) / 20 = 2.
    txKinds[static_cast<size_t>(t)] = (sum + 10) / C;
  }
  for (int& kind : rxKinds)
    kind = (kind + 10) / L;
}

void lineLists(const ResultMatrix& m, ResultLists& out) {
  std::vector<int> txKinds, rxKinds;
  lineKinds(m, txKinds, rxKinds);
  appendRuns(txKinds, "TX", out.openList, out.shortList);
  appendRuns(rxKinds, "RX", out.openList, out.shortList);
}

// Appends "(t,c), " of node (t, c), numbered from 1.
void appendNode(QString& list, int t, int c) {
  // Two ints take at most 11 characters each and the punctuation 5, so with the terminator 28
  // bytes are needed. The text is never cut, and n is its real length.
  char text[32];
  const int n = std::snprintf(text, sizeof text, "(%d,%d), ", t + 1, c + 1);
  list.append(QLatin1String(text, n));
}

bool uneven(uint8_t v) {
  return v == kNodeSlightUneven || v == kNodeSevereUneven;
}

} // namespace

// Negative sizes become 0, and assign overwrites every cell, so nothing of an earlier result
// survives a reset.
void ResultMatrix::reset(int lines, int columns) {
  lines_ = std::max(lines, 0);
  columns_ = std::max(columns, 0);
  cells_.assign(static_cast<size_t>(lines_) * static_cast<size_t>(columns_), 0);
}

void expandLines(ResultMatrix& m) {
  const int L = m.lines(), C = m.columns();
  for (int t = 1; t < L; ++t) {
    const uint8_t v = m.at(t, 0);
    if (lineMark(v))
      for (int c = 0; c < C; ++c)
        m.set(t, c, v & 0x0F);
  }
  // Columns run after lines, so where a marked line and a marked column cross, the column's code
  // stays. A high nibble of 4 without an open or short code clears the whole column, including
  // what the line loop wrote there.
  for (int c = 1; c < C; ++c) {
    const uint8_t v = m.at(0, c);
    if (lineMark(v)) {
      for (int t = 0; t < L; ++t)
        m.set(t, c, v & 0x0F);
    } else if ((v >> 4) == 0x4) {
      for (int t = 0; t < L; ++t)
        m.set(t, c, 0);
    }
  }
  const uint8_t corner = m.at(0, 0);
  if (lineMark(corner)) {
    const uint8_t low = corner & 0x0F;
    if ((corner >> 4) != 0) {
      for (int t = 0; t < L; ++t)
        m.set(t, 0, low);
    } else {
      for (int c = 0; c < C; ++c)
        m.set(0, c, low);
    }
  }
}

QString classifyResult(const ResultMatrix& m, int planenessNum, MarginRecorder* margins) {
  // A local recorder stands in for a missing one, so both cases go through the same comparison.
  if (!margins) {
    MarginRecorder unused;
    return classifyResult(m, planenessNum, &unused);
  }
  // The number of slightly uneven nodes is compared before the other codes are looked at, so too
  // many of them decide the result even when open or short nodes exist.
  int slight = 0;
  for (uint8_t v : m.cells())
    slight += v == kNodeSlightUneven;
  MarginRecorder& rec = *margins;
  rec.setPass(0, false);
  if (rec.above(LimitKey::PlanenessNum, slight, planenessNum, MarginRecorder::panel()))
    return QStringLiteral("Out Flatness");
  // The first cell that is neither good nor slightly uneven names the result: a short node ahead
  // of an open one gives the short text. A marker such as 0x11 that expandLines has not reduced
  // ends in the default case.
  for (uint8_t v : m.cells()) {
    if (v == kNodeGood || v == kNodeSlightUneven)
      continue;
    switch (v) {
    case kNodeOpen:
      return QStringLiteral("Open ciruit");
    case kNodeShort:
      return QStringLiteral("Short ciruit");
    case kNodeSevereUneven:
      return QStringLiteral("Out Flatness");
    default:
      return QStringLiteral("Failed");
    }
  }
  return QStringLiteral("OK");
}

void transpose(ResultMatrix& m) {
  const int a = m.lines(), b = m.columns();
  ResultMatrix t(b, a);
  const uint8_t* from = m.cells().data();
  uint8_t* to = t.cells().data();
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j)
      to[static_cast<size_t>(j) * a + i] = *from++;
  m = std::move(t);
}

// Unlike tableLists, this names every uneven node, in line order; the open and short texts come
// from the same lineLists.
ResultLists reportLists(const ResultMatrix& m) {
  ResultLists out;
  const uint8_t* cell = m.cells().data();
  for (int t = 0; t < m.lines(); ++t)
    for (int c = 0; c < m.columns(); ++c, ++cell)
      if (uneven(*cell))
        appendNode(out.unevenList, t, c);
  lineLists(m, out);
  return out;
}

ResultLists tableLists(const ResultMatrix& m) {
  ResultLists out;
  // n counts all uneven nodes, but only the first four are written out, the fourth bringing the
  // dots with it. The count goes in front afterwards because it is known only when the scan is
  // done.
  int n = 0;
  QString items;
  for (int t = 0; t < m.lines(); ++t) {
    for (int c = 0; c < m.columns(); ++c) {
      if (!uneven(m.at(t, c)))
        continue;
      ++n;
      if (n <= 4)
        appendNode(items, t, c);
      if (n == 4)
        items += QStringLiteral("...");
    }
  }
  // With no uneven node the list stays empty, and resultReasonText relies on that to leave out the
  // heading.
  if (n != 0)
    out.unevenList = QString::number(n) + QStringLiteral(" Points:") + items;
  lineLists(m, out);
  return out;
}

QString resultReasonText(const ResultLists& lists) {
  // Each list brings its own trailing ", ", so a section reads "Open circuit:TX2-3, ;". Three
  // empty lists give an empty text.
  QString r;
  if (!lists.shortList.isEmpty())
    r += QStringLiteral("Short circuit:") + lists.shortList + QLatin1Char(';');
  if (!lists.openList.isEmpty())
    r += QStringLiteral("Open circuit:") + lists.openList + QLatin1Char(';');
  if (!lists.unevenList.isEmpty())
    r += QStringLiteral("Unevenness:") + lists.unevenList + QLatin1Char(';');
  return r;
}

// "TX3-5, RX13, " for the lines and columns mostly marked as deviating, then "n nodes, " for
// the marks outside them; empty without marks.
QString deviationList(const ResultMatrix& m) {
  const int L = m.lines(), C = m.columns();
  // Deviation marks per line and per column, counted in one sweep.
  std::vector<int> lineCount(static_cast<size_t>(L)), columnCount(static_cast<size_t>(C));
  int total = 0;
  const uint8_t* cell = m.cells().data();
  for (int t = 0; t < L; ++t)
    for (int c = 0; c < C; ++c, ++cell)
      if (*cell == kNodeDeviation) {
        ++lineCount[static_cast<size_t>(t)];
        ++columnCount[static_cast<size_t>(c)];
        ++total;
      }
  // A line is named when more than half of its nodes carry the mark: with 20 columns, 11 marks
  // pass (22 > 20) and 10 do not. Columns are measured against the line count in the same way.
  std::vector<bool> line(static_cast<size_t>(L)), column(static_cast<size_t>(C));
  for (int t = 0; t < L; ++t)
    line[static_cast<size_t>(t)] = 2 * lineCount[static_cast<size_t>(t)] > C;
  for (int c = 0; c < C; ++c)
    column[static_cast<size_t>(c)] = 2 * columnCount[static_cast<size_t>(c)] > L;
  QString out;
  auto runs = [&out](const std::vector<bool>& marked, const char* prefix) {
    const int n = static_cast<int>(marked.size());
    for (int i = 0; i < n; ++i) {
      if (!marked[static_cast<size_t>(i)])
        continue;
      // j moves to the last marked index of the run, and i then continues from there, so each run
      // is written once.
      int j = i;
      while (j + 1 < n && marked[static_cast<size_t>(j + 1)])
        ++j;
      out += QLatin1String(prefix) + QString::number(i + 1);
      if (j > i)
        out += QLatin1Char('-') + QString::number(j + 1);
      out += QLatin1String(", ");
      i = j;
    }
  };
  runs(line, "TX");
  runs(column, "RX");
  int others = 0;
  if (total > 0) {
    // The second sweep must start again at the first cell. It counts only marks whose line and
    // column are both unnamed, so no node is reported twice.
    cell = m.cells().data();
    for (int t = 0; t < L; ++t)
      for (int c = 0; c < C; ++c, ++cell)
        others += *cell == kNodeDeviation && !line[static_cast<size_t>(t)] &&
                  !column[static_cast<size_t>(c)];
  }
  if (others > 0)
    out += QString::number(others) + QLatin1String(" nodes, ");
  return out;
}

namespace {

// The lines of the nodes `hit` picks: a line whose every node is picked stands for its
// nodes; any other picked node names both its TX and its RX line. TX lines first.
template <typename Pick>
void nodeLines(const ResultMatrix& m, Pick hit, std::vector<QString>& out) {
  // A line starts as full and loses that with its first node that is not picked. A matrix without
  // columns has no full TX line, and one without lines no full RX line.
  const int L = m.lines(), C = m.columns();
  std::vector<bool> fullTx(static_cast<size_t>(L), C > 0), fullRx(static_cast<size_t>(C), L > 0);
  for (int t = 0; t < L; ++t)
    for (int c = 0; c < C; ++c)
      if (!hit(m.at(t, c)))
        fullTx[static_cast<size_t>(t)] = fullRx[static_cast<size_t>(c)] = false;
  // These copies already hold the full lines and gain those of single nodes, while fullTx and
  // fullRx stay unchanged for the test. If all of TX2 and node (1,3) are picked, the result is
  // TX1, TX2, RX3.
  std::vector<bool> tx(fullTx), rx(fullRx);
  for (int t = 0; t < L; ++t)
    for (int c = 0; c < C; ++c)
      if (hit(m.at(t, c)) && !fullTx[static_cast<size_t>(t)] && !fullRx[static_cast<size_t>(c)])
        tx[static_cast<size_t>(t)] = rx[static_cast<size_t>(c)] = true;
  for (int t = 0; t < L; ++t)
    if (tx[static_cast<size_t>(t)])
      out.push_back(QStringLiteral("TX") + QString::number(t + 1));
  for (int c = 0; c < C; ++c)
    if (rx[static_cast<size_t>(c)])
      out.push_back(QStringLiteral("RX") + QString::number(c + 1));
}

} // namespace

FailedLines failedLines(const ResultMatrix& m) {
  FailedLines out;
  // The kinds come from the same sums as the list texts, so an open or short node whose line does
  // not reach a kind is not named here.
  std::vector<int> txKinds, rxKinds;
  lineKinds(m, txKinds, rxKinds);
  auto add = [](std::vector<QString>& list, const char* prefix, int index) {
    list.push_back(QLatin1String(prefix) + QString::number(index + 1));
  };
  for (size_t t = 0; t < txKinds.size(); ++t) {
    if (txKinds[t] == kNodeOpen)
      add(out.open, "TX", static_cast<int>(t));
    else if (txKinds[t] == kNodeShort)
      add(out.shorted, "TX", static_cast<int>(t));
  }
  for (size_t c = 0; c < rxKinds.size(); ++c) {
    if (rxKinds[c] == kNodeOpen)
      add(out.open, "RX", static_cast<int>(c));
    else if (rxKinds[c] == kNodeShort)
      add(out.shorted, "RX", static_cast<int>(c));
  }
  // Unevenness and deviation have no line kind, so their lines are derived from the single nodes.
  nodeLines(m, uneven, out.flatness);
  nodeLines(
      m, [](uint8_t v) { return v == kNodeDeviation; }, out.deviation);
  return out;
}
