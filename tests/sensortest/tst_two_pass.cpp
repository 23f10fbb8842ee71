// The two-pass gradient analysis on hand-built passes: short windows, gradient columns,
// reference flags, roughness, the corner mask, the merge of both passes, reused buffers.
#include "core/sensortest/analysis_two_pass.h"
#include "core/sensortest/configuration.h"

#include <QtTest>

#include <functional>

namespace {

// Scan noise of the U frame against the chip image: a fixed pattern in -20..20.
int noise(int t, int c) {
  uint32_t h = static_cast<uint32_t>(t) * 2654435761u ^ static_cast<uint32_t>(c) * 40503u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<int>(h % 41) - 20;
}

// One pass of `lines` lines over chips with one reference pin, `valid` wired pins and one
// spare pin each; in the image every chip's pins are followed by one spare column. The U
// frame is built so that E - U is `diff` where that is not 0, and the scan noise elsewhere
// (when `noisy`).
struct Pass {
  int lines = 24;
  std::vector<int> valid = {12, 12, 12};
  bool noisy = true;
  std::function<int(int, int)> diff = [](int, int) { return 0; };
  // Reference and spare pin samples of chip k at row r.
  std::function<int(int, int)> reference = [](int, int) { return 200; };
  std::function<int(int, int)> spare = [](int, int) { return 70; };

  int columns() const {
    int n = 0;
    for (int v : valid)
      n += v + 1;
    return n;
  }
  int level(int t, int c) const { return 225 + (t * 3 + c * 5) % 7; }

  std::vector<ChipFrame> chips() const {
    std::vector<ChipFrame> out;
    int column = 0;
    for (size_t k = 0; k < valid.size(); ++k) {
      ChipFrame f;
      f.type = 1;
      f.rows = lines;
      f.cols = valid[k] + 2;
      f.startPin = 1;
      f.endPin = valid[k] + 1;
      f.rowEnd = lines;
      f.data.resize(static_cast<size_t>(f.rows * f.cols));
      for (int r = 0; r < lines; ++r)
        for (int p = 0; p < f.cols; ++p) {
          int v = level(r, column + p - 1);
          if (p == 0)
            v = reference(static_cast<int>(k), r);
          else if (p == f.cols - 1)
            v = spare(static_cast<int>(k), r);
          f.data[static_cast<size_t>(r * f.cols + p)] = static_cast<uint8_t>(v);
        }
      out.push_back(f);
      column += valid[k] + 1;
    }
    return out;
  }
  // Image value of (t, c): the chip sample on a valid column, 0 on a spare one.
  int image(int t, int c) const {
    int cs = 0;
    for (int v : valid) {
      if (c < cs + v)
        return level(t, c);
      if (c == cs + v)
        return 0;
      cs += v + 1;
    }
    return 0;
  }
  std::vector<uint8_t> uframe() const {
    std::vector<uint8_t> u;
    for (int t = 0; t < lines; ++t)
      for (int c = 0; c < columns(); ++c) {
        int d = diff(t, c);
        if (d == 0 && noisy && image(t, c) != 0)
          d = noise(t, c);
        u.push_back(static_cast<uint8_t>(std::clamp(image(t, c) - d, 0, 255)));
      }
    return u;
  }
};

struct PassResult {
  ResultMatrix result;
  TestThresholds th;
  bool ran = false;
};

PassResult runPass(const Pass& p, const QString& firmwarePass = QStringLiteral("touch_ax"),
                   bool yBlock = false) {
  PassResult r;
  setFixedThresholds(r.th, yBlock);
  TwoPassGradient g;
  r.ran = g.run(p.chips(), p.uframe(), p.lines, p.columns(), r.th, firmwarePass, r.result);
  return r;
}

int count(const ResultMatrix& m, uint8_t code) {
  return static_cast<int>(std::count(m.cells().begin(), m.cells().end(), code));
}

std::vector<uint8_t> transposed(const std::vector<uint8_t>& m, int a, int b) {
  std::vector<uint8_t> out(m.size());
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j)
      out[static_cast<size_t>(j * a + i)] = m[static_cast<size_t>(i * b + j)];
  return out;
}

