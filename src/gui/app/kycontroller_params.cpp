// KYController: the parameter table, its edits and the parameter-file import and export.
#include "gui/app/kycontroller.h"

#include "core/device/collect.h"
#include "core/device/device_clock.h"
#include "core/params/param_block.h"
#include "ui_kycontroller.h"

#include <QComboBox>
#include <QFileDialog>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

namespace {

// The bsType parameter is edited through these two values: "Base" is box index 0 and "Side" is
// index 1. fillParamTable turns the value into an index and ChangeBStype turns the index back, so
// both must change together with the order of the box's items.
constexpr int kBoardBase = 66; // 'B'
constexpr int kBoardSide = 83; // 'S'
constexpr int kMinRowHeight = 30;
constexpr int kMaxRowHeight = 50;
const char* const kTestParamFile = "./TestParam.ini";
const char* const kUpdateParamFile = "./KYParam.ini";
const char* const kFwInfoFile = "FW.ini";

// A block that was read completely; only such a block is edited and written.
bool completeBlock(const Param* p) {
  // A null block counts as incomplete, so callers need no null check of their own. With a
  // blockSize() of 64 and only 40 entries read the answer is false.
  return p && static_cast<int>(p->params.size()) == p->blockSize();
}

} // namespace

// The two hooks are filled only when nothing has set them, so a message or file hook installed
// earlier stays in use.
void KYController::connectParamSlots() {
  if (!paramMessageBox) {
    paramMessageBox = [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
      QMessageBox box(icon, title, text, QMessageBox::Ok, this);
      box.exec();
    };
  }
  if (!paramFileDialog) {
    // A cancelled dialog gives an empty string, which ReadParamFromFile and SaveParamtoFile take
    // as no file chosen.
    paramFileDialog = [this](bool save) {
      const QString filter = tr("Configuration Files(*.ini)");
      return save ? QFileDialog::getSaveFileName(this, tr("Save Configuration File."),
                                                 QStringLiteral("."), filter)
                  : QFileDialog::getOpenFileName(this, tr("read Configuration File."),
                                                 QStringLiteral("."), filter);
    };
  }
  connect(ui->toolButton_Import, &QToolButton::clicked, this, [this] { ReadParamFromFile(1); });
  connect(ui->Button_TestImport, &QPushButton::clicked, this, [this] { ReadParamFromFile(2); });
  connect(ui->toolButton_Export, &QToolButton::clicked, this, &KYController::SaveParamtoFile);
  connect(ui->toolButton_Refresh, &QToolButton::clicked, this, &KYController::RefreshParam);
  // fillParamTable and ParamChange cut and remake this connection. The unique flag keeps one edit
  // from running ParamChange twice.
  connect(ui->tableWidget_Param, &QTableWidget::itemChanged, this, &KYController::ParamChange,
          Qt::UniqueConnection);
  if (boardTypeBox_)
    connect(boardTypeBox_.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KYController::ChangeBStype, Qt::UniqueConnection);
}

// The fallback 0 is also the index of the first entry, so a caller must compare the entry's name
// before using it, as ValidParam does.
int KYController::findParamIndex(const QString& name) const {
  const Param* p = currentParam();
  if (!p)
    return 0;
  const int i = findParamEntry(p->params, name.toStdString());
  return i < 0 ? 0 : i;
}

