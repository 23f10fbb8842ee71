// The Station page: the latest tests, today's yield, yield over time, the Pareto of
// failing lines and a panel-shaped heat map of them, the margins per limit with their
// distribution and trend. The queries run on a thread of the page; the widgets only take
// finished snapshots.
#pragma once

#include "core/history/station_history.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
namespace QtCharts {
class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
} // namespace QtCharts

// The points of the yield chart and the bars of the Pareto, made with the snapshot.
struct StationCharts {
  bool hours = true;             // grouped by hour (else by day)
  QDateTime from, to;            // the time axis
  QList<QPointF> first;          // first-pass yield per group, at the group's middle
  QList<QPointF> last;           // final yield per group
  std::vector<LineFailure> bars; // the Pareto's first bars
  int top = 0;                   // the highest bar
};

// What the page shows, read in one go off the GUI thread.
struct StationSnapshot {
  int periodIndex = 0;                // the period the snapshot was read for
  std::vector<HistoryRow> latest;     // oldest first
  std::vector<UpdateAttempt> updates; // the latest firmware update attempts, oldest first
  YieldFigures today;
  std::vector<YieldFigures> todayByPort; // today's figures per fixture (station and port)
  YieldReport period;                    // grouped by hour or day, with the Pareto
  std::map<QString, int> lineFailures;   // "TX3" / "RX11" → panels that failed it
  int tx = 0;                            // panel size for the heat map
  int rx = 0;
  StationCharts charts;
  std::vector<MarginFigures> margins; // per limit key over the period
  // How the margins of each key spread over the period. Counting them reads every margin
  // of the period: the rest of the snapshot goes on screen first, and the same read hands
  // over a complete copy with the distributions after it.
  std::vector<MarginDistribution> distributions;
  bool complete = true; // false: the distributions follow in a snapshot of the same read
  int read = 0;         // which read of the loader the snapshot comes from
  QString note;         // the server could not be reached, …
  QString error;        // the database could not be read
};

Q_DECLARE_METATYPE(std::shared_ptr<const StationSnapshot>)
Q_DECLARE_METATYPE(MarginDistribution)

// Reads snapshots on its own thread.
class StationLoader : public QObject {
  Q_OBJECT
public:
  explicit StationLoader(HistorySettings settings) : settings_(std::move(settings)) {}
public slots:
  void load(int periodIndex);
signals:
  void loaded(std::shared_ptr<const StationSnapshot> snapshot);

private:
  HistorySettings settings_;
  int reads_ = 0;
};

// How often each TX and RX line failed, drawn as the panel: RX lines across, TX lines
// down, each node as hot as its two lines together.
class LineHeatMap : public QWidget {
  Q_OBJECT
public:
  explicit LineHeatMap(QWidget* parent = nullptr);
  void setCounts(int tx, int rx, const std::map<QString, int>& counts);
  QSize minimumSizeHint() const override { return {240, 140}; }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  std::vector<int> tx_;
  std::vector<int> rx_;
  int max_ = 0;
};

class StationPage : public QWidget {
  Q_OBJECT
public:
  // The periods of the period box, in its order.
  enum Period { Today, Last24Hours, Last7Days, Last30Days };
  // The margins table's columns.
  enum MarginColumn {
    KeyColumn,
    DistributionColumn,
    CpkColumn,
    TestsColumn,
    FailedColumn,
    MeanColumn,
    SigmaColumn,
    SmallestColumn,
    MarginColumns
  };
  // The distribution column's cells hold their key's MarginDistribution in this role.
  static constexpr int DistributionRole = Qt::UserRole + 1;

  explicit StationPage(HistorySettings settings, QWidget* parent = nullptr);
  ~StationPage() override;

  const StationSnapshot* snapshot() const { return snapshot_.get(); }

  // The texts shown for the stored verdicts, reasons and line kinds, which the history
  // keeps in English.
  static QString verdictText(const QString& verdict);
  static QString reasonText(const QString& reason);
  static QString kindText(const QString& kind);
  // An update attempt's outcome with the step it stopped at ("Failed at hand-off").
  static QString updateOutcomeText(const UpdateAttempt& attempt);

public slots:
  // Reads the history again (after a test); a read already under way is followed by one
  // more, never by a queue of them.
  void refresh();

signals:
  void shown(); // a snapshot is on screen
  void loadRequested(int periodIndex);

protected:
  void changeEvent(QEvent* event) override;

private:
  // A snapshot goes on screen in pieces, one per round of the event loop with room for
  // the repaint between them: the figures and the table, the yield chart, the Pareto, the
  // heat map, the margins (again when the distributions follow).
  enum Piece { Figures, YieldChart, Pareto, HeatMap, Margins, Done };
  void take(std::shared_ptr<const StationSnapshot> snapshot);
  void applyNext();
  void fillFigures(const StationSnapshot& s);
  void fillPorts(const StationSnapshot& s);
  void fillLatest(const StationSnapshot& s);
  void fillUpdates(const StationSnapshot& s);
  void fillYield(const StationSnapshot& s);
  void fillPareto(const StationSnapshot& s);
  void fillMargins(const StationSnapshot& s);
  // Columns sized to their contents are measured again for every cell set: held while the
  // cells are set, they are measured once after. The distribution column keeps its width.
  void sizeMarginColumns(bool toContents);
  // The trend over days of the key in the margins table's row (none: -1).
  void showMarginTrend(int row);
  void buildCharts();
  void retranslate();

  QThread thread_;
  StationLoader* loader_;
  bool loading_ = false;
  bool again_ = false;
  std::shared_ptr<const StationSnapshot> snapshot_;
  QTimer applyTimer_;
  int next_ = Done;
  QComboBox* period_;
  QPushButton* refreshButton_;
  QLabel* periodLabel_;
  QLabel* todayLabel_;
  QLabel* finalLabel_;
  QLabel* firstPass_;
  QLabel* finalYield_;
  QLabel* counts_;
  QLabel* note_;
  QLabel* ports_; // today's first-pass yield per fixture
  QLabel* latestTitle_;
  QLabel* heatTitle_;
  QLabel* updatesTitle_;
  QTableWidget* latest_;
  QTableWidget* updates_;
  QLabel* marginsTitle_;
  QTableWidget* margins_;
  QtCharts::QChartView* marginChart_;
  QtCharts::QLineSeries* trendSeries_ = nullptr;
  QtCharts::QLineSeries* limitSeries_ = nullptr;
  QtCharts::QDateTimeAxis* trendX_ = nullptr;
  QtCharts::QValueAxis* trendY_ = nullptr;
  QString trendKey_;             // the key whose trend is shown
  int distributionsPeriod_ = -1; // the period of the distributions shown (-1: none)
  QtCharts::QChartView* yieldChart_;
  QtCharts::QChartView* paretoChart_;
  LineHeatMap* heatMap_;
  QtCharts::QLineSeries* firstSeries_ = nullptr;
  QtCharts::QLineSeries* finalSeries_ = nullptr;
  QtCharts::QDateTimeAxis* yieldX_ = nullptr;
  QtCharts::QBarSeries* paretoSeries_ = nullptr;
  QtCharts::QBarSet* paretoBars_ = nullptr;
  QtCharts::QBarCategoryAxis* paretoX_ = nullptr;
  QtCharts::QValueAxis* paretoY_ = nullptr;
};
