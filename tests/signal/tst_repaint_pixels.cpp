// The main window's repaint timer repaints only what changed (the live picture, the cells
// whose value changed, the information table's columns after a change), and the screen
// then shows what a repaint of the whole window shows, pixel for pixel.
#include "signal_fixture.h"

#include "gui/app/kycontroller.h"
#include "gui/signal/repaint_cycle.h"
#include "gui/widgets/table_design.h"
#include "support/widget_lookup.h"
#include "support/window_rig.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest>

namespace {

// What the window shows on the screen: the backing store as the last paints left it (a
// widget's grab() paints afresh and would hide a missing repaint).
QImage onScreen(QWidget& w) {
  return w.windowHandle()->screen()->grabWindow(w.winId()).toImage();
}

// Lets every posted update be painted.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QTest::qWait(20);
  }
}

// The first pixel where the two pictures differ, for the failure message.
QString firstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size())
    return QStringLiteral("sizes differ");
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return QStringLiteral("first difference at (%1, %2)").arg(x).arg(y);
  return QString();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
  explicit PaintCounter(QWidget* w) : QObject(w) { w->installEventFilter(this); }
  int paints = 0;

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    paints += e->type() == QEvent::Paint;
    return false;
  }
};

// The window's repaint timer is driven by hand here: the ticks come when the test says.
void stopRepaintTimer(KYController& w) {
  for (QTimer* t : w.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
    if (t->interval() == 400)
      t->stop();
}

// A shown window of 1200 x 800 with its first tick painted.
void showWindow(KYController& w) {
  stopRepaintTimer(w);
  w.resize(1200, 800);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.repaint();
  settle();
}

QString cell(KYController& w, const char* name) {
  return requireChild<Table_design>(w, "InfoTable")->findCell(QLatin1String(name))->text();
}

} // namespace

class TestRepaintPixels : public QObject {
  Q_OBJECT

  std::unique_ptr<WindowRig> rig_;

  // One tick of the repaint timer, and the screen after it; then a repaint of the whole
  // window (what every tick did before), and the screen after that: the same picture.
  static void tickShowsTheWholeWindow(KYController& w, const char* state) {
    w.repaint();
    settle();
    const QImage tick = onScreen(w);
    static_cast<QWidget&>(w).repaint();
    settle();
    const QImage full = onScreen(w);
    QVERIFY2(!tick.isNull() && tick.size() == w.size(), state);
    QVERIFY2(tick == full, qPrintable(QLatin1String(state) + ": " + firstDifference(tick, full)));
  }

private slots:
  void cleanup() { rig_.reset(); }