// Reads the block from the device and rebuilds the table from its valid entries. The lock covers
// the whole method because the read fills the same entries the loop then walks. With no block or a
// failed read the rows on screen stay as they were.
void KYController::fillParamTable() {
  DeviceOperation op(deviceLock());
  Param* p = currentParam();
  if (!p || p->readBlock(p->params) < 0)
    return;
  QTableWidget* t = ui->tableWidget_Param;
  // Invalid entries get no row, so a row number is not a block position. If only entry 2 is
  // invalid, entry 3 lands in row 2, while its tip is still looked up at position 3.
  const int rows = static_cast<int>(std::count_if(p->params.begin(), p->params.end(),
                                                  [](const ParamEntry& e) { return e.valid; }));
  // A board-type box from an earlier fill may sit on a row that now holds another
  // parameter: take it out (the table deletes it) before the rows are reused.
  for (int r = 0; r < t->rowCount(); ++r)
    if (t->cellWidget(r, 1))
      t->removeCellWidget(r, 1);
  t->setRowCount(rows);
  if (rows > 0) {
    // The rows share the visible height within the limits: at 600 pixels, 15 rows get 40 each, 10
    // rows are capped at 50 and 30 rows are raised to 30. The enclosing test keeps the division
    // away from zero rows.
    const int height = std::clamp(t->viewport()->height() / rows, kMinRowHeight, kMaxRowHeight);
    // Setting items emits itemChanged, which would treat the values just read as edits and apply
    // them to the device.
    disconnect(t, &QTableWidget::itemChanged, this, &KYController::ParamChange);
    // An empty first tip turns the tips off for the whole table.
    const bool useTips = !tips_.isEmpty() && !tips_.first().isEmpty();
    int r = 0;
    for (size_t pos = 0; pos < p->params.size(); ++pos) {
      const ParamEntry& e = p->params[pos];
      if (!e.valid)
        continue;
      auto* nameItem = new QTableWidgetItem(QString::fromStdString(e.name));
      // A disabled cell cannot be edited. The names must stay as read, since an edit finds its
      // entry by the name in column 0.
      nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEnabled);
      if (useTips && static_cast<int>(pos) < tips_.size() &&
          !tips_[static_cast<int>(pos)].isEmpty())
        nameItem->setToolTip(tips_[static_cast<int>(pos)]);
      t->setItem(r, 0, nameItem);
      t->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(paramValueText(e))));
      if (e.name == "bsType") {
        // A box not yet placed (from construction or a reset) is used; otherwise a new one.
        if (!boardTypeBox_ || boardTypeBox_->parentWidget() != this) {
          boardTypeBox_ = new QComboBox(this);
          boardTypeBox_->addItems({QStringLiteral("Base"), QStringLiteral("Side")});
          // Connected after the items are added: the first item moves the index from -1 to 0, and
          // that change would otherwise reach ChangeBStype and write the block.
          connect(boardTypeBox_.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                  &KYController::ChangeBStype);
        }
        // The table takes the box over and changes its parent, so at the next fill the parent test
        // above fails and a new box is made.
        t->setCellWidget(r, 1, boardTypeBox_);
        if (e.value == kBoardBase)
          boardTypeBox_->setCurrentIndex(0);
        else if (e.value == kBoardSide)
          boardTypeBox_->setCurrentIndex(1);
      }
      t->setRowHeight(r, height);
      ++r;
    }
  }
  // This also runs with zero rows, when nothing was disconnected; the unique flag then prevents a
  // second connection.
  connect(t, &QTableWidget::itemChanged, this, &KYController::ParamChange, Qt::UniqueConnection);
}

void KYController::RefreshParam() {
  if (connection().connected)
    fillParamTable();
}

// Empties the table and prepares a box that still has the window as parent, which is how
// fillParamTable recognises one it can place.
void KYController::resetParamTable() {
  ui->tableWidget_Param->setRowCount(0);
  boardTypeBox_ = new QComboBox(this);
  boardTypeBox_->addItems({QStringLiteral("Base"), QStringLiteral("Side")});
  // A child left visible would appear in the window outside the table; setCellWidget shows it once
  // it has a cell.
  boardTypeBox_->hide();
  connect(boardTypeBox_.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &KYController::ChangeBStype);
}

// Checks the edited text against its entry and restores the old text when it is refused. False
// tells ParamChange to stop.
bool KYController::ValidParam(QTableWidgetItem* item) {
  const QTableWidget* t = ui->tableWidget_Param;
  const QTableWidgetItem* nameItem = t->item(item->row(), 0);
  Param* p = currentParam();
  if (!nameItem || !completeBlock(p))
    return false;
  const int idx = findParamIndex(nameItem->text());
  const ParamEntry& e = p->params[static_cast<size_t>(idx)];
  // findParamIndex answers 0 for a name the block does not hold: never edit another entry.
  if (QString::fromStdString(e.name) != nameItem->text())
    return false;
  const ParamEdit edit = checkParamText(e, item->text().toStdString());
  if (edit.check == ParamEditCheck::Ok)
    return true;
  // Only a value out of range is explained to the operator; other refused text is put back without
  // a message.
  if (edit.check == ParamEditCheck::OutOfRange)
    paramMessageBox(QMessageBox::Critical, tr("Critical"),
                    QString::fromStdString(e.name) + tr(" should be ") + QString::number(e.min) +
                        tr(" to ") + QString::number(e.max));
  // Putting the value back runs ParamChange once more with valid text.
  item->setText(QString::fromStdString(paramRestoreText(e)));
  return false;
}

