// Touch-key regions: the 10-byte record, the key-name table and the report-ID-9 packets.
#include "core/keyregions/key_region.h"

#include "core/link/protocol.h"

#include <algorithm>
#include <cstring>

// Turns touch-key regions into bytes and names, and back. toBytes and fromBytes mirror each other
// field by field, so a record survives the round trip unchanged. keyWritePackets uses toBytes to
// fill 64-byte reports and closes them with a final packet, while keyReadRequest builds the report
// that asks for the table. One shared name table serves both directions: findKeyName goes from
// text to code, and keyNamesOf from a record to the texts shown. Nothing here talks to the device
// or keeps state besides that table.
void KeyRegion::toBytes(uint8_t* out) const {
  const uint16_t v[4] = {x1, y1, x2, y2};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = static_cast<uint8_t>(v[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
  }
  out[8] = modifiers;
  out[9] = keyCode;
}

KeyRegion KeyRegion::fromBytes(const uint8_t* in) {
  // Puts the low byte first whatever the host's byte order: A0 01 gives 0x01A0.
  auto le16 = [in](int at) {
    return static_cast<uint16_t>(in[at] | (static_cast<uint16_t>(in[at + 1]) << 8));
  };
  KeyRegion r;
  r.x1 = le16(0);
  r.y1 = le16(2);
  r.x2 = le16(4);
  r.y2 = le16(6);
  r.modifiers = in[8];
  r.keyCode = in[9];
  return r;
}

const std::vector<KeyEntry>& keyTable() {
  // Built once, on the first call, and constant afterwards, so the pointers findKeyName returns
  // stay valid for the rest of the program.
  static const std::vector<KeyEntry> table = [] {
    static const char* const letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                          "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                          "s", "t", "u", "v", "w", "x", "y", "z"};
    static const char* const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* const fkeys[] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                        "f7", "f8", "f9", "f10", "f11", "f12"};
    std::vector<KeyEntry> t;
    for (int i = 0; i < 26; ++i)
      t.push_back({letters[i], static_cast<uint8_t>(4 + i), false});
    for (int i = 0; i < 9; ++i)
      t.push_back({digits[i], static_cast<uint8_t>(30 + i), false});
    for (int i = 0; i < 12; ++i)
      t.push_back({fkeys[i], static_cast<uint8_t>(58 + i), false});
    // The code of 0 follows that of 9 (38), so it does not fit the 30 + i rule of the digits loop.
    t.push_back({"0", 39, false});
    // The modifier bits of a keyboard report: left GUI, Control, Shift, Alt.
    t.push_back({"win", 8, true});
    t.push_back({"ctrl", 1, true});
    t.push_back({"shift", 2, true});
    t.push_back({"alt", 4, true});
    const KeyEntry named[] = {
        {"enter", 40, false}, {"esc", 41, false},      {"backspace", 42, false},
        {"tab", 43, false},   {"space", 44, false},    {"insert", 73, false},
        {"home", 74, false},  {"pageup", 75, false},   {"delete", 76, false},
        {"end", 77, false},   {"pagedown", 78, false}, {"right", 79, false},
        {"left", 80, false},  {"down", 81, false},     {"up", 82, false}};
    t.insert(t.end(), std::begin(named), std::end(named));
    return t;
  }();
  return table;
}

const KeyEntry* findKeyName(const QString& name) {
  const QString lower = name.toLower();
  for (const KeyEntry& e : keyTable())
    if (lower == QLatin1String(e.name))
      return &e;
  return nullptr;
}

// Modifiers 3 with key code 4 give "ctrl", "shift", "a". Because the key comes last, it is the
// first name lost when maxNames is too small.
QStringList keyNamesOf(const KeyRegion& r, int maxNames) {
  QStringList names;
  for (const KeyEntry& e : keyTable())
    if (e.modifier && (r.modifiers & e.code))
      names << QLatin1String(e.name);
  if (r.keyCode != 0) {
    for (const KeyEntry& e : keyTable()) {
      if (!e.modifier && e.code == r.keyCode) {
        names << QLatin1String(e.name);
        break;
      }
    }
  }
  while (names.size() > maxNames)
    names.removeLast();
  return names;
}

std::vector<KeyReport> keyWritePackets(const std::vector<KeyRegion>& regions, uint8_t plate) {
  // Regions past the 40th are left out here without an error, so a caller that must not lose any
  // checks the count first.
  const int n = static_cast<int>(std::min<size_t>(regions.size(), kMaxKeyRegions));
  const int packets = keyPacketCount(n);
  std::vector<KeyReport> out;
  for (int k = 1; k <= packets; ++k) {
    // Zeroed, so the places after the last record of a partly filled packet go out as zeros.
    KeyReport r{};
    r[0] = protocol::kKeyRegionReportId;
    r[1] = protocol::kKeyRegionWrite;
    r[2] = static_cast<uint8_t>(k);
    r[3] = static_cast<uint8_t>(n);
    // With 8 regions, packet 2 starts at region 6 and holds min(6, 8 - 6) = 2 records. Six records
    // of 10 bytes after the 4-byte head fill the 64-byte report exactly, so neither constant can
    // grow alone.
    const int first = kKeyRecordsPerPacket * (k - 1);
    const int count = std::min(kKeyRecordsPerPacket, n - first);
    for (int i = 0; i < count; ++i)
      regions[static_cast<size_t>(first + i)].toBytes(
          &r[static_cast<size_t>(4 + kKeyRecordBytes * i)]);
    out.push_back(r);
  }
  // Sent for an empty table too, then as the sole packet with a count of 0. It is the one packet
  // that carries the plate byte.
  KeyReport last{};
  last[0] = protocol::kKeyRegionReportId;
  last[1] = protocol::kKeyRegionWrite;
  last[2] = protocol::kKeyRegionLast;
  last[3] = static_cast<uint8_t>(n);
  last[4] = plate;
  out.push_back(last);
  return out;
}

KeyReport keyReadRequest() {
  KeyReport r{};
  r[0] = protocol::kKeyRegionReportId;
  r[1] = protocol::kKeyRegionRead;
  return r;
}
