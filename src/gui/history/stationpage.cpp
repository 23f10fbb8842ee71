// The Station page: snapshots read on the page's own thread, shown as tables and charts.
#include "gui/history/stationpage.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFrame>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace QtCharts;

namespace {

constexpr int kLatestRows = 30;
constexpr int kLatestUpdates = 20;
constexpr int kParetoBars = 12;
// Bins of a margins' distribution, and the cell that draws them: bars of 4 px.
constexpr int kDistributionBins = 24;
constexpr int kDistributionWidth = kDistributionBins * 4 + 8;

// The test dialog's verdict colours: "OK" green, every other verdict and an aborted test
// red.
QColor verdictColour(const HistoryRow& r) {
  if (r.hasVerdict && r.verdict == QLatin1String("OK"))
    return QColor(Qt::green);
  return QColor(Qt::red);
}

QString percentText(double v) {
  return QString::number(v, 'f', 1) + QStringLiteral(" %");
}

// The period is the index of the combo box, so its entries must stay in the order of the
// StationPage constants. Only the start of the range is set here. The group is an out parameter:
// hours for the two short periods, days for the others.
HistoryFilter periodFilter(int period, YieldGroup* group) {
  const QDateTime now = QDateTime::currentDateTime();
  HistoryFilter f;
  switch (period) {
  case StationPage::Today:
    // Midnight in local time, so at 14:30 this period covers fourteen and a half hours, unlike the
    // sliding 24 hours below.
    f.since = QDateTime(now.date(), QTime(0, 0));
    *group = YieldGroup::Hour;
    break;
  case StationPage::Last24Hours:
    f.since = now.addSecs(-24 * 3600);
    *group = YieldGroup::Hour;
    break;
  case StationPage::Last7Days:
    f.since = now.addDays(-7);
    *group = YieldGroup::Day;
    break;
  // Takes the 30-day entry and any index not named above.
  default:
    f.since = now.addDays(-30);
    *group = YieldGroup::Day;
    break;
  }
  return f;
}

// "TX12" → (true, 11); anything else → index -1.
std::pair<bool, int> lineOf(const QString& line) {
  bool ok = false;
  const int n = line.mid(2).toInt(&ok);
  // Line numbers start at 1 and indexes at 0: "RX3" gives (false, 2), while "TX0" and a bare "TX"
  // give index -1, which setCounts skips. A prefix other than TX gives false and is counted on the
  // RX side.
  return {line.startsWith(QLatin1String("TX")), ok && n > 0 ? n - 1 : -1};
}

} // namespace

// ---- Loader ----

void StationLoader::load(int periodIndex) {
  auto s = std::make_shared<StationSnapshot>();
  TestHistory history(settings_);
  QString error;
  if (!history.open(&error)) {
    s->error = error;
    emit loaded(s);
    return;
  }
  HistoryStore* store = history.readStore(&s->note);
  HistoryFilter latest;
  latest.limit = kLatestRows;
  s->latest = store->rows(latest, &error);
  // Update attempts are the station's own, whichever database the tests come from.
  QString updatesError;
  s->updates = stationUpdateAttempts(settings_, kLatestUpdates, &updatesError);
  YieldGroup group = YieldGroup::Hour;
  HistoryFilter today = periodFilter(StationPage::Today, &group);
  if (auto y = store->yield(today, YieldGroup::Port, &error)) {
    s->today = y->total;
    s->todayByPort = std::move(y->groups);
  }
  const HistoryFilter period = periodFilter(periodIndex, &group);
  if (auto y = store->yield(period, group, &error))
    s->period = std::move(*y);
  for (const LineFailure& f : s->period.pareto)
    s->lineFailures[f.line] += f.panels;
  if (auto m = store->margins(period, MarginGroup::None, &error))
    s->margins = std::move(*m);
  for (auto it = s->latest.rbegin(); it != s->latest.rend(); ++it) {
    if (it->tx > 0 && it->rx > 0) {
      s->tx = it->tx;
      s->rx = it->rx;
      break;
    }
  }
  // The charts' points and bars, so that the GUI thread only hands them over.
  StationCharts& c = s->charts;
  c.hours = group == YieldGroup::Hour;
  c.to = QDateTime::currentDateTime();
  c.from = period.since.value_or(c.to);
  if (periodIndex == StationPage::Today)
    c.to = c.from.addDays(1); // the whole day
  // Each hour or day (UTC) as a point at its middle, in local time on the axis.
  for (const YieldFigures& g : s->period.groups) {
    const QDateTime t = QDateTime::fromString(
        g.group + (c.hours ? QStringLiteral(":30:00Z") : QStringLiteral("T12:00:00Z")),
        Qt::ISODate);
    const qreal x = static_cast<qreal>(t.toMSecsSinceEpoch());
    if (g.firstTests > 0)
      c.first << QPointF(x, g.firstPassYield());
    if (g.lastTests > 0)
      c.last << QPointF(x, g.finalYield());
  }
  for (const LineFailure& f : s->period.pareto) {
    if (static_cast<int>(c.bars.size()) >= kParetoBars)
      break;
    c.bars.push_back(f);
    c.top = std::max(c.top, f.panels);
  }
  s->periodIndex = periodIndex;
  s->read = ++reads_;
  s->error = error;
  if (s->margins.empty()) {
    emit loaded(s);
    return;
  }
  // The distributions read every margin of the period (seconds over a line's month): the
  // rest goes on screen meanwhile.
  s->complete = false;
  auto full = std::make_shared<StationSnapshot>(*s);
  emit loaded(s);
  if (auto d = store->marginDistributions(period, kDistributionBins, &error))
    full->distributions = std::move(*d);
  full->complete = true;
  full->error = error;
  emit loaded(full);
}

