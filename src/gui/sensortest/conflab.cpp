// confLab: Test.ini values in four tables; edited cells are written on Apply.
#include "gui/sensortest/conflab.h"

#include "core/config/ini_values.h"
#include "core/sensortest/configuration.h"
#include "gui/widgets/user_prompts.h"
#include "ui_conflab.h"

#include <QHeaderView>

#include <cmath>

confLab::confLab(QWidget* parent, Configuration& configuration)
    : QDialog(parent), ui(std::make_unique<Ui::confLab>()), configuration_(configuration) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setHeaders();
  fillTable(ui->w516_rx, QStringLiteral("W516"), QStringLiteral("rx"));
  fillTable(ui->w516_tx, QStringLiteral("W516"), QStringLiteral("tx"));
  fillTable(ui->KYM_rx, QStringLiteral("KYM"), QStringLiteral("rx"));
  fillTable(ui->KYM_tx, QStringLiteral("KYM"), QStringLiteral("tx"));
  ui->Test_Swidget->setCurrentWidget(ui->W516_page);
  connect(ui->ApplyButton, &QPushButton::clicked, this, &confLab::ApplyConf);
  connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::close);
}

confLab::~confLab() {
  // The tables go with the dialog: no entry may keep pointing at them.
  for (ConfigEntry& e : configuration_.testEntries) {
    e.table = nullptr;
    e.row = -1;
  }
}

void confLab::setHeaders() {
  const std::pair<QTableWidget*, QString> heads[] = {{ui->w516_rx, tr("KY RX")},
                                                     {ui->w516_tx, tr("KY TX")},
                                                     {ui->KYM_rx, tr("KYM RX")},
                                                     {ui->KYM_tx, tr("KYM TX")}};
  for (const auto& [table, name] : heads) {
    table->setHorizontalHeaderLabels({name, tr("Value")});
    // Key names in full; the values take the rest.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  }
}

QTableWidget* confLab::table(const QString& objectName) const {
  return findChild<QTableWidget*>(objectName);
}

void confLab::fillTable(QTableWidget* table, const QString& section, const QString& group) {
  int row = 0;
  for (ConfigEntry& e : configuration_.testEntries) {
    if (e.section != section || e.group != group)
      continue;
    table->setRowCount(row + 1);
    auto* key = new QTableWidgetItem(e.key);
    key->setFlags(Qt::NoItemFlags); // shown greyed: neither selectable nor editable
    table->setItem(row, 0, key);
    table->setItem(row, 1, new QTableWidgetItem(e.value.toString()));
    e.table = table;
    e.row = row;
    ++row;
  }
  table->setRowCount(row);
  // Connected only now, so that filling the table records nothing.
  connect(table, &QTableWidget::itemChanged, this, &confLab::TableChange);
}

void confLab::TableChange(QTableWidgetItem* item) {
  pendingItems.append(item);
}

ConfigEntry* confLab::entryOf(const QTableWidgetItem* item) {
  for (ConfigEntry& e : configuration_.testEntries)
    if (e.table == item->tableWidget() && e.row == item->row())
      return &e;
  return nullptr;
}

void confLab::ApplyConf() {
  // A value that is no number would be taken as missing at the next test, and every key but
  // "ChipEdge Ratio" is read back as an integer: a fraction written there would not be the
  // value the next test uses. Nothing is written while one of them is pending.
  for (QTableWidgetItem* item : pendingItems) {
    const ConfigEntry* e = entryOf(item);
    if (!e)
      continue;
    // Beyond the range of a double there is nothing to write that reads back.
    std::optional<double> value = iniNumber(item->text());
    if (value && !std::isfinite(*value))
      value.reset();
    const bool whole = value && *value == std::floor(*value);
    if (value && (whole || e->key == QLatin1String("ChipEdge Ratio")))
      continue;
    const QString variant = e->section == QLatin1String("W516") ? QStringLiteral("KY") : e->section;
    item->tableWidget()->setCurrentItem(item);
    userPrompts().message(this, QMessageBox::Warning, tr("Warning"),
                          value ? tr("\"%1\" (%2 %3) takes a whole number, not %4.")
                                      .arg(e->key, variant, e->group.toUpper(), item->text())
                                : tr("\"%1\" (%2 %3) takes a number, not \"%4\".")
                                      .arg(e->key, variant, e->group.toUpper(), item->text()));
    return;
  }
  for (QTableWidgetItem* item : pendingItems)
    if (ConfigEntry* e = entryOf(item))
      configuration_.storeTestEntry(*e, *iniNumber(item->text()));
  configuration_.sync();
  pendingItems.clear();
  close();
}

void confLab::on_KYbu_clicked() {
  ui->Test_Swidget->setCurrentWidget(ui->W516_page);
}

void confLab::on_KYMbu_clicked() {
  ui->Test_Swidget->setCurrentWidget(ui->KYM_page);
}

void confLab::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    ui->retranslateUi(this);
    setHeaders();
  }
  QDialog::changeEvent(event);
}
