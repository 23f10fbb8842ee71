// Short-circuit detection reads (KY polling, KYM packet stream) and the serial log.
#include "core/device/collect.h"
#include "core/device/read_logs.h"
#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/link/protocol.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kNotReadyLimit = 50;
// A controller that never sends its last answer must not hold the tool forever;
// real detections end after a few dozen answers.
constexpr int kMaxDetectAnswers = 10000;
constexpr long kMaxDetectPackets = 65536;

} // namespace

int Collect::readShortData(int pinCount, int rowCount) {
  const auto op = operation();
  detectBuffer.fill(0);
  txShortValid = false;
  rxShortValid = false;
  if (!ensureConnected())
    return -1;
  const uint8_t rid = reportId();
  uint8_t buf[64] = {};
  buf[0] = rid;
  buf[1] = protocol::kDetectionStart;
  buf[2] = 0x00;
  if (!setReport(buf))
    return -1;
  std::memset(buf, 0, sizeof buf);
  buf[0] = rid;
  buf[1] = protocol::kDetectionData;
  if (!setReport(buf))
    return -1;
  deviceClock().sleepMs(500);
  detectSum = 0;
  int idle = 0;
  for (int answers = 0;; ++answers) {
    if (answers >= kMaxDetectAnswers) {
      diagPrintf("readShortData: no final answer after %d answers\n", answers);
      noteDeviceFailure("no final answer after " + std::to_string(answers) + " answers");
      closeDevice();
      return kDetectionRefused;
    }
    std::memset(buf, 0, sizeof buf);
    buf[0] = rid;
    buf[1] = protocol::kDetectionData;
    if (!getReport(buf))
      return -1;
    const int k = buf[0];
    detectCount = buf[1] >> 4;
    if (k == 4) {
      // Every sixth byte from byte 6; the answer ends at byte 63 whatever the count says.
      for (int j = 0; j < detectCount && 6 + 6 * j < 64; ++j)
        detectSum += buf[6 + 6 * j];
    } else if (k == 2 || k == 3) {
      const int packet = buf[2];
      if (packet * 60 + 60 <= static_cast<int>(detectBuffer.size()))
        std::memcpy(detectBuffer.data() + packet * 60, buf + 4, 60);
    } else if (k == 0) {
      if (++idle > kNotReadyLimit) {
        diagPrintf("readShortData: controller not ready after %d answers\n", kNotReadyLimit);
        noteDeviceFailure("the controller was not ready after " + std::to_string(kNotReadyLimit) +
                          " answers");
        closeDevice();
        return kDetectionRefused;
      }
      deviceClock().sleepMs(200);
    }
    if (k == 3)
      break;
  }
  std::string log;
  char num[16];
  const int pins = std::clamp<int>(pinCount, 0, static_cast<int>(rxShortData.size()));
  for (int i = 0; i < pins; ++i) {
    std::snprintf(num, sizeof num, "%4d\n", detectBuffer[static_cast<size_t>(i)]);
    log += num;
    rxShortData[static_cast<size_t>(i)] = detectBuffer[static_cast<size_t>(i)];
  }
  rxShortValid = true;
  const int c = detectCount * (detectCount + pinCount) / 60;
  const int s = c + std::min(c, 1);
  const int rows = std::clamp<int>(rowCount, 0, static_cast<int>(txShortData.size()));
  for (int i = 0; i < rows; ++i) {
    const long idx = 60L * s + i;
    const uint8_t v = idx >= 0 && idx < static_cast<long>(detectBuffer.size())
                          ? detectBuffer[static_cast<size_t>(idx)]
                          : 0;
    std::snprintf(num, sizeof num, "%4d", v);
    log += num;
    txShortData[static_cast<size_t>(i)] = v;
  }
  txShortValid = true;
  writeLogFile(QStringLiteral("./test/detect_Data.log"), log);
  return 1;
}

int Collect::readDetectionKym() {
  const auto op = operation();
  for (DacTable& bank : dacBanks)
    for (DacBlock& b : bank)
      b.type = 0;
  txShortValid = false;
  rxShortValid = false;
  if (!ensureConnected())
    return -1;
  uint8_t* request = sharedReport();
  std::memset(request, 0, 64);
  request[0] = protocol::kKymReportId;
  request[1] = protocol::kDetectionStart;
  if (!setReport(request))
    return -1;
  const int r = readPackets(kMaxDetectPackets, [this](uint8_t status) {
    if (status == 0x85)
      txShortValid = true;
    else if (status == 0x86)
      rxShortValid = true;
    return status == 0x80;
  });
  if (r == 1) {
    const DeviceInfo& info = *deviceInfo();
    writeLogFile(QStringLiteral("./test/detect.log"), detectionLogText(*this, info.tx, info.rx));
    return 1;
  }
  if (r != -6)
    return r;
  diagPrintf("readDetectionKym: no end packet after %ld packets\n", kMaxDetectPackets);
  return -6;
}

int Collect::readSerialLog() {
  const auto op = operation();
  uint8_t a[64] = {};
  if (!ensureConnected() || queryFeature(protocol::kSerialLog, a) < 0)
    return -1;
  writeLogFile(QStringLiteral("./Uart.log"), serialLogText(a));
  return 1;
}
