// The station history in the desktop tool, as an operator meets it: the Station button on
// the shown window in every state of the controller and in both languages, the page it
// opens, and a test run from the Test button that reaches the page without being asked.
#include "core/config/config_dir.h"
#include "gui/history/stationpage.h"
#include "gui/sensortest/testdialog.h"
#include "gui/widgets/titlebar.h"
#include "support/window_rig.h"

#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include "support/widget_lookup.h"

using namespace QtCharts;

// A check made in a helper ends the test where it failed.
#define CHECKED(call)                                                                              \
  do {                                                                                             \
    call;                                                                                          \
    if (QTest::currentTestFailed())                                                                \
      return;                                                                                      \
  } while (0)

namespace {

Scenario scenarioFile(const char* name) {
  Scenario s;
  std::string error;
  if (!loadScenario(QStringLiteral(KY_TEST_DATA "/%1").arg(QLatin1String(name)).toStdString(), &s,
                    &error))
    qFatal("%s", error.c_str());
  return s;
}

// Shows the window as on a 1366 x 768 laptop.
void showOnLaptop(KYController& w) {
  w.setWindowState(Qt::WindowNoState);
  w.resize(1366, 768);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
}

// The control is on the shown window where a user can see and press it, with its whole
// text; then it is pressed.
void clickAsUser(KYController& w, QAbstractButton* b) {
  QVERIFY(b->isVisible());
  QVERIFY(b->isEnabled());
  QVERIFY(!b->visibleRegion().isEmpty());
  const QRect onWindow(b->mapTo(&w, QPoint(0, 0)), b->size());
  QVERIFY2(w.rect().contains(onWindow), qPrintable(b->objectName()));
  QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + 4, qPrintable(b->text()));
  QTest::mouseClick(b, Qt::LeftButton);
}

void switchToChinese(KYController& w) {
  QToolButton* language = requireChild<titleBar>(w, "title")->languageButton();
  clickAsUser(w, language);
  QCOMPARE(language->text(), QStringLiteral("CN"));
  // The windows take the new language from the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

// A label shows its whole text.
void expectWhole(const QLabel* l) {
  QVERIFY2(
      l->isVisible() && l->width() >= l->sizeHint().width(),
      qPrintable(
          QStringLiteral("%1: %2 < %3").arg(l->text()).arg(l->width()).arg(l->sizeHint().width())));
}

} // namespace

class TestStationWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<WindowRig> rig_;

  // Opens the page from the window's Station button and waits for its first snapshot.
  static void openStationPage(KYController& w, const QString& buttonText, StationPage** page) {
    auto* button = requireChild<QToolButton>(w, "StationBu");
    QCOMPARE(button->text(), buttonText);
    CHECKED(clickAsUser(w, button));
    *page = w.findChild<StationPage*>();
    QVERIFY(*page);
    QVERIFY(QTest::qWaitFor([&] { return (*page)->isVisible() && (*page)->snapshot(); }, 10000));
  }

