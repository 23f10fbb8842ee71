// The window on a station with several controllers: which one it holds (title bar and
// information table), the choice on the title bar, and a controller another program holds.
#include "core/device/controller_list.h"
#include "core/link/controller_lock.h"
#include "gui/app/startup.h"
#include "gui/widgets/table_design.h"
#include "support/window_rig.h"

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

Scenario station() {
  Scenario s;
  std::string error;
  parseScenario(R"({"controllers": [{"profile": "ky"}, {"profile": "kym", "port": "1-3.2"}]})", &s,
                &error);
  return s;
}

QString cell(KYController& w, const char* name) {
  QTableWidgetItem* item = w.findChild<Table_design*>("InfoTable")->findCell(name);
  return item ? item->text() : QString("<no cell>");
}

QString caption(KYController& w) {
  return w.findChild<QLabel*>("Name")->text();
}

} // namespace

class TestControllerChoice : public QObject {
  Q_OBJECT

private slots:
  void cleanup() { selectController(""); }

  void choosesOnTheTitleBar() {
    WindowRig rig(station());
    KYController& w = rig.w();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY2(caption(w).endsWith(" - sim-1 (sim:controller1)"), qPrintable(caption(w)));
    QCOMPARE(cell(w, "Port"), QString("sim-1 (sim:controller1)"));
    auto* box = w.findChild<QComboBox*>("ControllerBox");
    QVERIFY(box && box->isVisible() && box->isEnabled());
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->currentText(), QString("sim-1 (sim:controller1)"));
    auto* rotate = w.findChild<QWidget*>("RotateBu");
    QVERIFY(!rotate->isEnabled()); // a KY

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    QVERIFY(rig.waitForDevice());
    QVERIFY2(caption(w).endsWith(" - 1-3.2 (sim:controller2)"), qPrintable(caption(w)));
    QCOMPARE(cell(w, "Port"), QString("1-3.2 (sim:controller2)"));
    QCOMPARE(cell(w, "ID"), QString("0123456789ABCDEF01234567"));
    QVERIFY(rotate->isEnabled()); // the KYM is set up with its own facade
    QCOMPARE(box->currentText(), QString("1-3.2 (sim:controller2)"));
    QVERIFY(box->isEnabled());
    // The first one is free again for another program; the second is held.
    std::string owner;
    QVERIFY(ControllerLock::acquire("sim:controller1", 0, &owner));
    QVERIFY(!ControllerLock::acquire("sim:controller2", 0, &owner));
  }

  void oneControllerNoChoice() {
    WindowRig rig("ky");
    KYController& w = rig.w();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.findChild<QComboBox*>("ControllerBox")->isVisible());
    QVERIFY2(caption(w).endsWith(" - sim-1 (sim:controller)"), qPrintable(caption(w)));
  }

  // With --device one window per controller; without it, one per session as before.
  void oneInstancePerController() {
    using startup::SingleInstance;
    QCOMPARE(SingleInstance::sessionName(QString()), SingleInstance::sessionName());
    QTemporaryDir dir;
    SingleInstance plain(dir.path(), SingleInstance::sessionName());
    SingleInstance first(dir.path(), SingleInstance::sessionName("1-3.2"));
    SingleInstance second(dir.path(), SingleInstance::sessionName("1-3.4"));
    SingleInstance again(dir.path(), SingleInstance::sessionName("1-3.2"));
    QCOMPARE(plain.acquire(), SingleInstance::Acquired);
    QCOMPARE(first.acquire(), SingleInstance::Acquired);
    QCOMPARE(second.acquire(), SingleInstance::Acquired);
    // The same fixture again is not a new instance (its holder, this thread, cannot
    // answer while it waits, so it is not reached either).
    QVERIFY(again.acquire(200, 200) != SingleInstance::Acquired);
  }

  // Held by another program: not opened, and the window says by whom.
  void controllerInUse() {
    std::string owner;
    std::unique_ptr<ControllerLock> other = ControllerLock::acquire("sim:controller", 0, &owner);
    QVERIFY(other);
    WindowRig rig("ky");
    KYController& w = rig.w();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* note = w.findChild<QLabel*>("label_DeviceNote");
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().contains("controller sim-1 is in use by"), qPrintable(note->text()));
    QVERIFY(!w.findChild<QWidget*>("toolButton_Test")->isEnabled());
    QCOMPARE(rig.vc->totalExchangeCount(), int64_t(0));
    QVERIFY(!caption(w).contains("sim-1"));
  }
};

QTEST_MAIN(TestControllerChoice)
#include "tst_controller_choice.moc"