// ---- Heat map ----

LineHeatMap::LineHeatMap(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("stationHeatMap"));
}

void LineHeatMap::setCounts(int tx, int rx, const std::map<QString, int>& counts) {
  // Starts again from zero on each call, so nothing of the previous snapshot remains. A negative
  // size counts as none.
  tx_.assign(static_cast<size_t>(std::max(tx, 0)), 0);
  rx_.assign(static_cast<size_t>(std::max(rx, 0)), 0);
  max_ = 0;
  for (const auto& [line, n] : counts) {
    const auto [isTx, index] = lineOf(line);
    // The upper bound keeps a garbled line name with a huge number from growing the vector below
    // without limit.
    if (index < 0 || index > 4096)
      continue;
    std::vector<int>& v = isTx ? tx_ : rx_;
    if (static_cast<size_t>(index) >= v.size())
      v.resize(static_cast<size_t>(index) + 1, 0); // a panel larger than the latest one
    v[static_cast<size_t>(index)] += n;
    // TX and RX lines share one maximum, so a colour means the same count in both directions.
    max_ = std::max(max_, v[static_cast<size_t>(index)]);
  }
  update();
}

void LineHeatMap::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const int nTx = static_cast<int>(tx_.size()), nRx = static_cast<int>(rx_.size());
  // Both counts must be above zero, since the cell sizes below divide by them.
  if (nTx == 0 || nRx == 0) {
    p.drawText(rect(), Qt::AlignCenter, tr("No panel tested in this period"));
    return;
  }
  const int margin = 46;
  // The left and top margins hold the line numbers and the count strips. The 26 pixels at the
  // bottom hold the legend, which starts 6 below the map and is 12 high.
  const QRectF area(margin, margin, width() - margin - 8, height() - margin - 26);
  // Cell sizes are fractions of a pixel. The extra 0.5 on the rectangles below makes neighbours
  // overlap, so that rounding leaves no gaps between them.
  const double cw = area.width() / nRx, ch = area.height() / nTx;
  auto heat = [&](int n) {
    if (max_ == 0 || n == 0)
      return QColor(255, 255, 255);
    // The top count gives pure red (255, 0, 0) and half of it (255, 117, 100). Even a small count
    // stays at or below (255, 235, 200), so a line with one failure can be told from the white of
    // none.
    const double f = std::min(1.0, static_cast<double>(n) / max_);
    return QColor(255, static_cast<int>(235 * (1 - f)), static_cast<int>(200 * (1 - f)));
  };
  // A node takes the hotter of its two lines: whole lines painted from the coolest to the
  // hottest give exactly that, with one rectangle per failing line.
  std::vector<std::pair<int, int>> order; // (count, line), TX lines as -1 - t
  // The first TX line is stored as -1 and the fifth as -5, so the sign separates TX from RX even
  // for index 0. The painting loop gets the index back with -1 - line.
  for (int t = 0; t < nTx; ++t)
    if (tx_[static_cast<size_t>(t)] > 0)
      order.emplace_back(tx_[static_cast<size_t>(t)], -1 - t);
  for (int r = 0; r < nRx; ++r)
    if (rx_[static_cast<size_t>(r)] > 0)
      order.emplace_back(rx_[static_cast<size_t>(r)], r);
  // Ascending by count, so the hottest line is painted last. With 2 failures on a TX row and 7 on
  // an RX column, the column goes over the row and their crossing shows 7. Lines with equal counts
  // have the same colour, so their order does not matter.
  std::sort(order.begin(), order.end());
  p.fillRect(area, heat(0));
  for (const auto& [n, line] : order) {
    if (line < 0)
      p.fillRect(QRectF(area.left(), area.top() + (-1 - line) * ch, area.width(), ch + 0.5),
                 heat(n));
    else
      p.fillRect(QRectF(area.left() + line * cw, area.top(), cw + 0.5, area.height()), heat(n));
  }
  // Line strips along the edges carry each line's own count.
  for (int r = 0; r < nRx; ++r)
    p.fillRect(QRectF(area.left() + r * cw, margin - 10, cw + 0.5, 8),
               heat(rx_[static_cast<size_t>(r)]));
  for (int t = 0; t < nTx; ++t)
    p.fillRect(QRectF(margin - 10, area.top() + t * ch, 8, ch + 0.5),
               heat(tx_[static_cast<size_t>(t)]));
  p.setPen(QColor(180, 180, 180));
  p.drawRect(area);
  p.setPen(palette().color(QPalette::WindowText));
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  p.setFont(small);
  p.drawText(QRectF(2, 0, margin, margin - 12), Qt::AlignLeft | Qt::AlignVCenter, tr("TX\\RX"));
  // Labels roughly every eighth of the panel: 20 lines give a step of 2 and the labels 1, 3, 5 and
  // so on. With fewer than 16 lines each one is labelled.
  for (int r = 0; r < nRx; r += std::max(1, nRx / 8))
    p.drawText(QRectF(area.left() + r * cw, 0, 40, margin - 12), Qt::AlignLeft | Qt::AlignVCenter,
               QString::number(r + 1));
  for (int t = 0; t < nTx; t += std::max(1, nTx / 8))
    p.drawText(QRectF(0, area.top() + t * ch, margin - 14, 16), Qt::AlignRight | Qt::AlignTop,
               QString::number(t + 1));
  // Scale: white none, full red the line that failed most.
  const QRectF legend(area.left(), area.bottom() + 6, 120, 12);
  QLinearGradient g(legend.topLeft(), legend.topRight());
  g.setColorAt(0, heat(0));
  // Jumps from white to the palest tint right after zero, as heat() does between no failure and
  // the first one.
  g.setColorAt(0.01, QColor(255, 235, 200));
  g.setColorAt(1, heat(max_));
  p.fillRect(legend, g);
  p.drawText(QRectF(legend.right() + 6, legend.top() - 3, 300, 18),
             Qt::AlignLeft | Qt::AlignVCenter, tr("0 … %n panel(s) per line", nullptr, max_));
}

