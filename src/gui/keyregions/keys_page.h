// The touch-key regions part of the main window: the key-region dialog.
#pragma once

#include "gui/app/window_context.h"

#include <QObject>
#include <QPointer>

class QDialog;

class KeysPage : public QObject, public KeysPageActions {
  Q_OBJECT
public:
  explicit KeysPage(WindowContext& context);

  // The key-region dialog opened last (a KeyRegionEditor); LCUpdateParam addresses it.
  QPointer<QDialog> keyRegionDialog;
  QDialog* keyRegionEditor() const override { return keyRegionDialog.data(); }

public slots:
  // User_Button (hidden in the window; Ctrl+K reaches it all the same): a new key-region
  // dialog, not modal, remembered as keyRegionDialog.
  void showUserInterface();
  // The dialog's writes follow the controller's mode (none while it runs its loader).
  void showApplicationMode(bool running) override;

private:
  WindowContext& ctx_;
  bool applicationRunning_ = true;
};
