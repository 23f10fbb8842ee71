// The main window against the virtual controller: construction, set-up, status polling, language.
#include "core/config/config_dir.h"
#include "core/device/collect.h"
#include "core/link/device_clock.h"
#include "core/link/usb_hid.h"
#include "core/session/device_session.h"
#include "gui/app/kycontroller.h"
#include "gui/app/startup.h"
#include "gui/widgets/table_design.h"
#include "gui/widgets/titlebar.h"
#include "sim/sim_backend.h"
#include "support/window_rig.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include "support/widget_lookup.h"
#include <algorithm>

class TestMainWindow : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<WindowRig> rig_;
  // Shares the controller with the rig, so that tests can unplug it, change it and read the log of
  // its exchanges.
  std::shared_ptr<VirtualController> vc_;

  // A fresh rig for the device; the window comes with window(). With `polling` the
  // device thread polls the status by itself every 950 ms.
  void simulate(const Scenario& s, bool polling = false) {
    // The old controller reference and the old rig go before the new rig is built, so two rigs
    // never exist side by side. startUpExchangesAreTheSessionsOwn relies on this when it calls
    // simulate() twice.
    vc_.reset();
    rig_.reset();
    rig_ = std::make_unique<WindowRig>(s, false, polling);
    vc_ = rig_->vc;
    QVERIFY(vc_);
  }
  void simulate(const char* profile, bool polling = false) {
    simulate(catalogueScenario(profile), polling);
  }
  // Call this after the simulated device is in the state that start-up should find. A test that
  // wants a start without a controller, for example, unplugs it between simulate() and window().
  KYController& window() { return rig_->open(); }

  static QString cell(KYController& w, const char* name) {
    QTableWidgetItem* item = w.findChild<Table_design*>("InfoTable")->findCell(name);
    return item ? item->text() : QStringLiteral("<none>");
  }
  static int page(KYController& w) {
    return w.findChild<QStackedWidget*>("tab_display")->currentIndex();
  }
  template <typename T = QWidget> static T* child(KYController& w, const char* name) {
    return requireChild<T>(w, name);
  }
  // The buttons that follow the presence of a controller. RotateBu is left out because it also
  // depends on the product line, so tests check it separately.
  static QStringList deviceButtons() {
    return {"Button_1D",
            "Button_2D",
            "DACBu",
            "CalibBu",
            "toolButton_Test",
            "toolButton_Update",
            "toolButton_OfflineUpdate",
            "toolButton_Import",
            "toolButton_Export",
            "toolButton_Refresh"};
  }
  // "Online" is settled by the online update check that follows every set-up (no firmware
  // server answers here, so the check may already have disabled it): only its disabling
  // with the other buttons is checked.
  static bool allEnabled(KYController& w, bool enabled) {
    // With false, this asks that all of the buttons are disabled. That is stronger than
    // !allEnabled(w, true), which a single disabled button would satisfy.
    for (const QString& n : deviceButtons())
      if ((!enabled || n != QLatin1String("toolButton_Update")) &&
          child(w, qPrintable(n))->isEnabled() != enabled)
        return false;
    return true;
  }

  // The controls that need the application firmware are off, the update and the
  // parameter reload and export stay on.
  static bool firmwareControlsOff(KYController& w) {
    for (const char* n : {"toolButton_Test", "CalibBu", "RotateBu", "toolButton_Import",
                          "Button_1D", "Button_2D", "DACBu"})
      if (child(w, n)->isEnabled()) {
        qWarning("%s is on in the loader", n);
        return false;
      }
    for (const char* n : {"toolButton_OfflineUpdate", "toolButton_Export", "toolButton_Refresh"})
      if (!child(w, n)->isEnabled()) {
        qWarning("%s is off in the loader", n);
        return false;
      }
    return true;
  }
  // Double-clicks the value cell of the first parameter row; whether an editor opened.
  static bool editsParameter(KYController& w) {
    // The table is on the "Advanced" tab.
    auto* tabs = child<QTabWidget>(w, "tabWidget");
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    auto* t = child<QTableWidget>(w, "tableWidget_Param");
    if (tabs->currentIndex() != 1 || !t->isVisible() || t->rowCount() == 0)
      return false;
    const QRect cell = t->visualRect(t->model()->index(0, 1));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    QWidget* editor = QApplication::focusWidget();
    const bool editing = editor && editor != t && t->isAncestorOf(editor);
    if (editing)
      QTest::keyClick(editor, Qt::Key_Escape);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    return editing;
  }