// ---- Margins' distribution ----

namespace {

// A cell whose text has its own colour keeps it on the selected row (Cpk's red is what
// the operator clicked the key for).
class KeepTextColour : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant colour = index.data(Qt::ForegroundRole);
    if (colour.canConvert<QBrush>())
      option->palette.setBrush(QPalette::HighlightedText, colour.value<QBrush>());
  }
};

// A margins' distribution drawn in its cell: a bar per bin, those past the limit red,
// and the limit as a line.
class MarginHistogram : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static QColor pastColour() { return QColor(200, 40, 40); }
  static QColor insideColour() { return QColor(120, 140, 170); }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w); // background, selection, focus
    const QVariant v = index.data(StationPage::DistributionRole);
    if (!v.canConvert<MarginDistribution>())
      return;
    const MarginDistribution d = v.value<MarginDistribution>();
    const int n = static_cast<int>(d.counts.size());
    const qint64 top = n ? *std::max_element(d.counts.begin(), d.counts.end()) : 0;
    if (top <= 0)
      return;
    const QRectF area = QRectF(opt.rect).adjusted(4, 3, -4, -3);
    const double bin = area.width() / n;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < n; ++i) {
      const qint64 c = d.counts[static_cast<size_t>(i)];
      if (c <= 0)
        continue;
      // A single test stays visible beside hundreds.
      const double h = std::max(3.0, area.height() * static_cast<double>(c) / top);
      p->fillRect(QRectF(area.left() + i * bin, area.bottom() - h, std::max(1.0, bin - 1), h),
                  d.first + i < 0 ? pastColour() : insideColour());
    }
    // The limit: the edge between bin -1 and bin 0.
    const double x = std::round(area.left() + (0 - d.first) * bin);
    const bool selected = opt.state & QStyle::State_Selected;
    p->setPen(QPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text), 1));
    p->drawLine(QPointF(x, area.top() - 1), QPointF(x, area.bottom() + 1));
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {kDistributionWidth, option.fontMetrics.height() + 12};
  }
};

} // namespace

// ---- Page ----

namespace {

// The stored verdicts and the words of the stored reasons and line kinds, for the
// translation.
const char* const kVerdicts[] = {
    QT_TRANSLATE_NOOP("StationPage", "OK"),
    QT_TRANSLATE_NOOP("StationPage", "Open ciruit"),
    QT_TRANSLATE_NOOP("StationPage", "Short ciruit"),
    QT_TRANSLATE_NOOP("StationPage", "Out Flatness"),
    QT_TRANSLATE_NOOP("StationPage", "Failed"),
    QT_TRANSLATE_NOOP("StationPage", "Disconnect"),
};
const char* const kReasonWords[] = {
    QT_TRANSLATE_NOOP("StationPage", "Short-circuit detection failed;"),
    QT_TRANSLATE_NOOP("StationPage", "Short circuit:"),
    QT_TRANSLATE_NOOP("StationPage", "Open circuit:"),
    QT_TRANSLATE_NOOP("StationPage", "Unevenness:"),
};
const char* const kKinds[] = {
    QT_TRANSLATE_NOOP("StationPage", "Open"),
    QT_TRANSLATE_NOOP("StationPage", "Short"),
    QT_TRANSLATE_NOOP("StationPage", "Flatness"),
    QT_TRANSLATE_NOOP("StationPage", "Deviation"),
};

// The room the event loop gets between two pieces of a snapshot: enough for the layout
// and the repaint the piece before asked for.
constexpr int kPiecePauseMs = 10;

#ifdef Q_OS_LINUX
// The reading thread yields to the GUI thread. Qt's thread priorities do not reach the
// Linux scheduler for ordinary threads; a thread's nice value does.
void lowerThisThread() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}
#endif

} // namespace

QString StationPage::verdictText(const QString& verdict) {
  for (const char* v : kVerdicts)
    if (verdict == QLatin1String(v))
      return tr(v);
  return verdict;
}

QString StationPage::reasonText(const QString& reason) {
  QString text = reason;
  for (const char* w : kReasonWords)
    text.replace(QLatin1String(w), tr(w));
  return text;
}

QString StationPage::kindText(const QString& kind) {
  for (const char* k : kKinds)
    if (kind == QLatin1String(k))
      return tr(k);
  return kind;
}

