// The touch-key region dialog of the main window.
#include "gui/keyregions/keys_page.h"

#include "gui/app/window_context.h"
#include "gui/keyregions/userinterface.h"
#include "ui_kycontroller.h"

#include <QPushButton>
#include <QShortcut>

KeysPage::KeysPage(WindowContext& context) : ctx_(context) {
  connect(ctx_.ui.User_Button, &QPushButton::clicked, this, &KeysPage::showUserInterface);
  // The window keeps its "User" button hidden; Ctrl+K opens the editor all the same
  // (and `KYController --key-regions` at start).
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &ctx_.window);
  shortcut->setObjectName(QStringLiteral("shortcut_KeyRegions"));
  connect(shortcut, &QShortcut::activated, this, &KeysPage::showUserInterface);
}

void KeysPage::showUserInterface() {
  // Key regions are the engineer's (Ctrl+K and --key-regions included).
  if (!ctx_.engineerMode)
    return;
  auto* dialog = new UserInterface(&ctx_.window, &ctx_.device);
  dialog->setProperty("engineerOnly", true);
  keyRegionDialog = dialog;
  // After the dialog's own connections: its CSV import and export run first, then the
  // parameter-file import (source 1) and save.
  ParamsPageActions* params = ctx_.paramsPage;
  connect(dialog->importButton(), &QPushButton::clicked, this,
          [params] { params->ReadParamFromFile(1); });
  connect(dialog->exportButton(), &QPushButton::clicked, this,
          [params] { params->SaveParamtoFile(); });
  // "Update" runs the offline firmware update of the key-region path.
  UpdatePageActions* update = ctx_.updatePage;
  connect(dialog->updateButton(), &QAbstractButton::clicked, this,
          [update] { update->LCUpdateStart(); });
  dialog->setWritesEnabled(applicationRunning_);
  dialog->show();
}

void KeysPage::showApplicationMode(bool running) {
  // Each status poll tells; only a change acts.
  if (running == applicationRunning_)
    return;
  applicationRunning_ = running;
  if (auto* dialog = qobject_cast<UserInterface*>(keyRegionDialog.data()))
    dialog->setWritesEnabled(running);
}
