// UserInterface: the touch-key region editor (table, plate, CSV, transfers to the controller).
#include "gui/keyregions/userinterface.h"

#include "core/keyregions/key_transfer.h"
#include "core/session/device_thread.h"
#include "gui/widgets/user_prompts.h"
#include "ui_userinterface.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidget>

namespace {

// Keeps a table of touch-key regions and exchanges it with CSV files and the controller. A typed
// cell is checked and normalised on its own, while the whole table is checked when it is applied;
// loading a CSV file ends in that same apply step. Transfers are handed to the device thread and
// answered later in onFinished, with opId_ letting one run at a time. Cells set by the program
// raise the same table signal as typed ones, so filling_ has to be set while the program changes
// them.
const char* const kLcButtonFile = "LCButton.csv";
const char* const kCsvFilter = "csv Files(*.csv)";

} // namespace

UserInterface::UserInterface(QWidget* parent, DeviceThread* device)
    : QDialog(parent), ui(std::make_unique<Ui::UserInterface>()), device_(device) {
  // Creates the widgets, so it has to come before everything below that reaches through ui.
  ui->setupUi(this);
  ui->stackedWidget->setCurrentIndex(0);
  // The coordinate columns as wide as their headers need (in Chinese "X1（十六进制）" is
  // wider than an eighth of the table), the key columns share the rest.
  QHeaderView* header = ui->tableWidget->horizontalHeader();
  // Columns up to KeyColY2 hold coordinates and those after it hold keys; Recompile draws the same
  // border when it checks a cell.
  for (int c = 0; c < ui->tableWidget->columnCount(); ++c)
    header->setSectionResizeMode(c, c <= KeyColY2 ? QHeaderView::ResizeToContents
                                                  : QHeaderView::Stretch);
  // The alternatives cover 10-59, 1-9 and 60, so "7" and "60" pass while "0", "07" and "61" do
  // not.
  ui->PlateNumEdit->setPattern(QStringLiteral("^([1-5][0-9]|[1-9]|60|A|L|R)$"),
                               tr("only A,L,R,1-60"));
  ui->PlateNumEdit->setText(QStringLiteral("A"));

  connect(ui->LCButton, &QPushButton::clicked, this, &UserInterface::LC_page);
  connect(ui->BackButton, &QPushButton::clicked, this, &UserInterface::User_page);
  connect(ui->ApplyButton, &QPushButton::clicked, this, &UserInterface::Apply_button);
  // This signal also fires when the program sets a cell's text, which is why Recompile returns
  // early while filling_ is set.
  connect(ui->tableWidget, &QTableWidget::itemChanged, this, &UserInterface::Recompile);
  connect(ui->importButton, &QPushButton::clicked, this, &UserInterface::Import_CSV);
  connect(ui->exportButton, &QPushButton::clicked, this, &UserInterface::Save_LCbutton_CSV);
  // The slots run inside the emit, so a report is finished before the emitting method goes on;
  // Recompile relies on this.
  connect(this, &UserInterface::error_string, this, &UserInterface::Report_error);
  connect(this, &UserInterface::error_key, this, &UserInterface::Report_error);
  connect(this, &UserInterface::error_plate, this, &UserInterface::Report_plate_error);
  // After the initial "A", so that it counts as valid from the start.
  connect(ui->PlateNumEdit, &QLineEdit::textChanged, this, &UserInterface::Check_Plate_Num);
  // Without a device nothing is connected, and startTransfer refuses each request.
  if (device_)
    connect(device_, &DeviceThread::operationFinished, this, &UserInterface::onFinished);
}

// Defined here because the header only forward-declares Ui::UserInterface, and the unique_ptr
// needs the complete type to delete it.
UserInterface::~UserInterface() = default;

QAbstractButton* UserInterface::updateButton() const {
  return ui->updateButton;
}

QPushButton* UserInterface::importButton() const {
  return ui->importButton;
}

QPushButton* UserInterface::exportButton() const {
  return ui->exportButton;
}