private slots:
  void initTestCase() { deviceClock().setVirtual(true); }
  void cleanup() {
    resetConnectionState();
    vc_.reset();
    rig_.reset();
    setConfigDirectoryOverride(QString());
  }

  void constructsWithoutController() {
    simulate("ky");
    // Unplugged before the window exists, so start-up itself finds no controller.
    vc_->unplug();
    KYController& w = window();
    QVERIFY(w.session().facade());
    QVERIFY(!w.session().facade()->deviceReady);
    // Without a controller the session still has a facade, and it is the one that is not KYM.
    QVERIFY(!w.session().facade()->isKym());
    QCOMPARE(page(w), 5);
    QVERIFY(allEnabled(w, false));
    QVERIFY(!child(w, "RotateBu")->isEnabled());
    QCOMPARE(cell(w, "Status"), QStringLiteral("N/A"));
    QCOMPARE(cell(w, "tx"), QStringLiteral("0"));
    QCOMPARE(child<titleBar>(w, "title")->nameLabel()->text(),
             QStringLiteral("KYController 2.3.5"));
  }

  // Every device of the catalogue: the window sets it up with the facade of its variant,
  // its buttons, and its identity in the information table.
  void constructsWithController_data() { addCatalogueRows(); }
  void constructsWithController() {
    QFETCH(QString, device);
    const Scenario s = catalogueScenario(device);
    const bool kym = s.variant == "KYM";
    const bool loader = s.mode == "loader";
    simulate(s);
    KYController& w = window();
    QVERIFY(w.session().facade()->deviceReady);
    QVERIFY(w.deviceState()->ready);
    QCOMPARE(w.session().facade()->isKym(), kym);
    QCOMPARE(dynamic_cast<Collect_KYM*>(w.session().facade()) != nullptr, kym);
    QCOMPARE(w.deviceState()->loader, loader);
    if (loader)
      QVERIFY(firmwareControlsOff(w));
    else
      QVERIFY(allEnabled(w, true));
    QCOMPARE(child(w, "RotateBu")->isEnabled(), s.productLine == "KYM" && !loader);
    QCOMPARE(child(w, "label_DeviceNote")->isHidden(), !loader);
    // A loader has no device information (0x50 is not asked): no channel counts.
    QCOMPARE(cell(w, "tx"), QString::number(loader ? 0 : s.tx));
    QCOMPARE(cell(w, "rx"), QString::number(loader ? 0 : s.rx));
    QCOMPARE(cell(w, "HW"), QString::fromStdString(s.productLine + s.loaderName));
    QCOMPARE(cell(w, "Vid"), usbIdText(s.vid));
    QCOMPARE(cell(w, "Pid"), usbIdText(loader ? 0x5003 : s.pid));
    if (s.mcu2)
      QCOMPARE(cell(w, "SlaveFW"), QString::fromStdString(s.mcu2->name) + " " +
                                       QString::number(s.mcu2->major) + "." +
                                       QString::number(s.mcu2->minor));
    // A controller in its loader says so: it can be updated again from here.
    QCOMPARE(child(w, "label_LoaderMode")->isHidden(), !loader);
    // Hidden whatever the controller.
    for (const char* n : {"User_Button", "MaxButton", "MinButton", "Button_TestImport"})
      QVERIFY2(child(w, n)->isHidden(), n);
    QVERIFY(!child(w, "showButton")->isEnabled());
    QCOMPARE(page(w), 5);
    QVERIFY(w.isMaximized());
  }

  // The "User" button stays hidden; Ctrl+K opens the key-region editor all the same.
  void keyRegionEditorFromTheKeyboard() {
    simulate("ky");
    KYController& w = window();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(!w.keysPage().keyRegionDialog);
    QTest::keyClick(&w, Qt::Key_K, Qt::ControlModifier);
    QVERIFY(w.keysPage().keyRegionDialog);
    delete w.keysPage().keyRegionDialog.data();
  }

  // A controller in its loader (started in it, as after a failed update): every control
  // that needs its firmware is off and one line says why; a barcode does not bring "Test"
  // back, the parameters and the threshold take no edits, the key-region editor writes
  // nothing. Once the application runs again, all of it comes back.
  void loaderKeepsFirmwareControlsOff_data() {
    QTest::addColumn<QString>("device");
    QTest::newRow("KY") << "ky_loader";
    QTest::newRow("KYM") << "kym";
  }
  void loaderKeepsFirmwareControlsOff() {
    QFETCH(QString, device);
    Scenario s = catalogueScenario(device);
    s.mode = "loader";
    const bool kym = s.variant == "KYM";
    simulate(s);
    KYController& w = window();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.deviceState()->ready && w.deviceState()->loader);
    QVERIFY(firmwareControlsOff(w));
    auto* note = child<QLabel>(w, "label_DeviceNote");
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Controller in its loader — update its firmware"));
    // One line in the program's own font, on the window as small as it gets.
    QFont font(startup::uiFontFamily(), startup::fontPointSizeForDpi(96));
    font.setBold(true);
    QVERIFY(QFontMetrics(font).horizontalAdvance(note->text()) <= note->contentsRect().width());
    QVERIFY(note->toolTip().contains("Test, Calib, Rotate"));

    QTest::keyClicks(child(w, "lineEdit"), "P123");
    QVERIFY(!child(w, "toolButton_Test")->isEnabled());
    QVERIFY(!editsParameter(w));
    auto* thresh = child<Table_design>(w, "InfoTable")->findCell("thresh");
    QVERIFY(!(thresh->flags() & Qt::ItemIsEditable));
    for (QComboBox* box : child(w, "tableWidget_Param")->findChildren<QComboBox*>())
      QVERIFY(!box->isEnabled());
    QTest::keyClick(&w, Qt::Key_K, Qt::ControlModifier);
    QDialog* keys = w.keysPage().keyRegionDialog;
    QVERIFY(keys);
    QVERIFY(!requireChild<QPushButton>(*keys, "ApplyButton")->isEnabled());
    QVERIFY(!QDir("test").exists());

    // The application runs again (the controller restarts into it).
    vc_->setLoaderMode(false);
    vc_->unplug();
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    vc_->replug();
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QVERIFY(w.deviceState()->ready && !w.deviceState()->loader);
    QVERIFY(allEnabled(w, true));
    QCOMPARE(child(w, "RotateBu")->isEnabled(), kym);
    QVERIFY(note->isHidden());
    QVERIFY(requireChild<QPushButton>(*keys, "ApplyButton")->isEnabled());
    delete keys;
    QVERIFY(thresh->flags() & Qt::ItemIsEditable);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(editsParameter(w));
  }

  // Found but not opened (no udev rule, wrong group): said plainly, with what to do.
  void refusedAccessIsSaid() {
    Scenario s = catalogueScenario("ky");
    s.openError = 13;
    simulate(s);
    KYController& w = window();
    w.show();
    QVERIFY(!w.deviceState()->ready);
    QVERIFY(allEnabled(w, false));
    auto* note = child<QLabel>(w, "label_DeviceNote");
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().startsWith("A controller was found, but access to it was refused "
                                     "(error 13)"),
             qPrintable(note->text()));
    QVERIFY2(note->text().contains("udev rule") && note->text().contains("plug it in again"),
             qPrintable(note->text()));
    // Still refused at the next poll; gone altogether is not "refused".
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QVERIFY(note->isVisible());
    vc_->unplug();
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(note->text(),
             QStringLiteral("No controller connected — plug one in or check the cable"));
  }

  void infoTableValues_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("KY status") << "ky"
                               << "Status"
                               << "OK";
    QTest::newRow("KY tx") << "ky"
                           << "tx"
                           << "40";
    QTest::newRow("KY rx") << "ky"
                           << "rx"
                           << "24";
    QTest::newRow("KY points") << "ky"
                               << "points"
                               << "10";
    QTest::newRow("KY thresh") << "ky"
                               << "thresh"
                               << "30";
    QTest::newRow("KY threshold") << "ky"
                                  << "threshold"
                                  << "30";
    QTest::newRow("KY HW") << "ky"
                           << "HW"
                           << "KYL2";
    QTest::newRow("KY UserFW") << "ky"
                               << "UserFW"
                               << "touch_a 2.7";
    QTest::newRow("KY CoreFW") << "ky"
                               << "CoreFW"
                               << "c1 1.4";
    QTest::newRow("KY Pid") << "ky"
                            << "Pid"
                            << "0x3003";
    QTest::newRow("KY Vid") << "ky"
                            << "Vid"
                            << "0x3356";
    QTest::newRow("KY ID") << "ky"
                           << "ID"
                           << "KY40-24-A1";
    // The running time is a KYM value, so on a KY device the cell keeps its initial "N/A", while
    // the KYM row below starts at "0s".
    QTest::newRow("KY Timer untouched") << "ky"
                                        << "Timer"
                                        << "N/A";
    QTest::newRow("KY SlaveFW without MCU2") << "ky"
                                             << "SlaveFW"
                                             << "N/A";
    QTest::newRow("KYM HW") << "kym"
                            << "HW"
                            << "KYMM3";
    QTest::newRow("KYM tx") << "kym"
                            << "tx"
                            << "30";
    QTest::newRow("KYM rx") << "kym"
                            << "rx"
                            << "50";
    QTest::newRow("KYM UserFW") << "kym"
                                << "UserFW"
                                << "kym_u 3.2";
    // With an empty name the cell holds the version alone, without a leading blank; a named one
    // reads like "c1 1.4".
    QTest::newRow("KYM CoreFW unnamed") << "kym"
                                        << "CoreFW"
                                        << "0.0";
    QTest::newRow("KYM Timer") << "kym"
                               << "Timer"
                               << "0s";
    QTest::newRow("KYM ID") << "kym"
                            << "ID"
                            << "0123456789ABCDEF01234567";
  }
  void infoTableValues() {
    QFETCH(QString, profile);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    simulate(qPrintable(profile));
    KYController& w = window();
    QCOMPARE(cell(w, qPrintable(name)), expected);
    // Tool tips follow the text where the table shows long names.
    if (name == "UserFW" || name == "ID")
      QCOMPARE(w.findChild<Table_design*>("InfoTable")->findCell(name)->toolTip(), expected);
  }

  void thresholdCellEditableAfterSetUp() {
    simulate("ky");
    vc_->unplug();
    KYController& w = window();
    // The item is looked up once and used again after the replug, so set-up has to change this
    // same item and not put a new one in its place.
    auto* thresh = w.findChild<Table_design*>("InfoTable")->findCell("thresh");
    QVERIFY(!(thresh->flags() & Qt::ItemIsEditable));
    QCOMPARE(thresh->toolTip(), QStringLiteral("changeable"));
    vc_->replug();
    // RefreshUSBStatus() only starts the check. The flags may be read only after waitForDevice()
    // has let the device thread answer.
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QVERIFY(thresh->flags() & Qt::ItemIsEditable);
  }

  void tipsFromFile_data() {
    QTest::addColumn<int>("lines");
    QTest::newRow("no file") << -1;
    QTest::newRow("3 lines") << 3;
    QTest::newRow("70 lines, 59 read") << 70;
  }
  void tipsFromFile() {
    QFETCH(int, lines);
    simulate("ky");
    if (lines >= 0) {
      QFile f("Tips.ini");
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
      for (int i = 1; i <= lines; ++i)
        f.write(QByteArray("tip ") + QByteArray::number(i) + "\n");
    }
    KYController& w = window();
    QFile::remove("Tips.ini");
    QCOMPARE(w.paramsPage().tips().size(), 60);
    const int read = std::min(std::max(lines, 0), 59);
    for (int i = 0; i < 60; ++i)
      QCOMPARE(w.paramsPage().tips().at(i),
               i < read ? QStringLiteral("tip %1").arg(i + 1) : QString());
  }

  void liveValuesAfterRefresh() {
    Scenario s = builtinScenario("ky");
    s.mcu2 = SimMcu2{"S2", "L", 1, 3};
    s.fps = 87;
    simulate(s);
    KYController& w = window();
    QCOMPARE(cell(w, "SlaveFW"), QStringLiteral("S2 1.3"));
    QCOMPARE(cell(w, "fps"), QStringLiteral("0")); // set-up clears the rate until the next read
    // Three steps in a fixed order: start the read, wait for the answer, then let RefreshFPS() put
    // the new values into the table.
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    w.RefreshFPS();
    QCOMPARE(cell(w, "fps"), QStringLiteral("87"));
    QCOMPARE(cell(w, "SlaveFW"), QStringLiteral("S2 1.3"));
    QCOMPARE(cell(w, "Timer"), QStringLiteral("N/A"));
  }

  void kymTimerAfterRefresh() {
    simulate("kym");
    KYController& w = window();
    // Moves the virtual clock on by 24760 ms, so that the controller's timer has counted something
    // by the next read.
    deviceClock().sleepMs(6190 * 4);
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    w.RefreshFPS();
    QCOMPARE(cell(w, "Timer"), timerText(deviceInfo()->timerCount));
    // The expected text above comes from the same counter, so this check is needed to rule out
    // that both are still at zero.
    QVERIFY(deviceInfo()->timerCount > 0);
  }

  void unplugAndReplug_data() {
    QTest::addColumn<QString>("profile");
    QTest::newRow("KY") << "ky";
    QTest::newRow("KYM") << "kym";
  }
  void unplugAndReplug() {
    QFETCH(QString, profile);
    simulate(qPrintable(profile));
    KYController& w = window();
    // Start-up leaves the window on page 5, so another page is selected first. Otherwise the
    // return to page 5 after the loss would prove nothing.
    w.findChild<QStackedWidget*>("tab_display")->setCurrentIndex(2);
    QVERIFY(w.session().facade()->deviceReady);

    vc_->unplug();
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(page(w), 5);
    QVERIFY(allEnabled(w, false));
    QVERIFY(!child(w, "RotateBu")->isEnabled());
    QVERIFY(!w.session().facade()->deviceReady);
    // This holds for the KYM row too: losing the device puts the session back on the facade that
    // is not KYM.
    QVERIFY(!w.session().facade()->isKym());
    QCOMPARE(cell(w, "Status"), QStringLiteral("N/A"));
    QCOMPARE(cell(w, "HW"), QStringLiteral("N/A"));
    // The tool tip is stored apart from the cell's text, so it has to be cleared as well.
    QVERIFY(w.findChild<Table_design*>("InfoTable")->findCell("ID")->toolTip().isEmpty());

    // Still gone: nothing changes, no set-up.
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QVERIFY(!w.session().facade()->deviceReady);

    vc_->replug();
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QVERIFY(w.session().facade()->deviceReady);
    QCOMPARE(w.session().facade()->isKym(), profile == "kym");
    QVERIFY(allEnabled(w, true));
    // For these two profiles the button follows the name, so it comes back for "kym" and stays
    // disabled for "ky".
    QCOMPARE(child(w, "RotateBu")->isEnabled(), profile == "kym");
    QCOMPARE(cell(w, "Status"), QStringLiteral("OK"));
  }

  void statusThreadNoticesLossWithinOnePeriod() {
    // Polling is on and RefreshUSBStatus() is not called in this test, so the loss and the return
    // can only be noticed by the device thread's own polls.
    simulate("ky", true);
    KYController& w = window();
    QVERIFY(w.session().facade()->deviceReady);
    // Drops the start-up exchanges, so the thread check at the end looks at what came after them.
    vc_->clearExchanges();
    w.findChild<QStackedWidget*>("tab_display")->setCurrentIndex(2);
    vc_->unplug();
    // One period is 950 ms; allow for a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(page(w), 5, 3000);
    QVERIFY(allEnabled(w, false));
    vc_->replug();
    // The QTRY macros keep the event loop running while they wait, which lets results from the
    // device thread reach the window.
    QTRY_VERIFY_WITH_TIMEOUT(w.deviceState()->ready, 3000);
    QVERIFY(allEnabled(w, true));
    // The polls ran on the device thread, never on the GUI thread.
    for (const auto& e : vc_->exchanges())
      QVERIFY(e.thread != std::this_thread::get_id());
  }

  // The window's start-up asks the controller exactly what the session's start-up asks
  // (showing what it read writes nothing back), and none of it runs on the GUI thread.
  void startUpExchangesAreTheSessionsOwn_data() {
    QTest::addColumn<QString>("profile");
    QTest::newRow("KY") << "ky";
    QTest::newRow("KYM") << "kym";
  }
  void startUpExchangesAreTheSessionsOwn() {
    QFETCH(QString, profile);
    auto sequence = [](const std::vector<VirtualController::Exchange>& ex) {
      QStringList out;
      // Writes an exchange as its kind and two hex digits, so kind 'S' with command 0x01 becomes
      // "S01". Payloads are not part of the text: the comparison covers which commands were sent
      // and in what order.
      for (const auto& e : ex)
        out << QStringLiteral("%1%2").arg(QChar(e.kind)).arg(e.command, 2, 16, QChar('0'));
      return out;
    };
    simulate(qPrintable(profile));
    KYController& w = window();
    QVERIFY(w.deviceState()->ready);
    // Copied here because the next simulate() replaces the controller that holds the log.
    const auto windowExchanges = vc_->exchanges();
    for (const auto& e : windowExchanges)
      QVERIFY(e.thread != std::this_thread::get_id());
    // A second, equal controller, this time without a window: the session below is the only one
    // that talks to it.
    simulate(qPrintable(profile));
    {
      // The session lives in a block of its own, so it has ended before the two logs are compared.
      DeviceSession session;
      QVERIFY(session.startUp());
    }
    QCOMPARE(sequence(windowExchanges), sequence(vc_->exchanges()));
  }

  // Every one-shot the window starts runs on the device thread; the GUI thread only
  // shows the answers.
  void oneShotsRunOffTheGuiThread() {
    simulate("ky");
    KYController& w = window();
    vc_->clearExchanges();
    rig_->prompts->paths.enqueue(rig_->path("one.ini"));
    w.SaveParamtoFile();
    QVERIFY(rig_->waitForDevice());
    rig_->prompts->paths.enqueue(rig_->path("one.ini"));
    w.ReadParamFromFile(1);
    w.RefreshParam();
    w.ChangeBStype(1);
    w.Get_Uart();
    w.signalPage().readDacTable();
    child<QCheckBox>(w, "enable_checkbox")->setChecked(false);
    w.RefreshUSBStatus();
    // Disabled until the answer.
    QVERIFY(!child(w, "toolButton_Import")->isEnabled());
    QVERIFY(!child(w, "Uart_Button")->isEnabled());
    QVERIFY(!child(w, "enable_checkbox")->isEnabled());
    QVERIFY(rig_->waitForDevice());
    QVERIFY(child(w, "toolButton_Import")->isEnabled());
    QVERIFY(child(w, "enable_checkbox")->isEnabled());
    QCOMPARE(rig_->prompts->messages(),
             (QStringList{"Save Configuration File Success", "Read Configuration File Success"}));
    QCOMPARE(vc_->paramValue("bsType"), 83);
    QVERIFY(!vc_->touchEnabled);
    const auto ex = vc_->exchanges();
    // Block writes, touch output, serial log, frame set, device information.
    for (int command : {0x0F, 0x01, 0x64, 0x60, 0x50})
      QVERIFY2(std::any_of(ex.begin(), ex.end(),
                           [&](const auto& e) { return e.kind == 'S' && e.command == command; }),
               qPrintable(QString::number(command, 16)));
    for (const auto& e : ex)
      QVERIFY(e.thread != std::this_thread::get_id());
  }

  void touchEnableCheckBox() {
    simulate("ky");
    KYController& w = window();
    auto* box = child<QCheckBox>(w, "enable_checkbox");
    QVERIFY(box->isChecked());
    vc_->clearExchanges();
    box->setChecked(false);
    QVERIFY(rig_->waitForDevice());
    // The program's own copy of the setting and the controller's state are checked separately,
    // because either could change without the other.
    QCOMPARE(deviceInfo()->touchEnabled, uint8_t(0));
    QVERIFY(!vc_->touchEnabled);
    const auto ex = vc_->exchanges();
    QVERIFY(std::any_of(ex.begin(), ex.end(), [](const VirtualController::Exchange& e) {
      return e.kind == 'S' && e.command == 0x01;
    }));
    // Switching back on shows that the box was enabled again and that the command works in both
    // directions.
    box->setChecked(true);
    QVERIFY(rig_->waitForDevice());
    QVERIFY(vc_->touchEnabled);
  }

  // The four states of the controller read apart, in both languages: connected (no note,
  // the information table filled), none, found but refused, and in its loader; the page
  // that goes with each comes up as it begins.
  void controllerStatesReadApart_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("note"); // empty: no note
    QTest::addColumn<int>("tab");      // 0 Basic, 1 Advanced (the update)
    const QString none = "No controller connected — plug one in or check the cable";
    const QString loader = "Controller in its loader — update its firmware";
    const QString refused = "A controller was found, but access to it was refused (error 13)";
    for (bool zh : {false, true}) {
      const char* lang = zh ? " zh" : " en";
      QTest::newRow(qPrintable(QString("connected") + lang)) << "connected" << zh << "" << 0;
      QTest::newRow(qPrintable(QString("none") + lang))
          << "none" << zh << (zh ? QString::fromUtf8("未连接控制器") : none) << 0;
      QTest::newRow(qPrintable(QString("refused") + lang))
          << "refused" << zh << (zh ? QString::fromUtf8("无权访问（错误 13）") : refused) << 0;
      QTest::newRow(qPrintable(QString("loader") + lang))
          << "loader" << zh << (zh ? QString::fromUtf8("Loader 模式") : loader) << 1;
    }
  }
  void controllerStatesReadApart() {
    QFETCH(QString, state);
    QFETCH(bool, chinese);
    QFETCH(QString, note);
    Scenario s = catalogueScenario("ky");
    if (state == "refused")
      s.openError = 13;
    if (state == "loader")
      s.mode = "loader";
    simulate(s);
    QVERIFY(QDir().mkpath(rig_->path("config")));
    setConfigDirectoryOverride(rig_->path("config"));
    if (state == "none")
      vc_->unplug();
    KYController& w = window();
    w.show();
    if (chinese)
      child<titleBar>(w, "title")->languageButton()->click();
    auto* label = child<QLabel>(w, "label_DeviceNote");
    if (note.isEmpty()) {
      QVERIFY(label->isHidden());
      QCOMPARE(cell(w, "Status"), QStringLiteral("OK"));
    } else {
      QVERIFY(label->isVisible());
      // The language change reaches the widgets through the event loop.
      QTRY_VERIFY2(label->text().contains(note), qPrintable(label->text()));
      // Each state its own text, whatever the language.
      for (const char* other :
           {"No controller connected", "access to it was refused", "Controller in its loader"})
        if (!note.contains(QLatin1String(other)))
          QVERIFY2(!label->text().contains(QLatin1String(other)), qPrintable(label->text()));
    }
    QTEST(child<QTabWidget>(w, "tabWidget")->currentIndex(), "tab");
    if (state == "none" || state == "refused")
      QCOMPARE(page(w), 5);
    // A controller plugged in later is set up, and the note gives way.
    if (state == "none") {
      vc_->replug();
      w.RefreshUSBStatus();
      QVERIFY(rig_->waitForDevice());
      QVERIFY(w.deviceState()->ready);
      QVERIFY(label->isHidden());
    }
  }

  // The language chosen is the next start's; at the first start it follows the locale.
  void languageRemembered() {
    simulate("ky");
    const QString config = rig_->path("config");
    QVERIFY(QDir().mkpath(config));
    setConfigDirectoryOverride(config);
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("zh_CN")));
    {
      KYController& w = window();
      QLocale::setDefault(before);
      auto* language = child<titleBar>(w, "title")->languageButton();
      QCOMPARE(language->text(), QStringLiteral("CN"));
      QCOMPARE(child<QGroupBox>(w, "groupBox_View")->title(), QString::fromUtf8("视图"));
      language->click(); // to English, kept
      QCOMPARE(language->text(), QStringLiteral("EN"));
    }
    QCOMPARE(QSettings(config + "/Soft.ini", QSettings::IniFormat)
                 .value("Software/Station/Language")
                 .toString(),
             QStringLiteral("en"));
    rig_->window.reset();
    // A Chinese locale no longer decides: English was chosen.
    QLocale::setDefault(QLocale(QStringLiteral("zh_CN")));
    KYController& again = rig_->open();
    QLocale::setDefault(before);
    auto* language = child<titleBar>(again, "title")->languageButton();
    QCOMPARE(language->text(), QStringLiteral("EN"));
    QCOMPARE(child<QGroupBox>(again, "groupBox_View")->title(), QStringLiteral("View"));
    language->click();
    rig_->window.reset();
    KYController& third = rig_->open();
    QCOMPARE(child<titleBar>(third, "title")->languageButton()->text(), QStringLiteral("CN"));
    // Back to English for the windows after this one.
    child<titleBar>(third, "title")->languageButton()->click();
  }

  void languageToggleTwice() {
    simulate("ky");
    // The choice is written to Soft.ini: this test's own, not the one the others share.
    QVERIFY(QDir().mkpath(rig_->path("config")));
    setConfigDirectoryOverride(rig_->path("config"));
    KYController& w = window();
    auto* language = child<titleBar>(w, "title")->languageButton();
    auto* view = child<QGroupBox>(w, "groupBox_View");
    auto* info = child<Table_design>(w, "InfoTable");
    QCOMPARE(language->text(), QStringLiteral("EN"));
    QCOMPARE(view->title(), QStringLiteral("View"));

    language->click();
    QCOMPARE(language->text(), QStringLiteral("CN"));
    QVERIFY(view->title() != QStringLiteral("View"));
    QVERIFY(view->title().contains(QChar(0x89C6))); // 视
    // The side pages' titles too (their pages sit in scroll areas).
    auto* pages = child<QTabWidget>(w, "tabWidget");
    QCOMPARE(pages->tabText(0).trimmed(), QString::fromUtf8("基本"));
    QCOMPARE(pages->tabText(1).trimmed(), QString::fromUtf8("高级"));
    // Live values survive; lookups still work with the names registered at start.
    QCOMPARE(cell(w, "tx"), QStringLiteral("40"));
    QCOMPARE(cell(w, "Status"), QStringLiteral("OK"));
    // The port row, added by the window itself, is named in the language too.
    const int portRow = info->rowCount() - 1;
    QTRY_COMPARE(info->item(portRow, 0)->text(), QString::fromUtf8("端口"));
    QCOMPARE(cell(w, "Port"), QStringLiteral("sim-1 (sim:controller)"));
    // The caption, with the controller the window holds.
    QCOMPARE(child<titleBar>(w, "title")->nameLabel()->text(),
             QStringLiteral("KYController 2.3.5 - sim-1 (sim:controller)"));
    // Qt's own texts (message-box buttons, file dialogs) follow, where Qt's translations
    // are installed.
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    if (QFile::exists(QLibraryInfo::location(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm"))
      QVERIFY2(cancel != QStringLiteral("Cancel"), qPrintable(cancel));

    language->click();
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QCOMPARE(language->text(), QStringLiteral("EN"));
    QCOMPARE(view->title(), QStringLiteral("View"));
    QCOMPARE(pages->tabText(0).trimmed(), QStringLiteral("Basic"));
    QCOMPARE(pages->tabText(1).trimmed(), QStringLiteral("Advanced"));
    QCOMPARE(info->item(0, 0)->text(), QStringLiteral("FPS")); // the appended blanks are gone
    QTRY_COMPARE(info->item(info->rowCount() - 1, 0)->text(), QStringLiteral("Port"));
    QCOMPARE(cell(w, "HW"), QStringLiteral("KYL2"));
    QCOMPARE(info->findCell("thresh")->toolTip(), QStringLiteral("changeable"));
  }

  // A 1366 x 768 (or 1280 x 720) laptop shows the whole window: the title bar's
  // close button, and the side page scrolls to the verdict table.
  void fitsASmallScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1280x720") << QSize(1280, 720);
  }
  void fitsASmallScreen() {
    QFETCH(QSize, screen);
    simulate("ky");
    KYController& w = window();
    QVERIFY(w.minimumSize().width() <= screen.width());
    QVERIFY(w.minimumSize().height() <= screen.height());
    QVERIFY2(
        w.minimumSizeHint().width() <= screen.width() &&
            w.minimumSizeHint().height() <= screen.height(),
        qPrintable(
            QString("%1x%2").arg(w.minimumSizeHint().width()).arg(w.minimumSizeHint().height())));
    w.setWindowState(Qt::WindowNoState);
    w.resize(screen);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), screen);
    auto* close = child<QWidget>(w, "CloseBu");
    const QRect closeRect(close->mapTo(&w, QPoint(0, 0)), close->size());
    QVERIFY(w.rect().contains(closeRect));
    auto* table = child<QWidget>(w, "result_table");
    QScrollArea* scroll = nullptr;
    for (QWidget* p = table->parentWidget(); p && !scroll; p = p->parentWidget())
      scroll = qobject_cast<QScrollArea*>(p);
    QVERIFY(scroll);
    scroll->ensureWidgetVisible(table);
    QVERIFY(!table->visibleRegion().isEmpty());
    const QRect tableRect(table->mapTo(&w, QPoint(0, 0)), table->size());
    QVERIFY(w.rect().intersects(tableRect));
    // The page scrolls rather than squeezes: every button keeps the height its text
    // needs, also those below rows that were added after the window was built.
    auto* pages = child<QTabWidget>(w, "tabWidget");
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      QApplication::processEvents();
      for (QPushButton* b : pages->widget(i)->findChildren<QPushButton*>())
        if (b->isVisible())
          QVERIFY2(b->height() >= std::min(b->sizeHint().height(), 28),
                   qPrintable(QString("%1: %2 < %3")
                                  .arg(b->objectName())
                                  .arg(b->height())
                                  .arg(b->sizeHint().height())));
    }
  }

  void resizeShowSwapsIcon() {
    simulate("ky");
    KYController& w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* bar = child<titleBar>(w, "title");
    // Fetches the icon anew at each call, because a click replaces it. Icons have no comparison of
    // their own, so their pixels are compared at a fixed size.
    auto iconImage = [bar] { return bar->resizeButton()->icon().pixmap(16, 16).toImage(); };
    const QImage minIcon = QIcon(":/title/res/min.png").pixmap(16, 16).toImage();
    const QImage maxIcon = QIcon(":/title/res/max.png").pixmap(16, 16).toImage();
    // If both resources were missing, both images would be null and equal, and the icon checks
    // below would pass without meaning.
    QVERIFY(minIcon != maxIcon);
    QVERIFY(w.isMaximized());
    bar->resizeButton()->click();
    QVERIFY(!w.isMaximized());
    // The icon stands for what the next click does: max.png while the window is normal, min.png
    // while it is maximized.
    QCOMPARE(iconImage(), maxIcon);
    bar->resizeButton()->click();
    QVERIFY(w.isMaximized());
    QCOMPARE(iconImage(), minIcon);
  }

  void doubleClickOnEmptyTitleBar() {
    simulate("ky");
    KYController& w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* bar = child<titleBar>(w, "title");
    QVERIFY(w.isMaximized());
    // The empty middle of the title bar (the spacer), and the caption label.
    const QPoint empty = bar->mapTo(&w, QPoint(bar->width() / 2, bar->height() / 2));
    // childAt() gives the innermost widget at a point, so this proves that no label or button
    // covers the spot and the clicks reach the bar itself.
    QCOMPARE(w.childAt(empty), static_cast<QWidget*>(bar));
    // Sent to the native window and not to a widget, so Qt has to find the receiver as it does for
    // a real mouse.
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, empty);
    QVERIFY(!w.isMaximized());
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, empty);
    QVERIFY(w.isMaximized());
    QWidget* name = bar->nameLabel();
    const QPoint onName = name->mapTo(&w, name->rect().center());
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, onName);
    // A double click on the caption label leaves the window as it was, unlike one on the empty
    // bar.
    QVERIFY(w.isMaximized());
  }

  void dragOnCaptionMovesWindow() {
    simulate("ky");
    KYController& w = window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Takes the window out of its maximized state, so that move() and the drag act on a normal
    // window.
    child<titleBar>(w, "title")->ResizeShow();
    QVERIFY(!w.isMaximized());
    w.move(100, 100);
    auto* bar = child<titleBar>(w, "title");
    const QPoint empty = bar->mapTo(&w, QPoint(bar->width() / 2, bar->height() / 2));
    // The result is measured against the position the window really has here, not against the 100,
    // 100 that was asked for.
    const QPoint before = w.pos();
    QTest::mousePress(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, empty);
    QTest::mouseMove(w.windowHandle(), empty + QPoint(40, 30));
    // The window moved with the mouse: the pointer is over the same window point again.
    QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, empty);
    // The offscreen platform has no system move, so the window follows the mouse itself.
    QTRY_COMPARE(w.pos(), before + QPoint(40, 30));
    // A press on a title-bar button is that button's, never a move.
    const QPoint movedTo = w.pos();
    QToolButton* resize = bar->resizeButton();
    const QPoint onButton = resize->mapTo(&w, resize->rect().center());
    // The same movement as before, but it starts on the button, so the position must still equal
    // movedTo. The release lies 40, 30 away from the press.
    QTest::mousePress(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, onButton);
    QTest::mouseMove(w.windowHandle(), onButton + QPoint(40, 30));
    QTest::mouseRelease(w.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        onButton + QPoint(40, 30));
    QCOMPARE(w.pos(), movedTo);
  }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