private slots:
  void cleanup() {
    rig_.reset();
    setConfigDirectoryOverride(QString());
  }

  // The button is on the title bar whatever the controller does, in English and in
  // Chinese, and opens the page in the language in use.
  void stationButtonInEveryState_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("chinese");
    for (const char* state : {"connected", "no controller", "loader"})
      for (const bool chinese : {false, true})
        QTest::addRow("%s, %s", state, chinese ? "zh" : "en") << state << chinese;
  }
  void stationButtonInEveryState() {
    QFETCH(QString, state);
    QFETCH(bool, chinese);
    rig_ =
        std::make_unique<WindowRig>(state == QLatin1String("loader") ? "ky_loader" : "ky", false);
    setConfigDirectoryOverride(rig_->path(QStringLiteral("config")));
    if (state == QLatin1String("no controller"))
      rig_->vc->unplug();
    KYController& w = rig_->open();
    QCOMPARE(w.deviceState()->loader, state == QLatin1String("loader"));
    CHECKED(showOnLaptop(w));
    if (chinese)
      CHECKED(switchToChinese(w));

    StationPage* page = nullptr;
    CHECKED(
        openStationPage(w, chinese ? QStringLiteral("工位") : QStringLiteral("Station"), &page));
    QCOMPARE(page->windowTitle(), chinese ? QStringLiteral("工位") : QStringLiteral("Station"));
    CHECKED(expectWhole(requireChild<QLabel>(*page, "stationLatestTitle")));
    CHECKED(expectWhole(requireChild<QLabel>(*page, "stationHeatMapTitle")));
    // Every part at its least height fits a 1366 x 768 screen with the window's frame, so
    // none is cut at the bottom.
    QVERIFY2(page->minimumSizeHint().height() <= 768 - 48,
             qPrintable(QString::number(page->minimumSizeHint().height())));
    QVERIFY2(page->minimumSizeHint().width() <= 1366 - 16,
             qPrintable(QString::number(page->minimumSizeHint().width())));
  }

  // After a test the page shows its row; the button still opens the page; in Chinese the
  // page shows the stored English verdict, reason and failing line in Chinese.
  void testRowReachesTheStationPage() {
    rig_ = std::make_unique<WindowRig>(scenarioFile("sensortest/open_rx.json"), false);
    setConfigDirectoryOverride(rig_->path(QStringLiteral("config")));
    KYController& w = rig_->open();
    CHECKED(showOnLaptop(w));

    StationPage* page = nullptr;
    CHECKED(openStationPage(w, QStringLiteral("Station"), &page));
    auto* latest = page->findChild<QTableWidget*>("stationLatest");
    QCOMPARE(latest->rowCount(), 0);

    w.testPage().runTestModal = [&](QDialog* d) {
      auto* dialog = qobject_cast<TestDialog*>(d);
      QVERIFY(dialog);
      dialog->show();
      QVERIFY(QTest::qWaitFor([&] { return dialog->closeButton()->isEnabled(); }, 20000));
      QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    };
    requireChild<QLineEdit>(w, "lineEdit")->setText(QStringLiteral("W-1"));
    CHECKED(clickAsUser(w, requireChild<QPushButton>(w, "toolButton_Test")));

    QVERIFY(QTest::qWaitFor([&] { return latest->rowCount() == 1; }, 10000));
    QCOMPARE(latest->item(0, 1)->text(), QStringLiteral("W-1"));
    QCOMPARE(latest->item(0, 2)->text(), QStringLiteral("Open ciruit"));
    QCOMPARE(latest->item(0, 3)->text(), QStringLiteral("Open circuit:RX11, ;"));
    QCOMPARE(page->snapshot()->latest[0].recordPath, w.testPage().lastTestRun->recordPath);
    QCOMPARE(page->snapshot()->period.pareto.at(0).line, QStringLiteral("RX11"));

    // Closed and opened again from the window after the test.
    page->close();
    QTRY_VERIFY(!page->isVisible());
    StationPage* again = nullptr;
    CHECKED(openStationPage(w, QStringLiteral("Station"), &again));
    QCOMPARE(again, page);

    // Chinese while the page is open: what it shows follows, what is stored does not.
    CHECKED(switchToChinese(w));
    QTRY_COMPARE(latest->item(0, 2)->text(), QStringLiteral("断路"));
    QCOMPARE(latest->item(0, 3)->text(), QStringLiteral("断路：RX11, ;"));
    auto* pareto = page->findChild<QChartView*>("stationParetoChart");
    auto* categories = qobject_cast<QBarCategoryAxis*>(pareto->chart()->axes(Qt::Horizontal).at(0));
    QVERIFY(categories);
    QTRY_COMPARE(categories->categories(), QStringList{QStringLiteral("断路 RX11")});
    QCOMPARE(page->snapshot()->latest[0].verdict, QStringLiteral("Open ciruit"));
    QCOMPARE(page->snapshot()->period.pareto.at(0).kind, QStringLiteral("Open"));
    expectWhole(requireChild<QLabel>(*page, "stationHeatMapTitle"));
  }
};

QTEST_MAIN(TestStationWindow)
#include "tst_station_window.moc"