StationPage::StationPage(HistorySettings settings, QWidget* parent)
    : QWidget(parent), loader_(new StationLoader(std::move(settings))) {
  setObjectName(QStringLiteral("StationPage"));
  qRegisterMetaType<std::shared_ptr<const StationSnapshot>>();

  period_ = new QComboBox(this);
  period_->setObjectName(QStringLiteral("stationPeriod"));
  period_->addItems({QString(), QString(), QString(), QString()});
  refreshButton_ = new QPushButton(this);
  periodLabel_ = new QLabel(this);
  todayLabel_ = new QLabel(this);
  finalLabel_ = new QLabel(this);
  firstPass_ = new QLabel(this);
  firstPass_->setObjectName(QStringLiteral("stationFirstPass"));
  finalYield_ = new QLabel(this);
  finalYield_->setObjectName(QStringLiteral("stationFinalYield"));
  counts_ = new QLabel(this);
  counts_->setObjectName(QStringLiteral("stationCounts"));
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("stationNote"));
  note_->setWordWrap(true);
  note_->setStyleSheet(QStringLiteral("color: #b05000"));
  note_->hide();
  ports_ = new QLabel(this);
  ports_->setObjectName(QStringLiteral("stationPorts"));
  ports_->setWordWrap(true);
  ports_->hide();
  QFont big = firstPass_->font();
  big.setPointSize(big.pointSize() + 4);
  big.setBold(true);
  firstPass_->setFont(big);
  finalYield_->setFont(big);

  latest_ = new QTableWidget(0, 5, this);
  latest_->setObjectName(QStringLiteral("stationLatest"));
  // Time, barcode, verdict and port as wide as they need, the reason takes the rest.
  for (int c : {0, 1, 2, 4})
    latest_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  latest_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  latest_->verticalHeader()->hide();
  latest_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  latest_->setSelectionBehavior(QAbstractItemView::SelectRows);

  updates_ = new QTableWidget(0, 5, this);
  updates_->setObjectName(QStringLiteral("stationUpdates"));
  for (int c = 0; c < 4; ++c)
    updates_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  updates_->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
  updates_->verticalHeader()->hide();
  updates_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  updates_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The two latest attempts always in sight, under a scroll bar for long file names.
  updates_->setMinimumHeight(updates_->horizontalHeader()->sizeHint().height() +
                             2 * updates_->verticalHeader()->defaultSectionSize() +
                             updates_->horizontalScrollBar()->sizeHint().height() +
                             2 * updates_->frameWidth());

  yieldChart_ = new QChartView(this);
  yieldChart_->setObjectName(QStringLiteral("stationYieldChart"));
  yieldChart_->setMinimumSize(320, 180);
  paretoChart_ = new QChartView(this);
  paretoChart_->setObjectName(QStringLiteral("stationParetoChart"));
  paretoChart_->setMinimumSize(320, 180);
  heatMap_ = new LineHeatMap(this);
  margins_ = new QTableWidget(0, MarginColumns, this);
  margins_->setObjectName(QStringLiteral("stationMargins"));
  margins_->setItemDelegateForColumn(DistributionColumn, new MarginHistogram(margins_));
  margins_->setItemDelegateForColumn(CpkColumn, new KeepTextColour(margins_));
  // A light selection, on which the coloured texts (and the distribution's red) still read.
  QPalette selection = margins_->palette();
  selection.setColor(QPalette::Highlight, QColor(205, 225, 245));
  selection.setColor(QPalette::HighlightedText, palette().color(QPalette::Text));
  margins_->setPalette(selection);
  sizeMarginColumns(true);
  margins_->horizontalHeader()->setStretchLastSection(true);
  // Rows with room for the distribution's shape.
  margins_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  margins_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 12);
  margins_->verticalHeader()->hide();
  margins_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  margins_->setSelectionBehavior(QAbstractItemView::SelectRows);
  margins_->setSelectionMode(QAbstractItemView::SingleSelection);
  marginChart_ = new QChartView(this);
  marginChart_->setObjectName(QStringLiteral("stationMarginChart"));
  marginChart_->setMinimumSize(320, 130);
  buildCharts();

  auto* top = new QHBoxLayout;
  top->addWidget(periodLabel_);
  top->addWidget(period_);
  top->addWidget(refreshButton_);
  top->addSpacing(20);
  top->addWidget(todayLabel_);
  top->addWidget(firstPass_);
  top->addSpacing(12);
  top->addWidget(finalLabel_);
  top->addWidget(finalYield_);
  top->addSpacing(12);
  top->addWidget(counts_);
  top->addStretch(1);

  // The two lower parts under headings of their own: a label takes the width its text
  // needs, where a group box's title can lose its last letters.
  auto boxed = [this](QWidget* w, QLabel** heading, const char* name) {
    auto* part = new QWidget(this);
    auto* l = new QVBoxLayout(part);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    *heading = new QLabel(part);
    (*heading)->setObjectName(QLatin1String(name));
    l->addWidget(*heading);
    auto* frame = new QFrame(part);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* fl = new QVBoxLayout(frame);
    fl->setContentsMargins(4, 4, 4, 4);
    fl->addWidget(w);
    l->addWidget(frame, 1);
    return part;
  };
  auto* grid = new QGridLayout;
  grid->addWidget(yieldChart_, 0, 0);
  grid->addWidget(paretoChart_, 0, 1);
  grid->addWidget(boxed(latest_, &latestTitle_, "stationLatestTitle"), 1, 0);
  grid->addWidget(boxed(heatMap_, &heatTitle_, "stationHeatMapTitle"), 1, 1);
  // The margins table over two rows, beside the trend and the firmware updates: a screen
  // of 768 lines shows several keys, and every part keeps its height.
  grid->addWidget(boxed(margins_, &marginsTitle_, "stationMarginsTitle"), 2, 0, 2, 1);
  grid->addWidget(marginChart_, 2, 1);
  grid->addWidget(boxed(updates_, &updatesTitle_, "stationUpdatesTitle"), 3, 1);
  grid->setRowStretch(0, 3);
  grid->setRowStretch(1, 2);
  grid->setRowStretch(2, 2);
  grid->setRowStretch(3, 2);
  // The tables on the left a little wider: the margins' eight columns whole.
  grid->setColumnStretch(0, 6);
  grid->setColumnStretch(1, 5);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(note_);
  layout->addWidget(ports_);
  layout->addLayout(grid, 1);
  retranslate();
  // Room for the window's frame on a small screen.
  QSize size(1300, 940);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 48));
  resize(size);

  applyTimer_.setSingleShot(true);
  connect(&applyTimer_, &QTimer::timeout, this, &StationPage::applyNext);

  loader_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, loader_, &QObject::deleteLater);