void UserInterface::setWritesEnabled(bool enabled) {
  // Kept as a member because Apply depends on two conditions that change separately: this one and
  // the plate text. Check_Plate_Num combines them whenever either changes.
  writesEnabled_ = enabled;
  Check_Plate_Num();
}

// ---- Cells ----

KeyGrid UserInterface::grid() const {
  KeyGrid g = emptyKeyGrid();
  QTableWidget* t = ui->tableWidget;
  // The row count is bounded by both the table and the grid. A cell without an item keeps the
  // value that emptyKeyGrid gave it.
  for (int r = 0; r < t->rowCount() && r < static_cast<int>(g.size()); ++r)
    for (int c = 0; c < kKeyColumns; ++c)
      if (const QTableWidgetItem* item = t->item(r, c))
        g[static_cast<size_t>(r)][static_cast<size_t>(c)] = item->text();
  return g;
}

void UserInterface::removeCell(int row, int col) {
  // takeItem hands the item over to the caller, so it must be deleted here; for a cell without an
  // item it returns null, which delete accepts.
  delete ui->tableWidget->takeItem(row, col);
}

void UserInterface::setGrid(const KeyGrid& g) {
  // The former value is restored at the end instead of false, because Recompile gets here through
  // sortRows with filling_ already set and still needs it afterwards.
  const bool was = filling_;
  filling_ = true;
  QTableWidget* t = ui->tableWidget;
  for (int r = 0; r < t->rowCount(); ++r) {
    for (int c = 0; c < kKeyColumns; ++c) {
      // Table rows beyond the end of the grid get empty text, so their old contents are removed
      // too.
      const QString text = r < static_cast<int>(g.size())
                               ? g[static_cast<size_t>(r)][static_cast<size_t>(c)]
                               : QString();
      QTableWidgetItem* item = t->item(r, c);
      // A blank cell has no item at all, not an item with empty text.
      if (text.isEmpty())
        removeCell(r, c);
      else if (item)
        item->setText(text);
      else
        t->setItem(r, c, new QTableWidgetItem(text));
    }
  }
  filling_ = was;
}

void UserInterface::clearCells() {
  setGrid(emptyKeyGrid());
}

void UserInterface::sortRows() {
  KeyGrid g = grid();
  sortKeyRows(g);
  setGrid(g);
}

void UserInterface::Recompile(QTableWidgetItem* item) {
  if (filling_ || !item)
    return;
  // The setText calls below would otherwise start this check again for the same cell.
  filling_ = true;
  const int row = item->row();
  const int col = item->column();
  if (col <= KeyColY2) {
    const auto value = parseCoordinateText(item->text());
    if (value) {
      item->setText(coordinateText(*value));
      // Only a new X1 or Y1 re-sorts the table; a valid X2 or Y2 leaves the rows where they are.
      // Sorting can rewrite or delete the item, so it must not be used after this point.
      if (col == KeyColX1 || col == KeyColY1)
        sortRows();
    } else {
      // Reported before the cell is removed, because Report_error reads the cell's text to tell
      // empty input from a wrong format.
      emit error_string(row, col);
      removeCell(row, col);
      sortRows();
    }
  } else {
    const QString text = normalizedKeyText(item->text());
    // Written back before the lookup, so the cell shows the normalised form and an error report
    // judges that form too.
    item->setText(text);
    if (!findKeyName(text)) {
      emit error_key(row, col);
      removeCell(row, col);
    }
  }
  filling_ = false;
}

void UserInterface::Check_Plate_Num() {
  ui->ApplyButton->setEnabled(writesEnabled_ && ui->PlateNumEdit->isValid());
}

void UserInterface::Report_error(int row, int col) {
  const QTableWidgetItem* item = ui->tableWidget->item(row, col);
  // A cell without an item counts as empty, which happens when Apply finds a gap in a row.
  const QString text = item ? item->text() : QString();
  // Both messages name the cell, 1-based.
  const QString where = QStringLiteral("(%1,%2)").arg(row + 1).arg(col + 1);
  if (text.trimmed().isEmpty())
    userPrompts().message(nullptr, QMessageBox::Warning, tr("Warning"),
                          where + tr("  Empty Input"));
  else
    userPrompts().message(nullptr, QMessageBox::Warning, tr("Warning"),
                          where + tr("  error format"));
}

