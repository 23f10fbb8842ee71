// The 2D and DAC pictures on a QImage, the CDC colour rule, the CDC table and its zoom.
#include "signal_fixture.h"

#include "core/session/device_thread.h"
#include "gui/signal/semaphoredia.h"
#include "gui/signal/semplustable.h"
#include "gui/signal/signal_colour.h"
#include "gui/signal/signal_pictures.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QtTest>

namespace {

QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(QColor(1, 2, 3));
  return img;
}

// A bordered 'R'-style frame of tx × rx samples.
struct TestFrame {
  int tx, rx;
  std::vector<uint8_t> bytes;
  TestFrame(int t, int r) : tx(t), rx(r), bytes(static_cast<size_t>((r + 2) * (t + 1)), 0) {}
  void set(int t, int r, int v) {
    bytes[static_cast<size_t>(t * (rx + 2) + rx + 3 + r)] = static_cast<uint8_t>(v);
  }
  SignalFrame view() const {
    return {bytes.data(), static_cast<int>(bytes.size()), rx + 2, rx + 3};
  }
};

// A colour with alpha painted over white, as the DAC picture's cells end up.
QRgb over(const QColor& c, QRgb base) {
  const double a = c.alphaF();
  return qRgb(qRound(c.red() * a + qRed(base) * (1 - a)),
              qRound(c.green() * a + qGreen(base) * (1 - a)),
              qRound(c.blue() * a + qBlue(base) * (1 - a)));
}
QRgb overWhite(const QColor& c) {
  return over(c, qRgb(255, 255, 255));
}

// An 'R' frame snapshot of tx × rx samples laid out as the controller's bordered frame
// (stride RX + 2, origin RX + 3); values: {index t × rx + r, sample}.
FrameSnapshotPtr snapshot(int tx, int rx, std::initializer_list<std::pair<int, int>> values,
                          int threshold = 0) {
  auto f = std::make_shared<FrameSnapshot>();
  f->tx = tx;
  f->rx = rx;
  f->stride = rx + 2;
  f->origin = rx + 3;
  f->threshold = threshold;
  f->values.assign(size_t(tx * rx), 0);
  for (const auto& v : values)
    f->values[size_t(v.first)] = int16_t(v.second);
  return f;
}

bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
         std::abs(qBlue(a) - qBlue(b)) <= 1;
}

// The cell's background as the table shows it; an invalid colour when it has none.
QColor background(QStandardItemModel* m, int row, int col) {
  const QBrush b = m->item(row, col)->background();
  return b.style() == Qt::NoBrush ? QColor() : b.color();
}

} // namespace

