// The parameter page: the parameter table, its edits and the parameter-file import and export.
#include "gui/params/params_page.h"

#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/link/regular_file.h"
#include "core/params/param_edit.h"
#include "core/session/device_thread.h"
#include "gui/app/window_context.h"
#include "gui/widgets/user_prompts.h"
#include "ui_kycontroller.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QTextStream>
#include <QToolButton>

#include <algorithm>

namespace {

// Shows the controller's parameter block as a table of names and values and writes changes back,
// as single values, through the board-type box or from a file. Work on the device goes through
// ctx_.device.call: its first function runs with the DeviceSession, and its second takes the
// answer and updates the widgets. shownParams_ is the snapshot against which edits are checked, so
// it is replaced once a write has been answered. While the table is being filled its change signal
// is disconnected, because cells set by the program would otherwise be written to the controller.
constexpr int kMinRowHeight = 30;
constexpr int kMaxRowHeight = 50;
const char* const kTestParamFile = "./TestParam.ini";
const char* const kUpdateParamFile = "./KYParam.ini";
const char* const kFwInfoFile = "FW.ini";
constexpr int kTipCount = 60;
// One less than kTipCount, so the last tip, at index 59, stays empty whatever the file holds.
constexpr int kTipsReadMax = 59;
// 59 short lines; a larger file is not a tip file.
constexpr qint64 kTipsFileMaxBytes = 1 << 20;

// Parameter tool tips, one per line of "./Tips.ini", always kTipCount of them.
QStringList readTips() {
  QStringList tips;
  QByteArray text;
  // If the file cannot be read, all 60 tips are empty; showParamTable then finds the first one
  // empty and sets no tool tips.
  if (readRegularFile(QStringLiteral("./Tips.ini"), kTipsFileMaxBytes, &text, nullptr)) {
    QTextStream in(text, QIODevice::ReadOnly | QIODevice::Text);
    while (tips.size() < kTipsReadMax && !in.atEnd())
      tips.append(in.readLine());
  }
  // Padding lets a short file do: with 10 lines, the tips at index 10 to 59 are empty strings.
  while (tips.size() < kTipCount)
    tips.append(QString());
  return tips;
}

} // namespace

ParamsPage::ParamsPage(WindowContext& context) : ctx_(context), tips_(readTips()) {
  Ui::KYControllerClass& ui = ctx_.ui;
  QTableWidget* t = ui.tableWidget_Param;
  t->setColumnCount(2);
  t->verticalHeader()->setHidden(true);
  t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  // The table's own triggers are remembered before setBlockWritable can replace them, so that it
  // can put the same ones back.
  editTriggers_ = t->editTriggers();
  boardTypeBox_ = newBoardTypeBox();
  // Hidden until showParamTable places it in the bsType row.
  boardTypeBox_->hide();

  connect(ui.toolButton_Import, &QToolButton::clicked, this, [this] { ReadParamFromFile(1); });
  connect(ui.Button_TestImport, &QPushButton::clicked, this, [this] { ReadParamFromFile(2); });
  connect(ui.toolButton_Export, &QToolButton::clicked, this, &ParamsPage::SaveParamtoFile);
  connect(ui.toolButton_Refresh, &QToolButton::clicked, this, &ParamsPage::RefreshParam);
  connect(t, &QTableWidget::itemChanged, this, &ParamsPage::ParamChange, Qt::UniqueConnection);
}

void ParamsPage::setBlockWritable(bool writable) {
  // Each status poll tells; only a change acts (a board-type write keeps its box off).
  if (writable == writable_)
    return;
  writable_ = writable;
  // Without edit triggers the operator cannot open a cell for editing, but the values stay visible
  // and the program can still fill them.
  ctx_.ui.tableWidget_Param->setEditTriggers(writable ? editTriggers_
                                                      : QAbstractItemView::NoEditTriggers);
  if (boardTypeBox_)
    boardTypeBox_->setEnabled(writable);
}

