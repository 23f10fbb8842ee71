// The calibration window and the Touch Rotation dialog from the main window, on the virtual
// controller: targets, area mode with synthetic mouse drags, every way out, rotation writes.
#include "core/calibration/calibration_math.h"
#include "core/calibration/rotation_math.h"
#include "gui/calibration/accuracy_window.h"
#include "gui/calibration/calchoosedia.h"
#include "gui/calibration/calwindow.h"
#include "support/device_rig.h"
#include "support/widget_lookup.h"
#include "support/window_rig.h"
#include "ui_calchoosedia.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <cmath>

namespace {

// The window covers the real screen (the offscreen platform's is 800 × 600); only its
// orientation is put in by the tests.
QRect screenRect() {
  return QGuiApplication::primaryScreen()->geometry();
}

// A controller whose coordinates run to 4095 (no resolution code) with this calibration.
Scenario calScenario(const QString& calibration) {
  const QByteArray json =
      QStringLiteral(R"({"resolution": 0, "calibration": %1})").arg(calibration).toUtf8();
  return scenarioFromJson(json.constData());
}

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPoint from, QPoint to) {
  mouse(w, QEvent::MouseButtonPress, from);
  mouse(w, QEvent::MouseMove, (from + to) / 2);
  mouse(w, QEvent::MouseMove, to);
  mouse(w, QEvent::MouseButtonRelease, to);
}

// Saves a picture of the window when KY_SCREENSHOTS names a folder (for a person to look at).
void shot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("KY_SCREENSHOTS");
  if (!dir.isEmpty())
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestCalWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<WindowRig> rig_;

  CalWindow* startFromButton(const Scenario& s, int orientation = 0) {
    rig_.reset();
    setCalScreenProvider([orientation](const QWidget*) {
      return CalScreenInfo{screenRect(), orientation, {}};
    });
    rig_ = std::make_unique<WindowRig>(s);
    rig_->w().show();
    requireChild<QPushButton>(rig_->w(), "CalibBu")->click();
    return qobject_cast<CalWindow*>(rig_->w().calibrationPage().calWindow.data());
  }
  int writes() const { return rig_->count('S', 0x03); }
  CalPayload stored() const {
    std::lock_guard<std::recursive_mutex> l(rig_->vc->lock());
    const std::vector<uint8_t>& b = rig_->vc->blobs["calibration.payload"];
    return b.size() == 10 ? CalPayload::fromBytes(b.data()) : CalPayload{};
  }

