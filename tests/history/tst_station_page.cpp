// The Station page over a seeded station database: today's yield, the latest tests with
// the verdict colours, the charts, the heat map and the margins with their distribution;
// screenshots for a look.
#include "gui/history/stationpage.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <numeric>

using namespace QtCharts;

class TestStationPage : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  HistorySettings settings() const {
    HistorySettings s;
    s.station = QStringLiteral("st");
    s.database = dir_.filePath("history.sqlite");
    return s;
  }

private slots:
  void initTestCase() {
    TestHistory h(settings());
    QString error;
    QVERIFY2(h.open(&error), qPrintable(error));
    // Spread over today: panel, verdict, open lines.
    const struct {
      const char* panel;
      const char* verdict;
      QStringList open;
    } tests[] = {
        {"P1", "Open ciruit", {"RX11"}},
        {"P1", "OK", {}},
        {"P2", "OK", {}},
        {"P3", "Open ciruit", {"RX11", "TX4"}},
        {"P4", "Failed", {}},
        {"P5", "Disconnect", {}},
        {"P6", "Open ciruit", {"RX11"}},
        {"P7", "Short ciruit", {}},
    };
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime midnight(now.date(), QTime(0, 0));
    const qint64 span = midnight.secsTo(now);
    const int n = static_cast<int>(std::size(tests));
    for (int i = 0; i < n; ++i) {
      HistoryRow r;
      r.uid = QStringLiteral("u%1").arg(i);
      r.state = QStringLiteral("done");
      r.started = midnight.addSecs(span * (i + 1) / (n + 1)).toUTC();
      r.station = QStringLiteral("st");
      r.barcode = r.panel = QLatin1String(tests[i].panel);
      r.verdict = QLatin1String(tests[i].verdict);
      r.hasVerdict = r.verdict != QLatin1String("Disconnect");
      r.tx = 24;
      r.rx = 33;
      for (const QString& l : tests[i].open)
        r.openLines.push_back(l);
      if (r.verdict == QLatin1String("Short ciruit"))
        r.shortLines.push_back(QStringLiteral("TX7"));
      // A capable limit (margins 40 ± 1) and one that is not (P6 went past it).
      if (r.hasVerdict) {
        r.margins.push_back({"rx/Short Max", 0, 20, 40.0 + (i % 3) - 1, "RX1", ""});
        r.margins.push_back({"rx/Open Low", 0, 105, i == 6 ? -8.0 : 12.0 + i, "RX11", ""});
      }
      QVERIFY2(h.station().insert(r, &error), qPrintable(error));
    }
  }

  void showsTheHistory() {
    StationPage page(settings());
    QSignalSpy shown(&page, &StationPage::shown);
    page.show();
    QVERIFY(shown.wait(10000));
    const StationSnapshot* s = page.snapshot();
    QVERIFY(s && s->error.isEmpty());

    // Six panels with a verdict (P5 was aborted); P1 retested: first pass 1 of 6, final
    // 2 of 6.
    QCOMPARE(page.findChild<QLabel*>("stationFirstPass")->text(), QStringLiteral("16.7 %"));
    QCOMPARE(page.findChild<QLabel*>("stationFinalYield")->text(), QStringLiteral("33.3 %"));

    auto* table = page.findChild<QTableWidget*>("stationLatest");
    QCOMPARE(table->rowCount(), 8);
    auto colourOf = [&](const QString& barcode) {
      for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 1)->text() == barcode)
          return table->item(r, 2)->background().color();
      return QColor();
    };
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("P7")); // newest on top
    QCOMPARE(colourOf("P2"), QColor(Qt::green));
    QCOMPARE(colourOf("P4"), QColor(Qt::red));
    QCOMPARE(colourOf("P5"), QColor(Qt::red));
    QCOMPARE(colourOf("P7"), QColor(Qt::red)); // "Short ciruit": red as in the test dialog
    // Tests from before ports were recorded: no split by port.
    QVERIFY(!page.findChild<QLabel*>("stationPorts")->isVisible());

    auto* pareto = page.findChild<QChartView*>("stationParetoChart");
    const auto series = pareto->chart()->series();
    QCOMPARE(series.size(), 1);
    QBarSet* bars = static_cast<QBarSeries*>(series[0])->barSets().at(0);
    QCOMPARE(bars->count(), 3);
    QCOMPARE(bars->at(0), 3.0); // Open RX11 on three panels
    QCOMPARE(s->lineFailures.at("RX11"), 3);
    QCOMPARE(s->lineFailures.at("TX7"), 1);

    auto* yield = page.findChild<QChartView*>("stationYieldChart");
    // First-pass yield per hour: the hours of the first tests that came to a verdict.
    const auto* firstPass = static_cast<QLineSeries*>(yield->chart()->series().at(0));
    int hoursWithPanels = 0;
    for (const YieldFigures& g : s->period.groups)
      hoursWithPanels += g.firstTests > 0;
    QVERIFY(hoursWithPanels >= 1); // six first tests spread over today
    QCOMPARE(firstPass->count(), hoursWithPanels);

    // For a look at the layout: build/tests/station_page.png.
    page.resize(1100, 760);
    QTest::qWait(50);
    QVERIFY(page.grab().save(QStringLiteral(KY_BIN_DIR "/../tests/station_page.png")));
  }

  // Each test names its port, and today's first-pass yield is split by fixture, so that a
  // fixture failing more than its neighbours stands out; with tests from two stations,
  // each fixture names its station too.
  void showsThePortOfEachTest() {
    HistorySettings ports = settings();
    ports.database = dir_.filePath("ports.sqlite");
    const struct {
      const char* station;
      const char* port;
      const char* panel;
      bool ok;
    } tests[] = {
        {"st", "1-1", "Q1", true},  {"st", "1-2", "Q2", false}, {"st", "1-1", "Q3", true},
        {"st", "1-2", "Q4", false}, {"st", "1-2", "Q5", true},
    };
    {
      TestHistory h(ports);
      QString error;
      QVERIFY2(h.open(&error), qPrintable(error));
      const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-10);
      int i = 0;
      for (const auto& t : tests) {
        HistoryRow r;
        r.uid = QStringLiteral("p%1").arg(i);
        r.state = QStringLiteral("done");
        r.started = start.addMSecs(++i);
        r.station = QLatin1String(t.station);
        r.port = QLatin1String(t.port);
        r.barcode = r.panel = QLatin1String(t.panel);
        r.verdict = t.ok ? QStringLiteral("OK") : QStringLiteral("Open ciruit");
        r.hasVerdict = true;
        QVERIFY2(h.station().insert(r, &error), qPrintable(error));
      }
    }
    StationPage page(ports);
    QSignalSpy shown(&page, &StationPage::shown);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(shown.wait(10000));
    auto* table = page.findChild<QTableWidget*>("stationLatest");
    int portColumn = -1;
    for (int c = 0; c < table->columnCount(); ++c)
      if (table->horizontalHeaderItem(c)->text() == QLatin1String("Port"))
        portColumn = c;
    QVERIFY(portColumn >= 0);
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Q5"));
    QCOMPARE(table->item(0, portColumn)->text(), QStringLiteral("1-2"));
    QCOMPARE(table->item(4, portColumn)->text(), QStringLiteral("1-1"));
    auto* byPort = page.findChild<QLabel*>("stationPorts");
    QVERIFY(byPort->isVisible());
    QCOMPARE(byPort->text(), QStringLiteral("Today by port, first-pass yield: 1-1: 100.0 % (2 "
                                            "panels), 1-2: 33.3 % (3 panels)"));

    {
      TestHistory h(ports);
      QString error;
      QVERIFY2(h.open(&error), qPrintable(error));
      HistoryRow r;
      r.uid = QStringLiteral("other");
      r.state = QStringLiteral("done");
      r.started = QDateTime::currentDateTimeUtc();
      r.station = QStringLiteral("st2");
      r.port = QStringLiteral("1-1");
      r.barcode = r.panel = QStringLiteral("Q6");
      r.verdict = QStringLiteral("Open ciruit");
      r.hasVerdict = true;
      QVERIFY2(h.station().insert(r, &error), qPrintable(error));
    }
    auto* refresh = page.findChild<QPushButton*>();
    QVERIFY(refresh && refresh->isVisible() && refresh->isEnabled());
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(byPort->text(),
                              QStringLiteral("Today by port, first-pass yield: st 1-1: 100.0 % (2 "
                                             "panels), st 1-2: 33.3 % (3 panels), st2 1-1: 0.0 % "
                                             "(1 panels)"),
                              10000);
    QVERIFY(page.grab().save(QStringLiteral(KY_BIN_DIR "/../tests/station_page_ports.png")));
  }

  // The station's firmware updates, newest on top: what was written, the versions before
  // and after, the outcome with the step a failed one stopped at.
  void listsTheUpdateAttempts() {
    QTemporaryDir dir;
    HistorySettings st = settings();
    st.database = dir.filePath("history.sqlite");
    auto attempt = [](const char* time, const char* outcome, const char* step) {
      UpdateAttempt a;
      a.time = QDateTime::fromString(QLatin1String(time), Qt::ISODate);
      a.source = QStringLiteral("offline");
      a.files = QStringLiteral("L2_KY_user.bin (73821 bytes)");
      a.userBefore = QStringLiteral("2.7");
      a.coreBefore = QStringLiteral("1.4");
      a.userAfter = QLatin1String(outcome) == QLatin1String("success") ? "1.0" : "";
      a.coreAfter = a.userAfter.isEmpty() ? QString() : QStringLiteral("1.4");
      a.outcome = QLatin1String(outcome);
      a.step = QLatin1String(step);
      a.detail = QStringLiteral("Updated Failed");
      return a;
    };
    QVERIFY(recordUpdateAttempt(attempt("2027-01-01T08:00:00Z", "success", ""), st));
    QVERIFY(recordUpdateAttempt(attempt("2027-01-01T09:00:00Z", "failed", "hand-off"), st));
    StationPage page(st);
    QSignalSpy shown(&page, &StationPage::shown);
    page.resize(1300, 720); // as the page opens on a 1366 x 768 screen
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(shown.wait(10000));
    QCOMPARE(page.height(), 720);
    auto* table = page.findChild<QTableWidget*>("stationUpdates");
    QVERIFY(table && table->isVisible());
    QCOMPARE(table->rowCount(), 2);
    // Both attempts in sight, and room for several keys in the margins table.
    QVERIFY2(table->viewport()->height() >= table->rowViewportPosition(1) + table->rowHeight(1),
             qPrintable(QString::number(table->viewport()->height())));
    auto* margins = page.findChild<QTableWidget*>("stationMargins");
    QVERIFY(margins->viewport()->height() >= 5 * margins->verticalHeader()->defaultSectionSize());
    QCOMPARE(table->item(0, 4)->text(), QString("Failed at hand-off"));
    QCOMPARE(table->item(0, 3)->text(), QString("–"));
    QCOMPARE(table->item(1, 1)->text(), QString("L2_KY_user.bin (73821 bytes)"));
    QCOMPARE(table->item(1, 2)->text(), QString("user 2.7, core 1.4"));
    QCOMPARE(table->item(1, 3)->text(), QString("user 1.0, core 1.4"));
    QCOMPARE(table->item(1, 4)->text(), QString("Success"));
    QVERIFY(page.findChild<QLabel*>("stationUpdatesTitle")->isVisible());
  }

  // The margins per limit key: beside the key the distribution of its margins over the
  // period (bars past the limit red, the limit as a line), then Cpk, red where the process
  // is not capable; a key clicked shows its trend over days with the limit drawn.
  void showsTheMargins() {
    StationPage page(settings());
    QSignalSpy shown(&page, &StationPage::shown);
    page.resize(1100, 720); // as on a 1366 x 768 screen
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(shown.wait(10000));
    auto* table = page.findChild<QTableWidget*>("stationMargins");
    QVERIFY(table && table->isVisible());
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
      headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"Limit key", "Distribution", "Cpk", "Tests", "Failed", "Mean",
                                   "Sigma", "Smallest (panel)"}));
    const int distribution = 1, cpk = 2, tests = 3, failed = 4, smallest = 7;
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("rx/Short Max"));
    QCOMPARE(table->item(0, tests)->text(), QStringLiteral("7"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("rx/Open Low"));
    QCOMPARE(table->item(1, failed)->text(), QStringLiteral("1")); // P6 past the limit
    QVERIFY(table->item(1, smallest)->text().contains("(P6)"));
    const double cpkShort = table->item(0, cpk)->text().toDouble();
    const double cpkLow = table->item(1, cpk)->text().toDouble();
    QVERIFY2(cpkShort >= 1.33, qPrintable(table->item(0, cpk)->text()));
    QVERIFY2(cpkLow < 1.33, qPrintable(table->item(1, cpk)->text()));
    const QColor red(200, 30, 30);
    QVERIFY(table->item(0, cpk)->foreground().color() != red);
    QCOMPARE(table->item(1, cpk)->foreground().color(), red);

    // The counts of the fixture. rx/Short Max: 39 three times, 40 three times, 41 once, in
    // bins of 2 from the limit on (39 in [38, 40), 40 and 41 in [40, 42)). rx/Open Low: 12
    // to 19 and P6's -8, in bins of 1.2 from [-8.4, -7.2) on.
    auto distributionOf = [&](int row) {
      return table->item(row, distribution)
          ->data(StationPage::DistributionRole)
          .value<MarginDistribution>();
    };
    const MarginDistribution shortMax = distributionOf(0), openLow = distributionOf(1);
    QCOMPARE(shortMax.key, QStringLiteral("rx/Short Max"));
    QCOMPARE(shortMax.first, 0);
    QCOMPARE(shortMax.width, 2.0);
    QCOMPARE(shortMax.counts.size(), size_t(21));
    QCOMPARE(shortMax.counts[19], qint64(3));
    QCOMPARE(shortMax.counts[20], qint64(4));
    QCOMPARE(std::accumulate(shortMax.counts.begin(), shortMax.counts.end(), qint64(0)), qint64(7));
    QCOMPARE(openLow.first, -7);
    QCOMPARE(openLow.width, 1.2);
    QCOMPARE(openLow.counts.size(), size_t(23));
    QCOMPARE(openLow.counts[0], qint64(1)); // -8
    QCOMPARE(std::accumulate(openLow.counts.begin() + 7, openLow.counts.end(), qint64(0)),
             qint64(6));
    QCOMPARE(table->item(1, distribution)->toolTip(),
             QStringLiteral("Margins from -8.00 to 19.00 in bins of 1.2: 1 of 7 test(s) past "
                            "the limit"));

    // As the user sees them: red only in the cell of the key whose tests went past the
    // limit, bars and the limit line in both.
    QImage cells[2];
    for (int row : {0, 1}) {
      const QRect r = table->visualItemRect(table->item(row, distribution));
      QVERIFY2(table->viewport()->rect().contains(r), qPrintable(QString::number(row)));
      QVERIFY(r.height() >= table->fontMetrics().height() + 8); // room for the shape
      cells[row] = table->viewport()->grab(r).toImage();
    }
    auto count = [](const QImage& img, auto test) {
      int n = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          n += test(img.pixelColor(x, y));
      return n;
    };
    auto isRed = [](const QColor& c) { return c.red() > 170 && c.green() < 90 && c.blue() < 90; };
    auto isBar = [](const QColor& c) {
      return qAbs(c.red() - 120) < 16 && qAbs(c.green() - 140) < 16 && qAbs(c.blue() - 170) < 16;
    };
    // The limit: a dark line over most of the cell's height.
    auto hasLimitLine = [](const QImage& img) {
      for (int x = 0; x < img.width(); ++x) {
        int dark = 0;
        for (int y = 0; y < img.height(); ++y)
          dark += qGray(img.pixel(x, y)) < 80;
        if (dark >= img.height() * 3 / 4)
          return true;
      }
      return false;
    };
    QCOMPARE(count(cells[0], isRed), 0);
    QVERIFY(count(cells[1], isRed) > 0);
    QVERIFY(count(cells[0], isBar) > 0);
    QVERIFY(count(cells[1], isBar) > 0);
    QVERIFY(hasLimitLine(cells[0]));
    QVERIFY(hasLimitLine(cells[1]));

    // A key clicked, on its name or on its distribution: its trend.
    auto* chart = page.findChild<QChartView*>("stationMarginChart");
    QVERIFY(chart->isVisible());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(1, 0)).center());
    QVERIFY2(chart->chart()->title().contains("rx/Open Low"), qPrintable(chart->chart()->title()));
    // The clicked key's row is selected, and its Cpk still reads red there.
    QVERIFY(table->item(1, cpk)->isSelected());
    QVERIFY(count(table->viewport()->grab(table->visualItemRect(table->item(1, cpk))).toImage(),
                  isRed) > 0);
    const auto series = chart->chart()->series();
    QCOMPARE(series.size(), 2);
    const auto* trend = static_cast<QLineSeries*>(series[0]);
    const auto* limit = static_cast<QLineSeries*>(series[1]);
    // Today's tests: one or two UTC days.
    QCOMPARE(trend->count(), static_cast<int>(page.snapshot()->margins[1].trend.size()));
    QVERIFY(trend->count() >= 1);
    QCOMPARE(limit->count(), 2);
    QCOMPARE(limit->at(0).y(), 0.0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(0, distribution)).center());
    QVERIFY2(chart->chart()->title().contains("rx/Short Max"), qPrintable(chart->chart()->title()));
    // A refresh keeps the key shown, and the distributions.
    auto* refresh = page.findChild<QPushButton*>();
    QVERIFY(refresh && refresh->isVisible() && refresh->isEnabled());
    QTest::mouseClick(refresh, Qt::LeftButton);
    QVERIFY(shown.wait(10000));
    QVERIFY(chart->chart()->title().contains("rx/Short Max"));
    QVERIFY(distributionOf(1).counts == openLow.counts);

    QVERIFY(page.grab().save(QStringLiteral(KY_BIN_DIR "/../tests/station_margins.png")));
  }

  // Refreshes while a read is under way end in one more read, not a queue of them.
  void refreshesCoalesce() {
    StationPage page(settings());
    QSignalSpy shown(&page, &StationPage::shown);
    for (int i = 0; i < 20; ++i)
      page.refresh();
    QVERIFY(shown.wait(10000));
    QTest::qWait(500);
    QVERIFY2(shown.size() <= 2, qPrintable(QString::number(shown.size())));
  }

  // The period box changes what the charts show, both ways: a failing line from three
  // days ago is a fourth bar over seven days and gone again over today.
  void chartsFollowThePeriod() {
    {
      TestHistory h(settings());
      QString error;
      QVERIFY2(h.open(&error), qPrintable(error));
      HistoryRow r;
      r.uid = QStringLiteral("old");
      r.state = QStringLiteral("done");
      r.started = QDateTime::currentDateTimeUtc().addDays(-3);
      r.station = QStringLiteral("st");
      r.barcode = r.panel = QStringLiteral("P0");
      r.verdict = QStringLiteral("Short ciruit");
      r.hasVerdict = true;
      r.tx = 24;
      r.rx = 33;
      r.shortLines.push_back(QStringLiteral("TX20"));
      QVERIFY2(h.station().insert(r, &error), qPrintable(error));
    }
    StationPage page(settings());
    QSignalSpy shown(&page, &StationPage::shown);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(shown.wait(10000));
    auto* pareto = page.findChild<QChartView*>("stationParetoChart");
    auto bars = [&] {
      return static_cast<QBarSeries*>(pareto->chart()->series().at(0))->barSets().at(0);
    };
    auto categories = [&] {
      return static_cast<QBarCategoryAxis*>(pareto->chart()->axes(Qt::Horizontal).at(0))
          ->categories();
    };
    QCOMPARE(bars()->count(), 3);

    auto* period = page.findChild<QComboBox*>("stationPeriod");
    QVERIFY(period->isVisible() && period->isEnabled());
    period->setFocus();
    QTest::keyClick(period, Qt::Key_Down);
    QTest::keyClick(period, Qt::Key_Down);
    QCOMPARE(period->currentIndex(), int(StationPage::Last7Days));
    QTRY_VERIFY_WITH_TIMEOUT(
        page.snapshot()->periodIndex == StationPage::Last7Days && bars()->count() == 4, 10000);
    QVERIFY(categories().contains(QStringLiteral("Short TX20")));
    QCOMPARE(categories().size(), 4);
    QCOMPARE(page.findChild<QLabel*>("stationFirstPass")->text(), QStringLiteral("16.7 %"));

    QTest::keyClick(period, Qt::Key_Up);
    QTest::keyClick(period, Qt::Key_Up);
    QTRY_VERIFY_WITH_TIMEOUT(
        page.snapshot()->periodIndex == StationPage::Today && bars()->count() == 3, 10000);
    QCOMPARE(categories().size(), 3);
    QVERIFY(!categories().contains(QStringLiteral("Short TX20")));
    QCOMPARE(bars()->at(0), 3.0);
  }
};

QTEST_MAIN(TestStationPage)
#include "tst_station_page.moc"
