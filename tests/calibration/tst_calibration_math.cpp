// Calibration and rotation maths: targets, orientation mapping, area limits, radii, rotation
// points.
#include "core/calibration/calibration_math.h"
#include "core/calibration/rotation_math.h"
#include "core/params/param_block.h"

#include <QtTest>

#include <cmath>

// Checks the pure calibration and rotation functions against worked figures, with no controller or
// window. Most tests are pairs: a `_data` slot fills a table and its partner runs once per row,
// feeding the row to the function and comparing the result with the expected columns. The tests
// share no state, so a row can be added or run alone. The calibration rows go from controller
// coordinates to screen pixels and back to area limits; the rotation rows go from physical sizes
// and channel counts to eight named parameter values. The two metatype declarations let these
// types be table columns.
Q_DECLARE_METATYPE(CalPayload)
Q_DECLARE_METATYPE(CalFlip)

class TestCalibrationMath : public QObject {
  Q_OBJECT

private slots:
  // Qt Test pairs the slots by name: `toScreen_data` runs first and `toScreen` then runs for each
  // row it added. Renaming one without the other leaves the test without its rows.
  void toScreen_data();
  void toScreen();
  void cornerTargets_data();
  void cornerTargets();
  void targetByCode_data();
  void targetByCode();
  void radius_data();
  void radius();
  void areaAccepted_data();
  void areaAccepted();
  void areaLimits_data();
  void areaLimits();
  void payloadBytes();
  void controlLayout();
  void rotationPoints_data();
  void rotationPoints();
  void rotationRefusals_data();
  void rotationRefusals();
  void diagonal_data();
  void diagonal();
  void sizesFromDiagonal();
};

// Orientation 0 scales x and y directly, 2 mirrors both. 1 and 3 exchange the axes: in 1 the
// controller's x runs down the screen and y runs from right to left; in 3 x runs up and y runs
// from left to right.
void TestCalibrationMath::toScreen_data() {
  QTest::addColumn<int>("orientation");
  QTest::addColumn<double>("x");
  QTest::addColumn<double>("y");
  QTest::addColumn<int>("sx");
  QTest::addColumn<int>("sy");
  // 1920 × 1080, e = 4095.
  QTest::newRow("0: origin") << 0 << 0.0 << 0.0 << 0 << 0;
  QTest::newRow("0: 10 % (409.5)") << 0 << 409.5 << 409.5 << 192 << 108;
  QTest::newRow("0: 90 % (3685.5)") << 0 << 3685.5 << 3685.5 << 1728 << 972;
  QTest::newRow("0: truncated") << 0 << 1.0 << 1.0 << 0 << 0;
  QTest::newRow("1: (e,0) is the bottom-right corner") << 1 << 4095.0 << 0.0 << 1920 << 1080;
  QTest::newRow("1: (0,0) is the top-right corner") << 1 << 0.0 << 0.0 << 1920 << 0;
  // Equal inputs still tell the orientations apart: y = 409.5 is 10 % in from the right, 1920 −
  // 192 = 1728, and x = 409.5 is 10 % down, 108.
  QTest::newRow("1: 10 %") << 1 << 409.5 << 409.5 << 1728 << 108;
  QTest::newRow("2: origin is bottom right") << 2 << 0.0 << 0.0 << 1920 << 1080;
  QTest::newRow("2: 10 %") << 2 << 409.5 << 409.5 << 1728 << 972;
  QTest::newRow("3: origin is bottom left") << 3 << 0.0 << 0.0 << 0 << 1080;
  QTest::newRow("3: (e,0) is the top-left corner") << 3 << 4095.0 << 0.0 << 0 << 0;
  QTest::newRow("3: 10 %") << 3 << 409.5 << 409.5 << 192 << 972;
}

void TestCalibrationMath::toScreen() {
  QFETCH(int, orientation);
  QFETCH(double, x);
  QFETCH(double, y);
  const CalPoint p = calToScreen(x, y, CalGeometry{1920, 1080, orientation, 4095});
  QTEST(p.x, "sx");
  QTEST(p.y, "sy");
}

