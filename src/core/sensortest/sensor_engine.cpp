// The sensor test engine: single-pass and two-pass step machines and the long operation
// that ticks it (the analysis and filing at the end are in sensor_filing.cpp).
#include "core/sensortest/sensor_engine.h"

#include "core/device/collect.h"
#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/link/protocol.h"
#include "core/sensortest/sensor_engine_kym.h"
#include "core/sensortest/sensor_reports.h"

#include <QDir>
#include <QFile>

namespace {

constexpr int kSettleTicks = 15;

} // namespace

TestSensor::TestSensor(DeviceAccess& session)
    : session_(session), blocks_(std::make_unique<DacTable>()),
      raw_(static_cast<size_t>(kDacRawSize), 0) {}

TestSensor::~TestSensor() = default;

void TestSensor::start(const TestRequest& request) {
  request_ = request;
  run_ = TestRunResult();
  for (const std::string& w : request.configWarnings)
    warn(w);
  record_ = PanelRecord();
  resultX_.reset(0, 0);
  waitTicks_ = 0;
  directionChanged_ = false;
  facadeSerial_ = session_.facadeSerial();

  // Names: the barcode's file-name form, or the start time when there is none.
  const QString stamp = testfiles::timeStamp(request.start);
  const QString safe = testfiles::sanitiseName(request.barcode);
  folderName_ = safe.isEmpty() ? stamp : safe;
  reportBaseName_ = safe + QLatin1Char('_') + stamp;
  // A panel folder named like one of the test's own files would take that file's place
  // (or the file the folder's): such a barcode names its folder with the start time too.
  if (testfiles::isOwnTestEntry(folderName_)) {
    folderName_ = reportBaseName_;
    warn("the barcode's name \"" + safe.toStdString() +
         "\" is taken by the test's own files; the panel's folder is " + folderName_.toStdString());
  }

  // The previous panel's upload texts must not travel with this one.
  QDir().mkpath(request.testRoot);
  QFile::remove(testfiles::uploadCsvPath(request.testRoot));
  QFile::remove(request.testRoot + QLatin1Char('/') + QLatin1String(testfiles::kLastTest));

  {
    const auto op = session_.link().operation();
    const DeviceState& s = *session_.state();
    const DeviceInfo* info = session_.info();
    record_.tx = info ? info->tx : s.info.tx;
    record_.rx = info ? info->rx : s.info.rx;
    record_.userFirmwareName = QString::fromStdString(s.userFirmwareName);
    record_.coreFirmwareName = QString::fromStdString(s.coreFirmwareName);
    if (info) {
      record_.userMajor = info->userFwMajor;
      record_.userMinor = info->userFwMinor;
      record_.coreMajor = info->coreFwMajor;
      record_.coreMinor = info->coreFwMinor;
    }
    twoPass_ = info && info->modeFlags == 1;
    run_.pcbId = QString::fromStdString(s.pcbId);
    run_.port = QString::fromStdString(s.port);
  }
  record_.variant = QStringLiteral("KY");
  record_.method = twoPass_ ? QStringLiteral("two-pass") : QStringLiteral("single-pass");
  record_.barcode = request.barcode;
  loadTestConfig(request);
  run_.method = record_.method;
  run_.tx = record_.tx;
  run_.rx = record_.rx;
  stepState_ = 1;
}

void TestSensor::loadTestConfig(const TestRequest& request) {
  record_.config = effectiveSection(request.w516, QStringLiteral("W516"));
  loadThresholdPair(request.w516, &run_.warnings);
}

bool TestSensor::facadeStillOurs() const {
  return session_.facadeSerial() == facadeSerial_ && session_.facade() != nullptr;
}

bool TestSensor::connected() const {
  return session_.link().isConnected();
}

void TestSensor::abort(const std::string& why) {
  stepState_ = -1;
  run_.stepState = -1;
  run_.verdict = false;
  run_.resultText = QStringLiteral("Disconnect");
  run_.error = why;
  diagPrintf("sensor test: %s\n", why.c_str());
}

