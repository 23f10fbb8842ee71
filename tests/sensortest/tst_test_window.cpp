// The sensor test in the main window: Test button, dialog, map, result table, barcode, confLab.
#include "core/config/config_dir.h"
#include "core/history/station_history.h"
#include "core/link/file_writer.h"
#include "core/sensortest/configuration.h"
#include "core/sensortest/sensor_engine.h"
#include "gui/sensortest/conflab.h"
#include "gui/sensortest/showarea.h"
#include "gui/sensortest/testdialog.h"
#include "gui/sensortest/testresult_table.h"
#include "gui/sensortest/verdict_panel.h"
#include "gui/widgets/checkoutedit.h"
#include "support/window_rig.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include "support/test_files.h"
#include "support/widget_lookup.h"

namespace {

Scenario scenarioFile(const char* name) {
  Scenario s;
  std::string error;
  const QString path = QStringLiteral(KY_TEST_DATA "/sensortest/") + name + ".json";
  if (!loadScenario(path.toStdString(), &s, &error))
    qFatal("%s", error.c_str());
  return s;
}

// Screenshots for a person to look at, when KY_SCREENSHOT_DIR names a folder.
void keepPicture(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("KY_SCREENSHOT_DIR");
  if (!dir.isEmpty())
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

Q_DECLARE_METATYPE(WriteStep)

class TestTestWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<WindowRig> rig_;
  QString configDir_;

  // `station`: lines of Soft.ini's Station group ("Scan%20Starts%20Test=0") written first.
  // `beforeOpen` runs with the configuration folder made, before the window opens.
  WindowRig& simulate(const Scenario& s, const QByteArray& station = QByteArray(),
                      const std::function<void()>& beforeOpen = {}) {
    rig_.reset();
    rig_ = std::make_unique<WindowRig>(s, false);
    // Each test keeps its Test.ini and Soft.ini in its own working folder.
    configDir_ = rig_->path(QStringLiteral("config"));
    setConfigDirectoryOverride(configDir_);
    if (!station.isEmpty()) {
      QDir().mkpath(configDir_);
      QByteArray lines = "[Software]\n";
      for (const QByteArray& l : station.split('\n'))
        if (!l.isEmpty())
          lines += "Station\\" + l + "\n";
      writeFile(configDir_ + "/Soft.ini", lines);
      QFile(configDir_ + "/Soft.ini").setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    if (beforeOpen) {
      QDir().mkpath(configDir_);
      beforeOpen();
    }
    rig_->open();
    return *rig_;
  }
  // The window shown and active, as the operator has it.
  KYController& shownWindow() {
    KYController& w = rig_->w();
    w.show();
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w))
      qWarning("the window did not become active");
    return w;
  }
  // Types a barcode where the keyboard's focus is and ends it with Enter, as a scanner does.
  static void scan(const QString& barcode) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClicks(focus, barcode);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  }
  VerdictPanel* panel() { return rig_->w().testPage().verdictPanel(); }
  template <typename T = QWidget> T* child(const char* name) {
    return requireChild<T>(rig_->w(), name);
  }

  // Presses Test; the dialog is shown without modality until the test ends, then
  // `atEnd` looks at it before "close" is pressed.
  void runTest(const std::function<void(TestDialog*)>& atEnd = {}) {
    KYController& w = rig_->w();
    w.testPage().runTestModal = [&](QDialog* d) {
      auto* dialog = qobject_cast<TestDialog*>(d);
      QVERIFY(dialog);
      dialog->show();
      QVERIFY(!dialog->closeButton()->isEnabled());
      QVERIFY(QTest::qWaitFor([&] { return dialog->closeButton()->isEnabled(); }, 20000));
      if (atEnd)
        atEnd(dialog);
      dialog->closeButton()->click();
    };
    child<QPushButton>("toolButton_Test")->click();
  }