QComboBox* ParamsPage::newBoardTypeBox() {
  // The window as parent also marks the box as not yet placed: setCellWidget gives it another
  // parent, and showParamTable tests for that.
  auto* box = new QComboBox(&ctx_.window);
  box->setEnabled(writable_);
  for (const BoardTypeName& b : kBoardTypes)
    box->addItem(QString::fromLatin1(b.name));
  // Connected after the items are added: the first item moves the index from -1 to 0, and that
  // change would otherwise call ChangeBStype and write a board type.
  connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &ParamsPage::ChangeBStype);
  return box;
}

int ParamsPage::findParamIndex(const QString& name) const {
  if (!shownParams_)
    return 0;
  const int i = shownParams_->find(name.toStdString());
  // 0 stands both for the first entry and for a name that was not found, so a caller has to
  // compare the entry's name before using it, as ValidParam does.
  return i < 0 ? 0 : i;
}

void ParamsPage::fillParamTable() {
  // The block is read only when the read works; a failed read leaves the table.
  QWidget* button = ctx_.ui.toolButton_Refresh;
  // Stays off until the answer arrives, so a second refresh cannot be queued by another click.
  button->setEnabled(false);
  ctx_.device.call(
      this,
      [](DeviceSession& s) {
        const ParamSnapshotPtr before = s.params();
        const ParamSnapshotPtr after = s.reloadParams();
        // The same snapshot as before, and an incomplete one, counts as a failed read and becomes
        // null, which showParamTable ignores. A complete block is passed on even if it is the
        // same, and the table is filled again from it.
        return after == before && !after->complete() ? ParamSnapshotPtr() : after;
      },
      [this, button](const ParamSnapshotPtr& read) {
        // The state is read when the answer arrives, since it may have changed while the read was
        // waiting.
        button->setEnabled(ctx_.state->ready);
        showParamTable(read);
      });
}

void ParamsPage::showParamTable(const ParamSnapshotPtr& shown) {
  if (!shown)
    return;
  // Held here: a board-type change below replaces shownParams_ while we iterate.
  const ParamSnapshotPtr block = shown;
  shownParams_ = block;
  QTableWidget* t = ctx_.ui.tableWidget_Param;
  const auto& params = block->params;
  // Only valid entries get a row, so a row number is not a position in the block. If entry 1 of
  // three is invalid, entry 2 is shown in row 1.
  const int rows = static_cast<int>(
      std::count_if(params.begin(), params.end(), [](const ParamEntry& e) { return e.valid; }));
  // A board-type box from an earlier fill may sit on a row that now holds another
  // parameter: take it out (the table deletes it) before the rows are reused.
  for (int r = 0; r < t->rowCount(); ++r)
    if (t->cellWidget(r, 1))
      t->removeCellWidget(r, 1);
  t->setRowCount(rows);
  // Guards the division below; an empty block just leaves a table without rows.
  if (rows > 0) {
    // The rows share the visible height within limits: at 600 pixels, 15 rows get 40 each, 30 rows
    // would get 20 and are raised to 30, and 5 rows would get 120 and are cut to 50.
    const int height = std::clamp(t->viewport()->height() / rows, kMinRowHeight, kMaxRowHeight);
    // Every setItem below would otherwise reach ParamChange and send the value just read back to
    // the controller.
    disconnect(t, &QTableWidget::itemChanged, this, &ParamsPage::ParamChange);
    // An empty first tip switches off the tool tips for the whole table, including any that follow
    // it.
    const bool useTips = !tips_.isEmpty() && !tips_.first().isEmpty();
    int r = 0;
    for (size_t pos = 0; pos < params.size(); ++pos) {
      const ParamEntry& e = params[pos];
      if (!e.valid)
        continue;
      auto* nameItem = new QTableWidgetItem(QString::fromStdString(e.name));
      // A disabled item can be neither edited nor selected, so the name that ValidParam looks up
      // stays as it was filled in.
      nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEnabled);
      // Tips go by the position in the block, not by the row, so an invalid entry uses up its line
      // in the tip file.
      if (useTips && static_cast<int>(pos) < tips_.size() &&
          !tips_[static_cast<int>(pos)].isEmpty())
        nameItem->setToolTip(tips_[static_cast<int>(pos)]);
      t->setItem(r, 0, nameItem);
      t->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(paramValueText(e))));
      if (e.name == "bsType") {
        // A box not yet placed (from construction or a reset) is used; otherwise a new one.
        if (!boardTypeBox_ || boardTypeBox_->parentWidget() != &ctx_.window)
          boardTypeBox_ = newBoardTypeBox();
        // From here on the table owns the box and deletes it together with the cell.
        t->setCellWidget(r, 1, boardTypeBox_);
        // A change of the index writes the block like a user choice.
        for (size_t i = 0; i < kBoardTypes.size(); ++i)
          if (e.value == static_cast<int32_t>(kBoardTypes[i].type))
            boardTypeBox_->setCurrentIndex(static_cast<int>(i));
      }
      t->setRowHeight(r, height);
      ++r;
    }
  }
  // Also reached when there were no rows and nothing was disconnected; UniqueConnection then
  // prevents a second connection, which would run ParamChange twice for each edit.
  connect(t, &QTableWidget::itemChanged, this, &ParamsPage::ParamChange, Qt::UniqueConnection);
}

