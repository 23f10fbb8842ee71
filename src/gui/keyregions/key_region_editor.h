// What the firmware update's key-region path needs of the key-region editor dialog.
#pragma once

class QAbstractButton;

// Implemented by the key-region dialog (UserInterface). The main window's LCUpdateStart
// and LCUpdateParam reach the current dialog through it.
class KeyRegionEditor {
public:
  virtual ~KeyRegionEditor() = default;
  // The dialog's "Update" button (disabled with "Wait.." while its update runs).
  virtual QAbstractButton* updateButton() const = 0;
  // Loads "LCButton.csv" from the working folder and applies it (sends it to the controller).
  virtual void Update_LCbutton_CSV() = 0;
};
