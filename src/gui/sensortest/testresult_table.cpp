// TestResult_table: three groups of three rows (open, short, flatness) with icon and list.
#include "gui/sensortest/testresult_table.h"

#include <QEvent>
#include <QHeaderView>
#include <QStandardItemModel>

namespace {
// Four groups of a title row (title, icon) and a detail row, so that all four fit the
// window's table without scrolling.
constexpr int kGroupRows = 2;
constexpr int kRows = 4 * kGroupRows;
const char* const kOk = ":/test/res/ok.png";
const char* const kFail = ":/test/res/fail.png";
} // namespace

TestResult_table::TestResult_table(QWidget* parent) : QTableView(parent) {
  model_ = new QStandardItemModel(kRows, 2, this);
  setModel(model_);
  addGroup(tr("Open Ciruit"));
  addGroup(tr("Short Ciruit"));
  addGroup(tr("Planneness"));
  addGroup(tr("Uniformity Deviation"));
  horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Eight rows share the view's height: the default minimum row height would push the
  // last group out of sight, and the numbered headers carry nothing for the operator.
  verticalHeader()->setMinimumSectionSize(fontMetrics().height());
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // The two columns share the width: nothing to scroll to across.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(true);
  connect(model_, &QStandardItemModel::itemChanged, this, [this] { resizeRowsToContents(); });
}

void TestResult_table::addGroup(const QString& title) {
  const int g = nextRow_;
  model_->setItem(g, 0, new QStandardItem(title));
  model_->setItem(g, 1, new QStandardItem());
  model_->setItem(g + 1, 0, new QStandardItem());
  setSpan(g + 1, 0, 1, 2);
  nextRow_ += kGroupRows;
  ++groups_;
}

void TestResult_table::fill(const ResultMatrix& result, int tx, int rx, const QString& resultText) {
  // The dimensions of the status record name the part of the result to summarise.
  ResultMatrix m(std::max(tx, 0), std::max(rx, 0));
  for (int t = 0; t < m.lines(); ++t)
    for (int c = 0; c < m.columns(); ++c)
      m.set(t, c, result.at(t, c));
  const ResultLists lists = tableLists(m);
  const QString detail[GroupCount] = {lists.openList, lists.shortList, lists.unevenList,
                                      deviationList(m)};
  bool found = false;
  for (const QString& d : detail)
    found = found || !d.isEmpty();
  // A group passed only when the verdict says so or another group's finding made it.
  const bool explained = resultText == QLatin1String("OK") || found;
  for (int group = 0; group < GroupCount; ++group) {
    const int g = group * kGroupRows;
    QStandardItem* icon = model_->item(g, 1);
    QString path;
    if (!detail[group].isEmpty())
      path = QLatin1String(kFail);
    else if (explained)
      path = QLatin1String(kOk);
    icon->setIcon(path.isEmpty() ? QIcon() : QIcon(path));
    icon->setData(path, Qt::UserRole);
    model_->item(g + 1, 0)->setText(detail[group]);
  }
  resizeRowsToContents();
}

void TestResult_table::clearResult() {
  for (int group = 0; group < GroupCount; ++group) {
    const int g = group * kGroupRows;
    QStandardItem* icon = model_->item(g, 1);
    icon->setIcon(QIcon());
    icon->setData(QString(), Qt::UserRole);
    model_->item(g + 1, 0)->setText(QString());
  }
  resizeRowsToContents();
}

QString TestResult_table::groupTitle(int group) const {
  const QStandardItem* i = model_->item(group * kGroupRows, 0);
  return i ? i->text() : QString();
}

QString TestResult_table::groupIcon(int group) const {
  const QStandardItem* i = model_->item(group * kGroupRows, 1);
  return i ? i->data(Qt::UserRole).toString() : QString();
}

QString TestResult_table::groupDetail(int group) const {
  const QStandardItem* i = model_->item(group * kGroupRows + 1, 0);
  return i ? i->text() : QString();
}

void TestResult_table::retranslate() {
  model_->item(0, 0)->setText(tr("Open Ciruit"));
  model_->item(kGroupRows, 0)->setText(tr("Short Ciruit"));
  model_->item(2 * kGroupRows, 0)->setText(tr("Planneness"));
  model_->item(3 * kGroupRows, 0)->setText(tr("Uniformity Deviation"));
}

void TestResult_table::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange)
    retranslate();
  QTableView::changeEvent(event);
}