// The targets lie 10 % inside the payload's range. At orientation 0 they run clockwise from the
// top left: P1 top left, P2 top right, P3 bottom right, P4 bottom left.
void TestCalibrationMath::cornerTargets_data() {
  QTest::addColumn<CalPayload>("payload");
  QTest::addColumn<int>("orientation");
  QTest::addColumn<QVector<int>>("xy"); // P1..P4 as x, y pairs
  QTest::newRow("full range, orientation 0")
      << fullRangePayload(4095) << 0 << QVector<int>{192, 108, 1728, 108, 1728, 972, 192, 972};
  // The corners are fixed in controller coordinates, so a half turn sends P1 to the bottom right
  // of the screen, (1728, 972), and the others follow in the same order.
  QTest::newRow("full range, orientation 2")
      << fullRangePayload(4095) << 2 << QVector<int>{1728, 972, 192, 972, 192, 108, 1728, 108};
  // The 10 % inset is taken from the area's own width and height, not from the full range. In y:
  // 511 + 153.6 = 664.6, and 1080 · 664.6 / 4095 = 175.28, which gives 175.
  CalPayload area = fullRangePayload(4095);
  area.xMin = 409;
  area.xMax = 2047;
  area.yMin = 511;
  area.yMax = 2047;
  // xa = 409 + 163.8 = 572.8 → 1920 · 572.8 / 4095 = 268.56; xb = 1883.2 → 882.96 …
  QTest::newRow("drawn area, orientation 0")
      << area << 0 << QVector<int>{268, 175, 882, 175, 882, 499, 268, 499};
}

void TestCalibrationMath::cornerTargets() {
  QFETCH(CalPayload, payload);
  QFETCH(int, orientation);
  QFETCH(QVector<int>, xy);
  const auto c = calCornerTargets(payload, CalGeometry{1920, 1080, orientation, 4095});
  // Flattened to x, y pairs so that one comparison covers the order of the corners as well as
  // their positions.
  QVector<int> got;
  for (const CalPoint& p : c)
    got << p.x << p.y;
  QCOMPARE(got, xy);
}

// Codes 1 to 4 go row by row while the corner array goes clockwise, so codes 3 and 4 map to P4 and
// P3. Codes 6 to 9 are midpoints of two corners: 6 gives ((192 + 1728) / 2, 108) = (960, 108).
void TestCalibrationMath::targetByCode_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<bool>("shown");
  QTest::addColumn<int>("x");
  QTest::addColumn<int>("y");
  QTest::newRow("1 → P1") << 1 << true << 192 << 108;
  QTest::newRow("2 → P2") << 2 << true << 1728 << 108;
  QTest::newRow("3 → P4") << 3 << true << 192 << 972;
  QTest::newRow("4 → P3") << 4 << true << 1728 << 972;
  QTest::newRow("5 → centre") << 5 << true << 960 << 540;
  QTest::newRow("6 → P1/P2") << 6 << true << 960 << 108;
  QTest::newRow("7 → P1/P4") << 7 << true << 192 << 540;
  QTest::newRow("8 → P3/P4") << 8 << true << 960 << 972;
  QTest::newRow("9 → P2/P3") << 9 << true << 1728 << 540;
  // Codes outside 1 to 9 give no position, including 127, which the controller answers on
  // completion. The zeros in x and y only fill the row and are not compared.
  QTest::newRow("0 → none") << 0 << false << 0 << 0;
  QTest::newRow("-1 → none") << -1 << false << 0 << 0;
  QTest::newRow("10 → none") << 10 << false << 0 << 0;
  QTest::newRow("127 → none") << 127 << false << 0 << 0;
}

void TestCalibrationMath::targetByCode() {
  QFETCH(int, code);
  QFETCH(bool, shown);
  const std::array<CalPoint, 4> corners = {CalPoint{192, 108}, CalPoint{1728, 108},
                                           CalPoint{1728, 972}, CalPoint{192, 972}};
  const auto at = calTargetPosition(code, corners);
  // Must come before the positions are read: a failed QCOMPARE leaves the function, so an empty
  // optional is not dereferenced below.
  QCOMPARE(at.has_value(), shown);
  if (shown) {
    QFETCH(int, x);
    QFETCH(int, y);
    QCOMPARE(at->x, x);
    QCOMPARE(at->y, y);
  }
}

