// KYController: the program's main window (frameless dialog) that owns the device facade.
#pragma once

#include "core/device/dac_block.h"
#include "core/params/param_files.h"
#include "core/sensortest/sensor_outcome.h"
#include "core/session/device_session.h"
#include "core/session/device_thread.h"
#include "core/update/run_update.h"
#include "core/update/update_check_thread.h"

#include <QDialog>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTranslator>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class KYControllerClass;
}
class SemaphoreDia;
class Configuration;
class ShowArea;
class StationPage;
class TestDialog;
struct TestRunResult;
class QComboBox;
class QLabel;
class QProgressBar;
class QTableWidgetItem;
class QTimer;

class KYController : public QDialog {
  Q_OBJECT
public:
  static constexpr const char* kVersion = KY_VERSION;

  explicit KYController(QWidget* parent = nullptr);
  ~KYController() override;

  // ---- The device (the session owns the facade; the device thread runs the
  // periodic reads and long operations). Widgets read snapshots only. ----
  DeviceSession& session() { return session_; }
  DeviceThread* deviceThread() const { return device_; }
  // The last device state the window has shown.
  const DeviceStatePtr& deviceState() const { return state_; }
  // The start-up of the controller on the device thread (identity, set-up, parameter
  // block, start-up log, DAC table); the window fills in when it answers. The window's
  // construction runs it once.
  void startUpDevice();
  // The widget side of a set-up: buttons, tables, from the session's snapshots.
  void setUpDevice();
  // Device buttons on or off; RotateBu only for the product line "KYM".
  void enableDeviceWidgets(bool enable, const QString& productLine);

  // ---- Panel information ----
  // The parameter tool tips read from "./Tips.ini" at construction (60 lines).
  const QStringList& tips() const { return tips_; }
  // Writes every value of the information table from the current device state.
  void fillInfoTable();

public slots:
  // ---- Status polling (the device thread polls every 950 ms) ----
  // Polls once on the calling thread and shows the outcome (the device thread does the
  // same every 950 ms and hands its outcome to applyStatus).
  void RefreshUSBStatus();
  // Shows what one status poll changed: lost → safety warning and reset tables, set
  // up → buttons and tables; then the live values (RefreshFPS).
  void applyStatus(const StatusChange& change);
  void RefreshFPS();
  void ChangeEnable(int state);

  // ---- Title bar and language ----
  void Lang_Change();

  // ---- Parameter table and files (kycontroller_params.cpp) ----
  // Rebuilds the table when the controller is connected.
  void RefreshParam();
  // An edited value cell: check, write the whole block, confirm a change.
  void ParamChange(QTableWidgetItem* item);
  // Character and range check of an edited cell; a refused text is put back.
  bool ValidParam(QTableWidgetItem* item);
  // Board-type combo box: 0 Base (66), 1 Side (83); written at once.
  void ChangeBStype(int index);
  // 1 a chosen file, 2 "./TestParam.ini", 3 "./KYParam.ini": the path whose import was
  // started, or empty. The import runs on the device thread; its outcome is shown when it
  // answers (paramFileImported, lastImportedFile()).
  QString ReadParamFromFile(int source);
  // Export: the chosen parameter file and "FW.ini" in the working folder.
  void SaveParamtoFile();

public:
  // Reads the block and rebuilds the parameter table (unchanged when the read fails).
  void fillParamTable();
  // Rebuilds the parameter table from a block snapshot (no device I/O).
  void showParamTable(const ParamSnapshotPtr& block);
  // Position of the entry named name in the block; 0 when none has it.
  int findParamIndex(const QString& name) const;
  // After a lost controller: no rows, a new board-type combo box.
  void resetParamTable();

