// The sensor test engine (KY) with its step machine, and the long operation that runs it
// one step per 600 ms tick on the device thread (desktop tool) or to the end (kyctl).
#pragma once

#include "core/device/device_access.h"
#include "core/device/long_operation.h"
#include "core/sensortest/configuration.h"
#include "core/sensortest/panel_analysis.h"
#include "core/sensortest/sensor_outcome.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class TestSensor;
struct TestRunResult;

// Told of every test that ends, so that a log of tests (the station history) stays in
// step with the files: aboutToFile before a test with a verdict writes any file, ended
// when the test is over (filed, or aborted without a verdict). Called on the thread that
// runs the test; must not throw.
class TestFilingHook {
public:
  virtual ~TestFilingHook() = default;
  virtual void aboutToFile(const TestSensor& test) = 0;
  // May add to run.warnings.
  virtual void ended(const TestSensor& test, TestRunResult& run) = 0;
};

// What the operator (or kyctl) starts a test with.
struct TestRequest {
  QString barcode; // as typed; names the files through its sanitised copy
  QDateTime start = QDateTime::currentDateTime();
  ConfigSection w516; // the Test.ini sections at the start of the test
  ConfigSection kym;
  // What was wrong with those values in the file (shown with the test's warnings).
  std::vector<std::string> configWarnings;
  QString testRoot = QStringLiteral("./test");
  // Two-pass test: ticks to wait for the ready flag before the test ends "Disconnect".
  int maxReadyTicks = 50;
  std::shared_ptr<TestFilingHook> filingHook; // none: no log of tests
};

// Published while the test runs (OperationProgress::data): the map and the progress.
struct TestMapData : OperationData {
  int tx = 0;
  int rx = 0;
  int stepState = 0;
  int percent = 0;
  ResultMatrix result; // result x, TX × RX
};

// The end of a test (OperationResult::data).
struct TestRunResult : OperationData {
  bool verdict = false; // a verdict was reached (OK, …, Failed) and the files written
  int stepState = 0;    // 0 finished, -1 aborted
  QString method;       // "single-pass", "two-pass", "kym"
  QString resultText;   // the verdict, or "Disconnect" when aborted
  QString resultReason;
  int ticks = 0;
  QString reportPath;  // the report as filed (or where it stayed)
  QString filedFolder; // "./test/DeFault_OK/<folder>" or "…DeFault_NG/<folder>"
  QString recordPath;
  QString picturePath;
  QString pcbId; // the controller's PCB identifier as read at its set-up
  QString port;  // the USB port of the controller tested (empty: not known)
  int tx = 0;
  int rx = 0;
  ResultMatrix result; // result x, TX × RX
  AnalysisStats stats;
  TestOutcome outcome;
  std::string error; // why the test could not run or was aborted
  // Every result file of the verdict (reports, Upload.csv, panel record, map picture,
  // last_test.json) was written whole: the test is filed. Otherwise none of them is left
  // under its final name (a verdict whose files are missing is not a result the line can
  // use) and unwritten names those that could not be written.
  bool reportWritten = false;
  std::vector<std::string> unwritten;
  // Set when the test could not put the controller's scan direction back to normal.
  std::string directionError;
  std::vector<std::string> warnings;
};

class TestSensor {
public:
  explicit TestSensor(DeviceAccess& session);
  virtual ~TestSensor();
  TestSensor(const TestSensor&) = delete;
  TestSensor& operator=(const TestSensor&) = delete;

  // Sets the test up (names, cleared upload texts and Upload.csv) and stepState := 1.
  virtual void start(const TestRequest& request);
  // One step of the method the controller selects (status byte 18 = 1: two-pass).
  // Returns stepState: 1..6 next step, 0 finished, -1 aborted.
  virtual int runStep();
  // Ends a running test without a verdict (cancel, time-out): the scan direction goes
  // back to normal when the test had changed it.
  virtual void abortTest(const std::string& why);

  int stepState() const { return stepState_; }
  const TestRunResult& run() const { return run_; }
  const ResultMatrix& resultX() const { return resultX_; }
  const QString& folderName() const { return folderName_; }
  const TestRequest& request() const { return request_; }
  const PanelRecord& record() const { return record_; }
  // Where a test with this verdict files its reports: <root>/DeFault_OK/<folder> for
  // "OK", <root>/DeFault_NG/<folder> otherwise.
  static QString filedFolderFor(const QString& root, const QString& resultText,
                                const QString& folder);

protected:
  // The test's section of Test.ini into the record, its threshold warnings into run().
  virtual void loadTestConfig(const TestRequest& request);
  // Reads the short-circuit detection data; 1 on success.
  virtual int readDetectionData();
  // Step 1 of every pass-based method: normal scan direction, a clean result.
  void beginPasses();
  int singlePassStep();
  int twoPassStep();
  void abort(const std::string& why);
  bool facadeStillOurs() const;
  bool connected() const;
  bool sendDirection(int direction);
  void clearReadyFlag();
  bool readyFlag();
  bool readFrameU(std::vector<uint8_t>& out);
  bool readChipFrames(std::vector<ChipFrame>& out);
  // The scan direction back to normal at the end of the test; a failure is kept in
  // run().directionError.
  void restoreDirection();
  void warn(const std::string& text);
  // One pass's U frame and chip frames; false after ending the test when a read failed.
  bool readPass(const char* name, std::vector<uint8_t>& uframe, std::vector<ChipFrame>& chipFrames);
  void keepShortValues();
  // Analysis, reports, filing, record, picture, outcome; stepState := 0.
  void finishTest();

  DeviceAccess& session_;
  TestRequest request_;
  PanelRecord record_;
  ResultMatrix resultX_;
  TestRunResult run_;
  QString folderName_;
  QString reportBaseName_;
  int stepState_ = 0;
  int waitTicks_ = 0;
  bool twoPass_ = false;
  bool directionChanged_ = false;
  uint64_t facadeSerial_ = 0;
  std::unique_ptr<DacTable> blocks_;
  std::vector<uint8_t> raw_;
};

// The engine for the session's controller: TestSensor_KYM for a KYM controller.
std::unique_ptr<TestSensor> makeTestEngine(DeviceAccess& session);

class SensorTestOperation : public LongOperation {
public:
  static constexpr int kTickMs = 600;
  // maxTicks: 0 no limit; otherwise the test ends without a verdict after that many.
  explicit SensorTestOperation(TestRequest request, int maxTicks = 0);
  ~SensorTestOperation() override;
  std::string name() const override { return "sensor test"; }
  // The status poll goes on: it notices a lost controller while the test waits.
  bool pausesPolling() const override { return false; }
  StepResult step(OperationContext& ctx) override;
  OperationResult cancelled(OperationContext& ctx) override;

private:
  StepResult tick() const;
  OperationResult endResult(const std::string& error);
  void publish(OperationContext& ctx, int percent);

  TestRequest request_;
  int maxTicks_;
  std::unique_ptr<TestSensor> engine_;
  bool started_ = false;
  int ticks_ = 0;
};