#ifdef Q_OS_LINUX
  connect(&thread_, &QThread::started, loader_, lowerThisThread, Qt::DirectConnection);
#endif
  connect(this, &StationPage::loadRequested, loader_, &StationLoader::load);
  connect(loader_, &StationLoader::loaded, this, &StationPage::take);
  connect(refreshButton_, &QPushButton::clicked, this, &StationPage::refresh);
  connect(margins_, &QTableWidget::currentCellChanged, this,
          [this](int row) { showMarginTrend(row); });
  connect(period_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &StationPage::refresh);
  thread_.start(QThread::LowPriority);
  refresh();
}

StationPage::~StationPage() {
  // A read under way finishes (bounded by the server's connect time-out) before the
  // thread ends.
  thread_.quit();
  // A QThread must not be destroyed while it is running, so the destructor blocks here until the
  // loader's event loop has ended.
  thread_.wait();
}

void StationPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    retranslate();
    // The snapshot on screen again from its first piece, in the new language.
    if (snapshot_) {
      applyTimer_.stop();
      next_ = Figures;
      applyNext();
    }
  }
  QWidget::changeEvent(event);
}

void StationPage::retranslate() {
  setWindowTitle(tr("Station"));
  const QStringList periods = {tr("Today"), tr("Last 24 hours"), tr("Last 7 days"),
                               tr("Last 30 days")};
  for (int i = 0; i < periods.size(); ++i)
    period_->setItemText(i, periods[i]);
  refreshButton_->setText(tr("Refresh"));
  periodLabel_->setText(tr("Period:"));
  todayLabel_->setText(tr("Today, first-pass yield:"));
  finalLabel_->setText(tr("final yield:"));
  latest_->setHorizontalHeaderLabels(
      {tr("Time"), tr("Barcode"), tr("Verdict"), tr("Reason"), tr("Port")});
  latestTitle_->setText(tr("Latest tests"));
  heatTitle_->setText(tr("Failing lines on the panel"));
  updatesTitle_->setText(tr("Firmware updates"));
  updates_->setHorizontalHeaderLabels(
      {tr("Time"), tr("Firmware written"), tr("Before"), tr("After"), tr("Outcome")});
  firstSeries_->setName(tr("First-pass"));
  finalSeries_->setName(tr("Final"));
  paretoChart_->chart()->setTitle(tr("Failing lines (panels)"));
  paretoBars_->setLabel(tr("Panels"));
  marginsTitle_->setText(tr("Margins per limit (Cpk below 1.33 in red)"));
  margins_->setHorizontalHeaderLabels({tr("Limit key"), tr("Distribution"), tr("Cpk"), tr("Tests"),
                                       tr("Failed"), tr("Mean"), tr("Sigma"),
                                       tr("Smallest (panel)")});
  QTableWidgetItem* distribution = margins_->horizontalHeaderItem(DistributionColumn);
  distribution->setToolTip(tr("How the margins of the period spread, from the smallest to the "
                              "largest: red past the limit, the line is the limit"));
  margins_->horizontalHeader()->resizeSection(
      DistributionColumn,
      std::max(kDistributionWidth,
               margins_->horizontalHeader()->fontMetrics().horizontalAdvance(distribution->text()) +
                   16));
  trendSeries_->setName(tr("Mean margin per day"));
  limitSeries_->setName(tr("Limit"));
  marginChart_->chart()->setTitle(trendKey_.isEmpty() ? tr("Margin trend: click a limit key")
                                                      : tr("Margin trend: %1").arg(trendKey_));
}

// Keeps at most one read under way. Further requests only set again_, so three clicks during a
// read lead to one more read, made with the period selected when that read starts.
void StationPage::refresh() {
  if (loading_) {
    again_ = true;
    return;
  }
  loading_ = true;
  emit loadRequested(period_->currentIndex());
}

void StationPage::take(std::shared_ptr<const StationSnapshot> snapshot) {
  // The read is over once its complete snapshot is here.
  loading_ = !snapshot->complete;
  const bool onlyDistributions =
      snapshot_ && snapshot_->read == snapshot->read && snapshot_->error == snapshot->error;
  snapshot_ = std::move(snapshot);
  if (onlyDistributions) {
    // Only the distributions are new: the pieces under way reach the margins with them;
    // once all are on screen, the margins piece again.
    if (next_ == Done) {
      next_ = Margins;
      applyNext();
    }
    return;
  }
  next_ = Figures;
  applyTimer_.stop();
  applyNext();
}