void ParamsPage::RefreshParam() {
  if (ctx_.state->ready)
    fillParamTable();
}

void ParamsPage::resetParamTable() {
  // An empty snapshot takes the place of the old one, so no edit is checked against values from
  // before the reset.
  shownParams_ = std::make_shared<ParamSnapshot>();
  ctx_.ui.tableWidget_Param->setRowCount(0);
  // Removing the rows also deletes a box placed in one of them. The new one still has the window
  // as its parent, so the next fill takes it.
  boardTypeBox_ = newBoardTypeBox();
  boardTypeBox_->hide();
}

bool ParamsPage::ValidParam(QTableWidgetItem* item) {
  const QTableWidget* t = ctx_.ui.tableWidget_Param;
  const QTableWidgetItem* nameItem = t->item(item->row(), 0);
  // Without a complete block there is nothing to check against; the edit is then refused without a
  // message and the text is left alone.
  if (!nameItem || !shownParams_ || !shownParams_->complete())
    return false;
  const int idx = findParamIndex(nameItem->text());
  const ParamEntry& e = shownParams_->params[static_cast<size_t>(idx)];
  // findParamIndex answers 0 for a name the block does not hold: never edit another entry.
  if (QString::fromStdString(e.name) != nameItem->text())
    return false;
  const ParamEdit edit = checkParamText(e, item->text().toStdString());
  if (edit.check == ParamEditCheck::Ok)
    return true;
  // Only a value outside the range gets a message, for example "X should be 0 to 100" when 150 is
  // entered; other text that fails the check is silently replaced by the old value.
  if (edit.check == ParamEditCheck::OutOfRange)
    userPrompts().message(&ctx_.window, QMessageBox::Critical, tr("Critical"),
                          QString::fromStdString(e.name) + tr(" should be ") +
                              QString::number(e.min) + tr(" to ") + QString::number(e.max));
  // Putting the value back runs ParamChange once more with valid text.
  item->setText(QString::fromStdString(paramRestoreText(e)));
  return false;
}

