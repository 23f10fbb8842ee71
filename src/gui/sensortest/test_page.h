// The sensor-test page of the main window: the Test button, the test map, the test
// dialog, the result table, the Test.ini editor, the barcode length check and the
// Station page.
#pragma once

#include "gui/app/window_context.h"

#include "core/device/long_operation.h"
#include "core/sensortest/sensor_outcome.h"
#include "core/session/device_session.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class Configuration;
class QDialog;
class ShowArea;
class StationPage;
class TestDialog;
class VerdictPanel;
class VerdictSoundPlayer;
struct TestRunResult;

class TestPage : public QObject, public TestPageActions {
  Q_OBJECT
public:
  explicit TestPage(WindowContext& context);
  ~TestPage() override;

  // The outcome of the last test run in this window (the upload sends it); set only when
  // a test reached a verdict, cleared when the next test starts.
  std::optional<TestOutcome> lastTestOutcome;
  std::optional<TestOutcome> lastOutcome() const override { return lastTestOutcome; }
  void setLastResultReason(const QString& reason) override {
    if (lastTestOutcome)
      lastTestOutcome->resultReason = reason;
  }
  // The dialog of the latest test; showTestResult shows it again.
  QPointer<TestDialog> testDialog;
  // The test map, made on the first entry into the test page.
  ShowArea* testMap = nullptr;
  // The end of the last test (null before the first).
  std::shared_ptr<const TestRunResult> lastTestRun;
  // Runs the test's modal dialogs (TestDialog, confLab); window tests replace it.
  std::function<void(QDialog*)> runTestModal;
  bool testRunning() const { return testOperationId_ != 0; }
  // Test.ini and Soft.ini, made with the page.
  Configuration& testConfiguration() const { return *testConfig_; }
  // The last verdict and the counters on the main window.
  VerdictPanel* verdictPanel() const { return verdictPanel_; }
  // What the last verdict played ("beep", a file, empty for none).
  QString lastVerdictSound;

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
  // Enter in the barcode field: a scan that starts the test when it may start.
  void barcodeScanned();
  // Reads the counters from the station history again (off the GUI thread).
  void refreshCounters();
  // The counters' reset button follows the window's engineer mode.
  void showEngineerMode();

private:
  void setUpTestPage();
  void applyTestButtonRule();
  void setBarcodePattern();
  // After a new length limit: the pattern, the barcode's check and the Test button.
  void barcodeLengthChanged();
  void testProgress(int id, const OperationProgress& progress);
  void testFinished(int id, const OperationResult& result);
  void sendHistoryToServer();
  // A scan that cannot start a test: a short sound and why.
  void refuseScan(const QString& why);
  void resetCounters();

  WindowContext& ctx_;
  std::unique_ptr<Configuration> testConfig_;
  QPointer<StationPage> stationPage_;
  int testOperationId_ = 0;
  VerdictPanel* verdictPanel_ = nullptr;
  VerdictSoundPlayer* sound_ = nullptr;
  QString testedBarcode_; // the barcode of the test running or last run
  int countsRequest_ = 0; // the newest counter read asked for
  int countsShown_ = 0;   // the newest counter read shown
};
