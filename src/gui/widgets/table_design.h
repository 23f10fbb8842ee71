// Table_design: the panel information table, whose value cells are found by approximate name.
#pragma once

#include <QString>
#include <QTableWidget>
#include <vector>

class Table_design : public QTableWidget {
  Q_OBJECT
public:
  explicit Table_design(QWidget* parent = nullptr);

  // Builds the entry list once: appends two blanks to every label that has a
  // value cell beside it and shares the table's height between the rows.
  void registerCells();
  // The value cell for a name, remembered names first, else the label within
  // edit distance 4 (ties: the earlier label); nullptr when none is that close.
  QTableWidgetItem* findCell(const QString& name);
  // Puts every value cell back to its initial text and clears its tool tip.
  void resetValues();

  // The value texts and tool tips of every entry, to carry live values across
  // a retranslation (which rewrites every cell of the table).
  struct ValueSnapshot {
    QString text;
    QString toolTip;
  };
  std::vector<ValueSnapshot> captureValues() const;
  void restoreValues(const std::vector<ValueSnapshot>& values);

  int entryCount() const { return static_cast<int>(entries_.size()); }

private:
  struct Entry {
    QString label; // label text with the two blanks, lower-case comparisons
    QString initialValue;
    QTableWidgetItem* value = nullptr;
    QString rememberedName;
    bool matched = false;
  };
  std::vector<Entry> entries_;
};

// Edit distance (insertions, deletions and substitutions each cost 1).
int levenshteinDistance(const QString& a, const QString& b);
