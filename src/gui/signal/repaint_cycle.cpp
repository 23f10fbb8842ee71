// The repaint timer's share of the main window: the change watch of a table's column
// widths and the live picture's refresh.
#include "gui/signal/repaint_cycle.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableWidget>

namespace {

// Lives as a child of the table it watches; found again by its object name.
class ColumnWidthWatch : public QObject {
  Q_OBJECT
public:
  // Every source below sets the same flag, so any number of changes between two calls costs one
  // recalculation. The table owns the watch and deletes it with itself.
  explicit ColumnWidthWatch(QTableWidget* table) : QObject(table) {
    setObjectName(QStringLiteral("ky_columnWidthWatch"));
    auto mark = [this] { changed_ = true; };
    QAbstractItemModel* model = table->model();
    connect(model, &QAbstractItemModel::dataChanged, this, mark);
    connect(model, &QAbstractItemModel::headerDataChanged, this, mark);
    connect(model, &QAbstractItemModel::rowsInserted, this, mark);
    connect(model, &QAbstractItemModel::rowsRemoved, this, mark);
    connect(model, &QAbstractItemModel::columnsInserted, this, mark);
    connect(model, &QAbstractItemModel::columnsRemoved, this, mark);
    connect(model, &QAbstractItemModel::layoutChanged, this, mark);
    connect(model, &QAbstractItemModel::modelReset, this, mark);
    // Widths dragged by hand reach the headers, not the model. A caller that resizes sections
    // itself also sets the flag again.
    for (QHeaderView* header : {table->horizontalHeader(), table->verticalHeader()})
      connect(header, &QHeaderView::sectionResized, this, mark);
    table->installEventFilter(this);
  }
  bool take() {
    // Reading clears the flag, so one caller per table can rely on the answer; a second would miss
    // changes the first has taken.
    const bool was = changed_;
    changed_ = false;
    return was;
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::LanguageChange:
      // These changes alter the space or the text widths without any signal from the model.
      changed_ = true;
      break;
    default:
      break;
    }
    // The watch just listens; false lets the table handle the event as usual.
    return false;
  }

private:
  // Starts true, so that the first call asks for the widths to be computed.
  bool changed_ = true;
};

} // namespace

bool takeColumnWidthChange(QTableWidget* table) {
  if (!table)
    return false;
  auto* watch = table->findChild<ColumnWidthWatch*>(QStringLiteral("ky_columnWidthWatch"),
                                                    Qt::FindDirectChildrenOnly);
  if (!watch)
    watch = new ColumnWidthWatch(table);
  return watch->take();
}

void refreshLivePicture(QWidget* picture) {
  // Several update() calls before the next paint merge into one.
  if (picture && picture->isVisible())
    picture->update();
}

#include "repaint_cycle.moc"