void TestSensor::warn(const std::string& text) {
  if (std::find(run_.warnings.begin(), run_.warnings.end(), text) == run_.warnings.end())
    run_.warnings.push_back(text);
}

void TestSensor::restoreDirection() {
  if (sendDirection(0))
    return;
  run_.directionError = "the controller's scan direction could not be restored (" +
                        deviceErrorOr("scan direction (0x11): set failed") +
                        "): it may still scan with TX and RX exchanged";
}

void TestSensor::abortTest(const std::string& why) {
  // The controller goes back to its normal scan direction when the test had changed it.
  if (stepState_ > 0 && directionChanged_ && facadeStillOurs()) {
    const auto op = session_.link().operation();
    restoreDirection();
  }
  abort(why);
}

bool TestSensor::readPass(const char* name, std::vector<uint8_t>& uframe,
                          std::vector<ChipFrame>& chipFrames) {
  const DeviceStep pass(name);
  // A pass whose data could not be read gives no verdict (the analysis would judge
  // whatever the buffers held from before); the scan direction goes back to normal.
  if (!readFrameU(uframe)) {
    abortTest(deviceErrorOr("U frame (0x55): read failed"));
    return false;
  }
  if (!readChipFrames(chipFrames)) {
    abortTest(deviceErrorOr("chip frames (0x60/0x61): read failed"));
    return false;
  }
  return true;
}

bool TestSensor::sendDirection(int direction) {
  const DeviceStep step("scan direction (0x11)");
  directionChanged_ = direction != 0;
  if (!session_.link().ensureConnected())
    return false;
  const int r =
      session_.link().sendCommandByte(protocol::kScanDirection, static_cast<uint8_t>(direction));
  return r > 0;
}

void TestSensor::clearReadyFlag() {
  if (DeviceInfo* info = session_.info())
    info->dataReady = 0;
}

bool TestSensor::readyFlag() {
  // The status poll would refresh the flag; the step reads it itself so that the test
  // behaves the same with and without a poll (kyctl).
  const DeviceStep step("device information (0x50)");
  if (session_.facade()->readDeviceInfo() < 0)
    return false;
  const DeviceInfo* info = session_.info();
  return info && info->dataReady != 0;
}

bool TestSensor::readFrameU(std::vector<uint8_t>& out) {
  const DeviceStep step("U frame (0x55)");
  Collect* f = session_.facade();
  if (f->readFrame('U') < 0)
    return false;
  const long n = static_cast<long>(record_.tx) * record_.rx;
  out.assign(f->frameData.begin(), f->frameData.begin() + std::clamp<long>(n, 0, kMaxPanelNodes));
  return true;
}

bool TestSensor::readChipFrames(std::vector<ChipFrame>& out) {
  const DeviceStep step("chip frames (0x60/0x61)");
  Collect* f = session_.facade();
  for (DacBlock& b : *blocks_)
    b.type = 0;
  // A read that ends on a failed exchange after some blocks still reports success, but
  // the list then lacks the chips behind the failure (the exchange closed the device);
  // only a list the controller ended itself is the panel's.
  if (f->readFrameSet(blocks_->data(), raw_.data()) < 0 || !connected())
    return false;
  out = chipFramesOf(blocks_->data());
  if (out.empty()) {
    noteDeviceFailure("no chip frame");
    return false;
  }
  return true;
}

int TestSensor::readDetectionData() {
  const DeviceStep step("short-circuit detection (0x13/0x63)");
  int pins = 0;
  for (const ChipFrame& c : record_.chipFrames)
    pins += std::max(c.cols, 0);
  return session_.facade()->readShortData(pins, record_.tx);
}