  void tickMatchesAFullRepaint() {
    // A still touch in the middle of a 12 x 4 panel; the frame rate shows after a poll.
    rig_ = std::make_unique<WindowRig>(
        scenarioFromJson(quietPanel(12, 4, R"("fps": 87, "touches":[{"from":[8192,8192]}])")));
    KYController& w = rig_->w();
    showWindow(w);
    tickShowsTheWholeWindow(w, "idle");

    // A value changes: its cell repaints itself, the tick fits the columns to it.
    QVERIFY(requireChild<Table_design>(w, "InfoTable")->isVisible());
    QCOMPARE(cell(w, "fps"), QStringLiteral("0"));
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(cell(w, "fps"), QStringLiteral("87"));
    tickShowsTheWholeWindow(w, "value changed");

    // The live picture, its frames read by the device thread; then no more reads, so that
    // no frame arrives between the two pictures compared.
    requireChild<QAbstractButton>(w, "Button_2D")->click();
    QTRY_VERIFY(w.signalPage().lastFrame && w.signalPage().lastFrame->hasPoints);
    w.deviceThread()->setFrameReads(false);
    QTest::qWait(500);
    settle();
    tickShowsTheWholeWindow(w, "live picture");

    // A frame the picture has not been repainted for: the screen still shows the old one
    // (the comparison sees a missing repaint), the tick brings the new one.
    auto moved = std::make_shared<FrameSnapshot>(*w.signalPage().lastFrame);
    moved->points = PointList();
    moved->hasPoints = false;
    std::fill(moved->values.begin(), moved->values.end(), 0);
    const QImage before = onScreen(w);
    w.signalPage().lastFrame = moved;
    settle();
    QCOMPARE(onScreen(w), before);
    tickShowsTheWholeWindow(w, "new frame");
    QVERIFY(onScreen(w) != before);

    requireChild<QAbstractButton>(w, "DACBu")->click();
    QVERIFY(rig_->waitForDevice());
    settle();
    tickShowsTheWholeWindow(w, "DAC picture");

    // The KYM timer cell changes on every poll.
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(quietPanel(12, 4, {}, true)));
    KYController& k = rig_->w();
    showWindow(k);
    const QString timer = cell(k, "Timer");
    deviceClock().sleepMs(6190 * 40);
    k.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QVERIFY(cell(k, "Timer") != timer);
    tickShowsTheWholeWindow(k, "KYM timer");
  }

  // Nothing changed: a tick repaints the live picture while it is shown and nothing else.
  void tickPaintsOnlyTheLivePicture() {
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(quietPanel(12, 4)));
    KYController& w = rig_->w();
    showWindow(w);
    auto* table = requireChild<Table_design>(w, "InfoTable");
    auto* tableView = new PaintCounter(table->viewport());
    auto* title = new PaintCounter(requireChild<QWidget>(w, "title"));
    auto* picture = new PaintCounter(requireChild<QWidget>(w, "widget_2D"));
    w.repaint();
    settle();
    QCOMPARE(tableView->paints, 0);
    QCOMPARE(title->paints, 0);
    QCOMPARE(picture->paints, 0); // not shown on the start page

    requireChild<QAbstractButton>(w, "DACBu")->click();
    QVERIFY(rig_->waitForDevice());
    settle();
    tableView->paints = title->paints = picture->paints = 0;
    w.repaint();
    settle();
    QVERIFY(picture->paints > 0);
    QCOMPARE(tableView->paints, 0);
    QCOMPARE(title->paints, 0);

    // A changed value repaints its table (the cell) without a tick.
    table->findCell(QStringLiteral("tx"))->setText(QStringLiteral("13"));
    settle();
    QVERIFY(tableView->paints > 0);
    QCOMPARE(title->paints, 0);
  }

  void columnWidthChanges() {
    QTableWidget t(3, 2);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c)
        t.setItem(r, c, new QTableWidgetItem(QStringLiteral("v%1%2").arg(r).arg(c)));
    QVERIFY(takeColumnWidthChange(&t)); // the first call: nothing fitted yet
    QVERIFY(!takeColumnWidthChange(&t));

    t.item(1, 1)->setText(QStringLiteral("v11")); // the same text: no change
    QVERIFY(!takeColumnWidthChange(&t));
    t.item(1, 1)->setText(QStringLiteral("wider value"));
    QVERIFY(takeColumnWidthChange(&t));
    QVERIFY(!takeColumnWidthChange(&t));
    t.item(0, 0)->setToolTip(QStringLiteral("tip"));
    QVERIFY(takeColumnWidthChange(&t));

    QFont big = t.font();
    big.setPointSize(big.pointSize() + 6);
    t.setFont(big);
    QVERIFY(takeColumnWidthChange(&t));
    t.horizontalHeader()->resizeSection(0, 300); // by hand: fitted again on the next tick
    QVERIFY(takeColumnWidthChange(&t));
    t.insertRow(1);
    QVERIFY(takeColumnWidthChange(&t));
    t.setHorizontalHeaderLabels({QStringLiteral("a"), QStringLiteral("b")});
    QVERIFY(takeColumnWidthChange(&t));
    QVERIFY(!takeColumnWidthChange(&t));
    QVERIFY(!takeColumnWidthChange(nullptr));
  }
};

QTEST_MAIN(TestRepaintPixels)
#include "tst_repaint_pixels.moc"