void ParamsPage::ParamChange(QTableWidgetItem* item) {
  // Column 0 holds the names, which are no parameter values.
  if (!item || item->column() == 0)
    return;
  if (!ValidParam(item))
    return;
  QTableWidget* t = ctx_.ui.tableWidget_Param;
  if (t->rowCount() == 0)
    return;
  // The lookup can be used without another comparison here, because ValidParam has just matched
  // the entry's name with this row.
  const ParamEntry& e =
      shownParams_->params[static_cast<size_t>(findParamIndex(t->item(item->row(), 0)->text()))];
  // Name and value are copied, because e refers into shownParams_, which may be replaced before
  // the functions below run.
  const std::string name = e.name;
  const int32_t value = static_cast<int32_t>(parseParamText(e, item->text().toStdString()));
  struct Answer {
    ParamApplyResult result;
    std::string error;
    bool exchangeFailed = false; // the write, or the information read after it
  };
  // Further edits meanwhile queue behind this write.
  ctx_.device.call(
      this,
      [name, value](DeviceSession& s) {
        // The count is compared before and after, which also reveals a failed exchange that
        // setParam's own result does not show, such as the information read after the write.
        const uint64_t failures = s.failedExchanges();
        Answer a{s.setParam(name, value), std::string()};
        a.exchangeFailed = s.failedExchanges() != failures;
        // The error text is fetched here, within the device call, and travels with the answer to
        // the window.
        if (!a.result.written || a.exchangeFailed)
          a.error = deviceErrorOr("writing the parameter block failed");
        // The controller takes its new value before it is confirmed.
        if (a.result.written && a.result.changed)
          deviceClock().sleepMs(100);
        return a;
      },
      [this, name](const Answer& a) {
        if (!a.error.empty())
          warnPrintf("device: %s\n", a.error.c_str());
        // Taken over after a failure as well, so the next edit is checked against what the session
        // holds now.
        shownParams_ = ctx_.session.params();
        ctx_.infoPage->fillInfoTable();
        const QString error = QString::fromStdString(a.error);
        // The three messages tell a refused write, a write with no answer afterwards and a full
        // success apart. When changed is false none of them appears, and the edit ends quietly.
        if (!a.result.written && a.result.changed)
          userPrompts().message(&ctx_.window, QMessageBox::Warning, tr("Warning"),
                                tr("%1 was not changed, the controller did not take it:\n%2")
                                    .arg(QString::fromStdString(name), error));
        else if (a.exchangeFailed && a.result.changed)
          userPrompts().message(
              &ctx_.window, QMessageBox::Warning, tr("Warning"),
              tr("%1 was written, but the controller did not answer afterwards; the "
                 "values shown may be old:\n%2")
                  .arg(QString::fromStdString(name), error));
        else if (a.result.written && a.result.changed)
          userPrompts().message(&ctx_.window, QMessageBox::Information, tr("Message"),
                                tr("Successfully changed ") + QString::fromStdString(name) +
                                    tr(" from ") + QString::number(a.result.oldValue) + tr(" to ") +
                                    QString::number(a.result.newValue));
      });
}

void ParamsPage::ChangeBStype(int index) {
  // Guarded, because filling the table again while the write is running deletes the box; the
  // answer then finds null and leaves it alone.
  const QPointer<QComboBox> box = boardTypeBox_;
  // Off until the answer, so the operator cannot choose another type while this one is being
  // written.
  if (box)
    box->setEnabled(false);
  ctx_.device.call(
      this,
      [index](DeviceSession& s) {
        const uint64_t failures = s.failedExchanges();
        const int r = s.setBoardType(index);
        // A negative result or any failed exchange counts as an error; an empty string tells the
        // window that all went well.
        return r < 0 || s.failedExchanges() != failures ? deviceErrorOr("changing bsType failed")
                                                        : std::string();
      },
      [this, box](const std::string& error) {
        // Set to writable_ and not simply to true, since the block may have become read-only
        // during the write.
        if (box)
          box->setEnabled(writable_);
        // Updated before the early return below, so it happens on success too, which otherwise
        // ends without a message.
        shownParams_ = ctx_.session.params();
        if (error.empty())
          return;
        warnPrintf("device: %s\n", error.c_str());
        userPrompts().message(&ctx_.window, QMessageBox::Warning, tr("Warning"),
                              tr("The board type was not changed, the controller did not "
                                 "take it:\n%1")
                                  .arg(QString::fromStdString(error)));
      });
}

