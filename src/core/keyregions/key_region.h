// Touch-key regions: the 10-byte record, the key-name table and the report-ID-9 packets.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

constexpr int kMaxKeyRegions = 40;
constexpr int kKeyRecordsPerPacket = 6;
constexpr int kKeyRecordBytes = 10;
constexpr int kKeyWriteTimeoutMs = 1000;
constexpr int kKeyReadTimeoutMs = 3000;

using KeyReport = std::array<uint8_t, 64>;

// One region as the controller stores it: edges in the controller's units, a modifier
// byte and one keyboard usage code (0: no key).
struct KeyRegion {
  uint16_t x1 = 0;
  uint16_t y1 = 0;
  uint16_t x2 = 0;
  uint16_t y2 = 0;
  uint8_t modifiers = 0;
  uint8_t keyCode = 0;

  void toBytes(uint8_t* out) const; // 10 bytes, little-endian
  static KeyRegion fromBytes(const uint8_t* in);
  bool operator==(const KeyRegion& o) const {
    return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && modifiers == o.modifiers &&
           keyCode == o.keyCode;
  }
  bool operator!=(const KeyRegion& o) const { return !(*this == o); }
};

// A key table as sent or received: the regions and the plate byte.
struct KeyRegionTable {
  std::vector<KeyRegion> regions; // at most 40
  uint8_t plate = 'A';
  bool operator==(const KeyRegionTable& o) const {
    return regions == o.regions && plate == o.plate;
  }
};

struct KeyEntry {
  const char* name; // lower case
  uint8_t code;
  bool modifier; // a modifier bit, otherwise a key usage code
};

// The key names in their fixed order (letters, digits 1-9, F1-F12, 0, the modifiers win,
// ctrl, shift, alt, then the named keys).
const std::vector<KeyEntry>& keyTable();
// The entry of a name, compared without regard to case; nullptr when none has it.
const KeyEntry* findKeyName(const QString& name);
// The names a record shows, in table order: its modifiers, then its key; at most
// maxNames (the rest dropped). Unknown modifier bits and key codes show nothing.
QStringList keyNamesOf(const KeyRegion& r, int maxNames = 4);

// Packets of a table of n regions: P = (n + 5) / 6.
inline int keyPacketCount(int n) {
  return (n + kKeyRecordsPerPacket - 1) / kKeyRecordsPerPacket;
}
// The data packets 1..P and the final packet of a write (n must be 0..40).
std::vector<KeyReport> keyWritePackets(const std::vector<KeyRegion>& regions, uint8_t plate);
// The read request.
KeyReport keyReadRequest();