class TestSignalViews : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { deviceClock().setVirtual(true); }

  void greyLevels_data() {
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("grey");
    QTest::newRow("-5 black") << -5 << 0;
    QTest::newRow("0 black") << 0 << 0;
    QTest::newRow("1") << 1 << 12;
    QTest::newRow("21") << 21 << 252;
    QTest::newRow("22 white") << 22 << 255;
    QTest::newRow("127 white") << 127 << 255;
  }
  void greyLevels() {
    QFETCH(int, sample);
    QFETCH(int, grey);
    // TX 2 x RX 2 on 100 x 60: node (1, 1) covers x 50..99, y 30..59.
    TestFrame f(2, 2);
    f.set(1, 1, sample);
    f.set(0, 1, 22);
    QImage img = blank(100, 60);
    QPainter p(&img);
    paint2DPicture(p, img.rect(), f.view(), 2, 2, PointList{}, 4095);
    p.end();
    QCOMPARE(img.pixel(50, 30), qRgb(grey, grey, grey));
    QCOMPARE(img.pixel(99, 59), qRgb(grey, grey, grey));
    QCOMPARE(img.pixel(49, 30), qRgb(255, 255, 255)); // TX 0, RX 1: TX runs left to right
    QCOMPARE(img.pixel(50, 29), qRgb(0, 0, 0));       // TX 1, RX 0
  }

  void cellsCoverWholePixelsOnly() {
    // W 10 / TX 3: cells are 3 pixels wide at x 0, 3 and 6; x 9 stays black.
    TestFrame f(3, 1);
    for (int t = 0; t < 3; ++t)
      f.set(t, 0, 30);
    QImage img = blank(10, 5);
    QPainter p(&img);
    paint2DPicture(p, img.rect(), f.view(), 3, 1, PointList{}, 4095);
    p.end();
    for (int x = 0; x < 9; ++x)
      QCOMPARE(img.pixel(x, 2), qRgb(255, 255, 255));
    QCOMPARE(img.pixel(9, 2), qRgb(0, 0, 0));
    // No panel size: a black area.
    QImage empty = blank(10, 5);
    QPainter q(&empty);
    paint2DPicture(q, empty.rect(), f.view(), 0, 1, PointList{}, 4095);
    q.end();
    QCOMPARE(empty.pixel(5, 2), qRgb(0, 0, 0));
  }

  void touchCircles() {
    TestFrame f(2, 2);
    PointList pts;
    pts.count = 3;
    pts.points[0] = {0, 0};
    pts.points[1] = {4095, 4095}; // top-left corner at (W, H): outside the area
    pts.points[2] = {2048, 1024}; // (100, 25) on 200 x 100
    QImage img = blank(200, 100);
    QPainter p(&img);
    paint2DPicture(p, img.rect(), f.view(), 2, 2, pts, 4095);
    p.end();
    const QRgb red = qRgb(255, 0, 0);
    QCOMPARE(img.pixel(15, 15), red);
    QCOMPARE(img.pixel(0, 0), qRgb(0, 0, 0)); // the circle's bounding corner stays black
    QCOMPARE(img.pixel(29, 15), red);
    QCOMPARE(img.pixel(115, 40), red);
    QCOMPARE(img.pixel(99, 40), qRgb(0, 0, 0));
    int redPixels = 0;
    for (int y = 70; y < 100; ++y)
      for (int x = 170; x < 200; ++x)
        redPixels += img.pixel(x, y) == red;
    QCOMPARE(redPixels, 0);
  }

  void dacColours_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("red");
    QTest::addColumn<int>("alpha");
    QTest::newRow("0") << 0 << false << 155;
    QTest::newRow("51") << 51 << false << 2;
    QTest::newRow("52") << 52 << false << 255;
    QTest::newRow("137") << 137 << false << 0;
    QTest::newRow("138") << 138 << true << 3;
    QTest::newRow("255") << 255 << true << 98;
  }
  void dacColours() {
    QFETCH(int, value);
    QFETCH(bool, red);
    QFETCH(int, alpha);
    const QColor c = dacColour(value);
    QCOMPARE(c.alpha(), alpha);
    QCOMPARE(c.rgb(), red ? qRgb(255, 0, 50) : qRgb(50, 0, 255));
    // On the picture: one block of 1 column x 1 row over 40 x 40.
    DacTable table;
    table[0].type = 1;
    table[0].rows = 1;
    table[0].cols = 1;
    table[0].data[0] = static_cast<uint8_t>(value);
    QImage img = blank(40, 40);
    QPainter p(&img);
    paintDacPicture(p, img.rect(), table.data());
    p.end();
    QVERIFY(near(img.pixel(20, 20), overWhite(c)));
    // Outlined in the same colour: the stroke lies over the fill on the top-left
    // edge and alone on the bottom-right one; nothing spills out of the cell.
    QVERIFY(near(img.pixel(0, 0), over(c, overWhite(c))));
    QVERIFY(near(img.pixel(39, 39), overWhite(c)));
  }

  // The cell fills give exactly the pixels of a filled rectangle with a one-pixel
  // outline in the same translucent colour, at every cell size the picture can have.
  void dacCellFillsMatchOutlinedRectangle_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    for (int w : {1, 2, 3, 4, 7, 25})
      for (int h : {1, 2, 3, 5, 25})
        QTest::newRow(qPrintable(QString("%1x%2").arg(w).arg(h))) << w << h;
  }
  void dacCellFillsMatchOutlinedRectangle() {
    QFETCH(int, w);
    QFETCH(int, h);
    for (int v : {0, 51, 100, 138, 200, 255}) {
      const QColor c = dacColour(v);
      QImage outlined(40, 40, QImage::Format_RGB32);
      QImage filled(40, 40, QImage::Format_RGB32);
      outlined.fill(Qt::white);
      filled.fill(Qt::white);
      {
        QPainter p(&outlined);
        p.setPen(c);
        p.setBrush(c);
        p.drawRect(QRect(3, 4, w - 1, h - 1));
      }
      {
        QPainter p(&filled);
        fillOutlinedCell(p, 3, 4, w, h, c);
      }
      QVERIFY2(outlined == filled, qPrintable(QString("value %1").arg(v)));
    }
  }

  void dacBlockStacking() {
    // Blocks of 5 and 7 columns and 12 rows: 12 picture columns, 12 picture rows.
    DacTable table;
    for (int b = 0; b < 2; ++b) {
      table[b].type = 1;
      table[b].rows = 12;
      table[b].cols = static_cast<int16_t>(b == 0 ? 5 : 7);
      std::fill(table[b].data.begin(), table[b].data.end(), b == 0 ? 255 : 0);
    }
    table[0].data[3 * 5 + 2] = 52; // block 0, row 3, column 2: picture column 3, row 2
    table[1].data[7 * 7 + 6] = 52; // block 1, row 7, column 6: picture column 7, row 11
    QImage img = blank(120, 120);
    QPainter p(&img);
    paintDacPicture(p, img.rect(), table.data());
    p.end();
    const QRgb red = overWhite(dacColour(255));
    const QRgb blue = overWhite(dacColour(0));
    for (int g = 0; g < 12; ++g)
      QVERIFY2(near(img.pixel(5, g * 10 + 5), g < 5 ? red : blue), qPrintable(QString::number(g)));
    QCOMPARE(img.pixel(35, 25), qRgb(50, 0, 255));
    QCOMPARE(img.pixel(75, 115), qRgb(50, 0, 255));
    QVERIFY(near(img.pixel(25, 35), red));
    // An empty table leaves a white area.
    table[0].type = 0;
    QImage white = blank(20, 20);
    QPainter q(&white);
    paintDacPicture(q, white.rect(), table.data());
    q.end();
    QCOMPARE(white.pixel(10, 10), qRgb(255, 255, 255));
  }

  void signalColours_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("alpha");
    QTest::newRow("0 white") << 0 << "#ffffff" << 255;
    QTest::newRow("1") << 1 << "#ff0032" << 3;
    QTest::newRow("-1") << -1 << "#3200ff" << 3;
    QTest::newRow("85") << 85 << "#ff0032" << 255;
    QTest::newRow("86 wraps") << 86 << "#ff0032" << 2;
    QTest::newRow("-128") << -128 << "#3200ff" << 128;
  }
  void signalColours() {
    QFETCH(int, value);
    QFETCH(QString, colour);
    QFETCH(int, alpha);
    const QColor c = signalColour(value);
    QCOMPARE(c.name(), colour);
    QCOMPARE(c.alpha(), alpha);
  }

  void cdcTableConstruction() {
    const FrameSnapshotPtr f = snapshot(3, 4, {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {4, -2}, {5, 100}});
    SemaphoreDia dia(nullptr, nullptr, f);
    QCOMPARE(dia.objectName(), QString("SemaphoreDia"));
    QCOMPARE(dia.model()->rowCount(), 3);
    QCOMPARE(dia.model()->columnCount(), 4);
    QVERIFY(!background(dia.model(), 0, 0).isValid());
    QVERIFY(!background(dia.model(), 0, 1).isValid());
    QVERIFY(!background(dia.model(), 0, 2).isValid());
    QCOMPARE(background(dia.model(), 0, 3), signalColour(2));
    QCOMPARE(background(dia.model(), 1, 0), signalColour(-2));
    QCOMPARE(background(dia.model(), 1, 1), signalColour(100));
    QCOMPARE(int(int8_t(shownValues()[size_t(frameIndex(1, 1, f->stride, f->origin))])), 100);
  }

  void holdModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("shown");
    QTest::newRow("live") << 0 << 3;
    QTest::newRow("hold maximum") << 1 << 5;
    QTest::newRow("hold minimum") << 2 << 3;
  }
  void holdModes() {
    QFETCH(int, mode);
    QFETCH(int, shown);
    SemaphoreDia dia(nullptr, nullptr, snapshot(2, 2, {{3, 4}}));
    dia.setHoldMode(mode);
    for (int v : {5, 3})
      dia.RefreshTable(snapshot(2, 2, {{3, v}}));
    const FrameSnapshotPtr f = snapshot(2, 2, {});
    QCOMPARE(int(int8_t(shownValues()[size_t(frameIndex(1, 1, f->stride, f->origin))])), shown);
  }

  void recolouring_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("recoloured");
    QTest::newRow("10 -> 11 below threshold") << 10 << 11 << false;
    QTest::newRow("10 -> 12") << 10 << 12 << true;
    QTest::newRow("10 -> 8") << 10 << 8 << true;
    QTest::newRow("50 -> 51 at threshold") << 50 << 51 << true;
    QTest::newRow("49 -> 50 at threshold") << 49 << 50 << true;
    QTest::newRow("49 -> 48 below") << 49 << 48 << false;
  }
  void recolouring() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, recoloured);
    SemaphoreDia dia(nullptr, nullptr, snapshot(2, 2, {{1, from}}, 50));
    dia.RefreshTable(snapshot(2, 2, {{1, to}}, 50));
    QCOMPARE(background(dia.model(), 0, 1), signalColour(recoloured ? to : from));
    const FrameSnapshotPtr f = snapshot(2, 2, {});
    QCOMPARE(int(int8_t(shownValues()[size_t(frameIndex(0, 1, f->stride, f->origin))])), to);
  }

  // With the device thread, the table asks for an 'R' frame every 950 ms; the frames
  // are read there and arrive as snapshots.
  void deviceThreadRefreshesTable() {
    // A still touch on node (1, 2): the reads bring it into the table.
    SignalRig rig(quietPanel(4, 4,
                             R"("touches":[{"from":[)" + QByteArray::number(touchX(1, 4, 16383)) +
                                 "," + QByteArray::number(touchX(2, 4, 16383)) + "]}]"));
    rig.facade.reset();
    DeviceSession session;
    QVERIFY(session.openForCommandLine());
    DeviceThread device(session);
    device.start();
    device.setStatusPolling(false);
    rig.vc->clearExchanges();
    auto* dia = new SemaphoreDia(nullptr, &device, snapshot(4, 4, {}));
    QVERIFY(!background(dia->model(), 1, 2).isValid());
    QTRY_COMPARE_WITH_TIMEOUT(background(dia->model(), 1, 2), signalColour(40), 5000);
    for (const auto& e : rig.vc->exchanges())
      QVERIFY(e.thread != std::this_thread::get_id());
    QSignalSpy destroyed(dia, &SemaphoreDia::Destory);
    delete dia;
    QCOMPARE(destroyed.count(), 1);
    QTest::qWait(100); // a read already under way may still end
    rig.vc->clearExchanges();
    QTest::qWait(2100); // two periods: the table's reads stopped with it
    QCOMPARE(rig.count('S', 'R'), 0);
    device.stop();
  }

  void zoomWindow_data() {
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("rows");
    QTest::newRow("TX 40, row 39") << 40 << 39 << 15 << 25;
    QTest::newRow("TX 40, row 5") << 40 << 5 << 0 << 25;
    QTest::newRow("TX 40, row 20") << 40 << 20 << 8 << 25;
    QTest::newRow("TX 20, row 19") << 20 << 19 << 0 << 20;
    QTest::newRow("TX 20, row 0") << 20 << 0 << 0 << 20;
  }
  void zoomWindow() {
    QFETCH(int, tx);
    QFETCH(int, row);
    QFETCH(int, start);
    QFETCH(int, rows);
    const FrameSnapshotPtr f = snapshot(tx, 30, {});
    ShownValues& shown = shownValues();
    shown.fill(0);
    shown[size_t(frameIndex(start, 29, f->stride, f->origin))] = static_cast<uint8_t>(-7);
    SemPlusTable zoom(nullptr, row, 29, shown.data(), f);
    QCOMPARE(zoom.windowTitle(), QString("SemPlusTable"));
    QCOMPARE(zoom.zoomRowStart(), start);
    QCOMPARE(zoom.zoomRows(), rows);
    QCOMPARE(zoom.zoomColStart(), 5); // RX 30, column 29: columns 5..29
    QCOMPARE(zoom.model()->rowCount(), rows);
    QCOMPARE(zoom.model()->verticalHeaderItem(0)->text(), QString::number(start + 1));
    QCOMPARE(zoom.model()->verticalHeaderItem(rows - 1)->text(), QString::number(start + rows));
    QCOMPARE(zoom.model()->horizontalHeaderItem(24)->text(), QString("30"));
    QStandardItem* cell = zoom.model()->item(0, 24);
    QCOMPARE(cell->text(), QString("-7"));
    QCOMPARE(cell->background().color(), signalColour(-7));
    QCOMPARE(cell->foreground().color(), QColor("#111111"));
    // The zoom follows the shown values at its next refresh.
    shown[size_t(frameIndex(start, 29, f->stride, f->origin))] = 9;
    zoom.RefreshTable();
    QCOMPARE(zoom.model()->item(0, 24)->text(), QString("9"));
  }

  void zoomStatistics_data() {
    QTest::addColumn<QVector<int>>("values");
    QTest::addColumn<QStringList>("stats");
    QTest::newRow("all negative") << QVector<int>{-5, -9, -1, -3} << QStringList{"0", "-9", "9"};
    QTest::newRow("mixed") << QVector<int>{12, -30, 4, 0} << QStringList{"12", "-30", "18"};
    QTest::newRow("all positive") << QVector<int>{7, 3, 9, 5} << QStringList{"9", "3", "6"};
  }
  void zoomStatistics() {
    QFETCH(QVector<int>, values);
    QFETCH(QStringList, stats);
    const FrameSnapshotPtr f = snapshot(2, 2, {});
    ShownValues& shown = shownValues();
    for (int i = 0; i < 4; ++i)
      shown[size_t(frameIndex(i / 2, i % 2, f->stride, f->origin))] =
          static_cast<uint8_t>(values[i]);
    SemPlusTable zoom(nullptr, 0, 0, shown.data(), f);
    QTableWidget* t = zoom.valueTable();
    QCOMPARE(t->item(0, 0)->text(), QString("Max:"));
    QCOMPARE(t->item(2, 0)->text(), QString("Min:"));
    QCOMPARE(t->item(4, 0)->text(), QString("Abs:"));
    QCOMPARE(t->item(0, 0)->toolTip(), QString("Max Semaphore Value"));
    QCOMPARE(t->item(0, 1)->text(), stats[0]);
    QCOMPARE(t->item(2, 1)->text(), stats[1]);
    QCOMPARE(t->item(4, 1)->text(), stats[2]);
  }
};

QTEST_MAIN(TestSignalViews)
#include "tst_signal_views.moc"
