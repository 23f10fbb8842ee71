// The sensor test engine of KYM controllers: the whole test in one step (the 'S' frame, the
// KYM detection read of both DAC banks and the short values, the analysis, the files).
#pragma once

#include "core/sensortest/sensor_engine.h"

class TestSensor_KYM : public TestSensor {
public:
  explicit TestSensor_KYM(DeviceAccess& session);

  // As the KY engine, with the thresholds of section KYM (and the six fields only W516
  // has); the record's method is "kym".
  void start(const TestRequest& request) override;
  // The whole test in one call: 0 finished with a verdict, -1 aborted (the 'S' frame or
  // the detection read failed, or the controller was lost).
  int runStep() override;

protected:
  void loadTestConfig(const TestRequest& request) override;
  // The KYM detection read brings the short values along: nothing more to read.
  int readDetectionData() override { return 1; }
};