ConfigSection w516Defaults() {
  ConfigSection s;
  for (const ConfigDefault& d : testDefaults("W516"))
    s[QLatin1String(d.group) + '/' + QLatin1String(d.key)] = d.value;
  return s;
}

} // namespace

class TestTwoPass : public QObject {
  Q_OBJECT

private slots:
  // A U frame equal to the image, or differing only by scan noise: no marks at all.
  void goodPanelNoMarks_data() {
    QTest::addColumn<bool>("noisy");
    QTest::newRow("equal") << false;
    QTest::newRow("scan noise") << true;
  }
  void goodPanelNoMarks() {
    QFETCH(bool, noisy);
    Pass p;
    p.noisy = noisy;
    const PassResult r = runPass(p);
    QVERIFY(r.ran);
    QCOMPARE(count(r.result, 0), p.lines * p.columns());
  }

  // Six columns whose difference sums beyond the allowance plus 6 × 125: the cells above
  // 125 (and the cell after each) become 2; on the first line the edge windows allow more.
  void shortWindows_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("shorted");
    QTest::newRow("inner, 6 x 130") << 10 << 3 << 130 << true;
    QTest::newRow("inner, 6 x 125") << 10 << 3 << 125 << false;
    QTest::newRow("first line, column 0, 6 x 210") << 0 << 0 << 210 << false;  // 1260 <= 1290
    QTest::newRow("first line, column 0, 6 x 220") << 0 << 0 << 220 << true;   // 1320 > 1290
    QTest::newRow("inner line, column 0, 6 x 150") << 10 << 0 << 150 << false; // 900 <= 950
    QTest::newRow("inner line, column 0, 6 x 160") << 10 << 0 << 160 << true;  // 960 > 950
  }
  void shortWindows() {
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, value);
    QFETCH(bool, shorted);
    Pass p;
    p.valid = {20, 20, 20}; // the block's steps hardly change the line's roughness
    // The column after the block leans the other way, so that only the block's own
    // windows can trip.
    p.diff = [&](int t, int c) {
      if (t != line)
        return 0;
      return c >= column && c < column + 6 ? value : (c == column + 6 ? -30 : 0);
    };
    const PassResult r = runPass(p);
    for (int c = column; c <= column + 6; ++c)
      QCOMPARE(r.result.at(line, c) == kNodeShort, shorted);
    QCOMPARE(count(r.result, kNodeShort), shorted ? 7 : 0);
    // The neighbour lines' differences stay within 125: they are not marked.
    QCOMPARE(r.result.at(line + 1, column), uint8_t(0));
  }

  // A column that differs by a step on most lines deviates as a whole; one that does so on
  // fewer than half of the lines does not.
  void gradientColumn_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("deviates");
    QTest::newRow("every line") << 24 << true;
    QTest::newRow("13 of 24") << 13 << true;
    QTest::newRow("12 of 24") << 12 << false;
  }
  void gradientColumn() {
    QFETCH(int, lines);
    QFETCH(bool, deviates);
    Pass p;
    p.diff = [&](int t, int c) { return c == 18 && t < lines ? 150 : 0; };
    const PassResult r = runPass(p);
    for (int t = 0; t < p.lines; ++t)
      QCOMPARE(int(r.result.at(t, 18)), deviates ? int(kNodeDeviation) : 0);
    QCOMPARE(count(r.result, kNodeDeviation), deviates ? p.lines : 0);
  }

  // Reference pins that are not driven (or spare pins that are) on most rows: the chip's
  // first and spare columns deviate in every line. rows / 3 = 8 rows decide.
  void referenceFlags_data() {
    QTest::addColumn<int>("goodRows"); // rows whose reference and spare pins read normally
    QTest::addColumn<bool>("flagged");
    QTest::newRow("no good row") << 0 << true;
    QTest::newRow("7 good rows") << 7 << true;
    QTest::newRow("8 good rows") << 8 << false;
  }
  void referenceFlags() {
    QFETCH(int, goodRows);
    QFETCH(bool, flagged);
    Pass p;
    p.reference = [&](int k, int r) { return k == 1 && r >= goodRows ? 100 : 200; };
    p.spare = [&](int k, int r) { return k == 1 && r >= goodRows ? 120 : 70; };
    const PassResult r = runPass(p);
    QCOMPARE(r.th.leftReference[1], flagged ? 1 : 0);
    QCOMPARE(r.th.rightReference[1], flagged ? 1 : 0);
    QCOMPARE(r.th.leftReference[0], 0);
    QCOMPARE(r.th.rightReference[2], 0);
    for (int t = 0; t < p.lines; ++t) {
      QCOMPARE(int(r.result.at(t, 13)), flagged ? int(kNodeDeviation) : 0); // chip 1's first
      QCOMPARE(int(r.result.at(t, 25)), flagged ? int(kNodeDeviation) : 0); // chip 1's spare
    }
    QCOMPARE(count(r.result, kNodeDeviation), flagged ? 2 * p.lines : 0);
  }

  // A line much rougher than its neighbours is shorted; a line much smoother deviates.
  void roughness() {
    Pass p;
    p.diff = [](int t, int c) {
      if (t == 7)
        return c % 2 ? 40 : -40;
      if (t == 15)
        return 30; // flat: no scan noise on this line
      return 0;
    };
    const PassResult r = runPass(p);
    for (int c = 0; c < p.columns(); ++c) {
      QCOMPARE(r.result.at(7, c), kNodeShort);
      QCOMPARE(r.result.at(15, c), kNodeDeviation);
    }
    QCOMPARE(count(r.result, kNodeShort), p.columns());
    QCOMPARE(count(r.result, kNodeDeviation), p.columns());
  }

  // The corner of the "RZKT4" firmware is masked in the x pass only.
  void cornerMask_data() {
    QTest::addColumn<QString>("firmwarePass");
    QTest::addColumn<bool>("masked");
    QTest::newRow("RZKT4, x pass") << "RZKT4x" << true;
    QTest::newRow("RZKT4, y pass") << "RZKT4y" << false;
    QTest::newRow("other firmware") << "RZKT5x" << false;
  }
  void cornerMask() {
    QFETCH(QString, firmwarePass);
    QFETCH(bool, masked);
    Pass p;
    p.lines = 30;
    p.valid = {20, 20, 20}; // the block's steps hardly change the line's roughness
    p.diff = [](int t, int c) { return t == 20 && c < 6 ? 200 : 0; };
    const PassResult r = runPass(p, firmwarePass);
    QCOMPARE(int(r.result.at(20, 0)), masked ? 0 : int(kNodeShort));
    QCOMPARE(int(r.result.at(20, 5)), masked ? 0 : int(kNodeShort));
  }

  // Four lines are too few: nothing is done, the result stays as it was.
  void outOfRange() {
    Pass p;
    p.lines = 4;
    p.diff = [](int, int c) { return c == 18 ? 150 : 0; };
    TestThresholds th;
    ResultMatrix result(1, 1);
    result.set(0, 0, 9);
    TwoPassGradient g;
    QVERIFY(!g.run(p.chips(), p.uframe(), 4, p.columns(), th, "x", result));
    QCOMPARE(result.lines(), 1);
    QCOMPARE(int(result.at(0, 0)), 9);
  }

  // One analysis object for two panels: nothing of the first reaches the second (image,
  // differences, marks), even when the second has fewer chips.
  void buffersDoNotCarryOver() {
    Pass first;
    first.diff = [](int t, int c) { return c == 30 || t == 7 ? 150 : 0; };
    Pass second;
    second.valid = {12, 12};
    second.noisy = false;
    TwoPassGradient g;
    TestThresholds th;
    setFixedThresholds(th, false);
    ResultMatrix result;
    QVERIFY(g.run(first.chips(), first.uframe(), first.lines, first.columns(), th, "x", result));
    QVERIFY(count(result, 0) < first.lines * first.columns());
    std::vector<uint8_t> u = second.uframe();
    u.resize(u.size() - 1); // a short frame: its last byte reads 0
    QVERIFY(g.run(second.chips(), u, second.lines, second.columns(), th, "x", result));
    QCOMPARE(count(result, 0), second.lines * second.columns());
    QCOMPARE(g.difference(7, 3), 0);
    QCOMPARE(g.difference(23, second.columns() - 1), 0);
  }

  // The whole method: the y pass's U frame (read TX-major) is transposed for the pass, the
  // y result transposed back; a short (2) wins the merge, otherwise x's code stands and
  // y's fills x's zeros. Two reports, x.xls (TX × RX) and y.xls (RX × TX).
  void bothPassesMerged() {
    const int tx = 24;
    Pass x;
    x.lines = tx;
    x.diff = [](int t, int) { return t == 5 ? 30 : 0; }; // TX line 5 smooth
    const int rx = x.columns();
    Pass y;
    y.lines = rx;
    y.valid = {11, 12}; // 24 TX lines on two chips
    y.diff = [](int r, int c) { return r == 20 ? (c % 2 ? 40 : -40) : 0; }; // RX line 20 rough
    QCOMPARE(y.columns(), tx + 1);                                          // one spare column
    PanelRecord record;
    record.method = QStringLiteral("two-pass");
    record.tx = tx;
    record.rx = rx;
    record.chipFrames = x.chips();
    record.uframe = x.uframe();
    record.chipFramesY = y.chips();
    // The y pass's frame as read: TX rows (the spare column of the image is no TX line).
    std::vector<uint8_t> uy;
    const std::vector<uint8_t> full = y.uframe();
    for (int r = 0; r < rx; ++r)
      for (int t = 0; t < tx; ++t)
        uy.push_back(full[static_cast<size_t>(r * (tx + 1) + t)]);
    record.uframeY = transposed(uy, rx, tx);
    record.config = w516Defaults();

    const PanelVerdict v = analysePanel(record);
    QCOMPARE(v.result.lines(), tx);
    QCOMPARE(v.result.columns(), rx);
    for (int t = 0; t < tx; ++t)
      QCOMPARE(v.result.at(t, 20), kNodeShort);
    for (int c = 0; c < rx; ++c)
      QCOMPARE(v.result.at(5, c), c == 20 ? kNodeShort : kNodeDeviation);
    QCOMPARE(count(v.result, 0), tx * rx - tx - rx + 1);
    QCOMPARE(v.resultText, QStringLiteral("Short ciruit")); // cell (0, 20) comes first
    QVERIFY2(v.resultReason.startsWith("Short circuit:RX21, ;"), qPrintable(v.resultReason));
    QVERIFY2(v.resultReason.endsWith("Uniformity deviation:TX6, ;"), qPrintable(v.resultReason));

    QCOMPARE(v.reports.size(), size_t(2));
    const PassReport& px = v.reports[0];
    const PassReport& py = v.reports[1];
    QCOMPARE(px.fileName, QStringLiteral("x.xls"));
    QCOMPARE(py.fileName, QStringLiteral("y.xls"));
    QCOMPARE(px.lines, tx);
    QCOMPARE(py.lines, rx);
    QCOMPARE(py.columns, tx);
    QCOMPARE(py.frame, uy);
    QCOMPARE(int(py.result.at(20, 3)), int(kNodeShort)); // the y report shows y's lines
    QCOMPARE(int(px.result.at(5, 3)), int(kNodeDeviation));
    QCOMPARE(py.dacBanks.size(), size_t(1));
    QCOMPARE(py.dacBanks[0].size(), size_t(2));
  }
};

QTEST_MAIN(TestTwoPass)
#include "tst_two_pass.moc"