  // The path the last answered import read, or empty when it was refused.
  const QString& lastImportedFile() const { return lastImport_; }

signals:
  // An import answered: the path read, or empty when it was refused.
  void paramFileImported(const QString& path);

private:
  void connectParamSlots();
  // ReadParamFromFile with a continuation that runs after the outcome was shown.
  QString importParamFile(int source, std::function<void(const QString&)> then);
  QString showParamImport(int source, const QString& path, const ParamFileImport& r,
                          const std::string& writeError);
  ParamSnapshotPtr shownParams_; // the block the parameter table shows
  QString lastImport_;

public slots:
  // ---- Signal views (kycontroller_signal.cpp) ----
  void Show2DPic();
  void Show3DPic();
  // The CDC table on page 4 (a new one replaces the old), with the lock buttons.
  void Show1DPic();
  void ShowDACPic();
  // Every 400 ms: repaints; the device thread reads a frame and the point list every
  // 400 ms while the 2D picture or the test is shown.
  void repaint();
  // A frame (with points) read by the device thread: the 2D picture shows it.
  void showFrame(const FrameSnapshotPtr& frame);
  // Leaving page 4 destroys the CDC table.
  void Dispaly_chagnge(int index);
  void SetCDCModelMax();
  void SetCDCModelMin();
  void SetVisdisable();
  void ChangeType(int index);
  void ChangeIndex(const QString& text);
  void Get_Uart();

public:
  // -1 start page or CDC table, 1 2D picture, 2 sensor test, 3 3D page, 6 DAC picture.
  int displayMode = -1;
  int previousMode = 0;
  // The DAC table read after each set-up (owned by the session; this is its snapshot).
  DacTablePtr dacTable() const { return session_.dacTable(); }
  // The last frame read for the 2D picture.
  FrameSnapshotPtr lastFrame;
  QPointer<SemaphoreDia> signalTable;
  // Destroys the CDC table before the rest of the window goes, without telling the
  // window (whose widgets are already gone by then).
  struct SignalTableGuard {
    QPointer<SemaphoreDia>* table;
    QObject* owner;
    ~SignalTableGuard();
  } signalTableGuard{&signalTable, this};
  QString lineAxis = QStringLiteral("X");
  int lineIndex = 1;
  // After a set-up: the DAC table (the status poll reads it itself).
  void readDacTable();

private:
  void connectSignalViews();
  // The mode actions of the window's repaint (paintEvent).
  void paintSignalModes();

protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
#ifdef Q_OS_WIN
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
#endif

private:
  void retranslateKeepingValues();
  bool frameMouseEvent(QEvent* event);

  // Whether the device thread reads frames: the 2D picture or the test page is shown.
  void updateFrameReads();

  std::unique_ptr<Ui::KYControllerClass> ui;
  DeviceSession session_;
  DeviceThread* device_ = nullptr;
  DeviceStatePtr state_ = std::make_shared<DeviceState>();
  uint64_t lastPollSequence_ = 0; // the state sequence of the last status poll shown
  int touchCalls_ = 0;            // touch switches not answered yet
  QTimer* repaintTimer_ = nullptr;
  QPointer<QComboBox> boardTypeBox_; // "Base"/"Side", placed into the parameter table
  QStringList tips_;                 // parameter table tool tips from "./Tips.ini"
  QTranslator translator_;
  QTranslator qtTranslator_; // Qt's own texts in Chinese
  // Side pages in scroll areas, the first size within the screen's work area.
  void fitToScreen();
  int oneDIndex_ = 1;
  int frameBorder_ = 5;

  // Frameless window moves: a press on the caption starts a move once dragged.
  bool captionPressed_ = false;
  bool manualMove_ = false;
  QPoint captionPressPos_;
  bool edgeCursor_ = false;
  bool frameFilterInstalled_ = false;

  // Each subsystem below adds its slots and members in its own section, implemented in
  // its own kycontroller_<subsystem>.cpp.