// The radii fit a twentieth of the shorter screen side, scaled by the x range and truncated: 1080
// / 20 = 54, and 54 · 2047 / 4095 = 26.99 gives 26. The fill is the radius times progress / 150,
// so 75 gives 27.
void TestCalibrationMath::radius_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("xMax");
  QTest::addColumn<int>("progress");
  QTest::addColumn<int>("radius");
  QTest::addColumn<int>("fill");
  QTest::newRow("1920 × 1080, full range, 75") << 1920 << 1080 << 4095 << 75 << 54 << 27;
  QTest::newRow("progress 0") << 1920 << 1080 << 4095 << 0 << 54 << 0;
  QTest::newRow("progress 150") << 1920 << 1080 << 4095 << 150 << 54 << 54;
  // Progress is held to 0..150 before scaling, so the fill neither outgrows its circle nor turns
  // negative.
  QTest::newRow("progress above 150 is held") << 1920 << 1080 << 4095 << 400 << 54 << 54;
  QTest::newRow("negative progress is held") << 1920 << 1080 << 4095 << -20 << 54 << 0;
  QTest::newRow("half the range") << 1920 << 1080 << 2047 << 150 << 26 << 26;
  // 10 / 20 = 0.5 truncates to a radius of 0, and the fill must cope with that too.
  QTest::newRow("tiny screen") << 10 << 10 << 4095 << 150 << 0 << 0;
}

void TestCalibrationMath::radius() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(int, xMax);
  QFETCH(int, progress);
  CalPayload p = fullRangePayload(4095);
  p.xMax = static_cast<int16_t>(xMax);
  const int r = calTargetRadius(p, CalGeometry{width, height, 0, 4095});
  QTEST(r, "radius");
  // The fill is worked out from the radius just computed, as a drawing would do it, not from the
  // expected column.
  QTEST(calProgressRadius(r, progress), "fill");
}

// Each side is measured against a tenth of its own screen side, and exactly a tenth is enough. The
// sign only tells the direction of the drag, so −400 × −300 counts like 400 × 300.
void TestCalibrationMath::areaAccepted_data() {
  QTest::addColumn<int>("w");
  QTest::addColumn<int>("h");
  QTest::addColumn<bool>("accepted");
  // Screen 1000 × 800: a tenth is 100 × 80.
  QTest::newRow("400 × 300") << 400 << 300 << true;
  QTest::newRow("dragged up and left") << -400 << -300 << true;
  QTest::newRow("width 79") << 79 << 300 << false;
  // 80 would pass against the height's tenth; this row catches a width compared with the wrong
  // side.
  QTest::newRow("width 80, tenth is 100") << 80 << 300 << false;
  QTest::newRow("width 100") << 100 << 300 << true;
  QTest::newRow("height 79") << 400 << 79 << false;
  QTest::newRow("height 80") << 400 << 80 << true;
  QTest::newRow("no size") << 0 << 0 << false;
}

void TestCalibrationMath::areaAccepted() {
  QFETCH(int, w);
  QFETCH(int, h);
  QTEST(calAreaAccepted(CalRect{500, 400, w, h}, CalGeometry{1000, 800, 0, 4095}), "accepted");
}

