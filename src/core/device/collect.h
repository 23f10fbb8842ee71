// The device facade (KY and KYM) and the accessors to its process-wide companion objects.
#pragma once

#include "core/device/dac_block.h"
#include "core/device/device_identity.h"
#include "core/device/device_info.h"
#include "core/device/facade_companion.h"
#include "core/link/usb_hid.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

constexpr int kFrameBufferSize = 41408;

class Collect : public USB_HID {
public:
  // Zeroes the frame buffer, creates and publishes the device information, point list and
  // coordinate range. The parameter block and the update state are attached by whoever
  // builds the facade, at once (makeFacade, core/session).
  Collect();
  virtual ~Collect();
  Collect(const Collect&) = delete;
  Collect& operator=(const Collect&) = delete;

  // Slot 0: stores a device-information answer in deviceInfo (and the MCU2 fields).
  virtual void parseDeviceInfo(const uint8_t answer[64]);
  // Slot 1: one frame of kind 'R', 'S' or 'U' into frameData. 1 success; KY: -1
  // failure; KYM: -1 not connected, frame too large, request failed or a failed
  // device-information query while waiting for data, -2 read failed or the data never
  // became ready (kFrameReadyWaitMs), -3 bad packet, -6 no end packet in time.
  virtual int readFrame(uint8_t kind);
  // Slot 2: the DAC table (12 blocks); raw is a kDacRawSize buffer (KY only, may be
  // null). KY: 1 when at least one block was read, else -1. KYM: 1, -1 not connected
  // or request failed, -2 dataReady not 1 or read failed, -3 bad packet, -6 no end.
  virtual int readFrameSet(DacBlock* blocks, uint8_t* raw);

  // Identity reads (device_identity.cpp), each one whole device operation.
  // 1, -1, or in loader mode the loader-information result (-2 identity, -3 not loader).
  int readDeviceInfo();
  // 1; -1 not connected, failed exchange or unknown mode word; -2 unknown identity.
  int readIdentity();
  // The identity answer of a controller in its loader, then its PCB identifier: 1 read,
  // -1 no exchange, -2 identity mismatch, -3 not in loader stage.
  int readLoaderInfo();
  // The PCB identifier (0x57): decodePcbId's result, or -1 when the query fails.
  int readPcbId();
  // Decodes a PCB identifier answer into the identity's pcbId: 1 decoded, -2 invalid.
  virtual int decodePcbId(const uint8_t answer[64]);
  // The controller's identity as the last reads left it.
  DeviceIdentity& identity() { return identity_; }
  const DeviceIdentity& identity() const { return identity_; }
  // Its device information, touch points and coordinate range: what an operation or a
  // command reads of the facade it was handed (never through the process-wide accessors).
  DeviceInfo& info() { return *deviceInfo_; }
  const DeviceInfo& info() const { return *deviceInfo_; }
  const PointList& points() const { return *pointList_; }
  const CoordinateRange& range() const { return *coordinateRange_; }

  // Command 0x01 with the touchEnabled flag of deviceInfo: 1 / -1.
  int setTouchEnable();
  // Command 0x11 with byte 2 = direction (0 or 1), the scan direction of test mode: 1 / -1.
  int setScanDirection(uint8_t direction);

  virtual bool isKym() const { return false; }

  // Keeps `companion` in `slot` for as long as the facade lives (what the slot held goes
  // first). The floor that attached it reaches it again through companion(slot).
  void attach(CompanionSlot slot, std::unique_ptr<FacadeCompanion> companion);
  // The companion in `slot`, or nullptr when none was attached.
  FacadeCompanion* companion(CompanionSlot slot) const {
    return companions_[static_cast<size_t>(slot)].get();
  }

  // Signal reads (frame_read.cpp, detection.cpp). Each is one whole device operation.
  // Touch points into pointList: 1 / -1.
  int readPointList();
  // KY short-circuit detection for P pins and T rows; writes "./test/detect_Data.log".
  // 1; -1 not connected or a failed exchange; kDetectionRefused when the controller
  // answered but never delivered the data (not ready 51 times, or no final answer).
  static constexpr int kDetectionRefused = -2;
  int readShortData(int pinCount, int rowCount);
  // KYM detection (both DAC banks, short values); writes "./test/detect.log". 1, -1 not
  // connected or request failed, -2 read failed, -3 bad packet, -6 no end packet.
  int readDetectionKym();
  // Places one KYM input packet. 0 accepted; -1 wrong report ID; -2 frame or short-value
  // packet out of range; -3 DAC data packet out of range; -4 block number >= 12.
  // *status receives byte 1 in every case but -1.
  static int parseKymPacket(Collect& facade, const uint8_t packet[64], uint8_t* status);
  // The controller's serial-port log (command 0x64) into "./Uart.log": 1 / -1.
  int readSerialLog();
  // Signed sample (t, r) of the last frame by frameStride/frameOrigin; 0 outside the buffer.
  int8_t sample(int t, int r) const;

  bool deviceReady = false;
  std::array<uint8_t, kFrameBufferSize> frameData{};
  int32_t frameStride = 0;
  int32_t frameOrigin = 0;

  std::array<uint8_t, 1000> detectBuffer{};
  int32_t detectCount = 0;
  int32_t detectSum = 0;
  bool txShortValid = false;
  bool rxShortValid = false;
  std::array<uint8_t, 336> rxShortData{};
  std::array<uint8_t, 218> txShortData{};
  // KYM detection: bank 0 "dac tx - rx", bank 1 "dac rx - tx".
  std::array<DacTable, 2> dacBanks{};

protected:
  // Reads KYM input packets through parseKymPacket; onStatus sees each packet's status
  // byte and answers true on the packet that ends the transfer. Stops after `limit`
  // packets. 1, -2 read failed, -3 bad packet (connection closed), -6 no end in time.
  int readPackets(long limit, const std::function<bool(uint8_t)>& onStatus);

  DeviceIdentity identity_;

private:
  std::unique_ptr<PointList> pointList_;
  std::unique_ptr<DeviceInfo> deviceInfo_;
  std::unique_ptr<CoordinateRange> coordinateRange_;
  std::array<std::unique_ptr<FacadeCompanion>, kCompanionSlots> companions_;
};

class Collect_KYM : public Collect {
public:
  // How long a frame read waits for data that the controller reports not ready
  // (dataReady 0), asking its device information every kFrameReadyPollMs.
  static constexpr int kFrameReadyWaitMs = 2000;
  static constexpr int kFrameReadyPollMs = 100;
  Collect_KYM();
  void parseDeviceInfo(const uint8_t answer[64]) override;
  int readFrame(uint8_t kind) override;
  int readFrameSet(DacBlock* blocks, uint8_t* raw) override;
  int decodePcbId(const uint8_t answer[64]) override;
  bool isKym() const override { return true; }

private:
  // Queries the device information until dataReady rises: 1 ready, 0 not within
  // kFrameReadyWaitMs, -1 a failed query (the connection is closed).
  int waitForFrameData();
};

// Accessors: the objects of the current facade, nullptr while there is none. The
// parameter block's is currentParam() (core/params), the update state's updaterOf
// (core/update).
Collect* currentFacade();
DeviceInfo* deviceInfo();
PointList* pointList();
CoordinateRange* coordinateRange();
// The current facade's identity, nullptr while there is none.
DeviceIdentity* deviceIdentity();
