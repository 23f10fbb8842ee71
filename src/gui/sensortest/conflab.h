// confLab: the editor of Test.ini's thresholds (one page per controller variant).
#pragma once

#include <QDialog>
#include <QList>

#include <memory>

namespace Ui {
class confLab;
}
class Configuration;
struct ConfigEntry;
class QTableWidget;
class QTableWidgetItem;

class confLab : public QDialog {
  Q_OBJECT
public:
  confLab(QWidget* parent, Configuration& configuration);
  ~confLab() override;

  QTableWidget* table(const QString& objectName) const;
  const QList<QTableWidgetItem*>& pending() const { return pendingItems; }

public slots:
  void TableChange(QTableWidgetItem* item);
  void ApplyConf();
  void on_KYbu_clicked();
  void on_KYMbu_clicked();

protected:
  void changeEvent(QEvent* event) override;

private:
  void fillTable(QTableWidget* table, const QString& section, const QString& group);
  void setHeaders();
  // The Test.ini entry a value cell shows; null when none.
  ConfigEntry* entryOf(const QTableWidgetItem* item);

  std::unique_ptr<Ui::confLab> ui;
  Configuration& configuration_;
  QList<QTableWidgetItem*> pendingItems;
};