// The inverse of the screen mapping: the rectangle's pixel edges become controller limits. A drag
// in either direction must give min below max.
void TestCalibrationMath::areaLimits_data() {
  QTest::addColumn<int>("orientation");
  QTest::addColumn<int>("x");
  QTest::addColumn<int>("y");
  QTest::addColumn<int>("w");
  QTest::addColumn<int>("h");
  QTest::addColumn<QVector<int>>("limits"); // xMin, xMax, yMin, yMax
  // 1000 × 800, e = 4095: L = 409 (409.5), R = 2047 (2047.5), T = 511 (511.875), B = 2047.
  QTest::newRow("0: dragged from (500,400) to (100,100)")
      << 0 << 500 << 400 << -400 << -300 << QVector<int>{409, 2047, 511, 2047};
  QTest::newRow("0: dragged down and right")
      << 0 << 100 << 100 << 400 << 300 << QVector<int>{409, 2047, 511, 2047};
  // Mirrored limits are subtracted after truncation: yMin = 4095 − 2047 = 2048 and yMax = 4095 −
  // 409 = 3686. Subtracting first and truncating then would give 2047 and 3685. The mirrored side
  // also swaps roles: the right edge R gives the minimum.
  QTest::newRow("1") << 1 << 100 << 100 << 400 << 300 << QVector<int>{511, 2047, 2048, 3686};
  QTest::newRow("2") << 2 << 100 << 100 << 400 << 300 << QVector<int>{2048, 3686, 2048, 3584};
  QTest::newRow("3") << 3 << 100 << 100 << 400 << 300 << QVector<int>{2048, 3584, 409, 2047};
  // The corners are (−50, −20) and (1150, 880); held to 0..1000 and 0..800 they give the full
  // range rather than negative or oversized limits.
  QTest::newRow("0: corners beyond the window are held to it")
      << 0 << -50 << -20 << 1200 << 900 << QVector<int>{0, 4095, 0, 4095};
}

void TestCalibrationMath::areaLimits() {
  QFETCH(int, orientation);
  QFETCH(int, x);
  QFETCH(int, y);
  QFETCH(int, w);
  QFETCH(int, h);
  QFETCH(QVector<int>, limits);
  CalPayload base = fullRangePayload(4095);
  base.areaMode = 1;
  const CalPayload p =
      calAreaLimits(CalRect{x, y, w, h}, CalGeometry{1000, 800, orientation, 4095}, base);
  // The conversion replaces the four limits; the result must still carry area mode 1 and calDone
  // 0.
  QCOMPARE((QVector<int>{p.xMin, p.xMax, p.yMin, p.yMax}), limits);
  QCOMPARE(p.areaMode, uint8_t(1));
  QCOMPARE(p.calDone, uint8_t(0));
}

// Fixes the ten-byte record: calDone, areaMode, then xMin, xMax, yMin and yMax as 16-bit values,
// low byte first. 409 is 0x0199 and so appears as 9901.
void TestCalibrationMath::payloadBytes() {
  CalPayload p;
  p.calDone = 1;
  p.areaMode = 1;
  p.xMin = 409;
  p.xMax = 2047;
  p.yMin = 511;
  p.yMax = 2047;
  const auto b = p.bytes();
  // The size is passed explicitly because the array has no terminating zero.
  const QByteArray hex =
      QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size())).toHex();
  QCOMPARE(hex, QByteArray("01019901ff07ff01ff07"));
  QCOMPARE(CalPayload::fromBytes(b.data()), p);
  // The reset payload keeps the low 16 bits of the range.
  QCOMPARE(fullRangePayload(32767).xMax, int16_t(32767));
  QCOMPARE(fullRangePayload(4095).yMax, int16_t(4095));
}

// The units are a fortieth of each screen side. The check box starts at 960 − 3 · 48 = 816 and 540
// − 2 · 27 = 486; label and quit button follow directly below, at 486 + 27 = 513 and 513 + 54 =
// 567.
void TestCalibrationMath::controlLayout() {
  const CalControlLayout l = calControlLayout(1920, 1080);
  // ux 48, uy 27, centre (960, 540).
  QCOMPARE((QVector<int>{l.checkBox.x, l.checkBox.y, l.checkBox.width, l.checkBox.height}),
           (QVector<int>{816, 486, 192, 27}));
  QCOMPARE((QVector<int>{l.label.x, l.label.y, l.label.width, l.label.height}),
           (QVector<int>{816, 513, 192, 54}));
  QCOMPARE((QVector<int>{l.quit.x, l.quit.y, l.quit.width, l.quit.height}),
           (QVector<int>{912, 567, 96, 54}));
}

