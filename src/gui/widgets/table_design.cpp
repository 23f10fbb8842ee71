// Table_design: entry registration, approximate lookup and reset of the information table.
#include "gui/widgets/table_design.h"

#include <QHeaderView>
#include <algorithm>

Table_design::Table_design(QWidget* parent) : QTableWidget(parent) {}

// Columns are read in pairs, label then value: with five columns, 0/1 and 2/3 are used and 4 is
// left out. The entries point at cells the table owns, so a registered value cell must not be
// replaced or removed. Another call would add two more blanks to each label and raise its distance
// in findCell.
void Table_design::registerCells() {
  entries_.clear();
  const int rows = rowCount();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c + 1 < columnCount(); c += 2) {
      QTableWidgetItem* label = item(r, c);
      QTableWidgetItem* value = item(r, c + 1);
      if (!label || !value)
        continue;
      label->setText(label->text() + QStringLiteral("  "));
      entries_.push_back({label->text(), value->text(), value, QString(), false});
    }
    if (rows > 0)
      setRowHeight(r, height() / rows);
  }
  // Rows keep sharing the height when the window is resized.
  verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Must follow the general Stretch, which would override it; label columns then fit their text
  // and the value columns share the rest.
  for (int c = 0; c < columnCount(); c += 2)
    horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
}

// Keeps two rows of the distance table instead of all of it. "ab" against "ac" gives 1, and an
// empty a gives the length of b.
int levenshteinDistance(const QString& a, const QString& b) {
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  for (int j = 0; j <= b.size(); ++j)
    prev[j] = j;
  for (int i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (int j = 1; j <= b.size(); ++j) {
      const int subst = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, subst});
    }
    std::swap(prev, cur);
  }
  // The swap leaves the last finished row in prev.
  return prev[b.size()];
}

QTableWidgetItem* Table_design::findCell(const QString& name) {
  for (const Entry& e : entries_)
    if (e.matched && e.rememberedName == name)
      return e.value;
  const QString wanted = name.toLower();
  int best = 10;
  Entry* kept = nullptr;
  for (Entry& e : entries_) {
    const int d = levenshteinDistance(e.label.toLower(), wanted);
    if (d < best) {
      best = d;
      kept = &e;
    }
  }
  // The label's two blanks count as edits: "Vendor" against "vendor  " already costs 2, leaving
  // two for real differences.
  if (!kept || best >= 5)
    return nullptr;
  kept->rememberedName = name;
  kept->matched = true;
  return kept->value;
}

void Table_design::resetValues() {
  horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  for (Entry& e : entries_) {
    e.value->setText(e.initialValue);
    e.value->setToolTip(QString());
  }
}

std::vector<Table_design::ValueSnapshot> Table_design::captureValues() const {
  std::vector<ValueSnapshot> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_)
    out.push_back({e.value->text(), e.value->toolTip()});
  return out;
}

// Values are matched by position, so the entries must still be in the order captureValues saw.
void Table_design::restoreValues(const std::vector<ValueSnapshot>& values) {
  for (size_t i = 0; i < entries_.size() && i < values.size(); ++i) {
    entries_[i].value->setText(values[i].text);
    // A tool tip the translation gives the cell ("changeable") stays translated.
    if (entries_[i].value->toolTip().isEmpty())
      entries_[i].value->setToolTip(values[i].toolTip);
  }
}
