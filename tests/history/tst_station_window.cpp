// The station history in the desktop tool: a test run from the Test button adds its row,
// and the Station page opened from its button shows it without being asked.
#include "core/config/config_dir.h"
#include "gui/history/stationpage.h"
#include "gui/sensortest/testdialog.h"
#include "support/window_rig.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "support/widget_lookup.h"

class TestStationWindow : public QObject {
  Q_OBJECT

private slots:
  void testRowReachesTheStationPage() {
    Scenario s;
    std::string error;
    QVERIFY(loadScenario(KY_TEST_DATA "/sensortest/open_rx.json", &s, &error));
    WindowRig rig(s, false);
    setConfigDirectoryOverride(rig.path(QStringLiteral("config")));
    KYController& w = rig.open();

    requireChild<QPushButton>(w, "stationButton")->click();
    auto* page = w.findChild<StationPage*>();
    QVERIFY(page && page->isVisible());
    auto* latest = page->findChild<QTableWidget*>("stationLatest");
    QVERIFY(QTest::qWaitFor([&] { return page->snapshot() != nullptr; }, 10000));
    QCOMPARE(latest->rowCount(), 0);

    w.testPage().runTestModal = [&](QDialog* d) {
      auto* dialog = qobject_cast<TestDialog*>(d);
      QVERIFY(dialog);
      dialog->show();
      QVERIFY(QTest::qWaitFor([&] { return dialog->closeButton()->isEnabled(); }, 20000));
      dialog->closeButton()->click();
    };
    requireChild<QLineEdit>(w, "lineEdit")->setText(QStringLiteral("W-1"));
    requireChild<QPushButton>(w, "toolButton_Test")->click();

    QVERIFY(QTest::qWaitFor([&] { return latest->rowCount() == 1; }, 10000));
    QCOMPARE(latest->item(0, 1)->text(), QStringLiteral("W-1"));
    QCOMPARE(latest->item(0, 2)->text(), QStringLiteral("Open ciruit"));
    QCOMPARE(page->snapshot()->latest[0].recordPath, w.testPage().lastTestRun->recordPath);
    QCOMPARE(page->snapshot()->period.pareto.at(0).line, QStringLiteral("RX11"));
    setConfigDirectoryOverride(QString());
  }
};

QTEST_MAIN(TestStationWindow)
#include "tst_station_window.moc"