void UserInterface::Report_plate_error() {
  userPrompts().message(nullptr, QMessageBox::Warning, tr("Warning"), tr("Palte num input error"));
}

// ---- Pages and transfers ----

void UserInterface::User_page() {
  ui->stackedWidget->setCurrentIndex(0);
}

bool UserInterface::startTransfer(std::unique_ptr<LongOperation> op, bool write) {
  // The order of the tests matters: a running transfer is found first, so its id is not
  // overwritten. An id of 0 from startOperation means it was not accepted and leaves the dialog
  // free to try again.
  if (opId_ != 0 || !device_ || (opId_ = device_->startOperation(std::move(op))) == 0) {
    ui->msgLa->setText(tr("The controller is busy; try again in a moment."));
    return false;
  }
  // Set only once the transfer is accepted; a refused request must not change how the running one
  // is reported.
  opWrite_ = write;
  ui->msgLa->setText(write ? tr("Writing the key table…") : tr("Reading the key table…"));
  return true;
}

void UserInterface::LC_page() {
  ui->stackedWidget->setCurrentIndex(1);
  ui->PlateNumEdit->setText(QStringLiteral("A"));
  // Nothing stale may be shown as the controller's: the table is empty until the answer.
  clearCells();
  regions_.clear();
  regionCount_ = 0;
  // If this is refused, the table stays empty and the label says that the controller is busy.
  startTransfer(std::make_unique<KeyRegionReadOperation>(), false);
}

void UserInterface::Apply_button() {
  // loadCsv calls this method directly, so the plate text is checked here as well as through the
  // button's state.
  if (!ui->PlateNumEdit->isValid()) {
    emit error_plate();
    return;
  }
  const KeyTableCheck check = buildKeyRegions(grid(), ui->PlateNumEdit->text());
  // One error is reported per attempt and nothing is sent; after correcting it the user applies
  // again and meets the next one, if there is one.
  switch (check.kind) {
  case KeyTableCheck::PlateError:
    emit error_plate();
    return;
  case KeyTableCheck::CellError:
    emit error_string(check.row, check.column);
    return;
  case KeyTableCheck::KeyError:
    emit error_key(check.row, check.column);
    return;
  case KeyTableCheck::Ok:
    break;
  }
  // Stored before the transfer starts, so regions() gives the records last built even when the
  // write is refused or fails.
  regions_ = check.table.regions;
  regionCount_ = static_cast<int>(regions_.size());
  plateByte_ = check.table.plate;
  startTransfer(std::make_unique<KeyRegionWriteOperation>(check.table), true);
}

void UserInterface::onFinished(int id, const OperationResult& result) {
  // Reacts only to the transfer this dialog started; 0 stands for none.
  if (id == 0 || id != opId_)
    return;
  // Cleared before any message box opens, since the box runs its own event loop and a new transfer
  // may start meanwhile.
  opId_ = 0;
  // Copied for the same reason: a transfer started during the message box would change opWrite_,
  // but transferFinished below must describe this one.
  const bool write = opWrite_;
  if (write) {
    ui->msgLa->setText(result.ok ? QString() : QString::fromStdString(result.message));
    if (result.ok)
      userPrompts().message(this, QMessageBox::Information, tr("OK"), tr("Success"));
    else
      userPrompts().message(this, QMessageBox::Warning, tr("Warning"), tr("Disconnect"));
  } else {
    // The cast gives null when the answer carries no data or data of another type, and the read is
    // then handled as failed.
    const auto* data = dynamic_cast<const KeyRegionReadData*>(result.data.get());
    if (result.ok && data) {
      regions_ = data->table.regions;
      regionCount_ = static_cast<int>(regions_.size());
      plateByte_ = data->table.plate;
      ui->PlateNumEdit->setText(plateTextFor(plateByte_));
      KeyGrid g = keyGridFromRegions(regions_);
      // Sorted before it is shown, so a table read from the controller has the same row order as
      // an edited one.
      sortKeyRows(g);
      setGrid(g);
      ui->msgLa->setText(tr("%n region(s) read", nullptr, regionCount_));
    } else {
      // The table stays empty and the plate "A"; the label says why.
      ui->msgLa->setText(QString::fromStdString(result.message));
    }
  }
  // Sent last, when the table and the label are up to date and the message box of a write is
  // closed.
  emit transferFinished(write, result.ok);
}

