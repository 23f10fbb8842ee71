// The KYM sensor test engine.
#include "core/sensortest/sensor_engine_kym.h"

#include "core/device/collect.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/sensortest/analysis_kym.h"

#include <algorithm>

// Runs a whole KYM test in a single step instead of a tick-by-tick state machine. The base start()
// leaves stepState_ at 1; runStep() then reads the 'S' frame and the detection data into record_
// and hands over to the inherited finishTest(), which analyses, files and sets 0. A failed read
// ends in abort() with -1, so a later call returns at once.
TestSensor_KYM::TestSensor_KYM(DeviceAccess& session) : TestSensor(session) {}

void TestSensor_KYM::start(const TestRequest& request) {
  TestSensor::start(request);
  record_.variant = QStringLiteral("KYM");
  record_.method = QStringLiteral("kym");
  run_.method = record_.method;
}

// Called from inside TestSensor::start() through the virtual call, before start() here sets the
// variant. The thresholds come from the merged section, so record_.config must be filled first.
void TestSensor_KYM::loadTestConfig(const TestRequest& request) {
  record_.config = kymEffectiveSection(request.kym, request.w516);
  loadThresholdPair(record_.config, &run_.warnings);
}

int TestSensor_KYM::runStep() {
  if (stepState_ <= 0)
    return stepState_;
  if (!facadeStillOurs()) {
    abort("the controller was lost or replugged during the test");
    return stepState_;
  }
  const auto op = session_.link().operation();
  const DeviceStep step("KYM sensor test");
  Collect* f = session_.facade();

  // The report and the upload data carry the 'S' frame: without it they would hold
  // whatever the frame buffer kept from an earlier read.
  {
    const DeviceStep s("'S' frame");
    const int r = f->readFrame('S');
    if (r < 0) {
      // Plain abort() is enough: this engine never changes the scan direction, so there is nothing
      // to restore.
      abort(deviceErrorOr("'S' frame: read failed (" + std::to_string(r) + ")"));
      return stepState_;
    }
  }
  // With tx 10 and rx 20 this copies 200 values; the clamp keeps the copy inside the frame buffer.
  const long nodes = std::clamp<long>(static_cast<long>(record_.tx) * record_.rx, 0,
                                      static_cast<long>(f->frameData.size()));
  record_.uframe.assign(f->frameData.begin(), f->frameData.begin() + nodes);

  {
    const DeviceStep s("KYM detection (0x13)");
    const int r = f->readDetectionKym();
    if (r < 0) {
      abort(deviceErrorOr("KYM detection (0x13): read failed (" + std::to_string(r) + ")"));
      return stepState_;
    }
  }
  record_.chipFrames = chipFramesOf(f->dacBanks[0].data());
  record_.chipFramesY = chipFramesOf(f->dacBanks[1].data());
  // One short value per RX line and per TX line (the TX mean runs over bank 0's rows).
  int rows = record_.tx;
  // The last chip can raise the count: tx 20 with 24 rows there gives 24 TX values.
  if (!record_.chipFrames.empty())
    rows = std::max(rows, record_.chipFrames.back().rows);
  const int nRx = std::clamp<int>(record_.rx, 0, static_cast<int>(f->rxShortData.size()));
  const int nTx = std::clamp<int>(rows, 0, static_cast<int>(f->txShortData.size()));
  record_.rxShort.assign(f->rxShortData.begin(), f->rxShortData.begin() + nRx);
  record_.txShort.assign(f->txShortData.begin(), f->txShortData.begin() + nTx);
  record_.rxShortValid = f->rxShortValid;
  record_.txShortValid = f->txShortValid;
  record_.detectionResult = 1;
  finishTest();
  return stepState_;
}
