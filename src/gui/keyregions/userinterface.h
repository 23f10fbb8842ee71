// UserInterface: the touch-key region editor (table, plate number, CSV import and export,
// write to and read from the controller).
#pragma once

#include "core/device/long_operation.h"
#include "core/keyregions/key_table.h"
#include "gui/keyregions/key_region_editor.h"

#include <QDialog>

#include <memory>
#include <vector>

namespace Ui {
class UserInterface;
}
class DeviceThread;
class QPushButton;
class QTableWidgetItem;

class UserInterface : public QDialog, public KeyRegionEditor {
  Q_OBJECT
public:
  // The transfers run on the device thread.
  UserInterface(QWidget* parent, DeviceThread* device);
  ~UserInterface() override;

  QAbstractButton* updateButton() const override;
  QPushButton* importButton() const;
  QPushButton* exportButton() const;
  // "Apply" writes the key table to the controller; off while it runs its loader.
  void setWritesEnabled(bool enabled);
  Ui::UserInterface* form() const { return ui.get(); }

  // The table's cells as they stand.
  KeyGrid grid() const;
  // The records last built by Apply or read from the controller.
  const std::vector<KeyRegion>& regions() const { return regions_; }
  int regionCount() const { return regionCount_; }
  uint8_t plateByte() const { return plateByte_; }
  // A write or read is under way.
  bool transferRunning() const { return opId_ != 0; }

signals:
  void error_string(int row, int col);
  void error_key(int row, int col);
  void error_plate();
  // A write (write true) or read ended; ok when it succeeded.
  void transferFinished(bool write, bool ok);

public slots:
  // "LC": the table page, filled from the controller.
  void LC_page();
  // "Back": the first page.
  void User_page();
  // Checks the table, builds the records and writes them to the controller.
  void Apply_button();
  // Checks and normalises one edited cell.
  void Recompile(QTableWidgetItem* item);
  void Check_Plate_Num();
  void Import_CSV();
  void Save_LCbutton_CSV();
  void Update_LCbutton_CSV() override;
  void Report_error(int row, int col);
  void Report_plate_error();

private:
  // Loads a CSV file into the table, then applies it.
  void loadCsv(const QString& path);
  void setGrid(const KeyGrid& grid);
  void sortRows();
  void clearCells();
  void removeCell(int row, int col);
  bool startTransfer(std::unique_ptr<LongOperation> op, bool write);
  void onFinished(int id, const OperationResult& result);

  std::unique_ptr<Ui::UserInterface> ui;
  DeviceThread* device_;
  bool writesEnabled_ = true;
  std::vector<KeyRegion> regions_;
  int regionCount_ = 0;
  uint8_t plateByte_ = 'A';
  // Cells the program fills are not checked as edits.
  bool filling_ = false;
  int opId_ = 0;
  bool opWrite_ = false;
};