void StationPage::applyNext() {
  if (!snapshot_ || next_ == Done)
    return;
  const StationSnapshot& s = *snapshot_;
  switch (next_++) {
  case Figures:
    fillFigures(s);
    fillPorts(s);
    fillLatest(s);
    fillUpdates(s);
    break;
  case YieldChart:
    fillYield(s);
    break;
  case Pareto:
    fillPareto(s);
    break;
  case HeatMap:
    heatMap_->setCounts(s.tx, s.rx, s.lineFailures);
    break;
  case Margins:
    fillMargins(s);
    break;
  default:
    break;
  }
  if (next_ != Done) {
    applyTimer_.start(kPiecePauseMs);
    return;
  }
  if (!s.complete)
    return; // shown with the distributions
  emit shown();
  if (again_) {
    again_ = false;
    refresh();
  }
}

void StationPage::fillFigures(const StationSnapshot& s) {
  firstPass_->setText(s.today.firstTests ? percentText(s.today.firstPassYield())
                                         : QStringLiteral("–"));
  finalYield_->setText(s.today.lastTests ? percentText(s.today.finalYield()) : QStringLiteral("–"));
  counts_->setText(tr("%1 panels, %2 tests, %3 retests, %4 aborted")
                       .arg(s.today.firstTests)
                       .arg(s.today.tests)
                       .arg(s.today.retests)
                       .arg(s.today.aborted));
  QString note = s.error.isEmpty() ? s.note : tr("The history cannot be read: %1").arg(s.error);
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
}

void StationPage::fillPorts(const StationSnapshot& s) {
  // Shown once a test names its port: a fixture failing more than its neighbours stands
  // out. The station goes with the port when the tests come from more than one.
  bool anyPort = false, stations = false;
  for (const YieldFigures& g : s.todayByPort) {
    anyPort = anyPort || !g.group.isEmpty();
    stations = stations || g.station != s.todayByPort.front().station;
  }
  QStringList parts;
  for (const YieldFigures& g : s.todayByPort) {
    if (!g.firstTests && !g.tests)
      continue;
    QString name = g.group.isEmpty() ? tr("port unknown") : g.group;
    if (stations)
      name = g.station + QLatin1Char(' ') + name;
    parts << tr("%1: %2 (%3 panels)")
                 .arg(name, g.firstTests ? percentText(g.firstPassYield()) : QStringLiteral("–"))
                 .arg(g.firstTests);
  }
  ports_->setText(
      anyPort ? tr("Today by port, first-pass yield: %1").arg(parts.join(QStringLiteral(", ")))
              : QString());
  ports_->setVisible(anyPort);
}

void StationPage::fillLatest(const StationSnapshot& s) {
  latest_->setRowCount(static_cast<int>(s.latest.size()));
  int row = 0;
  // Newest on top.
  for (auto it = s.latest.rbegin(); it != s.latest.rend(); ++it, ++row) {
    const HistoryRow& r = *it;
    const QStringList cells = {r.started.toLocalTime().toString(QStringLiteral("MM-dd hh:mm:ss")),
                               r.barcode, verdictText(r.verdict), reasonText(r.reason), r.port};
    for (int c = 0; c < cells.size(); ++c) {
      QTableWidgetItem* item = latest_->item(row, c);
      if (!item) {
        item = new QTableWidgetItem;
        latest_->setItem(row, c, item);
      }
      item->setText(cells[c]);
      if (c == 2)
        item->setBackground(verdictColour(r));
    }
  }
}

QString StationPage::updateOutcomeText(const UpdateAttempt& a) {
  if (a.outcome == QLatin1String("success"))
    return tr("Success");
  // The steps the history keeps in English.
  static const char* const kSteps[] = {QT_TR_NOOP("files"),
                                       QT_TR_NOOP("start"),
                                       QT_TR_NOOP("downloading the user image"),
                                       QT_TR_NOOP("downloading the core image"),
                                       QT_TR_NOOP("backup"),
                                       QT_TR_NOOP("hand-off"),
                                       QT_TR_NOOP("loader information"),
                                       QT_TR_NOOP("writing"),
                                       QT_TR_NOOP("restart")};
  QString step = a.step;
  for (const char* s : kSteps)
    if (a.step == QLatin1String(s))
      step = tr(s);
  const bool cancelled = a.outcome == QLatin1String("cancelled");
  if (step.isEmpty())
    return cancelled ? tr("Cancelled") : tr("Failed");
  return (cancelled ? tr("Cancelled at %1") : tr("Failed at %1")).arg(step);
}

void StationPage::fillUpdates(const StationSnapshot& s) {
  updates_->setRowCount(static_cast<int>(s.updates.size()));
  int row = 0;
  auto versions = [](const QString& user, const QString& core) {
    QString t = tr("user %1").arg(user.isEmpty() ? QStringLiteral("?") : user);
    if (!core.isEmpty())
      t += tr(", core %1").arg(core);
    return t;
  };
  // Newest on top.
  for (auto it = s.updates.rbegin(); it != s.updates.rend(); ++it, ++row) {
    const UpdateAttempt& a = *it;
    const QString written =
        a.source == QLatin1String("online")
            ? tr("server: %1")
                  .arg(a.serverVersion.isEmpty() ? QStringLiteral("?") : a.serverVersion)
            : a.files;
    const QString after = a.outcome == QLatin1String("success") ? versions(a.userAfter, a.coreAfter)
                                                                : QStringLiteral("–");
    const QStringList cells = {a.time.toLocalTime().toString(QStringLiteral("MM-dd hh:mm:ss")),
                               written, versions(a.userBefore, a.coreBefore), after,
                               updateOutcomeText(a)};
    for (int c = 0; c < cells.size(); ++c) {
      QTableWidgetItem* item = updates_->item(row, c);
      if (!item) {
        item = new QTableWidgetItem;
        updates_->setItem(row, c, item);
      }
      item->setText(cells[c]);
      if (c == 4)
        item->setToolTip(a.detail);
      if (c == 4)
        item->setBackground(a.outcome == QLatin1String("success") ? QColor(200, 235, 200)
                                                                  : QColor(245, 200, 200));
    }
  }
}

