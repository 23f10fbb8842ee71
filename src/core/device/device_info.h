// The device-information record, the point list and the coordinate range.
#pragma once

#include <array>
#include <cstdint>

struct DeviceInfo {
  int16_t fps = 0;
  int16_t tx = 0;
  int16_t rx = 0;
  int16_t points = 0;
  int8_t userFwMajor = 0;
  int8_t userFwMinor = 0;
  int8_t coreFwMajor = 0;
  int8_t coreFwMinor = 0;
  uint8_t dataReady = 0;
  uint8_t touchEnabled = 0;
  uint8_t threshold = 0;
  uint8_t modeFlags = 0;
  int32_t timerCount = 0;

  // Copies the first 23 bytes of a device-information answer (little-endian fields).
  void copyFrom(const uint8_t answer[64]);
};

struct TouchPoint {
  int16_t x = 0;
  int16_t y = 0;
};

struct PointList {
  uint8_t count = 0;
  std::array<TouchPoint, 30> points{};
};

// 92-byte record: maxCoordinate at byte 24; the rest is calibration data.
struct CoordinateRange {
  uint8_t flag = 0;
  std::array<uint8_t, 23> calibHead{};
  int32_t maxCoordinate = 4095;
  std::array<uint8_t, 64> calibTail{};
};

inline int16_t readLe16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline int32_t readLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}
inline void writeLe16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
inline void writeLe32(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(u >> (8 * i));
}