// Points 1 to 4 are top left, top right, bottom left, bottom right, row by row, unlike the
// clockwise calibration corners. Turns are quarter turns.
void TestCalibrationMath::rotationPoints_data() {
  QTest::addColumn<int>("tx");
  QTest::addColumn<int>("rx");
  QTest::addColumn<int>("turns");
  QTest::addColumn<CalFlip>("flip");
  QTest::addColumn<QVector<int>>("points"); // X1, Y1, X2, Y2, X3, Y3, X4, Y4
  // Screen 3093 × 1739 on a 3119 × 1766 panel, 40 × 24 channels:
  // xL = trunc((309.3 + 13 − 38.9875) × 9984 / 3041.025) = 930, xR = 9053;
  // yT = trunc((173.9 + 13.5 − 36.7917) × 5888 / 1692.4167) = 523, yB = 5364.
  const int xL = 930, xR = 9053, yT = 523, yB = 5364;
  // The far points use 90 % of the screen: xR = (2783.7 + 13 − 38.9875) × 9984 / 3041.025 =
  // 9053.8, truncated to 9053. 9984 is (40 − 1) × 256.
  QTest::newRow("no rotation") << 40 << 24 << 0 << CalFlip::None
                               << QVector<int>{xL, yT, xR, yT, xL, yB, xR, yB};
  QTest::newRow("180: 1 old BR, 2 old BL, 3 old TR, 4 old TL")
      << 40 << 24 << 2 << CalFlip::None << QVector<int>{xR, yB, xL, yB, xR, yT, xL, yT};
  QTest::newRow("90: TL takes the old BL")
      << 40 << 24 << 1 << CalFlip::None << QVector<int>{xL, yB, xL, yT, xR, yB, xR, yT};
  QTest::newRow("270") << 40 << 24 << 3 << CalFlip::None
                       << QVector<int>{xR, yT, xR, yB, xL, yT, xL, yB};
  // The order counts: the flip exchanges 1 with 2 and 3 with 4 after the turn. Flipping first
  // would put (xR, yB) at point 1 instead of (xL, yT).
  QTest::newRow("90, then flipped horizontally")
      << 40 << 24 << 1 << CalFlip::Horizontal << QVector<int>{xL, yT, xL, yB, xR, yT, xR, yB};
  QTest::newRow("flipped vertically")
      << 40 << 24 << 0 << CalFlip::Vertical << QVector<int>{xL, yB, xR, yB, xL, yT, xR, yT};
  // The longer panel side still takes the 40 channels, so the four figures stay the same and only
  // the two values within each point change places.
  QTest::newRow("tx < rx: x and y exchanged")
      << 24 << 40 << 0 << CalFlip::None << QVector<int>{yT, xL, yT, xR, yB, xL, yB, xR};
}

void TestCalibrationMath::rotationPoints() {
  QFETCH(int, tx);
  QFETCH(int, rx);
  QFETCH(int, turns);
  QFETCH(CalFlip, flip);
  QFETCH(QVector<int>, points);
  const RotationPoints p =
      computeRotationPoints(RotationInput{3093, 1739, 3119, 1766, tx, rx, turns, flip});
  QCOMPARE(p.status, RotationPoints::Ok);
  std::vector<std::pair<std::string, int32_t>> values;
  // Turns the points into name and value pairs, refusing values outside the table's limits. The
  // order X1, Y1 to X4, Y4 is what makes the flat comparison below valid.
  QVERIFY(rotationParamValues(p, kymParamTable(), &values));
  QCOMPARE(values.size(), size_t(8));
  QVector<int> got;
  for (const auto& v : values)
    got << v.second;
  QCOMPARE(got, points);
  QCOMPARE(values[0].first, std::string("calibrateX1"));
  QCOMPARE(values[7].first, std::string("calibrateY4"));
}