void TestSensor::keepShortValues() {
  // The reports print the detection data as the facade holds them.
  // KY: one RX value per pin of the chip frames, one TX value per chip row.
  const Collect* f = session_.facade();
  int rows = record_.tx, pins = 0;
  if (!record_.chipFrames.empty())
    rows = std::max(rows, record_.chipFrames.back().rows);
  for (const ChipFrame& c : record_.chipFrames)
    pins += std::max(c.cols, 0);
  const int nRx =
      std::clamp<int>(std::max(record_.rx, pins), 0, static_cast<int>(f->rxShortData.size()));
  const int nTx = std::clamp<int>(rows, 0, static_cast<int>(f->txShortData.size()));
  record_.rxShort.assign(f->rxShortData.begin(), f->rxShortData.begin() + nRx);
  record_.txShort.assign(f->txShortData.begin(), f->txShortData.begin() + nTx);
  record_.rxShortValid = f->rxShortValid;
  record_.txShortValid = f->txShortValid;
}

int TestSensor::runStep() {
  diagPrintf("test step %d\n", stepState_);
  if (stepState_ <= 0)
    return stepState_;
  if (!facadeStillOurs()) {
    abort("the controller was lost or replugged during the test");
    return stepState_;
  }
  const auto op = session_.link().operation();
  const DeviceStep step(twoPass_ ? "two-pass sensor test, step %d" : "sensor test, step %d",
                        stepState_);
  return twoPass_ ? twoPassStep() : singlePassStep();
}

void TestSensor::beginPasses() {
  // Thresholds are taken from the request at every start; the direction goes normal. A
  // controller that may still scan exchanged would give the wrong frames.
  if (!sendDirection(0)) {
    abortTest(deviceErrorOr("scan direction (0x11): set failed"));
    return;
  }
  resultX_.reset(record_.tx, record_.rx);
  stepState_ = 2;
}

int TestSensor::singlePassStep() {
  switch (stepState_) {
  case 1:
    beginPasses();
    break;
  case 2:
    clearReadyFlag();
    stepState_ = 3;
    break;
  case 3: {
    if (!connected()) {
      abort(deviceErrorOr("the controller is not connected"));
      break;
    }
    if (++waitTicks_ <= kSettleTicks)
      break;
    if (!readFrameU(record_.uframe)) {
      abort(deviceErrorOr("U frame (0x55): read failed"));
      break;
    }
    if (!readChipFrames(record_.chipFrames)) {
      abort(deviceErrorOr("chip frames (0x60/0x61): read failed"));
      break;
    }
    TestThresholds th;
    loadConfiguredThresholds(th, record_.config);
    if (th.shortOn != 0 && dimensionsInRange(record_.tx, record_.rx)) {
      const int r = readDetectionData();
      // A controller that answered but never delivered the data fails the panel's short
      // test; one that stopped answering leaves the test without a verdict.
      if (r < 0 && r != Collect::kDetectionRefused) {
        abort(deviceErrorOr("short-circuit detection (0x13/0x63): read failed"));
        break;
      }
      record_.detectionResult = r > 0 ? 1 : -1;
    }
    keepShortValues();
    waitTicks_ = 0;
    finishTest();
    break;
  }
  default:
    break;
  }
  return stepState_;
}

int TestSensor::twoPassStep() {
  auto waitReady = [this](const char* pass) {
    const bool ready = readyFlag();
    if (!connected()) {
      abort(deviceErrorOr("the controller is not connected"));
      return false;
    }
    ++waitTicks_;
    if (ready && waitTicks_ > kSettleTicks)
      return true;
    if (waitTicks_ >= request_.maxReadyTicks)
      abortTest(std::string("the controller did not report its ") + pass +
                " pass data ready within " + std::to_string(request_.maxReadyTicks) + " ticks");
    return false;
  };
  switch (stepState_) {
  case 1:
    beginPasses();
    break;
  case 2:
  case 4:
    clearReadyFlag();
    ++stepState_;
    break;
  case 3: {
    if (!waitReady("x"))
      break;
    if (!readPass("x pass", record_.uframe, record_.chipFrames))
      break;
    // Without the exchanged scan the y pass would read the x pass again.
    if (!sendDirection(1)) {
      abortTest(deviceErrorOr("y pass: scan direction (0x11): set failed"));
      break;
    }
    clearReadyFlag();
    waitTicks_ = 0;
    stepState_ = 4;
    break;
  }
  case 5: {
    if (!waitReady("y"))
      break;
    if (!readPass("y pass", record_.uframeY, record_.chipFramesY))
      break;
    // The verdict stands without it, but the controller must not be left exchanged
    // without anyone knowing.
    restoreDirection();
    directionChanged_ = false;
    waitTicks_ = 0;
    stepState_ = 6;
    break;
  }
  case 6:
    keepShortValues();
    finishTest();
    break;
  default:
    break;
  }
  return stepState_;
}