private slots:
  void cleanup() {
    rig_.reset();
    setConfigDirectoryOverride(QString());
  }

  // A good panel: the dialog turns green "OK", the table shows three good groups, the
  // map shows the panel, Upload is offered with the outcome, the files are filed.
  void goodPanel() {
    simulate(scenarioFile("good"));
    KYController& w = rig_->w();
    QVERIFY(!child<QPushButton>("UploadButton")->isEnabled());
    QVERIFY(!child<QPushButton>("showButton")->isEnabled());
    child<QLineEdit>("lineEdit")->setText(QStringLiteral("PANEL-7"));
    std::vector<int> progress;
    runTest([&](TestDialog* d) {
      QCOMPARE(d->resultLabel()->text(), QStringLiteral("OK"));
      QCOMPARE(d->resultLabel()->styleSheet(), QStringLiteral("background-color : green"));
      QCOMPARE(d->progressBar()->value(), 100);
      QVERIFY(d->reasonLabel()->isHidden());
      QVERIFY(d->warningText()->isHidden());
      keepPicture(d, QStringLiteral("dialog_ok_en"));
      keepPicture(&w, QStringLiteral("window_ok_en"));
    });
    QCOMPARE(w.signalPage().displayMode, 2);
    QVERIFY(w.testPage().testMap);
    QCOMPARE(w.testPage().testMap->tx(), 24);
    QCOMPARE(w.testPage().testMap->rx(), 33);
    auto* table = child<TestResult_table>("result_table");
    for (int g = 0; g < TestResult_table::GroupCount; ++g) {
      QCOMPARE(table->groupIcon(g), QStringLiteral(":/test/res/ok.png"));
      QCOMPARE(table->groupDetail(g), QString());
    }
    QVERIFY(child<QPushButton>("UploadButton")->isEnabled());
    QVERIFY(child<QPushButton>("toolButton_Test")->isEnabled());
    QVERIFY(child<QPushButton>("showButton")->isEnabled());
    QVERIFY(w.testPage().lastTestOutcome);
    QCOMPARE(w.testPage().lastTestOutcome->resultText, QStringLiteral("OK"));
    QCOMPARE(w.testPage().lastTestOutcome->barcodeText, QStringLiteral("PANEL-7"));
    QVERIFY(QFile::exists(w.testPage().lastTestOutcome->reportPath));
    QVERIFY(
        w.testPage().lastTestOutcome->reportPath.startsWith("./test/DeFault_OK/PANEL-7/PANEL-7_"));
    QVERIFY(QFile::exists(w.testPage().lastTestOutcome->recordPath));
    QVERIFY(child<QLineEdit>("lineEdit")->text().isEmpty()); // cleared when closed
    // "show" brings the last dialog back.
    child<QPushButton>("showButton")->click();
    QVERIFY(w.testPage().testDialog && w.testPage().testDialog->isVisible());
  }

  // Scan to test, without the mouse: the window opens with the keyboard in the barcode
  // field; Enter starts the test, the verdict stays until a key closes it (Enter, Space or
  // Escape), the keyboard is back in the field for the next scan; the main window shows
  // the panel's barcode and verdict, the counters count it and the verdict sound plays.
  void scanToTest_data() {
    QTest::addColumn<int>("closeKey");
    QTest::addColumn<QByteArray>("sound"); // Soft.ini lines
    QTest::addColumn<QString>("played");
    QTest::newRow("Enter, no sound") << int(Qt::Key_Return) << QByteArray() << "";
    QTest::newRow("keypad Enter, beep")
        << int(Qt::Key_Enter) << QByteArray("Verdict%20Sound=beep") << "beep";
    QTest::newRow("Space, a sound file")
        << int(Qt::Key_Space)
        << QByteArray(
               "Verdict%20Sound=file\nVerdict%20Sound%20OK=ok.wav\nVerdict%20Sound%20NG=ng.wav")
        << "ok.wav";
    QTest::newRow("Enter, the window starting in Chinese")
        << int(Qt::Key_Return) << QByteArray("Language=zh") << "";
    QTest::newRow("Escape, a sound file that is not there")
        << int(Qt::Key_Escape) << QByteArray("Verdict%20Sound=file\nVerdict%20Sound%20OK=none.wav")
        << "";
  }
  void scanToTest() {
    QFETCH(int, closeKey);
    QFETCH(QByteArray, sound);
    QFETCH(QString, played);
    // Short sound files beside Soft.ini (no audio device here: that must not matter).
    simulate(scenarioFile("good"), sound, [this] {
      const QByteArray wav("RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0\x40\x1f\0\0\x80\x3e"
                           "\0\0\2\0\x10\0data\x08\0\0\0\0\0\0\0\0\0\0\0",
                           52);
      QVERIFY(writeFile(configDir_ + "/ok.wav", wav));
      QVERIFY(writeFile(configDir_ + "/ng.wav", wav));
    });
    KYController& win = shownWindow();
    auto* field = child<CheckOutEdit>("lineEdit");
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
    int dialogs = 0;
    bool closedByKey = false;
    QString barcode = QStringLiteral("PANEL-11");
    win.testPage().runTestModal = [&](QDialog* d) {
      ++dialogs;
      auto* dialog = qobject_cast<TestDialog*>(d);
      QVERIFY(dialog);
      dialog->show();
      QCOMPARE(panel()->barcodeLabel()->text(), barcode);
      QVERIFY(QTest::qWaitFor([&] { return dialog->closeButton()->isEnabled(); }, 20000));
      // The verdict stays (no close time set) until the key.
      QTest::qWait(50);
      QVERIFY(dialog->isVisible());
      QTest::keyClick(dialog, Qt::Key(closeKey));
      closedByKey = !dialog->isVisible();
      if (!closedByKey)
        dialog->closeButton()->click();
    };
    scan(barcode);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, 20000);
    QVERIFY(closedByKey);
    QVERIFY(!win.testPage().testRunning());
    QVERIFY(field->text().isEmpty());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
    QCOMPARE(panel()->barcodeLabel()->text(), QStringLiteral("PANEL-11"));
    QCOMPARE(panel()->verdictLabel()->text(), QStringLiteral("OK"));
    QVERIFY(panel()->verdictLabel()->styleSheet().contains("background-color: #1a8f2a"));
    QVERIFY(panel()->reasonLabel()->isHidden());
    // (In either language: "tested 1 · OK 1 · NG 0 · FPY 100.0%".)
    const auto counted = [](QLabel* l, int n) {
      return l->text().contains(QStringLiteral(" %1 · OK %1 · NG 0 · ").arg(n)) &&
             l->text().endsWith(QStringLiteral(" 100.0%"));
    };
    QTRY_VERIFY2(counted(panel()->shiftLabel(), 1), qPrintable(panel()->shiftLabel()->text()));
    QTRY_VERIFY(counted(panel()->resetCountsLabel(), 1));
    if (played.isEmpty() || played == "beep")
      QCOMPARE(win.testPage().lastVerdictSound, played);
    else
      QCOMPARE(QFileInfo(win.testPage().lastVerdictSound).fileName(), played);

    // The next scan tests the next panel, with nothing but the keyboard.
    barcode = QStringLiteral("PANEL-12");
    closedByKey = false;
    scan(barcode);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs, 2, 20000);
    QVERIFY(closedByKey);
    QCOMPARE(panel()->barcodeLabel()->text(), QStringLiteral("PANEL-12"));
    QTRY_VERIFY2(counted(panel()->shiftLabel(), 2), qPrintable(panel()->shiftLabel()->text()));
  }

  // A scan while a test runs is refused with a message (in the dialog and on the window),
  // never queued: the dialog stays, and no second test follows the first.
  void scanWhileTestingIsRefused() {
    simulate(scenarioFile("good"));
    KYController& w = shownWindow();
    int dialogs = 0;
    w.testPage().runTestModal = [&](QDialog* d) {
      ++dialogs;
      auto* dialog = qobject_cast<TestDialog*>(d);
      dialog->show();
      QVERIFY(!dialog->closeButton()->isEnabled());
      // The scanner's Enter reaches the dialog, which has the keyboard now...
      QTest::keyClicks(dialog, QStringLiteral("PANEL-2"));
      QTest::keyClick(dialog, Qt::Key_Return);
      QVERIFY(dialog->isVisible());
      QVERIFY(dialog->reasonLabel()->text().contains("A test is running"));
      // ... or the barcode field, where the operator clicked.
      QTest::keyClicks(child<QLineEdit>("lineEdit"), QStringLiteral("PANEL-3"));
      QTest::keyClick(child<QLineEdit>("lineEdit"), Qt::Key_Return);
      QTest::qWait(20);
      QVERIFY(w.testPage().testRunning());
      QVERIFY(panel()->messageLabel()->text().contains("A test is running"));
      QVERIFY(panel()->messageLabel()->isVisible());
      QVERIFY(QTest::qWaitFor([&] { return dialog->closeButton()->isEnabled(); }, 20000));
      // The verdict replaces the refusal in the dialog.
      QVERIFY(!dialog->reasonLabel()->text().contains("A test is running"));
      QTest::keyClick(dialog, Qt::Key_Escape);
      QVERIFY(!dialog->isVisible());
    };
    scan(QStringLiteral("PANEL-1"));
    QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, 20000);
    QTest::qWait(100);
    QCOMPARE(dialogs, 1);
    QVERIFY(!w.testPage().testRunning());
    QCOMPARE(panel()->barcodeLabel()->text(), QStringLiteral("PANEL-1"));
    QTRY_COMPARE(panel()->shiftLabel()->text(),
                 QStringLiteral("tested 1 · OK 1 · NG 0 · FPY 100.0%"));
  }

  // Scans that start nothing: a barcode the length rule refuses (a message and a sound),
  // Enter with "Scan Starts Test" off (Enter is only the end of typing), and a scan with
  // no controller.
  void scansThatStartNothing_data() {
    QTest::addColumn<QByteArray>("station");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<QString>("message");
    QTest::newRow("too long") << QByteArray() << "TOO-LONG-BARCODE" << true
                              << "Length out of range!";
    QTest::newRow("scan does not start tests")
        << QByteArray("Scan%20Starts%20Test=0") << "PANEL-1" << true << "";
    QTest::newRow("no controller")
        << QByteArray() << "PANEL-1" << false << "No controller is ready for a test.";
  }
  void scansThatStartNothing() {
    QFETCH(QByteArray, station);
    QFETCH(QString, barcode);
    QFETCH(bool, plugged);
    QFETCH(QString, message);
    simulate(scenarioFile("good"), station + "\n", [&] {
      if (!plugged)
        rig_->vc->unplug();
      // The length check on: 3 to 12 characters.
      Configuration c(configDir_, nullptr);
      c.setBarcodeCheckEnabled(true);
      c.setBarcodeMinLen(3);
      c.setBarcodeMaxLen(12);
    });
    KYController& w = shownWindow();
    int dialogs = 0;
    w.testPage().runTestModal = [&](QDialog*) { ++dialogs; };
    scan(barcode);
    QTest::qWait(50);
    QCOMPARE(dialogs, 0);
    QVERIFY(!w.testPage().testRunning());
    QCOMPARE(panel()->messageLabel()->text(), message);
    // Nothing of a panel is shown for a scan that tested none.
    QCOMPARE(panel()->verdictLabel()->text(), QStringLiteral("—"));
  }

  // A defective panel on the window: red "NG" with the verdict and its reason, counted as
  // NG with no first pass; with "Result Close Seconds" the dialog closes by itself and the
  // keyboard is back in the barcode field.
  void defectOnTheWindowAndAutoClose() {
    simulate(scenarioFile("open_rx"), "Result%20Close%20Seconds=1");
    KYController& w = shownWindow();
    bool closedItself = false;
    w.testPage().runTestModal = [&](QDialog* d) {
      auto* dialog = qobject_cast<TestDialog*>(d);
      dialog->show();
      QVERIFY(QTest::qWaitFor([&] { return dialog->closeButton()->isEnabled(); }, 20000));
      QVERIFY(dialog->isVisible());
      closedItself = QTest::qWaitFor([&] { return !dialog->isVisible(); }, 3000);
    };
    scan(QStringLiteral("PANEL-NG"));
    QTRY_VERIFY_WITH_TIMEOUT(closedItself, 25000);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(child("lineEdit")));
    QCOMPARE(panel()->barcodeLabel()->text(), QStringLiteral("PANEL-NG"));
    QCOMPARE(panel()->verdictLabel()->text(), QStringLiteral("NG"));
    QVERIFY(panel()->verdictLabel()->styleSheet().contains("background-color: #c00000"));
    QVERIFY(panel()->reasonLabel()->isVisible());
    QCOMPARE(panel()->reasonLabel()->text(), QStringLiteral("Open ciruit: Open circuit:RX11, ;"));
    QTRY_COMPARE(panel()->shiftLabel()->text(),
                 QStringLiteral("tested 1 · OK 0 · NG 1 · FPY 0.0%"));
    keepPicture(&w, QStringLiteral("window_ng_en"));
    // In Chinese the strip follows.
    w.Lang_Change();
    QTRY_COMPARE(panel()->reasonLabel()->text(), QString::fromUtf8("断路: Open circuit:RX11, ;"));
    QCOMPARE(panel()->shiftLabel()->text(),
             QString::fromUtf8("已测 1 · OK 0 · NG 1 · 直通率 0.0%"));
    keepPicture(&w, QStringLiteral("window_ng_zh"));
  }

  // The counters' reset (engineers only): after a confirmation the counters since the reset
  // start from nothing, the shift's stay, and the time is kept in Soft.ini for the next start.
  void resetCounters() {
    simulate(scenarioFile("good"));
    KYController& w = shownWindow();
    w.testPage().runTestModal = [&](QDialog* d) {
      auto* dialog = qobject_cast<TestDialog*>(d);
      dialog->show();
      QVERIFY(QTest::qWaitFor([&] { return dialog->closeButton()->isEnabled(); }, 20000));
      QTest::keyClick(dialog, Qt::Key_Return);
    };
    scan(QStringLiteral("PANEL-1"));
    const QString one = QStringLiteral("tested 1 · OK 1 · NG 0 · FPY 100.0%");
    QTRY_COMPARE_WITH_TIMEOUT(panel()->resetCountsLabel()->text(), one, 25000);
    auto* reset = child<QPushButton>("pushButton_ResetCounters");
    QVERIFY(reset->isVisible() && reset->isEnabled());
    // Answered "No": nothing changes.
    rig_->prompts->buttons.enqueue(QMessageBox::No);
    reset->click();
    QTest::qWait(50);
    QCOMPARE(panel()->resetCountsLabel()->text(), one);
    rig_->prompts->buttons.enqueue(QMessageBox::Yes);
    reset->click();
    QTRY_COMPARE(panel()->resetCountsLabel()->text(),
                 QStringLiteral("tested 0 · OK 0 · NG 0 · FPY –"));
    QCOMPARE(panel()->shiftLabel()->text(), one);
    const QDateTime kept = Configuration(configDir_, nullptr).countersReset();
    QVERIFY(kept.isValid());
    QVERIFY(qAbs(kept.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // Out of engineer mode (the lock, with a password set) the button is not offered:
    // tst_engineer_lock shows it through the lock button.
  }

  // A defect: the verdict in Chinese on red with its reason, the table names the open
  // line, the map paints the open column purple; the files keep the English verdict.
  void openLineChinese() {
    simulate(scenarioFile("open_rx"));
    KYController& w = rig_->w();
    w.Lang_Change();
    runTest([&](TestDialog* d) {
      QCOMPARE(d->resultLabel()->text(), QString::fromUtf8("断路"));
      QCOMPARE(d->resultLabel()->styleSheet(), QStringLiteral("background-color : red"));
      QCOMPARE(d->reasonLabel()->text(), QStringLiteral("Open circuit:RX11, ;"));
      QVERIFY(!d->windowTitle().contains(QLatin1String("Test Result")));
      keepPicture(d, QStringLiteral("dialog_open_zh"));
      keepPicture(&w, QStringLiteral("window_open_zh"));
    });
    auto* table = child<TestResult_table>("result_table");
    QCOMPARE(table->groupIcon(0), QStringLiteral(":/test/res/fail.png"));
    QCOMPARE(table->groupDetail(0), QStringLiteral("RX11, "));
    QCOMPARE(table->groupIcon(1), QStringLiteral(":/test/res/ok.png"));
    QVERIFY(table->groupTitle(0) != QLatin1String("Open Ciruit"));
    QCOMPARE(int(w.testPage().testMap->result().at(5, 10)), 1);
    QCOMPARE(w.testPage().lastTestOutcome->resultText, QStringLiteral("Open ciruit"));
    const QImage map = w.testPage().testMap->grab().toImage();
    keepPicture(w.testPage().testMap, QStringLiteral("map_open_zh"));
    QVERIFY(!map.isNull());
    w.Lang_Change(); // the change reaches the widgets through the event loop
    QTRY_COMPARE(table->groupTitle(0), QStringLiteral("Open Ciruit"));
    QTRY_COMPARE(w.testPage().testDialog->resultLabel()->text(), QStringLiteral("Open ciruit"));
    QCOMPARE(w.testPage().testDialog->resultLabel()->styleSheet(),
             QStringLiteral("background-color : red"));
  }

  // The two-pass test and the KYM test from the Test button: the verdict, the result
  // table, the map of the merged result; English and Chinese.
  void twoPassAndKym_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("group"); // the result table's failing group, -1 none
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("code");
    QTest::newRow("two-pass short")
        << "two_pass_short_tx" << false << "Short ciruit" << 1 << "TX10-11, " << 9 << 30 << 2;
    QTest::newRow("two-pass deviation")
        << "two_pass_open_rx" << false << "Failed" << 3 << "RX13, " << 5 << 12 << 0xFE;
    QTest::newRow("two-pass deviation, Chinese")
        << "two_pass_open_rx" << true << "Failed" << 3 << "RX13, " << 5 << 12 << 0xFE;
    QTest::newRow("KYM open") << "kym_open_tx" << false << "Open ciruit" << 0 << "TX12, " << 11
                              << 40 << 1;
    QTest::newRow("KYM short, Chinese")
        << "kym_short_rx" << true << "Short ciruit" << 1 << "RX9-10, " << 3 << 8 << 2;
  }
  void twoPassAndKym() {
    QFETCH(QString, scenario);
    QFETCH(bool, chinese);
    QFETCH(QString, text);
    QFETCH(int, group);
    QFETCH(QString, detail);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, code);
    simulate(scenarioFile(scenario.toLatin1().constData()));
    KYController& w = rig_->w();
    if (chinese)
      w.Lang_Change();
    child<QLineEdit>("lineEdit")->setText(scenario);
    const QString name = scenario + (chinese ? "_zh" : "_en");
    runTest([&](TestDialog* d) {
      // Every verdict but "OK" on red, in the window's language, with its reason below.
      QCOMPARE(d->resultLabel()->text(), TestDialog::verdictText(text));
      QCOMPARE(d->resultLabel()->text() == text, !chinese);
      QCOMPARE(d->resultLabel()->styleSheet(), QStringLiteral("background-color : red"));
      QVERIFY(d->reasonLabel()->isVisible());
      QCOMPARE(d->reasonLabel()->text(), w.testPage().lastTestRun->resultReason);
      QVERIFY(d->reasonLabel()->text().contains(detail));
      QCOMPARE(d->progressBar()->value(), 100);
      keepPicture(d, QStringLiteral("dialog_") + name);
      keepPicture(&w, QStringLiteral("window_") + name);
    });
    const bool kym = scenario.startsWith("kym");
    QCOMPARE(w.testPage().testMap->tx(), kym ? 30 : 24);
    QCOMPARE(w.testPage().testMap->rx(), 50);
    QCOMPARE(int(w.testPage().testMap->result().at(line, column)), code);
    keepPicture(w.testPage().testMap, QStringLiteral("map_") + name);
    auto* table = child<TestResult_table>("result_table");
    for (int g = 0; g < TestResult_table::GroupCount; ++g) {
      QCOMPARE(table->groupIcon(g),
               QLatin1String(g == group ? ":/test/res/fail.png" : ":/test/res/ok.png"));
      QCOMPARE(table->groupDetail(g), g == group ? detail : QString());
    }
    QVERIFY(w.testPage().lastTestOutcome);
    QCOMPARE(w.testPage().lastTestOutcome->resultText, text);
    QVERIFY(child<QPushButton>("UploadButton")->isEnabled());
    const QString filed = QStringLiteral("test/") + (text == "OK" ? "DeFault_OK/" : "DeFault_NG/");
    QCOMPARE(QFile::exists(filed + scenario + "/x.xls"), !kym);
  }

  // On a laptop screen and a large one the whole map is on its page after a test: the map
  // stays within the page's visible area, and its last row and column of squares within
  // the map (no square cut at the right or bottom edge).
  void mapFitsItsPage_data() {
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
  }
  void mapFitsItsPage() {
    QFETCH(QSize, screen);
    simulate(scenarioFile("open_rx"));
    KYController& w = rig_->w();
    w.setWindowState(Qt::WindowNoState);
    w.resize(screen);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    runTest();
    ShowArea* map = w.testPage().testMap;
    QVERIFY(map && map->isVisible());
    auto* page = child<QScrollArea>("scrollArea");
    const QRect visible = page->viewport()->rect();
    QTRY_VERIFY2(visible.contains(QRect(map->mapTo(page->viewport(), QPoint(0, 0)), map->size())),
                 qPrintable(QStringLiteral("map %1x%2 in %3x%4")
                                .arg(map->width())
                                .arg(map->height())
                                .arg(visible.width())
                                .arg(visible.height())));
    // The squares' black outlines: none on the map's last pixel column or row, and the
    // squares use most of the map's room.
    const QImage image = map->grab().toImage();
    int right = 0, bottom = 0;
    for (int y = 50; y < image.height(); ++y)
      for (int x = 50; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 60) {
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
    QVERIFY2(right < image.width() - 1 && bottom < image.height() - 1,
             qPrintable(QStringLiteral("outline at %1,%2 of %3x%4")
                            .arg(right)
                            .arg(bottom)
                            .arg(image.width())
                            .arg(image.height())));
    QVERIFY(right > image.width() * 9 / 10);
    QVERIFY(bottom > image.height() * 8 / 10);
  }

  // A test that loses its U frame ends "Disconnect" in red; Upload stays off and the
  // previous outcome is gone.
  void disconnectEndsRed() {
    Scenario s = scenarioFile("good");
    SimFault f;
    f.op = SimFault::Get;
    f.command = 0x55;
    f.after = 2;
    f.count = 100;
    s.faults.push_back(f);
    simulate(s);
    KYController& w = rig_->w();
    w.testPage().lastTestOutcome = TestOutcome{};
    runTest([&](TestDialog* d) {
      QCOMPARE(d->resultLabel()->text(), QStringLiteral("Disconnect"));
      QCOMPARE(d->resultLabel()->styleSheet(), QStringLiteral("background-color : red"));
      QCOMPARE(d->progressBar()->value(), 100);
      QVERIFY2(d->reasonLabel()->text().contains("U frame (0x55)"),
               qPrintable(d->reasonLabel()->text()));
      keepPicture(d, QStringLiteral("dialog_disconnect_en"));
    });
    QVERIFY(!w.testPage().lastTestOutcome);
    QVERIFY(!child<QPushButton>("UploadButton")->isEnabled());
    QVERIFY(!QFile::exists("test/last_test.json"));
  }

  // The result table shows nothing of the previous panel while the next one is tested,
  // and no group as passed when the test ended without a verdict.
  void tableWhileTestingAndAfterAbort() {
    // The U frame of the first test (13 pages) is read, the second test's is not.
    Scenario s = scenarioFile("good");
    SimFault f;
    f.op = SimFault::Get;
    f.command = 0x55;
    f.after = 13;
    f.count = 100;
    s.faults.push_back(f);
    simulate(s);
    KYController& w = rig_->w();
    runTest();
    auto* table = child<TestResult_table>("result_table");
    QCOMPARE(table->groupIcon(0), QStringLiteral(":/test/res/ok.png"));
    w.testPage().runTestModal = [&](QDialog* d) {
      auto* dialog = qobject_cast<TestDialog*>(d);
      dialog->show();
      for (int g = 0; g < TestResult_table::GroupCount; ++g) {
        QCOMPARE(table->groupIcon(g), QString());
        QCOMPARE(table->groupDetail(g), QString());
      }
      QVERIFY(QTest::qWaitFor([&] { return dialog->closeButton()->isEnabled(); }, 20000));
      QCOMPARE(dialog->resultLabel()->text(), QStringLiteral("Disconnect"));
      keepPicture(dialog, QStringLiteral("dialog_aborted_en"));
      keepPicture(&w, QStringLiteral("window_aborted_en"));
      dialog->closeButton()->click();
    };
    child<QPushButton>("toolButton_Test")->click();
    for (int g = 0; g < TestResult_table::GroupCount; ++g)
      QVERIFY2(table->groupIcon(g).isEmpty(), qPrintable(table->groupIcon(g)));
    QVERIFY(!child<QPushButton>("UploadButton")->isEnabled());
  }

  // The test's warnings reach the operator: a Test.ini value that fell back to its
  // default beside a green "OK"; a report that could not be written turns the verdict
  // into a red "Not filed" without Upload.
  void warningsInTheDialog() {
    rig_.reset();
    rig_ = std::make_unique<WindowRig>(scenarioFile("good"), false);
    configDir_ = rig_->path(QStringLiteral("config"));
    setConfigDirectoryOverride(configDir_);
    QDir().mkpath(configDir_);
    {
      QSettings test(configDir_ + QStringLiteral("/Test.ini"), QSettings::IniFormat);
      test.setValue("W516/rx/ChipEdge Ratio", "abc");
    }
    KYController& w = rig_->open();
    runTest([&](TestDialog* d) {
      QCOMPARE(d->resultLabel()->text(), QStringLiteral("OK"));
      QCOMPARE(d->resultLabel()->styleSheet(), QStringLiteral("background-color : green"));
      QVERIFY(d->warningText()->isVisible());
      QVERIFY2(d->warningText()->toPlainText().contains("ChipEdge Ratio"),
               qPrintable(d->warningText()->toPlainText()));
    });
    QVERIFY(child<QPushButton>("UploadButton")->isEnabled());

    // A stray file holds the name of the panel's folder: the report cannot be written.
    QFile stray(QStringLiteral("test/PANEL-9"));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    child<QLineEdit>("lineEdit")->setText(QStringLiteral("PANEL-9"));
    runTest([&](TestDialog* d) {
      QCOMPARE(d->resultLabel()->text(), QStringLiteral("Not filed"));
      QCOMPARE(d->resultLabel()->styleSheet(), QStringLiteral("background-color : red"));
      QVERIFY(d->reasonLabel()->text().startsWith("OK, but the report could not be written."));
      QVERIFY(d->warningText()->toPlainText().contains("cannot write the report"));
      keepPicture(d, QStringLiteral("dialog_not_filed_en"));
    });
    QVERIFY(!child<QPushButton>("UploadButton")->isEnabled());
    QVERIFY(!w.testPage().lastTestOutcome);
  }

  // A full disk while the test files its results (one result file fails at one step):
  // a red "Not filed" naming the file, no Upload, none of the test's result files left
  // under its final names, and its history row not counted as filed.
  void fullDiskWhileFiling_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<WriteStep>("step");
    QTest::newRow("report, write") << ".xls" << WriteStep::Write;
    QTest::newRow("Upload.csv, rename") << "Upload.csv" << WriteStep::Rename;
    QTest::newRow("panel record, flush") << ".panel.json" << WriteStep::Flush;
    QTest::newRow("map picture, close") << ".png" << WriteStep::Close;
    QTest::newRow("last_test.json, write") << "last_test.json" << WriteStep::Write;
  }
  void fullDiskWhileFiling() {
    QFETCH(QString, file);
    QFETCH(WriteStep, step);
    simulate(scenarioFile("good"));
    KYController& w = rig_->w();
    const std::string suffix = file.toStdString();
    setWriteFault([suffix, step](const std::string& path, WriteStep s) {
      const bool match = path.size() >= suffix.size() &&
                         path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
      return match && s == step ? ENOSPC : 0;
    });
    child<QLineEdit>("lineEdit")->setText(QStringLiteral("PANEL-3"));
    runTest([&](TestDialog* d) {
      QCOMPARE(d->resultLabel()->text(), QStringLiteral("Not filed"));
      QCOMPARE(d->resultLabel()->styleSheet(), QStringLiteral("background-color : red"));
      const QString warnings = d->warningText()->toPlainText();
      QVERIFY2(warnings.contains(QRegularExpression("cannot write [^\\n]*" +
                                                    QRegularExpression::escape(file) +
                                                    ": [a-z ]+: No space left on device")),
               qPrintable(warnings));
      keepPicture(d, QStringLiteral("dialog_full_disk_en"));
    });
    setWriteFault({});
    QVERIFY(!child<QPushButton>("UploadButton")->isEnabled());
    QVERIFY(!w.testPage().lastTestOutcome);
    QDirIterator it(QStringLiteral("test"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString f = it.next();
      QVERIFY2(f.endsWith(".log") || f.contains("history.sqlite"), qPrintable(f));
    }
    TestHistory history(HistorySettings::load());
    QString error;
    QVERIFY2(history.open(&error), qPrintable(error));
    const std::vector<HistoryRow> rows = history.station().rows({}, &error);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].verdict, QStringLiteral("OK"));
    QCOMPARE(rows[0].state, QStringLiteral("unfiled"));
    QVERIFY(rows[0].reportPath.isEmpty());
  }

  // Whatever turns the Test button on, a barcode the length check refuses keeps it off,
  // and a test is never started with one.
  void barcodeRuleAfterReconnect() {
    simulate(scenarioFile("good"));
    KYController& w = rig_->w();
    child<QSpinBox>("minLenSb")->setValue(3);
    child<QSpinBox>("maxLenSb")->setValue(5);
    child<QCheckBox>("lenEnableCb")->setChecked(true);
    child<QLineEdit>("lineEdit")->setText(QStringLiteral("TOO-LONG-1"));
    auto* test = child<QPushButton>("toolButton_Test");
    QVERIFY(!test->isEnabled());
    rig_->vc->unplug();
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    rig_->vc->replug();
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QVERIFY(w.session().facade()->deviceReady);
    QVERIFY(child<QWidget>("toolButton_Refresh")->isEnabled()); // the set-up ran
    QVERIFY(!test->isEnabled());
    child<QLineEdit>("lineEdit")->setText(QStringLiteral("OK-1"));
    QVERIFY(test->isEnabled());

    // The slot itself refuses a barcode the check refuses.
    child<QLineEdit>("lineEdit")->setText(QStringLiteral("TOO-LONG-2"));
    bool shown = false;
    w.testPage().runTestModal = [&](QDialog*) { shown = true; };
    const int before = rig_->prompts->messages().size();
    w.BeginTest();
    QVERIFY(!shown);
    QVERIFY(!QDir(QStringLiteral("test/DeFault_OK/TOO-LONG-2")).exists());
    QCOMPARE(rig_->prompts->messages().size(), before + 1);
    QVERIFY(rig_->prompts->messages().last().contains("Length out of range!"));
  }

  // Without a set-up controller "Test" only prepares the folder and clears the barcode.
  void testWithoutController() {
    Scenario s = scenarioFile("good");
    rig_.reset();
    rig_ = std::make_unique<WindowRig>(s, false);
    setConfigDirectoryOverride(rig_->path(QStringLiteral("config")));
    rig_->vc->unplug();
    KYController& w = rig_->open();
    bool shown = false;
    w.testPage().runTestModal = [&](QDialog*) { shown = true; };
    child<QLineEdit>("lineEdit")->setText(QStringLiteral("X1"));
    w.BeginTest();
    QVERIFY(!shown);
    QVERIFY(QDir(QStringLiteral("test")).exists());
    QVERIFY(child<QLineEdit>("lineEdit")->text().isEmpty());
    QVERIFY(!w.testPage().testDialog);
  }

  // While another long operation holds the device the test does not start.
  void busyDevice() {
    simulate(scenarioFile("good"));
    KYController& w = rig_->w();
    struct Waiting : LongOperation {
      std::string name() const override { return "waiting"; }
      StepResult step(OperationContext&) override { return StepResult::again(20); }
    };
    QVERIFY(w.deviceThread()->startOperation(std::make_unique<Waiting>()) != 0);
    bool shown = false;
    w.testPage().runTestModal = [&](QDialog*) { shown = true; };
    child<QPushButton>("toolButton_Test")->click();
    QVERIFY(!shown);
    QCOMPARE(rig_->prompts->messages().size(), 1);
    QVERIFY(rig_->prompts->messages()[0].contains("Another device operation"));
    QVERIFY(child<QPushButton>("toolButton_Test")->isEnabled());
    w.deviceThread()->cancelOperation();
    QTRY_VERIFY(!w.deviceThread()->operationRunning());
  }

  // The length check: the pattern follows the spin boxes, both are written to Soft.ini,
  // one pulls the other along, and "Test" is off for a barcode the rule refuses.
  void barcodeLength() {
    simulate(scenarioFile("good"));
    auto* edit = child<CheckOutEdit>("lineEdit");
    auto* enable = child<QCheckBox>("lenEnableCb");
    auto* minLen = child<QSpinBox>("minLenSb");
    auto* maxLen = child<QSpinBox>("maxLenSb");
    auto* test = child<QPushButton>("toolButton_Test");
    QVERIFY(!enable->isChecked());
    edit->setText(QStringLiteral("ABCDEFG"));
    QVERIFY(edit->isValid());
    QVERIFY(test->isEnabled());
    minLen->setValue(3);
    maxLen->setValue(5);
    enable->setChecked(true);
    QVERIFY(!edit->isValid());
    QVERIFY(!test->isEnabled());
    QCOMPARE(edit->message(), QStringLiteral("Length out of range!"));
    for (const char* ok : {"", "abc", "abcd", "abcde"}) {
      edit->setText(QLatin1String(ok));
      QVERIFY2(edit->isValid(), ok);
      QVERIFY(test->isEnabled());
    }
    for (const char* bad : {"a", "ab", "abcdef"}) {
      edit->setText(QLatin1String(bad));
      QVERIFY2(!edit->isValid(), bad);
      QVERIFY(!test->isEnabled());
    }
    maxLen->setValue(2); // pulls the minimum down
    QCOMPARE(minLen->value(), 2);
    minLen->setValue(8); // pushes the maximum up
    QCOMPARE(maxLen->value(), 8);
    rig_->w().testPage().testConfiguration().sync();
    QSettings soft(configDir_ + QStringLiteral("/Soft.ini"), QSettings::IniFormat);
    QCOMPARE(soft.value("Software/BarcodeLen/Min Len").toInt(), 8);
    QCOMPARE(soft.value("Software/BarcodeLen/Max Len").toInt(), 8);
    QCOMPARE(soft.value("Software/BarcodeLen/Enable").toString(), QStringLiteral("true"));
  }

  // A Soft.ini whose minimum lies above its maximum does not refuse every barcode.
  void invertedLengthsInSoftIni() {
    rig_.reset();
    rig_ = std::make_unique<WindowRig>(scenarioFile("good"), false);
    configDir_ = rig_->path(QStringLiteral("config"));
    setConfigDirectoryOverride(configDir_);
    QDir().mkpath(configDir_);
    {
      QSettings soft(configDir_ + QStringLiteral("/Soft.ini"), QSettings::IniFormat);
      soft.setValue("Software/BarcodeLen/Enable", true);
      soft.setValue("Software/BarcodeLen/Min Len", 9);
      soft.setValue("Software/BarcodeLen/Max Len", 4);
    }
    rig_->open();
    auto* edit = child<CheckOutEdit>("lineEdit");
    edit->setText(QStringLiteral("ABCDEF"));
    QVERIFY(edit->isValid());
    edit->setText(QStringLiteral("ABC"));
    QVERIFY(!edit->isValid());
  }

  // confLab: the four tables show Test.ini; Apply writes the edited cells (twice edited:
  // the last text), Cancel writes nothing.
  void configurationEditor() {
    simulate(scenarioFile("good"));
    Configuration& config = rig_->w().testPage().testConfiguration();
    {
      confLab lab(&rig_->w(), config);
      QTableWidget* rx = lab.table(QStringLiteral("w516_rx"));
      QTableWidget* tx = lab.table(QStringLiteral("w516_tx"));
      QCOMPARE(rx->rowCount(), 18);
      QCOMPARE(tx->rowCount(), 8);
      QCOMPARE(lab.table(QStringLiteral("KYM_rx"))->rowCount(), 14);
      QCOMPARE(lab.table(QStringLiteral("KYM_tx"))->rowCount(), 5);
      QCOMPARE(tx->item(0, 0)->text(), QStringLiteral("Edge Start"));
      QCOMPARE(tx->item(0, 0)->flags(), Qt::NoItemFlags);
      QCOMPARE(rx->horizontalHeaderItem(0)->text(), QStringLiteral("KY RX"));
      QVERIFY(lab.pending().isEmpty());
      auto* stack = lab.findChild<QStackedWidget*>("Test_Swidget");
      QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("W516_page"));
      lab.findChild<QPushButton*>("KYMbu")->click();
      QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("KYM_page"));
      keepPicture(&lab, QStringLiteral("conflab_en"));
      tx->item(0, 1)->setText(QStringLiteral("3"));
      tx->item(0, 1)->setText(QStringLiteral("4"));
      rx->item(0, 1)->setText(QStringLiteral("110"));
      QCOMPARE(lab.pending().size(), 3);
      lab.findChild<QPushButton*>("ApplyButton")->click();
    }
    QCOMPARE(config.entryValue("W516", "tx", "Edge Start").toInt(), 4);
    QCOMPARE(config.entryValue("W516", "rx", "Open Low").toInt(), 110);
    QSettings test(configDir_ + QStringLiteral("/Test.ini"), QSettings::IniFormat);
    QCOMPARE(test.value("W516/tx/Edge Start").toString(), QStringLiteral("4"));
    {
      confLab lab(&rig_->w(), config);
      lab.table(QStringLiteral("w516_tx"))->item(1, 1)->setText(QStringLiteral("9"));
      lab.findChild<QPushButton*>("CancelButton")->click();
    }
    QCOMPARE(config.entryValue("W516", "tx", "Edge End").toInt(), 2);
  }

  // confLab refuses a fraction for a key that is read as an integer (it would be read
  // back differently at the next start): nothing is written and the dialog stays open.
  // "ChipEdge Ratio" takes fractions.
  void configurationEditorRefusesFractions() {
    simulate(scenarioFile("good"));
    Configuration& config = rig_->w().testPage().testConfiguration();
    rig_->prompts->clear();
    {
      confLab lab(&rig_->w(), config);
      lab.show();
      QTableWidget* rx = lab.table(QStringLiteral("w516_rx"));
      QTableWidget* tx = lab.table(QStringLiteral("w516_tx"));
      tx->item(0, 1)->setText(QStringLiteral("3"));
      rx->item(3, 1)->setText(QStringLiteral("20.5")); // Short Max (rx)
      lab.findChild<QPushButton*>("ApplyButton")->click();
      QCOMPARE(rig_->prompts->messages(),
               QStringList({"\"Short Max\" (KY RX) takes a whole number, not 20.5."}));
      QVERIFY(lab.isVisible());
      QCOMPARE(config.entryValue("W516", "tx", "Edge Start").toInt(), 2);
      QCOMPARE(config.entryValue("W516", "rx", "Short Max").toInt(), 20);
      // A whole number, and a fraction where fractions belong, are written.
      rx->item(3, 1)->setText(QStringLiteral("21"));
      QCOMPARE(rx->item(10, 0)->text(), QStringLiteral("ChipEdge Ratio"));
      rx->item(10, 1)->setText(QStringLiteral("2.5"));
      lab.findChild<QPushButton*>("ApplyButton")->click();
      QVERIFY(!lab.isVisible());
    }
    QCOMPARE(rig_->prompts->messages().size(), 1);
    QCOMPARE(config.entryValue("W516", "tx", "Edge Start").toInt(), 3);
    QCOMPARE(config.entryValue("W516", "rx", "Short Max").toInt(), 21);
    QCOMPARE(config.entryValue("W516", "rx", "ChipEdge Ratio").toDouble(), 2.5);
  }

  // A typo in a limit never turns into 0. In the editor, a value that is no number is
  // refused with the key named: nothing is written and the dialog stays open; a number
  // with spaces around is taken.
  void configurationEditorRefusesNonNumbers_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("12a") << "12a";
    QTest::newRow("x5") << "x5";
    QTest::newRow("empty") << "";
    QTest::newRow("hexadecimal") << "0x10";
    QTest::newRow("beyond a double") << "1e999";
  }
  void configurationEditorRefusesNonNumbers() {
    QFETCH(QString, typed);
    simulate(scenarioFile("good"));
    Configuration& config = rig_->w().testPage().testConfiguration();
    rig_->prompts->clear();
    const QString ini = configDir_ + QStringLiteral("/Test.ini");
    const QByteArray before = readFile(ini);
    confLab lab(&rig_->w(), config);
    lab.show();
    lab.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&lab));
    QTableWidget* rx = lab.table(QStringLiteral("w516_rx"));
    QVERIFY(rx->isVisible());
    const QList<QTableWidgetItem*> keys =
        rx->findItems(QStringLiteral("Open Thresh"), Qt::MatchExactly);
    QCOMPARE(keys.size(), 1);
    QTableWidgetItem* cell = rx->item(keys[0]->row(), 1);
    // Typed as a user types: click the cell, F2, replace its text, Enter.
    auto type = [&](const QString& text) {
      rx->scrollToItem(cell);
      QTest::mouseClick(rx->viewport(), Qt::LeftButton, {}, rx->visualItemRect(cell).center());
      QCOMPARE(rx->currentItem(), cell);
      QTest::keyClick(rx, Qt::Key_F2);
      QLineEdit* editor = nullptr;
      for (QLineEdit* e : rx->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
          editor = e;
      QVERIFY(editor);
      editor->selectAll();
      QTest::keyClick(editor, Qt::Key_Delete);
      QTest::keyClicks(editor, text);
      QTest::keyClick(editor, Qt::Key_Return);
      QTRY_COMPARE(cell->text(), text); // the editor hands its text over queued
    };
    auto* apply = lab.findChild<QPushButton*>("ApplyButton");
    QVERIFY(apply->isVisible() && apply->isEnabled());
    type(typed);
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(rig_->prompts->messages(),
             QStringList({"\"Open Thresh\" (KY RX) takes a number, not \"" + typed + "\"."}));
    QVERIFY(lab.isVisible());
    QCOMPARE(config.entryValue("W516", "rx", "Open Thresh").toInt(), 12);
    QCOMPARE(readFile(ini), before);
    type(QStringLiteral(" 14 "));
    QTest::mouseClick(apply, Qt::LeftButton);
    QVERIFY(!lab.isVisible());
    QCOMPARE(rig_->prompts->messages().size(), 1);
    QCOMPARE(config.entryValue("W516", "rx", "Open Thresh").toInt(), 14);
    QVERIFY(readFile(ini).contains("rx\\Open%20Thresh=14\n"));
  }

  // A Test.ini whose "Open Thresh" is no number: the panel with an open RX line still
  // fails (the key's default is used, never 0), and the warning names the file, section
  // and key, at start-up and in the test dialog.
  void typoInTestIniKeepsTheLimit() {
    rig_.reset();
    rig_ = std::make_unique<WindowRig>(scenarioFile("open_rx"), false);
    configDir_ = rig_->path(QStringLiteral("config"));
    setConfigDirectoryOverride(configDir_);
    QDir().mkpath(configDir_);
    const QString ini = configDir_ + QStringLiteral("/Test.ini");
    QVERIFY(writeFile(ini, "[W516]\nrx\\Open%20Thresh=12a\n"));
    rig_->open();
    const QString warning =
        ini + QStringLiteral(": [W516] rx/Open Thresh = \"12a\" is not a number: the default 12 "
                             "is used");
    QVERIFY(QTest::qWaitFor([&] { return !rig_->prompts->messages().isEmpty(); }, 2000));
    QVERIFY2(rig_->prompts->messages().filter(warning).size() == 1,
             qPrintable(rig_->prompts->messages().join('\n')));
    runTest([&](TestDialog* d) {
      QCOMPARE(d->resultLabel()->text(), QStringLiteral("Open ciruit"));
      QVERIFY(d->warningText()->isVisible());
      QVERIFY2(d->warningText()->toPlainText().contains(warning),
               qPrintable(d->warningText()->toPlainText()));
    });
    QVERIFY(readFile(ini).contains("rx\\Open%20Thresh=12a\n"));
  }
};

QTEST_MAIN(TestTestWindow)
#include "tst_test_window.moc"
