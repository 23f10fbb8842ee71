// The main window's signal views: start-up log, modes, repaint cycle, CDC page, line selection.
#include "signal_fixture.h"

#include "gui/app/kycontroller.h"
#include "gui/signal/noise_dialog.h"
#include "gui/signal/semaphoredia.h"
#include "gui/signal/signal_colour.h"
#include "support/window_rig.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QtTest>

#include "support/widget_lookup.h"

class TestSignalMainWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<WindowRig> rig_;

  // A rig for the scenario; the window is made by open() (or at once).
  WindowRig& simulate(const QByteArray& json, bool construct = true) {
    // The old rig goes first; assigning alone would build the new one while the old one is still
    // alive.
    rig_.reset();
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(json.constData()), construct);
    // The reference is valid only until the next simulate() or cleanup().
    return *rig_;
  }
  template <typename T = QWidget> static T* child(KYController& w, const char* name) {
    return requireChild<T>(w, name);
  }
  int count(char kind, uint8_t command) const { return rig_->count(kind, command); }

private slots:
  void cleanup() { rig_.reset(); }

  void startupLog() {
    {
      WindowRig& rig = simulate(quietPanel(12, 4), false);
      rig.vc->unplug();
      rig.open();
      QVERIFY(!QFile::exists("MtC.log")); // no controller, no log
    }
    WindowRig& rig = simulate(quietPanel(12, 4), false);
    {
      QFile stale("MtC.log");
      QVERIFY(stale.open(QIODevice::WriteOnly));
      stale.write("stale\nstale\nstale\n");
    }
    KYController& w = rig.open();
    QFile log("MtC.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QCOMPARE(lines[0], QByteArray("  12   4"));
    QCOMPARE(lines[1], QByteArray(" 140").repeated(12));
    QCOMPARE(lines[5], QByteArray());
    QCOMPARE(lines[6], QByteArray("   0").repeated(12));
    QCOMPARE(lines[11], QByteArray("  12  40")); // the DAC table of the frame set
    QCOMPARE(int(w.session().dacTable()->at(0).rows), 12);
  }

  void dacTableAfterReconnection() {
    WindowRig& rig = simulate(quietPanel(12, 4), false);
    rig.vc->unplug();
    KYController& w = rig.open();
    QVERIFY(!w.session().dacTable() || dacBlockCount(w.session().dacTable()->data()) == 0);
    rig.vc->replug();
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QVERIFY(w.deviceState()->ready);
    QCOMPARE(dacBlockCount(w.session().dacTable()->data()), 1);
    QCOMPARE(w.session().dacTable()->at(0).at(0, 0), 200);
  }

  void repaintReadsOnlyForTheLivePictures_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("reads");
    QTest::newRow("2D") << "Button_2D" << 1 << 2 << true;
    QTest::newRow("DAC") << "DACBu" << 6 << 2 << false;
    QTest::newRow("3D") << "Button_3D" << 3 << 0 << false;
    QTest::newRow("CDC") << "Button_1D" << -1 << 4 << false;
  }
  // The 2D picture's frame and point reads run on the device thread every 400 ms, and
  // only while the 2D picture is shown.
  void repaintReadsOnlyForTheLivePictures() {
    QFETCH(QString, button);
    QFETCH(int, mode);
    QFETCH(int, page);
    QFETCH(bool, reads);
    simulate(quietPanel(12, 4));
    KYController& w = rig_->w();
    child<QAbstractButton>(w, qPrintable(button))->click();
    QCOMPARE(w.signalPage().displayMode, mode);
    QCOMPARE(child<QStackedWidget>(w, "tab_display")->currentIndex(), page);
    if (button == "Button_1D")
      child<QAbstractButton>(w, "Button_3D")->click(); // the CDC table reads on its own
    QTest::qWait(100);
    rig_->vc->clearExchanges();
    w.repaint();
    QTest::qWait(1000);
    if (reads) {
      QVERIFY(count('S', 'R') >= 2);
      QCOMPARE(count('S', 0x51), count('S', 'R'));
      for (const auto& e : rig_->vc->exchanges())
        QVERIFY(e.thread != std::this_thread::get_id()); // never on the GUI thread
    } else {
      QCOMPARE(count('S', 'R'), 0);
      QCOMPARE(count('S', 0x51), 0);
    }
  }

  void pictureOnWidget2D() {
    // A still touch in the middle of a 12 x 4 panel.
    simulate(quietPanel(12, 4, R"("touches":[{"from":[8192,8192]}])"));
    KYController& w = rig_->w();
    w.resize(1200, 800);
    w.show();
    child<QAbstractButton>(w, "Button_2D")->click();
    QTRY_VERIFY(w.signalPage().lastFrame && w.signalPage().lastFrame->hasPoints);
    QWidget* surface = child(w, "widget_2D");
    QVERIFY(surface->isVisible());
    const QImage img = surface->grab().toImage();
    const int W = img.width(), H = img.height();
    QVERIFY(W > 100 && H > 100);
    // The touch point's circle at (W/2, H/2), white signal under it, black elsewhere.
    QCOMPARE(img.pixel(W / 2 + 15, H / 2 + 15), qRgb(255, 0, 0));
    QCOMPARE(img.pixel(2, 2), qRgb(0, 0, 0));
    QCOMPARE(img.pixel(W / 2 - 2, H / 2 - 2), qRgb(255, 255, 255));

    child<QAbstractButton>(w, "DACBu")->click();
    const QImage dac = surface->grab().toImage();
    QVERIFY(dac.pixel(W / 2, 2) != qRgb(0, 0, 0)); // the DAC picture replaced the 2D one
    QVERIFY(dac != img);

    // Not set up (the controller went away): nothing of either picture.
    rig_->vc->unplug();
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    w.ShowDACPic();
    const QImage none = surface->grab().toImage();
    QCOMPARE(none.pixel(W / 2, H / 2), w.palette().window().color().rgb());
  }

  void cdcPageAndLockButtons() {
    simulate(quietPanel(12, 4));
    KYController& w = rig_->w();
    w.show();
    auto* maxButton = child<QPushButton>(w, "MaxButton");
    auto* minButton = child<QPushButton>(w, "MinButton");
    QVERIFY(maxButton->isHidden());
    child<QAbstractButton>(w, "Button_1D")->click();
    QVERIFY(w.signalPage().signalTable);
    QPointer<SemaphoreDia> first = w.signalPage().signalTable;
    QVERIFY(!maxButton->isHidden());
    QVERIFY(!minButton->isHidden());
    QCOMPARE(w.signalPage().signalTable->model()->rowCount(), 12);

    minButton->click();
    QCOMPARE(w.signalPage().signalTable->holdMode(), 2);
    maxButton->click(); // checking Max while Min is checked
    QVERIFY(!minButton->isChecked());
    QCOMPARE(w.signalPage().signalTable->holdMode(), 1);
    maxButton->click();
    QCOMPARE(w.signalPage().signalTable->holdMode(), 0);

    // A second CDC click replaces the table.
    child<QAbstractButton>(w, "Button_1D")->click();
    QTRY_VERIFY(!first);
    QVERIFY(w.signalPage().signalTable);

    // Leaving page 4 destroys the table and hides the lock buttons.
    child<QAbstractButton>(w, "Button_2D")->click();
    QVERIFY(!w.signalPage().signalTable);
    QVERIFY(maxButton->isHidden());
    QVERIFY(minButton->isHidden());
    QCOMPARE(w.findChildren<SemaphoreDia*>().size(), 0);
  }

  void lineSelection_data() {
    QTest::addColumn<int>("axis");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    // 40 TX x 30 RX: "TX" selected limits by the RX count, "RX" by the TX count.
    QTest::newRow("TX, 31 refused")
        << 0 << "31" << 1 << "This number should be in the range of 1 to30";
    QTest::newRow("TX, 30 accepted") << 0 << "30" << 30 << "";
    QTest::newRow("RX, 40 accepted") << 1 << "40" << 40 << "";
    QTest::newRow("RX, 41 refused")
        << 1 << "41" << 1 << "This number should be in the range of 1 to40";
    QTest::newRow("zero accepted") << 0 << "0" << 0 << "";
    QTest::newRow("negative accepted") << 0 << "-3" << -3 << "";
    QTest::newRow("not a number is 0") << 1 << "abc" << 0 << "";
  }
  void lineSelection() {
    QFETCH(int, axis);
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, message);
    simulate(quietPanel(40, 30));
    KYController& w = rig_->w();
    auto shownMessages = [this] {
      QStringList out;
      for (const RecordedPrompt& p : rig_->prompts->shown)
        out << p.title + "|" + p.text;
      return out;
    };
    child<QComboBox>(w, "comboboxXY")->setCurrentIndex(axis);
    QCOMPARE(w.signalPage().lineAxis, axis == 0 ? QString("X") : QString("Y"));
    auto* edit = child<QLineEdit>(w, "LineditIndex");
    edit->setText(text);
    QCOMPARE(w.signalPage().lineIndex, index);
    if (message.isEmpty()) {
      QVERIFY(shownMessages().isEmpty());
      QCOMPARE(edit->text(), text);
    } else {
      QCOMPARE(shownMessages(), QStringList{"Critical|" + message});
      QCOMPARE(edit->text(), QString("1"));
    }
  }

  void uartButton() {
    simulate(quietPanel(4, 4, R"("uartLog":"Z")"));
    KYController& w = rig_->w();
    QVERIFY(child(w, "Uart_Button")->isEnabled());
    // Removed first, so that the file read below can only come from this click.
    QFile::remove("Uart.log");
    child<QAbstractButton>(w, "Uart_Button")->click();
    // The button is disabled while the device thread reads and enabled again when the read is
    // done, so this check must come before the wait.
    QVERIFY(!child(w, "Uart_Button")->isEnabled());
    QVERIFY(rig_->waitForDevice());
    QVERIFY(child(w, "Uart_Button")->isEnabled());
    QFile log("Uart.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Bytes are written in hex, four columns each, without leading zeros: "Z" is 5a, and the zero
    // byte after it is a single 0.
    QVERIFY(log.readAll().startsWith("  5a   0"));
  }

  // "Noise" as the operator uses it: frames and kind chosen, Start, the progress bar runs to
  // the end off the GUI thread, the map shows the nodes in their shades with the scale.
  void noiseFromButton() {
    simulate(quietPanel(6, 9, R"("touches":[{"from":[8000,8000]}])"));
    KYController& w = rig_->w();
    w.show();
    QAbstractButton* noise = child<QAbstractButton>(w, "NoiseBu");
    QVERIFY(noise->isVisible() && noise->isEnabled());
    noise->click();
    NoiseDialog* d = w.findChild<NoiseDialog*>();
    QVERIFY(d && d->isVisible());
    auto* frames = d->findChild<QSpinBox*>("framesBox");
    auto* kind = d->findChild<QComboBox*>("kindBox");
    auto* start = d->findChild<QPushButton*>("startButton");
    auto* bar = d->findChild<QProgressBar*>("progressBar");
    QVERIFY(frames && kind && start && bar);
    QCOMPARE(frames->maximum(), 10000);
    frames->setValue(40);
    kind->setCurrentText("R");
    start->click();
    QVERIFY(d->capturing());
    QVERIFY(!start->isEnabled()); // one capture at a time
    QTRY_VERIFY_WITH_TIMEOUT(!d->capturing(), 20000);
    QCOMPARE(bar->value(), 100);
    QVERIFY(start->isEnabled());
    const NoiseData* data = d->mapView()->data();
    QVERIFY(data);
    QCOMPARE(data->stats.frames(), 40);
    QCOMPARE(data->stats.tx(), 6);
    QCOMPARE(data->stats.rx(), 9);
    QVERIFY(count('S', 'R') >= 40);
    auto* summary = d->findChild<QLabel*>("summaryLabel");
    QVERIFY2(summary->text().startsWith("40 frames, TX 6 x RX 9: largest sigma"),
             qPrintable(summary->text()));
    // Each cell is painted in its node's shade of the scale.
    const QImage shot = d->mapView()->grab().toImage();
    const double top = d->mapView()->scaleMax();
    for (int t = 0; t < 6; ++t)
      for (int r = 0; r < 9; ++r) {
        const QRect cell = d->mapView()->cellRect(t, r);
        QVERIFY(!cell.isEmpty());
        QCOMPARE(shot.pixelColor(cell.center()).rgb(),
                 noiseColour(data->stats.sigma(t, r), top).rgb());
      }
    // A second click of the button raises the same dialog.
    noise->click();
    QCOMPARE(w.findChildren<NoiseDialog*>().size(), 1);
    d->close();
  }

  // The capture's colours: one scale from white to the signal's red, shared with kyctl.
  void noiseMapShades() {
    QCOMPARE(noiseColour(0, 4).rgb(), QColor(Qt::white).rgb());
    QCOMPARE(noiseColour(4, 4).rgb(), QColor(255, 0, 50).rgb());
  }
};

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestSignalMainWindow)
#include "tst_signal_mainwindow.moc"