// ---- Engine choice ----

std::unique_ptr<TestSensor> makeTestEngine(DeviceAccess& session) {
  bool kym = false;
  {
    const auto op = session.link().operation();
    kym = session.facade() && session.facade()->isKym();
  }
  if (kym)
    return std::make_unique<TestSensor_KYM>(session);
  return std::make_unique<TestSensor>(session);
}

// ---- The long operation ----

SensorTestOperation::SensorTestOperation(TestRequest request, int maxTicks)
    : request_(std::move(request)), maxTicks_(maxTicks) {}

SensorTestOperation::~SensorTestOperation() = default;

StepResult SensorTestOperation::tick() const {
  // On the virtual clock the tick is a virtual wait, so that a test under the device
  // thread takes no real time; otherwise the caller waits the tick.
  if (deviceClock().isVirtual()) {
    deviceClock().sleepMs(kTickMs);
    return StepResult::again(0);
  }
  return StepResult::again(kTickMs);
}

void SensorTestOperation::publish(OperationContext& ctx, int percent) {
  auto data = std::make_shared<TestMapData>();
  data->stepState = engine_ ? engine_->stepState() : 0;
  data->percent = percent;
  if (engine_) {
    data->tx = engine_->run().tx;
    data->rx = engine_->run().rx;
    data->result = engine_->resultX();
  }
  const std::string text = "sensor test step " + std::to_string(data->stepState);
  ctx.progress(percent, text, std::move(data));
}

OperationResult SensorTestOperation::endResult(const std::string& error) {
  auto data = std::make_shared<TestRunResult>(engine_ ? engine_->run() : TestRunResult());
  data->ticks = ticks_;
  if (!error.empty() && data->error.empty())
    data->error = error;
  OperationResult r;
  r.ok = data->verdict;
  r.code = data->stepState;
  r.message = data->verdict ? data->resultText.toStdString() : data->error;
  r.data = data;
  if (engine_ && request_.filingHook)
    request_.filingHook->ended(*engine_, *data);
  return r;
}

StepResult SensorTestOperation::step(OperationContext& ctx) {
  if (!started_) {
    started_ = true;
    engine_ = makeTestEngine(ctx.session());
    engine_->start(request_);
    publish(ctx, 0);
    return tick(); // the first step comes one tick after the start
  }
  if (maxTicks_ > 0 && ticks_ >= maxTicks_) {
    engine_->abortTest("time-out: no verdict after " + std::to_string(maxTicks_) + " ticks");
    publish(ctx, 100);
    return StepResult::finish(endResult(std::string()));
  }
  ++ticks_;
  const int state = engine_->runStep();
  if (state != 0 && state != -1) {
    publish(ctx, static_cast<int>(static_cast<float>(state) / 6.0f * 100.0f));
    return tick();
  }
  publish(ctx, 100);
  return StepResult::finish(endResult(std::string()));
}

OperationResult SensorTestOperation::cancelled(OperationContext&) {
  if (engine_)
    engine_->abortTest("the test was cancelled");
  OperationResult r = endResult("the test was cancelled");
  r.cancelled = true;
  return r;
}