private slots:
  void initTestCase() {
    if (screenRect().size() != QSize(800, 600))
      QSKIP("the expected figures are those of an 800 x 600 screen (QT_QPA_PLATFORM=offscreen)");
  }
  void cleanup() {
    rig_.reset();
    setCalScreenProvider(nullptr);
  }

  // From the Calib button to the completion: full screen, targets where the controller
  // asks, one write with calDone 1, touch on, the main window back, the program alive.
  void completesFromCalibButton() {
    QSignalSpy lastWindow(qApp, &QGuiApplication::lastWindowClosed);
    CalWindow* w = startFromButton(calScenario(R"({"targets": [1, 5], "pollsPerTarget": 8})"));
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->geometry(), screenRect());
    QVERIFY(!rig_->w().isVisible());
    QVERIFY(!rig_->vc->touchEnabled); // off while calibrating
    // Centred by the screen's fortieths; never smaller than its text needs.
    QCOMPARE(w->areaModeBox()->geometry().topLeft(), QPoint(340, 270));
    QCOMPARE(w->hintLabel()->x(), 340);
    QCOMPARE(w->quitButton()->x(), 380);
    QVERIFY(w->quitButton()->width() >= 40 && w->quitButton()->height() >= 30);
    QVERIFY(w->quitButton()->y() >= w->hintLabel()->geometry().bottom());

    // Target 1 at P1 = (80, 60) with its cross, then the centre target (400, 300).
    QTRY_VERIFY_WITH_TIMEOUT(w->targetCode() == 1 && w->progress() >= 75, 5000);
    const QImage img = w->grab().toImage();
    shot(w, "calwindow_target1");
    const int r = calTargetRadius(w->payload(), w->screenGeometry());
    QCOMPARE(r, 30);
    QCOMPARE(QColor(img.pixel(83, 63)), QColor(Qt::green));
    QCOMPARE(QColor(img.pixel(80 + r - 3, 60)), QColor(Qt::black)); // the cross
    QCOMPARE(QColor(img.pixel(80 + r + 5, 60)), QColor(Qt::white));
    QTRY_VERIFY_WITH_TIMEOUT(w->targetCode() == 5, 5000);
    // Repaints of any number write nothing: the paint handler is not the device's door.
    for (int i = 0; i < 20; ++i)
      w->repaint();
    QCOMPARE(writes(), 0);

    QPointer<CalWindow> guard(w);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    QCOMPARE(writes(), 1);
    QCOMPARE(stored(), (CalPayload{1, 0, 0, 4095, 0, 4095}));
    QVERIFY(rig_->w().isVisible());
    QVERIFY(rig_->vc->touchEnabled);
    QCOMPARE(lastWindow.count(), 0);
  }

  // The accuracy check from its button on an 800 x 600 screen of 200 x 150 mm (0.25 mm a
  // pixel): the controller's touches land at each target plus the scenario's offset.
  void accuracyCheck_data() {
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<double>("maxErrorMm");
    QTest::addColumn<int>("misclicks");
    QTest::newRow("pass") << QByteArray(R"("verifyOffset": [3, -2])") << true
                          << std::hypot(0.75, 0.5) << 0;
    QTest::newRow("calibrate again")
        << QByteArray(R"("verifyOffset": [20, 0])") << false << 5.0 << 0;
    QTest::newRow("a misclick asked again")
        << QByteArray(R"("verifyMisclicks": 1, "verifyOffset": [0, 4])") << true << 1.0 << 1;
  }
  void accuracyCheck() {
    QFETCH(QByteArray, keys);
    QFETCH(bool, pass);
    QFETCH(double, maxErrorMm);
    QFETCH(int, misclicks);
    rig_.reset();
    setCalScreenProvider([](const QWidget*) {
      return CalScreenInfo{screenRect(), 0, QSizeF(200, 150)};
    });
    const QByteArray json = R"({"resolution": 0, "verifyScreen": [800, 600], )" + keys + "}";
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(json.constData()));
    rig_->w().show();
    QPushButton* button = requireChild<QPushButton>(rig_->w(), "AccuracyBu");
    QVERIFY(button->isVisible() && button->isEnabled());
    button->click();
    auto* w = qobject_cast<AccuracyWindow*>(rig_->w().calibrationPage().accuracyWindow.data());
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->geometry(), screenRect());
    QVERIFY2(w->instructionLabel()->text().contains("Escape stops"),
             qPrintable(w->instructionLabel()->text()));
    QVERIFY(!w->closeButton()->isVisible());
    // The first target near the top left corner, drawn where the operator must touch.
    QTRY_VERIFY_WITH_TIMEOUT(w->data() != nullptr, 5000);
    QCOMPARE(w->data()->target, 0);
    const QImage img = w->grab().toImage();
    shot(w, "accuracy_target1");
    QCOMPARE(QColor(img.pixel(120 + 10, 90)), QColor(Qt::black)); // the cross at (120, 90)
    QVERIFY(!rig_->vc->touchEnabled); // off while the targets are touched

    QTRY_VERIFY_WITH_TIMEOUT(!w->checking(), 10000);
    const CalVerifyData* d = w->data();
    QVERIFY(d && d->complete);
    QCOMPARE(d->pass, pass);
    QVERIFY2(std::abs(d->maxErrorMm - maxErrorMm) < 0.02,
             qPrintable(QString::number(d->maxErrorMm)));
    QCOMPARE(d->touches[0].misclicks, misclicks);
    QVERIFY(w->resultLabel()->isVisible());
    QVERIFY2(w->resultLabel()->text().endsWith(pass ? "tolerance 2.00 mm: pass"
                                                    : "tolerance 2.00 mm: calibrate again"),
             qPrintable(w->resultLabel()->text()));
    shot(w, "accuracy_result");
    QVERIFY(rig_->vc->touchEnabled);
    QVERIFY(w->closeButton()->isVisible() && w->closeButton()->isEnabled());
    QPointer<AccuracyWindow> guard(w);
    w->closeButton()->click();
    QTRY_VERIFY(guard.isNull());
  }

  // The window says in one line what to do; when the controller completes, the operator is
  // told so and offered the accuracy check, which then runs on the same controller.
  void completionOffersAccuracyCheck_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes);
    QTest::newRow("no") << int(QMessageBox::No);
  }
  void completionOffersAccuracyCheck() {
    QFETCH(int, answer);
    rig_.reset();
    setCalScreenProvider([](const QWidget*) {
      return CalScreenInfo{screenRect(), 0, QSizeF(200, 150)};
    });
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(
        R"({"resolution": 0, "verifyScreen": [800, 600], "verifyOffset": [2, 2],
            "calibration": {"targets": [1, 2], "pollsPerTarget": 4}})"));
    rig_->w().show();
    rig_->prompts->buttons.enqueue(QMessageBox::StandardButton(answer));
    requireChild<QPushButton>(rig_->w(), "CalibBu")->click();
    QPointer<CalWindow> cal =
        qobject_cast<CalWindow*>(rig_->w().calibrationPage().calWindow.data());
    QVERIFY(cal);
    QLabel* line = cal->instructionLabel();
    QVERIFY(line->isVisible());
    QVERIFY2(line->text().contains("circle") && line->text().contains("Escape stops"),
             qPrintable(line->text()));
    QVERIFY(!line->geometry().intersects(cal->areaModeBox()->geometry()));
    QTRY_VERIFY_WITH_TIMEOUT(cal.isNull(), 5000);
    QTRY_COMPARE(rig_->prompts->messages().size(), 1);
    QVERIFY2(rig_->prompts->messages()[0].contains("Calibration done"),
             qPrintable(rig_->prompts->messages()[0]));
    QPointer<QDialog> check = rig_->w().calibrationPage().accuracyWindow;
    if (answer == QMessageBox::No) {
      QVERIFY(check.isNull());
      return;
    }
    auto* w = qobject_cast<AccuracyWindow*>(check.data());
    QVERIFY(w && w->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w->checking(), 10000);
    QVERIFY(w->data() && w->data()->pass);
    QTest::keyClick(w, Qt::Key_Escape);
    QTRY_VERIFY(check.isNull());
    QVERIFY(rig_->vc->touchEnabled);
  }

  // The screen size typed into an open Touch Rotation dialog (tenths of a millimetre) is the
  // one the errors are measured in; the display's own (200 x 150 mm here) only without it.
  void accuracyCheckTakesTheRotationDialogsSize() {
    rig_.reset();
    setCalScreenProvider([](const QWidget*) {
      return CalScreenInfo{screenRect(), 0, QSizeF(200, 150)};
    });
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(
        R"({"variant": "KYM", "resolution": 0, "verifyScreen": [800, 600],
            "verifyOffset": [4, 0]})"));
    KYController& main = rig_->w();
    main.show();
    QPushButton* rotate = requireChild<QPushButton>(main, "RotateBu");
    QVERIFY(rotate->isEnabled());
    rotate->click();
    auto* dia = main.findChild<CalChooseDia*>();
    QVERIFY(dia && dia->isVisible());
    dia->form()->ScWidthSBox->setValue(1000); // 100 mm: 0.125 mm a pixel
    dia->form()->ScHeightSBox->setValue(750);
    requireChild<QPushButton>(main, "AccuracyBu")->click();
    auto* w = qobject_cast<AccuracyWindow*>(main.calibrationPage().accuracyWindow.data());
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->checking(), 10000);
    QVERIFY(w->data() && w->data()->complete);
    QVERIFY2(std::abs(w->data()->maxErrorMm - 0.5) < 0.02,
             qPrintable(QString::number(w->data()->maxErrorMm)));
    w->closeButton()->click();
  }

  // Escape during the check stops it; touch output comes back on.
  void accuracyCheckEscape() {
    rig_.reset();
    setCalScreenProvider([](const QWidget*) {
      return CalScreenInfo{screenRect(), 0, QSizeF(200, 150)};
    });
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(R"({"verifyOffset": [0, 0]})"));
    rig_->w().show();
    requireChild<QPushButton>(rig_->w(), "AccuracyBu")->click();
    QPointer<AccuracyWindow> w =
        qobject_cast<AccuracyWindow*>(rig_->w().calibrationPage().accuracyWindow.data());
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!rig_->vc->touchEnabled, 5000);
    QTest::keyClick(w.data(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 5000);
    QVERIFY(rig_->vc->touchEnabled);
  }

  // A screen whose size in millimetres is unknown cannot be measured: refused, said so.
  void accuracyCheckNeedsMillimetres() {
    rig_.reset();
    setCalScreenProvider([](const QWidget*) { return CalScreenInfo{screenRect(), 0, QSizeF()}; });
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(R"({"verifyOffset": [0, 0]})"));
    rig_->w().show();
    requireChild<QPushButton>(rig_->w(), "AccuracyBu")->click();
    QVERIFY(rig_->w().calibrationPage().accuracyWindow.isNull());
    QCOMPARE(rig_->prompts->messages().size(), 1);
    QVERIFY(rig_->prompts->messages().first().contains("millimetres"));
    QVERIFY(rig_->vc->touchEnabled);
  }

  // Touch output that could not be switched back on is no success: the window says so
  // (the record was written all the same).
  void touchOnFailureShown() {
    CalWindow* w = startFromButton(scenarioFromJson(
        R"({"resolution": 0, "calibration": {"targets": [1]},
            "faults": [{"op": "SET", "command": 1, "after": 1}]})"));
    QVERIFY(w);
    QPointer<CalWindow> guard(w);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    QCOMPARE(writes(), 1);
    QTRY_COMPARE(rig_->prompts->messages().size(), 1);
    QVERIFY2(rig_->prompts->messages()[0].contains("touch output could not be switched back on"),
             qPrintable(rig_->prompts->messages()[0]));
  }

  // Area mode: a rectangle dragged up and to the left sets the limits of its example;
  // one too small changes nothing; Quit writes the payload with the area.
  void areaModeAndQuit() {
    CalWindow* w = startFromButton(calScenario(R"({"targets": [1], "complete": false})"));
    QVERIFY(w);
    w->areaModeBox()->setChecked(true);
    QCOMPARE(w->hintLabel()->text(),
             QStringLiteral(" use the mouse left\n button to draw\n touch area"));
    QCOMPARE(w->payload().areaMode, uint8_t(1));

    // e · 80 / 800 = 409.5 and e · 400 / 800 = 2047.5, truncated.
    drag(w, QPoint(400, 300), QPoint(80, 60));
    QCOMPARE(w->payload(), (CalPayload{0, 1, 409, 2047, 409, 2047}));
    QVERIFY(!w->drawing());
    // The targets moved into the area: P1 at 10 % of it.
    QTRY_VERIFY_WITH_TIMEOUT(w->targetCode() == 1, 5000);
    shot(w, "calwindow_area");

    // 79 pixels wide: ignored; the outline stays where it was dragged.
    drag(w, QPoint(500, 100), QPoint(579, 400));
    QCOMPARE(w->payload(), (CalPayload{0, 1, 409, 2047, 409, 2047}));
    QCOMPARE(w->areaRect().width, 79);
    // A drag beyond the window ends at its border.
    drag(w, QPoint(160, 120), QPoint(1400, 1300));
    QCOMPARE(w->payload(), (CalPayload{0, 1, 819, 4095, 819, 4095}));
    // Drawing shows the red rectangle while the button is held.
    mouse(w, QEvent::MouseButtonPress, QPoint(240, 180));
    mouse(w, QEvent::MouseMove, QPoint(480, 360));
    QVERIFY(w->drawing());
    QCOMPARE(QColor(w->grab().toImage().pixel(260, 200)), QColor(Qt::red));
    shot(w, "calwindow_drawing");
    mouse(w, QEvent::MouseButtonRelease, QPoint(480, 360));

    QPointer<CalWindow> guard(w);
    QTest::mouseClick(w->quitButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    QCOMPARE(writes(), 1);
    QCOMPARE(stored(), (CalPayload{0, 1, 1228, 2457, 1228, 2457}));
    QVERIFY(rig_->vc->touchEnabled);
    QVERIFY(rig_->w().isVisible());
  }

  // Unchecking the box: the whole range again and the targets back at 10 % and 90 %.
  void uncheckRestoresFullRange() {
    CalWindow* w = startFromButton(calScenario(R"({"complete": false})"));
    QVERIFY(w);
    w->areaModeBox()->setChecked(true);
    drag(w, QPoint(80, 60), QPoint(400, 300));
    QVERIFY(w->payload() != fullRangePayload(4095));
    w->areaModeBox()->setChecked(false);
    QCOMPARE(w->payload(), fullRangePayload(4095));
    QVERIFY(w->areaRect().empty());
    QVERIFY(w->hintLabel()->text().isEmpty());
    const auto c = calCornerTargets(w->payload(), w->screenGeometry());
    QCOMPARE(c[0], (CalPoint{80, 60}));
    QCOMPARE(c[2], (CalPoint{720, 540}));
  }

  // Escape and the window manager's close end it like Quit: one write, touch on.
  void everyWayOut_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("escape") << "escape";
    QTest::newRow("window manager") << "close";
    QTest::newRow("reject") << "reject";
  }
  void everyWayOut() {
    QFETCH(QString, how);
    CalWindow* w = startFromButton(calScenario(R"({"targets": [2], "complete": false})"));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(w->targetCode() == 2, 5000);
    QPointer<CalWindow> guard(w);
    if (how == "escape")
      QTest::keyClick(w, Qt::Key_Escape);
    else if (how == "close")
      w->close();
    else
      w->reject();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    QCOMPARE(writes(), 1);
    QCOMPARE(stored().calDone, uint8_t(0));
    QVERIFY(rig_->vc->touchEnabled);
    QVERIFY(rig_->w().isVisible());
  }

  // The program ending while calibrating: the device thread's stop runs the same finish.
  void programEndsWhileCalibrating() {
    CalWindow* w = startFromButton(calScenario(R"({"targets": [3], "complete": false})"));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(w->targetCode() == 3, 5000);
    rig_->window.reset();
    QCOMPARE(writes(), 1);
    QCOMPARE(stored().calDone, uint8_t(0));
    QVERIFY(rig_->vc->touchEnabled);
  }

  // A 127 left from the last calibration does not end this one at once.
  void leftOverCompletionIgnored() {
    CalWindow* w = startFromButton(calScenario(
        R"({"targets": [1], "pollsPerTarget": 6, "initialCode": 127, "staleCompletionPolls": 4})"));
    QVERIFY(w);
    QPointer<CalWindow> guard(w);
    QTRY_VERIFY_WITH_TIMEOUT(w->targetCode() == 1, 5000);
    QCOMPARE(writes(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    QCOMPARE(writes(), 1);
    QCOMPARE(stored().calDone, uint8_t(1));
  }

  // The display's rotation from the screen moves the targets: orientation 1 puts P1 at
  // the top right.
  void orientationFromScreen() {
    CalWindow* w = startFromButton(calScenario(R"({"targets": [1], "complete": false})"), 1);
    QVERIFY(w);
    QCOMPARE(w->screenGeometry().orientation, 1);
    const auto c = calCornerTargets(w->payload(), w->screenGeometry());
    QCOMPARE(c[0], (CalPoint{720, 60}));
    QTRY_VERIFY_WITH_TIMEOUT(w->targetCode() == 1, 5000);
    QCOMPARE(QColor(w->grab().toImage().pixel(720 - 15, 60)), QColor(Qt::black));
    w->calStop();
    QPointer<CalWindow> guard(w);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
  }

  // A screen of no size: refused with a message, nothing sent, the main window stays.
  void zeroSizedScreenRefused() {
    rig_ = std::make_unique<WindowRig>(calScenario("{}"));
    setCalScreenProvider([](const QWidget*) { return CalScreenInfo{QRect(0, 0, 0, 0), 0, {}}; });
    rig_->w().show();
    rig_->vc->clearExchanges();
    rig_->w().newCal();
    QVERIFY(rig_->w().calibrationPage().calWindow.isNull());
    QVERIFY(rig_->w().isVisible());
    QCOMPARE(rig_->prompts->messages().size(), 1);
    QCOMPARE(rig_->count('S', 0x02), 0);
    QCOMPARE(rig_->count('S', 0x01), 0);
  }

  // ---- Touch Rotation (KYM) ----

  void rotationApply() {
    rig_ =
        std::make_unique<WindowRig>(scenarioFromJson(R"({"variant": "KYM", "tx": 40, "rx": 24})"));
    KYController& main = rig_->w();
    QVERIFY(requireChild<QPushButton>(main, "RotateBu")->isEnabled());
    main.RotatePage();
    auto* dia = main.findChild<CalChooseDia*>();
    QVERIFY(dia);
    Ui::CalChooseDia* f = dia->form();
    QCOMPARE(dia->windowTitle(), QStringLiteral("Touch Rotation"));
    QCOMPARE(f->SWid->currentIndex(), 1);
    f->angel180Ra->setChecked(true);
    QTest::mouseClick(f->ApplyBu, Qt::LeftButton);
    QVERIFY(rig_->waitForDevice());
    shot(dia, "calchoosedia");
    QCOMPARE(f->MsgLa->text(), QStringLiteral("Apply successfully"));
    QCOMPARE(rig_->vc->paramValue("calibrateX1"), 9053);
    QCOMPARE(rig_->vc->paramValue("calibrateY1"), 5364);
    QCOMPARE(rig_->vc->paramValue("calibrateX4"), 930);
    // The table was read again after the write and shows the new value.
    auto* table = requireChild<QTableWidget>(main, "tableWidget_Param");
    bool shown = false;
    for (int r = 0; r < table->rowCount(); ++r)
      shown = shown ||
              (table->item(r, 0)->text() == "calibrateX1" && table->item(r, 1)->text() == "9053");
    QVERIFY(shown);
  }

  void rotationRefusals_data() {
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<QString>("message");
    QTest::newRow("size below 3") << 2 << 1739 << false << "Size error";
    QTest::newRow("points outside the entries' range") << 9000 << 9000 << false << "Size error";
    QTest::newRow("no controller") << 3093 << 1739 << true << "Connect to board failed";
  }
  void rotationRefusals() {
    QFETCH(int, screenWidth);
    QFETCH(int, screenHeight);
    QFETCH(bool, unplug);
    QFETCH(QString, message);
    rig_ =
        std::make_unique<WindowRig>(scenarioFromJson(R"({"variant": "KYM", "tx": 40, "rx": 24})"));
    rig_->w().RotatePage();
    auto* dia = rig_->w().findChild<CalChooseDia*>();
    Ui::CalChooseDia* f = dia->form();
    f->ScWidthSBox->setValue(screenWidth);
    f->ScHeightSBox->setValue(screenHeight);
    const int32_t before = rig_->vc->paramValue("calibrateX1");
    rig_->vc->clearExchanges();
    if (unplug)
      rig_->vc->unplug();
    f->ApplyBu->click();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(f->MsgLa->text(), message);
    QVERIFY(f->MsgLa->styleSheet().contains("Red"));
    QVERIFY(f->ApplyBu->isEnabled());
    QCOMPARE(rig_->count('S', 0x0F), 0);
    QCOMPARE(rig_->vc->paramValue("calibrateX1"), before);
    // A click anywhere in the dialog clears the message.
    QTest::mouseClick(dia, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(f->MsgLa->text().isEmpty());
  }

  // The sizes are tenths of a millimetre; a 14" panel typed in mm asks before writing.
  void rotationSizesInMillimetres_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("written");
    QTest::newRow("no") << int(QMessageBox::No) << "Not applied: check the sizes (0.1 mm)" << false;
    QTest::newRow("yes") << int(QMessageBox::Yes) << "Apply successfully" << true;
  }
  void rotationSizesInMillimetres() {
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(bool, written);
    rig_ =
        std::make_unique<WindowRig>(scenarioFromJson(R"({"variant": "KYM", "tx": 40, "rx": 24})"));
    rig_->w().RotatePage();
    auto* dia = rig_->w().findChild<CalChooseDia*>();
    Ui::CalChooseDia* f = dia->form();
    QCOMPARE(f->label_mm1->text(), QStringLiteral("0.1 mm"));
    f->TPWidthSBox->setValue(310);
    f->TPHeightSBox->setValue(175);
    f->ScWidthSBox->setValue(309);
    f->ScHeightSBox->setValue(174);
    rig_->prompts->buttons.enqueue(QMessageBox::StandardButton(answer));
    const int32_t before = rig_->vc->paramValue("calibrateX1");
    f->ApplyBu->click();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(rig_->prompts->messages().size(), 1);
    QVERIFY(rig_->prompts->messages().first().contains("1.4 inch"));
    QCOMPARE(f->MsgLa->text(), message);
    QCOMPARE(rig_->vc->paramValue("calibrateX1") != before, written);
  }

  // Diagonal, ratio and sizes follow each other; a diagonal that is no number disables Apply.
  void diagonalAndSizes() {
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(R"({"variant": "KYM"})"));
    rig_->w().RotatePage();
    Ui::CalChooseDia* f = rig_->w().findChild<CalChooseDia*>()->form();
    QCOMPARE(f->inchCBox->count(), 30);
    QCOMPARE(f->inchCBox->itemText(29), QStringLiteral("24.5"));
    QCOMPARE(f->ratioCBox->currentText(), QStringLiteral("16:9"));
    f->inchCBox->setCurrentIndex(8); // 14.0
    QCOMPARE(f->ScWidthSBox->value(), 3099);
    QCOMPARE(f->TPWidthSBox->value(), 3099);
    QCOMPARE(f->ScHeightSBox->value(), 1743);
    QCOMPARE(f->TPHeightSBox->value(), 1743);
    f->ScWidthSBox->setValue(3093);
    f->ScHeightSBox->setValue(1739);
    QCOMPARE(f->inchCBox->currentText(), QStringLiteral("14.0"));
    QCOMPARE(f->TPWidthSBox->value(), 3099); // the panel keeps its size
    for (const char* bad : {"abc", "inf", "nan"}) {
      f->inchCBox->setEditText(QString::fromLatin1(bad));
      QVERIFY2(!f->ApplyBu->isEnabled(), bad);
    }
    f->inchCBox->setEditText(QStringLiteral("15.6"));
    QVERIFY(f->ApplyBu->isEnabled());
  }
};

QTEST_MAIN(TestCalWindow)
#include "tst_calwindow.moc"