// Applies one table edit: ValidParam checks it, applyParamValue carries it out, then the device
// information is read again. Edits in the name column are ignored.
void KYController::ParamChange(QTableWidgetItem* item) {
  if (!item || item->column() == 0)
    return;
  if (!ValidParam(item))
    return;
  QTableWidget* t = ui->tableWidget_Param;
  if (t->rowCount() == 0)
    return;
  // The device lock is held for the device work only, never across a message box.
  std::string name;
  ParamApplyResult r;
  {
    DeviceOperation op(deviceLock());
    disconnect(t, &QTableWidget::itemChanged, this, &KYController::ParamChange);
    Param* p = currentParam();
    const int idx = findParamIndex(t->item(item->row(), 0)->text());
    const ParamEntry& e = p->params[static_cast<size_t>(idx)];
    // Copied because the message is built after the lock is released, when the reference into the
    // block should no longer be used.
    name = e.name;
    const int32_t value = static_cast<int32_t>(parseParamText(e, item->text().toStdString()));
    r = applyParamValue(*p, idx, value);
    connect(t, &QTableWidget::itemChanged, this, &KYController::ParamChange, Qt::UniqueConnection);
    if (facade() && facade()->readDeviceInfo() > 0)
      fillInfoTable();
  }
  if (r.written && r.changed) {
    deviceClock().sleepMs(100);
    paramMessageBox(QMessageBox::Information, tr("Message"),
                    tr("Successfully changed ") + QString::fromStdString(name) + tr(" from ") +
                        QString::number(r.oldValue) + tr(" to ") + QString::number(r.newValue));
  }
}

// Writes the whole block with the new board type, 66 for index 0 or 83 for index 1. An incomplete
// block is refused, as its gaps would be written too.
void KYController::ChangeBStype(int index) {
  DeviceOperation op(deviceLock());
  Param* p = currentParam();
  if (!completeBlock(p))
    return;
  const int idx = findParamEntry(p->params, "bsType");
  if (idx < 0)
    return;
  if (index == 0)
    p->params[static_cast<size_t>(idx)].value = kBoardBase;
  else if (index == 1)
    p->params[static_cast<size_t>(idx)].value = kBoardSide;
  p->writeBlock(p->params);
}

// Source 1 asks for a file, 2 takes TestParam.ini and 3 takes KYParam.ini. Returns the path used,
// or an empty string when nothing was chosen, the source is unknown or the file was refused.
QString KYController::ReadParamFromFile(int source) {
  QString path;
  if (source == 1) {
    path = paramFileDialog(false);
    if (path.isEmpty()) {
      paramMessageBox(QMessageBox::Information, tr("Path"),
                      tr("You didn't select any Configuration File."));
      return QString();
    }
  } else if (source == 2) {
    path = QString::fromLatin1(kTestParamFile);
  } else if (source == 3) {
    path = QString::fromLatin1(kUpdateParamFile);
  } else {
    return QString();
  }
  const ParamFileImport r = importParamsToController(path.toStdString());
  if (!r.parse.ok) {
    std::printf("parameter import: %s\n", r.parse.error.c_str());
    if (!r.parse.opened && source == 2)
      paramMessageBox(QMessageBox::Information, tr("Path"),
                      tr("The membrane detection configuration file TestParam.ini does not exist, "
                         "please find the configuration file and add it to the folder where the "
                         "program is located."));
    else if (!r.parse.opened && source == 3)
      paramMessageBox(QMessageBox::Information, tr("Path"),
                      tr("NO ") + QStringLiteral("KYParam.ini"));
    else if (!r.parse.opened)
      paramMessageBox(QMessageBox::Warning, tr("Path"),
                      tr("The Configuration File %1 cannot be read.").arg(path));
    else
      paramMessageBox(QMessageBox::Warning, tr("Path"),
                      tr("The Configuration File was not imported, nothing was written:\n%1")
                          .arg(QString::fromStdString(r.parse.error)));
    return QString();
  }
  // Without a controller the write and the refreshes fail quietly.
  {
    // One lock spans both reads, so no other device work falls between them, and it ends before
    // the message boxes below.
    DeviceOperation op(deviceLock());
    fillParamTable();
    if (facade() && facade()->readDeviceInfo() > 0)
      fillInfoTable();
  }
  // Source 3 succeeds without a message; its caller has only the returned path to go by.
  if (source == 1)
    paramMessageBox(QMessageBox::Information, tr("OK"), tr("Read Configuration File Success"));
  else if (source == 2)
    paramMessageBox(QMessageBox::Information, tr("Emebrane Test"),
                    tr("Enter membrane detection mode."));
  return path;
}

void KYController::SaveParamtoFile() {
  const QString path = paramFileDialog(true);
  if (path.isEmpty()) {
    paramMessageBox(QMessageBox::Information, tr("Path"),
                    tr("You didn't select any Configuration File."));
    return;
  }
  const ParamExportResult r = exportParams(path.toStdString(), kFwInfoFile, loaderArea_);
  if (!r.ok) {
    paramMessageBox(
        QMessageBox::Warning, tr("Path"),
        tr("The Configuration File cannot be saved:\n%1").arg(QString::fromStdString(r.error)));
    return;
  }
  // A failure of the firmware information is only printed; the parameter file itself was saved, so
  // success is still reported.
  if (r.fwInfoResult < 0)
    std::printf("firmware information: %s\n", r.fwInfoError.c_str());
  paramMessageBox(QMessageBox::Information, tr("OK"), tr("Save Configuration File Success"));
}