// ---- CSV files ----

void UserInterface::Save_LCbutton_CSV() {
  const QString path = saveFileNameWithSuffix(this, tr("Save Button csv."), QStringLiteral("."),
                                              QLatin1String(kCsvFilter), QStringLiteral("csv"));
  if (path.isEmpty()) {
    userPrompts().message(this, QMessageBox::Information, tr("Path"),
                          tr("You didn't select any csv File."));
    return;
  }
  QString error;
  // The cells are saved as they stand; buildKeyRegions is not run on them first, so an unfinished
  // table can be kept.
  if (!writeKeyCsv(path, ui->PlateNumEdit->text(), grid(), &error)) {
    userPrompts().message(this, QMessageBox::Warning, tr("Warning"),
                          tr("Cannot save %1: %2").arg(path, error));
    return;
  }
  userPrompts().message(this, QMessageBox::Information, tr("OK"), tr("Save csv Success"));
}

void UserInterface::Import_CSV() {
  const QString path = userPrompts().openFileName(this, tr("read Button csv."), QStringLiteral("."),
                                                  QLatin1String(kCsvFilter));
  if (path.isEmpty()) {
    userPrompts().message(this, QMessageBox::Information, tr("Path"),
                          tr("You didn't select any csv File."));
    return;
  }
  loadCsv(path);
}

void UserInterface::Update_LCbutton_CSV() {
  // Only looked for here: the loader reads it (and refuses what is no regular file).
  if (!QFileInfo::exists(QString::fromLatin1(kLcButtonFile))) {
    userPrompts().message(nullptr, QMessageBox::Critical, tr("Path"), tr("No LCButton.csv."));
    return;
  }
  loadCsv(QLatin1String(kLcButtonFile));
}

void UserInterface::loadCsv(const QString& path) {
  // Read first: a file that cannot be read leaves the table as it was.
  const KeyCsv csv = readKeyCsv(path);
  if (!csv.opened) {
    userPrompts().message(this, QMessageBox::Warning, tr("Warning"),
                          tr("Cannot read %1: %2.").arg(path, csv.error));
    return;
  }
  // A refused file, or one that would only empty the controller's table, is not loaded.
  if (!csv.error.isEmpty()) {
    userPrompts().message(this, QMessageBox::Warning, tr("Warning"),
                          tr("%1, %2; nothing sent.").arg(path, csv.error));
    return;
  }
  // A file without a region (a plate line at most) would erase the controller's table;
  // that takes Apply on an emptied table.
  if (csv.erasesTable()) {
    userPrompts().message(this, QMessageBox::Warning, tr("Warning"),
                          tr("%1 holds no region: loading it would erase the controller's "
                             "table (to erase it, empty the table and press Apply); nothing "
                             "sent.")
                              .arg(path));
    return;
  }
  // Keeps Recompile from checking the cells one by one, with a message for each bad one;
  // Apply_button checks the whole table below.
  filling_ = true;
  // A file without a plate line is applied with the plate number already in the field.
  if (csv.hasPlate)
    ui->PlateNumEdit->setText(csv.plateText);
  setGrid(csv.grid);
  filling_ = false;
  sortRows();
  // The loaded cells are checked as Apply checks typed ones, and sent when they pass.
  Apply_button();
}