namespace {

// A chart view starts with a chart of its own, which setChart releases but does not
// delete.
void replaceChart(QChartView* view, QChart* chart) {
  // The plot gets the room the chart's default padding would take: on a screen of 768
  // lines the axes keep their labels.
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setMargins(QMargins(6, 2, 6, 2));
  QChart* old = view->chart();
  view->setChart(chart);
  delete old;
}

} // namespace

void StationPage::buildCharts() {
  // Made once; every snapshot only replaces the points, the bars and the categories.
  auto* yieldChart = new QChart;
  firstSeries_ = new QLineSeries;
  firstSeries_->setPen(QPen(QColor(70, 130, 180), 3));
  firstSeries_->setPointsVisible(true);
  finalSeries_ = new QLineSeries;
  finalSeries_->setPen(QPen(QColor(60, 170, 90), 2, Qt::DashLine));
  finalSeries_->setPointsVisible(true);
  yieldChart->addSeries(firstSeries_);
  yieldChart->addSeries(finalSeries_);
  yieldX_ = new QDateTimeAxis;
  yieldX_->setTickCount(7);
  auto* yAxis = new QValueAxis;
  yAxis->setRange(0, 100);
  yAxis->setTickCount(3); // 0, 50 and 100 %: room for their labels in a low chart
  yAxis->setLabelFormat(QStringLiteral("%d %%"));
  yieldChart->addAxis(yieldX_, Qt::AlignBottom);
  yieldChart->addAxis(yAxis, Qt::AlignLeft);
  for (QLineSeries* l : {firstSeries_, finalSeries_}) {
    l->attachAxis(yieldX_);
    l->attachAxis(yAxis);
  }
  yieldChart->legend()->setAlignment(Qt::AlignBottom);
  replaceChart(yieldChart_, yieldChart);

  auto* paretoChart = new QChart;
  paretoSeries_ = new QBarSeries;
  // One bar set for the life of the page: a snapshot changes its values.
  paretoBars_ = new QBarSet(QString());
  paretoBars_->setColor(QColor(200, 60, 60));
  paretoSeries_->append(paretoBars_);
  paretoChart->addSeries(paretoSeries_);
  paretoX_ = new QBarCategoryAxis;
  paretoY_ = new QValueAxis;
  paretoY_->setLabelFormat(QStringLiteral("%d"));
  paretoChart->addAxis(paretoX_, Qt::AlignBottom);
  paretoChart->addAxis(paretoY_, Qt::AlignLeft);
  paretoSeries_->attachAxis(paretoX_);
  paretoSeries_->attachAxis(paretoY_);
  paretoChart->legend()->hide();
  replaceChart(paretoChart_, paretoChart);

  // The trend of one key: its mean margin per day, with the limit (margin 0) drawn.
  auto* marginChart = new QChart;
  trendSeries_ = new QLineSeries;
  trendSeries_->setPen(QPen(QColor(70, 130, 180), 2));
  trendSeries_->setPointsVisible(true);
  limitSeries_ = new QLineSeries;
  limitSeries_->setPen(QPen(QColor(200, 40, 40), 2, Qt::DashLine));
  marginChart->addSeries(trendSeries_);
  marginChart->addSeries(limitSeries_);
  trendX_ = new QDateTimeAxis;
  trendX_->setFormat(QStringLiteral("MM-dd"));
  trendX_->setTickCount(6);
  trendY_ = new QValueAxis;
  trendY_->setTickCount(3); // room for their labels in a low chart
  marginChart->addAxis(trendX_, Qt::AlignBottom);
  marginChart->addAxis(trendY_, Qt::AlignLeft);
  for (QLineSeries* l : {trendSeries_, limitSeries_}) {
    l->attachAxis(trendX_);
    l->attachAxis(trendY_);
  }
  // Beside the plot: the chart's height goes to the days.
  marginChart->legend()->setAlignment(Qt::AlignRight);
  replaceChart(marginChart_, marginChart);
}

void StationPage::sizeMarginColumns(bool toContents) {
  QHeaderView* header = margins_->horizontalHeader();
  for (int c = 0; c < MarginColumns; ++c)
    header->setSectionResizeMode(c, c == DistributionColumn ? QHeaderView::Fixed
                                    : toContents            ? QHeaderView::ResizeToContents
                                                            : QHeaderView::Interactive);
}