  // ---- Sensor test: test dialog, map, result table, barcode (kycontroller_test.cpp) ----
public:
  // The outcome of the last test run in this window (the upload sends it); set only when
  // a test reached a verdict, cleared when the next test starts.
  std::optional<TestOutcome> lastTestOutcome;
  // Test.ini and Soft.ini, made with the window.
  Configuration& testConfiguration() const {
    return *testConfig_;
  }
  // The dialog of the latest test; showTestResult shows it again.
  QPointer<TestDialog> testDialog;
  // The test map, made on the first entry into the test page.
  ShowArea* testMap = nullptr;
  // The end of the last test (null before the first).
  std::shared_ptr<const TestRunResult> lastTestRun;
  // Runs the test's modal dialogs (TestDialog, confLab); window tests replace it.
  std::function<void(QDialog*)> runTestModal;
  bool testRunning() const {
    return testOperationId_ != 0;
  }

public slots:
  // Starts a test: the dialog, the map, the operation on the device thread.
  void BeginTest();
  // The verdict into the dialog and the result table.
  void TestResShow();
  // Shows the latest test's dialog again, without modality.
  void showTestResult();
  // The Test.ini editor.
  void setLab();
  // The Station page: the station history's latest tests, yield and failing lines.
  void showStationPage();
  void BarcodeCheck();
  void BarcodeLenEnabled();
  void BarcodeMinLenUpadte();
  void BarcodeMaxLenUpadte();

private:
  void connectSensorTest();
  void setUpTestPage();
  void applyTestButtonRule();
  void setBarcodePattern();
  void testProgress(int id, const OperationProgress& progress);
  void testFinished(int id, const OperationResult& result);
  void sendHistoryToServer();
  std::unique_ptr<Configuration> testConfig_;
  QPointer<StationPage> stationPage_;
  int testOperationId_ = 0;

private:
  // ---- Firmware update and update check (kycontroller_update.cpp) ----
public slots:
  // "Online": the images named in kyctrl.conf from the firmware server.
  void updateStart();
  // "Offline": the "_user.bin" (and "_core.bin") files of the working folder; a failed
  // preparation is shown at once and starts nothing.
  void OfflineUpdate();
  // After an update: "Update Success", or "Update Fail:" with the reason; buttons back.
  void UpdateResShow();
  // The key-region editor's "Update" button: the offline update, its button showing
  // "Wait.." meanwhile; after a success the parameter file and the editor's keys reload.
  void LCUpdateStart();
  void LCUpdateParam();
  // The online check's outcome: 3 enables "Online", 5 disables it, others change nothing.
  void UpdateCheckResult(int outcome);

public:
  bool updateRunning() const {
    return updateOpId_ != 0;
  }
  // What the last update left (null before the first).
  UpdateOutcomePtr lastUpdateOutcome() const {
    return lastUpdate_;
  }
  // Asks the firmware server about the controller shown now (after each identification).
  // A check still running for an earlier controller is cancelled and this one follows it.
  void startUpdateCheck();
  UpdateCheckThread* updateCheckThread() const {
    return updateCheck_;
  }

protected:
  // During an update the window stays open: closing it then would stop the flash writing.
  // The operator can have it closed as soon as the update has ended.
  void closeEvent(QCloseEvent* event) override;

private:
  void connectUpdateSlots();
  // false when the update could not start (the reason has been shown).
  bool startUpdate(UpdateRequest request);
  bool startOfflineUpdate();
  void showUpdateProgress(int id, const OperationProgress& progress);
  void finishUpdate(int id, const OperationResult& result);
  void showControllerMode(const StatusChange& change);
  void takeUpdateCheck(quint64 generation, const UpdateCheckAnswer& answer, bool cancelled);
  void showUpdateFailure(const UpdateOutcome& outcome);
  QProgressBar* updateBar_ = nullptr;
  QLabel* loaderNote_ = nullptr;
  UpdateCheckThread* updateCheck_ = nullptr;
  int updateOpId_ = 0;
  bool updateForEditor_ = false;  // done() goes to LCUpdateParam
  bool closeAfterUpdate_ = false; // the operator asked to close during the update
  bool checkPending_ = false;     // a check waits for the cancelled one to end
  quint64 checkGeneration_ = 0;   // answers of older checks are dropped
  UpdateOutcomePtr lastUpdate_;

  // ---- Calibration and orientation (kycontroller_calibration.cpp) ----
public slots:
  // CalibBu: the full-screen calibration window; this window is hidden meanwhile.
  void newCal();
  // The calibration window closed: this window back, touch output on, the parameter
  // table read again. The arguments are not used.
  void recovery(bool touchEnabled, bool unused = true);
  // RotateBu (KYM): the Touch Rotation dialog, not modal; its Apply refreshes the table.
  void RotatePage();

public:
  // The calibration window while one is up.
  QPointer<QDialog> calWindow;

private:
  void connectCalibration();

  // ---- Test-data upload and account (kycontroller_upload.cpp) ----
public slots:
  // UploadButton: opens the account and upload window for the last test (raises the
  // one already open).
  void UploadTestResult();

public:
  // The account and upload window while it is open (a LoginWidget).
  QPointer<QWidget> loginWindow;

private:
  // ---- Touch-key regions (kycontroller_keyregions.cpp) ----
public:
  // The key-region dialog opened last (a KeyRegionEditor); LCUpdateParam addresses it.
  QPointer<QDialog> keyRegionDialog;

public slots:
  // User_Button (hidden in this window; the slot is reachable all the same): a new
  // key-region dialog, not modal, remembered as keyRegionDialog.
  void showUserInterface();

private:
  void connectKeyRegions();
};

// Information table text forms.
// "0x" and at least four lower-case hexadecimal digits (0x10 → "0x0010").
QString usbIdText(int id);
// Name, one blank (none when the name is empty), major "." minor.
QString firmwareText(const std::string& name, int major, int minor);
// The KYM power-on timer: count × 6.19 with six significant digits, then "s".
QString timerText(int32_t count);
