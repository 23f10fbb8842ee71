// Facade construction, identity and device-information reads, touch enable.
#include "core/device/collect.h"

#include "core/link/protocol.h"

#include <cstring>

namespace {

struct Companions {
  Collect* facade = nullptr;
  DeviceInfo* info = nullptr;
  PointList* points = nullptr;
  CoordinateRange* range = nullptr;
};

Companions& companions() {
  static Companions c;
  return c;
}

} // namespace

Collect* currentFacade() {
  return companions().facade;
}
DeviceInfo* deviceInfo() {
  return companions().info;
}
PointList* pointList() {
  return companions().points;
}
CoordinateRange* coordinateRange() {
  return companions().range;
}
DeviceIdentity* deviceIdentity() {
  Collect* f = companions().facade;
  return f ? &f->identity() : nullptr;
}

Collect::Collect() {
  const auto op = operation();
  pointList_ = std::make_unique<PointList>();
  deviceInfo_ = std::make_unique<DeviceInfo>();
  coordinateRange_ = std::make_unique<CoordinateRange>();
  Companions& c = companions();
  c.facade = this;
  c.info = deviceInfo_.get();
  c.points = pointList_.get();
  c.range = coordinateRange_.get();
}

Collect_KYM::Collect_KYM() = default;

void Collect::attach(CompanionSlot slot, std::unique_ptr<FacadeCompanion> companion) {
  const auto op = operation();
  auto& place = companions_[static_cast<size_t>(slot)];
  place.reset();
  place = std::move(companion);
  if (place)
    place->owner_ = this;
}

Collect::~Collect() {
  const auto op = operation();
  // If a newer facade has been published, destroying the older one must leave its record alone.
  // Destroying the current one leaves the accessors at nullptr; an earlier facade does not come
  // back.
  if (companions().facade == this)
    companions() = Companions();
}

void DeviceInfo::copyFrom(const uint8_t a[64]) {
  fps = readLe16(a + 0);
  tx = readLe16(a + 2);
  rx = readLe16(a + 4);
  points = readLe16(a + 6);
  // Version bytes are signed: 0xFF is stored as -1.
  userFwMajor = static_cast<int8_t>(a[11]);
  userFwMinor = static_cast<int8_t>(a[12]);
  coreFwMajor = static_cast<int8_t>(a[13]);
  coreFwMinor = static_cast<int8_t>(a[14]);
  dataReady = a[15];
  touchEnabled = a[16];
  threshold = a[17];
  modeFlags = a[18];
  timerCount = readLe32(a + 19);
}

void Collect::parseDeviceInfo(const uint8_t answer[64]) {
  deviceInfo_->copyFrom(answer);
  DeviceIdentity& u = identity_;
  if (answer[29] == 'Q') {
    u.mcu2Present = true;
    u.mcu2VerMajor = static_cast<int8_t>(answer[30]);
    u.mcu2VerMinor = static_cast<int8_t>(answer[31]);
    u.mcu2Name = answerString(answer, 32);
    u.mcu2Line = answerString(answer, 40);
  } else {
    // Only the flag is cleared; version and names keep their earlier values, so test mcu2Present
    // before using them.
    u.mcu2Present = false;
  }
}

void Collect_KYM::parseDeviceInfo(const uint8_t answer[64]) {
  DeviceInfo* info = deviceInfo();
  info->copyFrom(answer);
  // Must follow copyFrom, which fills both fields the KY way. Only bit 2 of the flags is kept
  // (0x07 becomes 0x04), and the timer is taken from the last four bytes instead of byte 19.
  info->modeFlags &= 0x04;
  info->timerCount = readLe32(answer + 60);
}

int Collect::readDeviceInfo() {
  const auto op = operation();
  if (!ensureConnected())
    return -1;
  if (deviceMode() == kDeviceModeLoader)
    return readLoaderInfo();
  uint8_t* answer = sharedReport();
  if (queryFeatureN(protocol::kDeviceInfo, answer, 64) < 0)
    return -1;
  parseDeviceInfo(answer);
  return 1;
}

int Collect::setTouchEnable() {
  const auto op = operation();
  if (!ensureConnected())
    return -1;
  return sendCommandByte(protocol::kTouchEnable, deviceInfo_->touchEnabled ? 1 : 0);
}

int Collect::setScanDirection(uint8_t direction) {
  const auto op = operation();
  if (!ensureConnected())
    return -1;
  return sendCommandByte(protocol::kScanDirection, direction);
}
