// The engineer lock of the main window as an operator and an engineer meet it: operator
// mode at start with a password set, the guarded controls off (shortcut included) while
// test and Station stay, the title bar's lock button asking for the password, the return
// to operator mode on demand and after the idle time, and no lock without a password.
#include "core/config/config_dir.h"
#include "core/config/station_lock.h"
#include "gui/widgets/table_design.h"
#include "gui/widgets/titlebar.h"
#include "support/widget_lookup.h"
#include "support/window_rig.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <vector>

namespace {

const char* const kPassword = "line3 engineer";

// Every control the lock guards that the window shows for this controller.
const std::vector<const char*> kGuarded = {
    "setButton",        "CalibBu", "RotateBu", "toolButton_Import", "toolButton_OfflineUpdate",
    "toolButton_Update"};
// Those of them that engineer mode turns on whatever else happens ("Online" also waits
// for the firmware server's offer).
const std::vector<const char*> kUnlocked = {"setButton", "CalibBu", "RotateBu", "toolButton_Import",
                                            "toolButton_OfflineUpdate"};

} // namespace

class TestEngineerLock : public QObject {
  Q_OBJECT

  std::unique_ptr<WindowRig> rig_;
  std::unique_ptr<QTemporaryDir> config_;

  // A shown KYM window (rotation is on for KYM) with or without an engineer password.
  KYController& open(bool withPassword, int minutes = 10) {
    config_ = std::make_unique<QTemporaryDir>();
    setConfigDirectoryOverride(config_->path());
    const QString ini = config_->filePath("Soft.ini");
    if (withPassword) {
      QString error;
      if (!setEngineerPassword(ini, kPassword, &error))
        qFatal("%s", qPrintable(error));
    }
    QSettings(ini, QSettings::IniFormat).setValue("Software/Station/Engineer Minutes", minutes);
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    rig_ = std::make_unique<WindowRig>("kym", false);
    KYController& w = rig_->open();
    w.show();
    w.activateWindow();
    if (!QTest::qWaitForWindowExposed(&w))
      qFatal("the window is not shown");
    return w;
  }
  template <typename T = QWidget> T* child(const char* name) {
    return requireChild<T>(rig_->w(), name);
  }
  QToolButton* lockButton() { return rig_->w().findChild<titleBar*>()->lockButton(); }
  // The page of the left tabs that holds w, chosen as the operator clicks its tab.
  void showTabOf(QWidget* w) {
    auto* tabs = child<QTabWidget>("tabWidget");
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->widget(i)->isAncestorOf(w))
        tabs->setCurrentIndex(i);
  }
  // Whether a control is one the user can use now: visible on the shown window, enabled.
  bool usable(const char* name) {
    QWidget* w = child(name);
    showTabOf(w);
    return w->isVisible() && w->isEnabled();
  }
  void clickLock() {
    QToolButton* b = lockButton();
    QVERIFY(b->isVisible() && b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
  }
  bool paramTableEditable() {
    return child<QTableWidget>("tableWidget_Param")->editTriggers() !=
           QAbstractItemView::NoEditTriggers;
  }
  bool thresholdEditable() {
    QTableWidgetItem* t = child<Table_design>("InfoTable")->findCell("thresh");
    return t && (t->flags() & Qt::ItemIsEditable);
  }

private slots:
  void cleanup() {
    rig_.reset();
    config_.reset();
    setConfigDirectoryOverride(QString());
  }

  // With a password set the window starts in operator mode: the test, the barcode and the
  // Station page are there, nothing that writes the controller or changes limits is, not
  // even through Ctrl+K; a status poll does not bring them back.
  void startsInOperatorMode() {
    KYController& w = open(true);
    QVERIFY(!w.engineerLock().engineer());
    QVERIFY(lockButton()->isVisible());
    for (const char* name : kGuarded)
      QVERIFY2(!usable(name), name);
    QVERIFY(child(kGuarded[0])->toolTip().contains("Engineer mode only"));
    QVERIFY(!paramTableEditable());
    QVERIFY(!thresholdEditable());
    QVERIFY(usable("toolButton_Refresh"));
    QVERIFY(usable("toolButton_Export"));
    QVERIFY(usable("lineEdit"));
    QVERIFY(w.findChild<titleBar*>()->stationButton()->isEnabled());
    QVERIFY(w.findChild<titleBar*>()->languageButton()->isEnabled());
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_K, Qt::ControlModifier);
    QVERIFY(!w.keysPage().keyRegionDialog);
    // The status poll sets the controller up again and turns its buttons on: not these.
    w.RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    for (const char* name : kGuarded)
      QVERIFY2(!usable(name), name);
    QVERIFY(!paramTableEditable());
  }

  // The lock button asks for the password: a wrong one (or none) keeps operator mode and
  // says so, the right one opens everything; the button locks again on demand.
  void lockButtonAsksForThePassword_data() {
    QTest::addColumn<QStringList>("typed"); // one entry per click; "<cancel>" cancels
    QTest::addColumn<bool>("engineer");
    QTest::addColumn<int>("warnings");
    QTest::newRow("right") << QStringList{kPassword} << true << 0;
    QTest::newRow("wrong") << QStringList{"line3 engineeR"} << false << 1;
    QTest::newRow("empty") << QStringList{""} << false << 1;
    QTest::newRow("cancelled") << QStringList{"<cancel>"} << false << 0;
    QTest::newRow("wrong, then right") << QStringList{"guess", kPassword} << true << 1;
  }
  void lockButtonAsksForThePassword() {
    QFETCH(QStringList, typed);
    QFETCH(bool, engineer);
    QFETCH(int, warnings);
    KYController& w = open(true);
    for (const QString& t : typed) {
      if (t != QLatin1String("<cancel>"))
        rig_->prompts->passwords.enqueue(t);
      clickLock();
    }
    int asked = 0;
    for (const RecordedPrompt& p : rig_->prompts->shown)
      asked += p.kind == QLatin1String("password");
    QCOMPARE(asked, typed.size());
    QCOMPARE(rig_->prompts->messages().size(), warnings);
    QCOMPARE(w.engineerLock().engineer(), engineer);
    for (const char* name : engineer ? kUnlocked : kGuarded)
      QVERIFY2(usable(name) == engineer, name);
    QCOMPARE(paramTableEditable(), engineer);
    QCOMPARE(thresholdEditable(), engineer);
    // The shift counters' reset is an engineer's too.
    QCOMPARE(child("pushButton_ResetCounters")->isVisible(), engineer);
    if (!engineer)
      return;
    QVERIFY(!child(kGuarded[0])->toolTip().contains("Engineer mode only"));
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_K, Qt::ControlModifier);
    QVERIFY(w.keysPage().keyRegionDialog);
    QVERIFY(w.keysPage().keyRegionDialog->isVisible());
    // Locked on demand: the guarded controls go off and the key-region editor closes.
    rig_->prompts->clear();
    clickLock();
    QVERIFY(rig_->prompts->shown.isEmpty());
    QVERIFY(!w.engineerLock().engineer());
    QTRY_VERIFY(!w.keysPage().keyRegionDialog || !w.keysPage().keyRegionDialog->isVisible());
    for (const char* name : kGuarded)
      QVERIFY2(!usable(name), name);
    QVERIFY(!paramTableEditable());
    QVERIFY(!child("pushButton_ResetCounters")->isVisible());
  }

  // The language switch keeps the lock's note on the guarded controls, in the language in
  // use, once, and the lock button's text follows.
  void languageSwitchKeepsTheLockedTips() {
    KYController& w = open(true);
    QToolButton* language = w.findChild<titleBar*>()->languageButton();
    QTest::mouseClick(language, Qt::LeftButton);
    QVERIFY2(child("CalibBu")->toolTip().contains(QString::fromUtf8("仅限工程师模式")),
             qPrintable(child("CalibBu")->toolTip()));
    QCOMPARE(lockButton()->text(), QString::fromUtf8("操作员：解锁"));
    QTest::mouseClick(language, Qt::LeftButton);
    const QString tip = child("CalibBu")->toolTip();
    QCOMPARE(tip.count("Engineer mode only"), 1);
    QVERIFY(!tip.contains(QString::fromUtf8("仅限")));
    QCOMPARE(lockButton()->text(), QString("Operator: Unlock"));
  }

  // Engineer mode ends by itself after the idle time; input on the window puts it off.
  void idleTimeReturnsToOperatorMode() {
    KYController& w = open(true, 7);
    QCOMPARE(w.engineerLock().idleTimer().interval(), 7 * 60 * 1000);
    w.engineerLock().idleTimer().setInterval(400);
    rig_->prompts->passwords.enqueue(kPassword);
    clickLock();
    QVERIFY(w.engineerLock().engineer());
    // Keep working for longer than the idle time: still engineer mode.
    for (int i = 0; i < 6; ++i) {
      QTest::qWait(150);
      QTest::mouseMove(child("toolButton_Refresh"), QPoint(3 + i, 3));
      QTest::keyClick(child("lineEdit"), Qt::Key_A);
    }
    QVERIFY(w.engineerLock().engineer());
    QTRY_VERIFY_WITH_TIMEOUT(!w.engineerLock().engineer(), 3000);
    for (const char* name : kGuarded)
      QVERIFY2(!usable(name), name);
  }

  // Without a password there is no lock: engineer mode, no lock button.
  void noPasswordNoLock() {
    KYController& w = open(false);
    QVERIFY(w.engineerLock().engineer());
    QVERIFY(!lockButton()->isVisible());
    for (const char* name : kUnlocked)
      QVERIFY2(usable(name), name);
    QVERIFY(paramTableEditable());
    QVERIFY(!w.engineerLock().idleTimer().isActive());
  }
};

QTEST_MAIN(TestEngineerLock)
#include "tst_engineer_lock.moc"