void StationPage::fillMargins(const StationSnapshot& s) {
  const QString selected = trendKey_;
  sizeMarginColumns(false); // 36 ms for 23 keys on one core, measured cell by cell
  margins_->setRowCount(static_cast<int>(s.margins.size()));
  int selectedRow = -1;
  auto number = [](double v) {
    return std::isfinite(v) ? QString::number(v, 'f', 2) : QStringLiteral("–");
  };
  auto itemAt = [this](int row, int column) {
    QTableWidgetItem* item = margins_->item(row, column);
    if (!item) {
      item = new QTableWidgetItem;
      margins_->setItem(row, column, item);
    }
    return item;
  };
  // Until the distributions of this read arrive, those of the last read of the same
  // period stay (a refresh after each test would blank them for the time of the read).
  const bool keepShown = !s.complete && distributionsPeriod_ == s.periodIndex;
  if (s.complete)
    distributionsPeriod_ = s.periodIndex;
  for (int row = 0; row < static_cast<int>(s.margins.size()); ++row) {
    const MarginFigures& m = s.margins[static_cast<size_t>(row)];
    if (m.key == selected)
      selectedRow = row;
    const double cpk = m.cpk();
    QStringList cells;
    cells.reserve(MarginColumns);
    cells << m.key << QString() << number(cpk) << QString::number(m.tests)
          << QString::number(m.failed) << number(m.mean) << number(m.sigma)
          << number(m.min) +
                 (m.minPanel.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m.minPanel));
    for (int c = 0; c < MarginColumns; ++c) {
      if (c != DistributionColumn)
        itemAt(row, c)->setText(cells[c]);
    }
    QTableWidgetItem* cpkItem = itemAt(row, CpkColumn);
    // A process that is not capable: Cpk under 1.33, or no spread and a mean past.
    const bool poor = std::isfinite(cpk) ? cpk < 1.33 : m.mean < 0;
    cpkItem->setForeground(poor ? QColor(200, 30, 30) : palette().color(QPalette::Text));
    QFont f = cpkItem->font();
    f.setBold(poor);
    cpkItem->setFont(f);

    QTableWidgetItem* cell = itemAt(row, DistributionColumn);
    const QVariant shown = cell->data(DistributionRole);
    if (keepShown && shown.canConvert<MarginDistribution>() &&
        shown.value<MarginDistribution>().key == m.key)
      continue;
    const auto d = std::find_if(s.distributions.begin(), s.distributions.end(),
                                [&](const MarginDistribution& x) { return x.key == m.key; });
    if (d == s.distributions.end()) {
      cell->setData(DistributionRole, QVariant());
      cell->setToolTip(QString());
      continue;
    }
    cell->setData(DistributionRole, QVariant::fromValue(*d));
    cell->setToolTip(
        tr("Margins from %1 to %2 in bins of %3: %4 of %n test(s) past the limit", nullptr,
           static_cast<int>(d->tests))
            .arg(number(d->lowest), number(d->highest), QString::number(d->width, 'g', 6))
            .arg(d->past));
  }
  sizeMarginColumns(true);
  if (selectedRow >= 0)
    margins_->setCurrentCell(selectedRow, 0);
  showMarginTrend(selectedRow >= 0 ? selectedRow : margins_->currentRow());
}

void StationPage::showMarginTrend(int row) {
  const std::vector<MarginFigures>* all = snapshot_ ? &snapshot_->margins : nullptr;
  if (!all || row < 0 || row >= static_cast<int>(all->size())) {
    trendKey_.clear();
    trendSeries_->clear();
    limitSeries_->clear();
    marginChart_->chart()->setTitle(tr("Margin trend: click a limit key"));
    return;
  }
  const MarginFigures& m = (*all)[static_cast<size_t>(row)];
  trendKey_ = m.key;
  marginChart_->chart()->setTitle(tr("Margin trend: %1").arg(m.key));
  QList<QPointF> points;
  double low = 0, high = 0;
  for (const auto& [day, mean] : m.trend) {
    const QDateTime t = QDateTime::fromString(day + QStringLiteral("T12:00:00Z"), Qt::ISODate);
    points << QPointF(static_cast<qreal>(t.toMSecsSinceEpoch()), mean);
    low = std::min(low, mean);
    high = std::max(high, mean);
  }
  trendSeries_->replace(points);
  if (points.isEmpty()) {
    limitSeries_->clear();
    return;
  }
  // The axis a day either side of the days shown; the limit across it.
  const qreal from = points.front().x() - 86400000.0, to = points.back().x() + 86400000.0;
  limitSeries_->replace(QList<QPointF>{QPointF(from, 0), QPointF(to, 0)});
  trendX_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)),
                    QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to)));
  const double pad = std::max(1.0, (high - low) * 0.1);
  trendY_->setRange(low - pad, high + pad);
}

void StationPage::fillYield(const StationSnapshot& s) {
  const StationCharts& c = s.charts;
  yieldChart_->chart()->setTitle(tr("Yield by %1").arg(c.hours ? tr("hour") : tr("day")));
  firstSeries_->replace(c.first);
  finalSeries_->replace(c.last);
  const QString format = c.hours ? QStringLiteral("hh:mm") : QStringLiteral("MM-dd");
  if (yieldX_->format() != format)
    yieldX_->setFormat(format);
  yieldX_->setRange(c.from, c.to);
}

void StationPage::fillPareto(const StationSnapshot& s) {
  const StationCharts& c = s.charts;
  QStringList names;
  for (const LineFailure& f : c.bars)
    names << kindText(f.kind) + QLatin1Char(' ') + f.line;
  // The bar set is kept: its values change in place, the categories only when they do.
  const int n = static_cast<int>(c.bars.size());
  if (paretoBars_->count() > n)
    paretoBars_->remove(n, paretoBars_->count() - n);
  for (int i = 0; i < n; ++i) {
    const qreal v = c.bars[static_cast<size_t>(i)].panels;
    if (i < paretoBars_->count())
      paretoBars_->replace(i, v);
    else
      paretoBars_->append(v);
  }
  if (paretoX_->categories() != names)
    paretoX_->setCategories(names);
  const int angle = names.size() > 6 ? -45 : 0;
  if (paretoX_->labelsAngle() != angle)
    paretoX_->setLabelsAngle(angle);
  paretoY_->setRange(0, std::max(1, c.top));
  paretoY_->setTickCount(std::min(std::max(c.top, 1), 5) + 1);
}