QString ParamsPage::ReadParamFromFile(int source) {
  // The operator's imports write the block; the update's own (3) runs once it is back.
  if (!writable_ && source != 3)
    return QString();
  QString path;
  // Only source 1 asks the operator for a file; 2 and 3 use fixed names relative to the working
  // folder, and any other number does nothing.
  if (source == 1) {
    path = userPrompts().openFileName(&ctx_.window, tr("read Configuration File."),
                                      QStringLiteral("."), tr("Configuration Files(*.ini)"));
    if (path.isEmpty()) {
      userPrompts().message(&ctx_.window, QMessageBox::Information, tr("Path"),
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
  struct Answer {
    ParamFileImport import;
    std::string error;
    bool readBackFailed = false;
  };
  QWidget* button = ctx_.ui.toolButton_Import;
  // Off until the answer, so a second import cannot be started from this button while one is under
  // way.
  button->setEnabled(false);
  ctx_.device.call(
      this,
      [file = path.toStdString()](DeviceSession& s) {
        const uint64_t failures = s.failedExchanges();
        // Reading the file and writing the block are one step on the session; the parse result and
        // the write result come back separately and are judged separately.
        Answer a{s.importParams(file), std::string()};
        // Written, but the block or the information read after it failed: what the
        // window shows is not what the controller holds.
        a.readBackFailed =
            a.import.parse.ok && a.import.writeResult > 0 && s.failedExchanges() != failures;
        // A file that failed to parse brings its own error text, so the device error is fetched
        // only for a failed write or read-back.
        if (a.import.parse.ok && (a.import.writeResult < 0 || a.readBackFailed))
          a.error = deviceErrorOr("writing the parameter block failed");
        return a;
      },
      [this, source, path, button](const Answer& a) {
        // Import needs both conditions, a ready controller and a writable block, and either may
        // have changed since the click.
        button->setEnabled(ctx_.state->ready && writable_);
        const QString imported = showParamImport(source, path, a.import, a.error, a.readBackFailed);
        // Stored before the signal goes out, so a slot that looks at lastImport_ finds this
        // result. An empty string means the import did not fully succeed.
        lastImport_ = imported;
        emit paramFileImported(imported);
      });
  // Names the file that was requested and says nothing about the outcome, which is reported
  // through paramFileImported.
  return path;
}

QString ParamsPage::showParamImport(int source, const QString& path, const ParamFileImport& r,
                                    const std::string& writeError, bool readBackFailed) {
  QWidget* parent = &ctx_.window;
  // Nothing was written in this case, so the table and the information are left as they are.
  if (!r.parse.ok) {
    warnPrintf("parameter import: %s\n", r.parse.error.c_str());
    // A file that could not be opened gets a text suited to its source; one that was opened but
    // refused falls through to the last branch, which gives the parser's reason.
    if (!r.parse.opened && source == 2)
      userPrompts().message(
          parent, QMessageBox::Information, tr("Path"),
          tr("The membrane detection configuration file TestParam.ini does not exist, "
             "please find the configuration file and add it to the folder where the "
             "program is located."));
    else if (!r.parse.opened && source == 3)
      userPrompts().message(parent, QMessageBox::Information, tr("Path"),
                            tr("NO ") + QStringLiteral("KYParam.ini"));
    else if (!r.parse.opened)
      userPrompts().message(parent, QMessageBox::Warning, tr("Path"),
                            tr("The Configuration File %1 cannot be read.").arg(path));
    else
      userPrompts().message(parent, QMessageBox::Warning, tr("Path"),
                            tr("The Configuration File was not imported, nothing was written:\n%1")
                                .arg(QString::fromStdString(r.parse.error)));
    return QString();
  }
  if (r.writeResult < 0 || readBackFailed)
    warnPrintf("device: %s\n", writeError.c_str());
  // Done before the results are judged, so after a failed write too the table shows the session's
  // values and not those of the file.
  showParamTable(ctx_.session.params());
  ctx_.infoPage->fillInfoTable();
  // Nothing reached the controller (or not all of it): never the success text.
  if (r.writeResult < 0) {
    userPrompts().message(parent, QMessageBox::Warning, tr("Warning"),
                          tr("The Configuration File was not written to the controller:\n%1")
                              .arg(QString::fromStdString(writeError)));
    return QString();
  }
  // Kept apart from a failed write because the new values did go out here; still, the import does
  // not count as a success and the path is not returned.
  if (readBackFailed) {
    userPrompts().message(parent, QMessageBox::Warning, tr("Warning"),
                          tr("The Configuration File was written, but the controller did not "
                             "answer afterwards; the values shown may be old:\n%1")
                              .arg(QString::fromStdString(writeError)));
    return QString();
  }
  // An import from source 3 succeeds without a message; its caller learns of it from the path that
  // is returned and signalled.
  if (source == 1)
    userPrompts().message(parent, QMessageBox::Information, tr("OK"),
                          tr("Read Configuration File Success"));
  else if (source == 2)
    userPrompts().message(parent, QMessageBox::Information, tr("Emebrane Test"),
                          tr("Enter membrane detection mode."));
  return path;
}

void ParamsPage::SaveParamtoFile() {
  QWidget* parent = &ctx_.window;
  const QString path =
      saveFileNameWithSuffix(parent, tr("Save Configuration File."), QStringLiteral("."),
                             tr("Configuration Files(*.ini)"), QStringLiteral("ini"));
  // An empty path means that no file was chosen, and nothing is sent to the device thread.
  if (path.isEmpty()) {
    userPrompts().message(parent, QMessageBox::Information, tr("Path"),
                          tr("You didn't select any Configuration File."));
    return;
  }
  struct ExportAnswer {
    ParamExportResult result;
    std::string deviceError; // an exchange of the firmware information failed
  };
  QWidget* button = ctx_.ui.toolButton_Export;
  button->setEnabled(false);
  ctx_.device.call(
      this,
      [file = path.toStdString()](DeviceSession& s) {
        const uint64_t failures = s.failedExchanges();
        // One call produces two files, the chosen parameter file and FW.ini, and the result
        // reports on each of them separately.
        ExportAnswer a{s.exportParams(file, kFwInfoFile), std::string()};
        // FW.ini can be written even though some of its information was not answered; the failure
        // count is what shows this.
        if (s.failedExchanges() != failures)
          a.deviceError = deviceErrorOr("reading the firmware information failed");
        return a;
      },
      [this, parent, button](const ExportAnswer& a) {
        const ParamExportResult& r = a.result;
        // Unlike import, export does not depend on writable_, so the button follows the ready
        // state alone.
        button->setEnabled(ctx_.state->ready);
        // The checks run from the worst outcome to the mildest, and each returns, so exactly one
        // message is shown: no parameter file, no FW.ini, an incomplete FW.ini, or success.
        if (!r.ok) {
          userPrompts().message(parent, QMessageBox::Warning, tr("Path"),
                                tr("The Configuration File cannot be saved:\n%1")
                                    .arg(QString::fromStdString(r.error)));
          return;
        }
        // The parameter file is there, but an export without its FW.ini is not the whole
        // export: never reported as a success.
        if (r.fwInfoResult < 0) {
          warnPrintf("firmware information: %s\n", r.fwInfoError.c_str());
          userPrompts().message(
              parent, QMessageBox::Warning, tr("Path"),
              tr("The Configuration File was saved, but the firmware information could not "
                 "be written:\n%1")
                  .arg(QString::fromStdString(r.fwInfoError)));
          return;
        }
        if (!a.deviceError.empty()) {
          // The parameter file is whole; FW.ini lacks what the controller did not answer.
          userPrompts().message(
              parent, QMessageBox::Warning, tr("Warning"),
              tr("The Configuration File was saved, but the firmware information in %1 "
                 "is incomplete:\n%2")
                  .arg(QString::fromLatin1(kFwInfoFile), QString::fromStdString(a.deviceError)));
          return;
        }
        userPrompts().message(parent, QMessageBox::Information, tr("OK"),
                              tr("Save Configuration File Success"));
      });
}
