// KYController: the touch-key region dialog.
#include "gui/app/kycontroller.h"

#include "gui/keyregions/userinterface.h"
#include "ui_kycontroller.h"

#include <QPushButton>
#include <QShortcut>

void KYController::connectKeyRegions() {
  connect(ui->User_Button, &QPushButton::clicked, this, &KYController::showUserInterface);
  // The window keeps its "User" button hidden; Ctrl+K opens the editor all the same
  // (and `KYController --key-regions` at start).
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
  shortcut->setObjectName(QStringLiteral("shortcut_KeyRegions"));
  connect(shortcut, &QShortcut::activated, this, &KYController::showUserInterface);
}

void KYController::showUserInterface() {
  auto* dialog = new UserInterface(this, device_);
  keyRegionDialog = dialog;
  // After the dialog's own connections: its CSV import and export run first, then the
  // parameter-file import (source 1) and save.
  connect(dialog->importButton(), &QPushButton::clicked, this, [this] { ReadParamFromFile(1); });
  connect(dialog->exportButton(), &QPushButton::clicked, this, &KYController::SaveParamtoFile);
  // "Update" runs the offline firmware update of the key-region path.
  connect(dialog->updateButton(), &QAbstractButton::clicked, this, &KYController::LCUpdateStart);
  dialog->show();
}
