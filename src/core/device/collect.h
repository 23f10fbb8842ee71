// The device facade (KY and KYM) and the accessors to its process-wide companion objects.
#pragma once

#include "device_info.h"
#include "update_param.h"
#include "usb_hid.h"

#include <array>
#include <cstdint>
#include <memory>

class Param;

constexpr int kFrameBufferSize = 41408;

class Collect : public USB_HID {
public:
  // Zeroes the frame buffer, creates and publishes the KY companion objects
  // (the parameter block reads itself from the controller).
  Collect();
  virtual ~Collect();
  Collect(const Collect&) = delete;
  Collect& operator=(const Collect&) = delete;

  // Slot 0: stores a device-information answer in deviceInfo (and the MCU2 fields).
  virtual void parseDeviceInfo(const uint8_t answer[64]);

  // 1, -1, or in loader mode the loader-information result (-2 identity, -3 not loader).
  int readDeviceInfo();
  // 1; -1 not connected, failed exchange or unknown mode word; -2 unknown identity.
  int readIdentity();
  // Command 0x01 with the touchEnabled flag of deviceInfo: 1 / -1.
  int setTouchEnable();

  virtual bool isKym() const { return false; }

  bool deviceReady = false;
  std::array<uint8_t, kFrameBufferSize> frameData{};
  int32_t frameStride = 0;
  int32_t frameOrigin = 0;

protected:
  struct KymTag {};
  // Builds the companions of the KYM kind directly.
  explicit Collect(KymTag);

private:
  void publish();
  std::unique_ptr<Param> param_;
  std::unique_ptr<PointList> pointList_;
  std::unique_ptr<DeviceInfo> deviceInfo_;
  std::unique_ptr<CoordinateRange> coordinateRange_;
  std::unique_ptr<TestModeLink> testModeLink_;
  std::unique_ptr<updateParam> updater_;
};

class Collect_KYM : public Collect {
public:
  Collect_KYM();
  void parseDeviceInfo(const uint8_t answer[64]) override;
  bool isKym() const override { return true; }
};

// Accessors: the objects of the current facade, nullptr while there is none.
Collect* currentFacade();
Param* currentParam();
DeviceInfo* deviceInfo();
PointList* pointList();
CoordinateRange* coordinateRange();
TestModeLink* testModeLink();
updateParam* currentUpdater();
