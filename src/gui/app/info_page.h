// The information page of the main window: the controller's start-up and status polls,
// the information table, the touch-output box and which device buttons are on.
#pragma once

#include "gui/app/window_context.h"

#include "core/session/device_session.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

class QLabel;
class QTableWidgetItem;

class InfoPage : public QObject, public InfoPageActions {
  Q_OBJECT
public:
  explicit InfoPage(WindowContext& context);

  // The start-up of the controller on the device thread (identity, set-up, parameter
  // block, start-up log, DAC table); the window fills in when it answers.
  void startUpDevice();
  // The widget side of a set-up: buttons, tables, from the session's snapshots.
  void setUpDevice();
  // Device buttons on or off; RotateBu only for the product line "KYM". Then the
  // controller's mode as showDeviceMode says.
  void enableDeviceWidgets(bool enable, const QString& productLine) override;
  // From the device state on show: a controller in its loader keeps every control off
  // that needs its application firmware (test, calibration, rotation, parameter and
  // key-region writes, the signal views) and the window says why in one line; one found
  // but not opened for lack of access rights is said as such, with what to do, and so is
  // no controller at all.
  void showDeviceMode() override;
  // Writes every value of the information table from the current device state.
  void fillInfoTable() override;

public slots:
  // Polls once on the device thread and shows the outcome (the device thread does the
  // same every 950 ms and hands its outcome to applyStatus).
  void RefreshUSBStatus();
  // Shows what one status poll changed: lost → safety page and reset tables, set up →
  // buttons and tables; then the live values (RefreshFPS).
  void applyStatus(const StatusChange& change);
  void RefreshFPS();
  // The touch-output box: switches the controller's touch output.
  void ChangeEnable(int state);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The note of the state shown (in the language in use).
  void showDeviceNote();
  // "Set-up failed" in the Status cell; the error goes to the log.
  void showSetUpFailure(const std::string& error);
  // The controller the window holds (port and path) in the title bar and the "Port" cell;
  // the program's name alone while it holds none.
  void showHeldController();
  // Lists the attached controllers in the title bar's choice (shown when there are
  // several); choosing one lets go of the one held and sets that one up.
  void refreshControllerChoice();
  void chooseController(int index);
  WindowContext& ctx_;
  QTableWidgetItem* portLabel_ = nullptr; // the name of the information table's port row
  QLabel* deviceNote_ = nullptr; // the one line about no controller, refused access or the loader
  enum class DeviceMode { Unknown, Connected, None, Refused, NotOpened, Loader };
  DeviceMode shownMode_ = DeviceMode::Unknown;
  bool answered_ = false;         // the start-up or a status poll has answered
  uint64_t lastPollSequence_ = 0; // the state sequence of the last status poll shown
  int touchCalls_ = 0;            // touch switches not answered yet
};

// Information table text forms.
// "0x" and at least four lower-case hexadecimal digits (0x10 → "0x0010").
QString usbIdText(int id);
// Name, one blank (none when the name is empty), major "." minor.
QString firmwareText(const std::string& name, int major, int minor);
// The KYM power-on timer: count × 6.19 with six significant digits, then "s".
QString timerText(int32_t count);