// Refusal has two stages. Unusable sizes or channel counts show in the status; points that can be
// computed but do not fit the parameters keep status Ok and are refused only by
// rotationParamValues, so a caller has to check both.
void TestCalibrationMath::rotationRefusals_data() {
  QTest::addColumn<QVector<int>>("sizes"); // screen w, h, panel w, h
  QTest::addColumn<int>("tx");
  QTest::addColumn<int>("rx");
  QTest::addColumn<int>("status");
  QTest::addColumn<bool>("inRange");
  QTest::newRow("screen width 2") << QVector<int>{2, 1739, 3119, 1766} << 40 << 24
                                  << int(RotationPoints::SizeError) << false;
  QTest::newRow("panel height 0") << QVector<int>{3093, 1739, 3119, 0} << 40 << 24
                                  << int(RotationPoints::SizeError) << false;
  QTest::newRow("2 channels") << QVector<int>{3093, 1739, 3119, 1766} << 40 << 2
                              << int(RotationPoints::ChannelError) << false;
  // A screen far larger than the panel puts the points below 0.
  QTest::newRow("screen larger than the panel: outside the range")
      << QVector<int>{9000, 9000, 3119, 1766} << 40 << 24 << int(RotationPoints::Ok) << false;
  // 1000 channels: (A − 1) × 256 beyond 32767.
  QTest::newRow("points beyond 32767")
      << QVector<int>{3093, 1739, 3119, 1766} << 1000 << 24 << int(RotationPoints::Ok) << false;
  // Three channels a side: half a pitch is a sixth of the panel, more than the 10 % margin.
  QTest::newRow("3 × 3 channels: points below 0")
      << QVector<int>{3093, 1739, 3119, 1766} << 3 << 3 << int(RotationPoints::Ok) << false;
  // The counterpart that passes: half a pitch is 3119 / 20 = 155.95, less than the 309.3 + 13 =
  // 322.3 from the panel's edge to the point. With 3 channels it is 519.8, and the point falls
  // below 0.
  QTest::newRow("10 × 6 channels")
      << QVector<int>{3093, 1739, 3119, 1766} << 10 << 6 << int(RotationPoints::Ok) << true;
}

void TestCalibrationMath::rotationRefusals() {
  QFETCH(QVector<int>, sizes);
  QFETCH(int, tx);
  QFETCH(int, rx);
  QFETCH(int, status);
  QFETCH(bool, inRange);
  const RotationPoints p = computeRotationPoints(
      RotationInput{sizes[0], sizes[1], sizes[2], sizes[3], tx, rx, 0, CalFlip::None});
  QCOMPARE(int(p.status), status);
  std::vector<std::pair<std::string, int32_t>> values;
  QCOMPARE(rotationParamValues(p, kymParamTable(), &values), inRange);
  // After a refusal the list is incomplete but need not be empty, so the return value decides, not
  // whether there are entries.
  if (!inRange)
    QVERIFY(values.size() < 8);
}

// Inches to tenths of a millimetre, 254 to the inch: 14.0 · 254 = 3556. Text that gives no usable
// size returns 0.
void TestCalibrationMath::diagonal_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("d");
  QTest::newRow("14.0") << "14.0" << 3556;
  QTest::newRow("10.5") << "10.5" << 2667;
  QTest::newRow("not a number") << "abc" << 0;
  QTest::newRow("empty") << "" << 0;
  QTest::newRow("infinite") << "inf" << 0;
  QTest::newRow("not a number (nan)") << "nan" << 0;
  QTest::newRow("too large") << "1e300" << 0;
}

void TestCalibrationMath::diagonal() {
  QFETCH(QString, text);
  QTEST(diagonalTenths(text), "d");
}

void TestCalibrationMath::sizesFromDiagonal() {
  // 14.0 with 16:9 gives 3099 × 1743; 3093 × 1739 reads back as 14.0.
  int a = 0, b = 0, w = 0, h = 0;
  QVERIFY(parseAspectRatio("16:9", &a, &b));
  // The ratio's own diagonal is √(16² + 9²) = 18.358, so the width is 3556 · 16 / 18.358 = 3099.3
  // and the height 3556 · 9 / 18.358 = 1743.4.
  sizeFromDiagonal(3556, a, b, &w, &h);
  QCOMPARE(w, 3099);
  QCOMPARE(h, 1743);
  // √(3093² + 1739²) = 3548.3, and 3548.3 / 254 = 13.97 is shown as 14.0. Several sizes share one
  // text, so text and sizes do not convert back exactly.
  QCOMPARE(diagonalText(3093, 1739), QStringLiteral("14.0"));
  QVERIFY(!parseAspectRatio("16", &a, &b));
  // A zero part is refused as well as a missing one, since it would give a screen with no width.
  QVERIFY(!parseAspectRatio("0:9", &a, &b));
}

// Creates no application object. That is enough while the tests only call functions; one that
// needs an event loop or widgets would need another main macro.
QTEST_APPLESS_MAIN(TestCalibrationMath)
#include "tst_calibration_math.moc"
