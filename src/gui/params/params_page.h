// The parameter page of the main window: the parameter table, its edits, the board-type
// box and the parameter-file import and export.
#pragma once

#include "gui/app/window_context.h"

#include "core/params/param_files.h"
#include "core/session/device_session.h"

#include <QAbstractItemView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QComboBox;
class QTableWidgetItem;

class ParamsPage : public QObject, public ParamsPageActions {
  Q_OBJECT
public:
  explicit ParamsPage(WindowContext& context);

  // The parameter tool tips read from "./Tips.ini" at construction (60 lines).
  const QStringList& tips() const { return tips_; }
  // Reads the block and rebuilds the parameter table (unchanged when the read fails).
  void fillParamTable();
  // Rebuilds the parameter table from a block snapshot (no device I/O).
  void showParamTable(const ParamSnapshotPtr& block) override;
  // Position of the entry named name in the block; 0 when none has it.
  int findParamIndex(const QString& name) const;
  // After a lost controller: no rows, a new board-type combo box.
  void resetParamTable() override;
  // Table edits, the board type and the imports write the block; a controller in its
  // loader has none to write (InfoPage switches them).
  void setBlockWritable(bool writable) override;
  // The path the last answered import read, or empty when it was refused.
  const QString& lastImportedFile() const { return lastImport_; }

public slots:
  // Rebuilds the table when the controller is connected.
  void RefreshParam() override;
  // An edited value cell: check, write the whole block, confirm a change.
  void ParamChange(QTableWidgetItem* item);
  // Character and range check of an edited cell; a refused text is put back.
  bool ValidParam(QTableWidgetItem* item);
  // Board-type combo box: 0 Base (66), 1 Side (83); written at once.
  void ChangeBStype(int index);
  // 1 a chosen file, 2 "./TestParam.ini", 3 "./KYParam.ini": the path whose import was
  // started, or empty. The import runs on the device thread; its outcome is shown when it
  // answers (paramFileImported, lastImportedFile()).
  QString ReadParamFromFile(int source) override;
  // Export: the chosen parameter file and "FW.ini" in the working folder.
  void SaveParamtoFile() override;

signals:
  // An import answered: the path read, or empty when it was refused.
  void paramFileImported(const QString& path);

private:
  // A board-type box (not placed yet) whose index changes write the block.
  QComboBox* newBoardTypeBox();
  // The import's outcome for the operator: a refused file, a failed write or read-back
  // (a warning, never the success text), or success; the path, or empty when not imported.
  QString showParamImport(int source, const QString& path, const ParamFileImport& r,
                          const std::string& writeError, bool readBackFailed);

  WindowContext& ctx_;
  QStringList tips_;                 // parameter table tool tips from "./Tips.ini"
  ParamSnapshotPtr shownParams_;     // the block the parameter table shows
  QPointer<QComboBox> boardTypeBox_; // "Base"/"Side", placed into the parameter table
  QString lastImport_;
  bool writable_ = true;
  QAbstractItemView::EditTriggers editTriggers_; // the table's, while the block is writable
};
