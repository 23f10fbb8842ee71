// Device side: the touch-key region table (report ID 9 output reports 0x63 write, 0x64 read).
#include "sim/virtual_controller.h"

#include "core/link/protocol.h"

#include <QJsonArray>

#include <algorithm>
#include <memory>

namespace {

// Simulates a controller that stores a table of touch-key regions and lets the host write and read
// it in numbered packets. A write gathers data packets in a pending table, and the final packet
// either replaces the stored table and plate or is counted as rejected. The stored table lives in
// the controller's blobs, which start with the scenario's values and are what a read request sends
// back. The scenario can also disturb the read answer with missing packets or foreign touch
// reports. Both handlers share one device object.
constexpr int kMaxRegions = 40;
// Six records of 10 bytes fill the 60 bytes behind the 4-byte packet header, so 40 regions need 7
// packets.
constexpr int kPerPacket = 6;
constexpr int kRecordSize = 10;
constexpr const char* kKeyRegionsKey = "keyRegions";

// Scenario key "keyRegions" (every member optional):
//   plate           the stored plate byte: "A", "L", "R" or a number 0..255 (default "A")
//   regions         the stored table: up to 40 arrays [x1, y1, x2, y2, modifiers, keyCode]
//                   (coordinates 0..65535, the two bytes 0..255)
//   dropPacket      the read answer leaves out this packet (1..7, or 99 for the final one)
//   foreignReports  touch reports (report ID 1) sent before each answer packet, 0..1000
//   foreignStream   true: after a read request only touch reports come, without end
struct KeyScript {
  uint8_t plate = 'A';
  std::vector<uint8_t> records; // 10 bytes a region
  // 0 drops nothing, since packet numbers start at 1.
  int dropPacket = 0;
  int foreignReports = 0;
  bool foreignStream = false;
};

std::string keyError(const std::string& member, const std::string& rule) {
  return std::string(kKeyRegionsKey) + "." + member + " " + rule;
}

// Takes whole numbers from lo to hi, both included; on failure *out keeps its value.
bool intValue(const QJsonValue& v, int lo, int hi, int* out) {
  const double d = v.toDouble(-1e18);
  if (!v.isDouble() || d != static_cast<double>(static_cast<long long>(d)) || d < lo || d > hi)
    return false;
  *out = static_cast<int>(d);
  return true;
}

// A missing key is valid and leaves the defaults. Members are written to *s as they are read, so
// after a failure it may be partly filled; the first bad member sets the error.
bool readScript(const QJsonObject& raw, KeyScript* s, std::string* error) {
  if (!raw.contains(QLatin1String(kKeyRegionsKey)))
    return true;
  if (!raw.value(QLatin1String(kKeyRegionsKey)).isObject()) {
    *error = std::string(kKeyRegionsKey) + " must be an object";
    return false;
  }
  const QJsonObject o = raw.value(QLatin1String(kKeyRegionsKey)).toObject();
  if (o.contains("plate")) {
    const QJsonValue p = o.value("plate");
    int n = 0;
    // A string counts as a character, not as a number: "7" stores 0x37, while a plain 7 stores 7.
    if (p.isString() && p.toString().size() == 1 && p.toString().at(0).unicode() < 256) {
      s->plate = static_cast<uint8_t>(p.toString().at(0).unicode());
    } else if (intValue(p, 0, 255, &n)) {
      s->plate = static_cast<uint8_t>(n);
    } else {
      *error = keyError("plate", "must be one character or a number 0..255");
      return false;
    }
  }
  if (o.contains("regions")) {
    const QJsonValue r = o.value("regions");
    if (!r.isArray() || r.toArray().size() > kMaxRegions) {
      *error = keyError("regions", "must be an array of at most 40 regions");
      return false;
    }
    for (const QJsonValue& region : r.toArray()) {
      const QJsonArray f = region.toArray();
      if (!region.isArray() || f.size() != 6) {
        *error = keyError("regions", "must hold arrays [x1, y1, x2, y2, modifiers, keyCode]");
        return false;
      }
      for (int i = 0; i < 6; ++i) {
        int v = 0;
        if (!intValue(f[i], 0, i < 4 ? 0xFFFF : 0xFF, &v)) {
          *error =
              keyError("regions", "coordinates must be 0..65535, modifiers and keyCode 0..255");
          return false;
        }
        // Coordinates are stored low byte first: 300 becomes 0x2C, 0x01. Four of them and the two
        // single bytes make one 10-byte record.
        if (i < 4) {
          s->records.push_back(static_cast<uint8_t>(v & 0xFF));
          s->records.push_back(static_cast<uint8_t>(v >> 8));
        } else {
          s->records.push_back(static_cast<uint8_t>(v));
        }
      }
    }
  }
  if (o.contains("dropPacket") &&
      (!intValue(o.value("dropPacket"), 1, protocol::kKeyRegionLast, &s->dropPacket) ||
       (s->dropPacket > 7 && s->dropPacket != protocol::kKeyRegionLast))) {
    *error = keyError("dropPacket", "must be 1..7 or 99");
    return false;
  }
  if (o.contains("foreignReports") &&
      !intValue(o.value("foreignReports"), 0, 1000, &s->foreignReports)) {
    *error = keyError("foreignReports", "must be an integer 0..1000");
    return false;
  }
  if (o.contains("foreignStream")) {
    if (!o.value("foreignStream").isBool()) {
      *error = keyError("foreignStream", "must be true or false");
      return false;
    }
    s->foreignStream = o.value("foreignStream").toBool();
  }
  return true;
}

// A touch report of the digitizer collection: not for the key-region read.
Report touchReport(int n) {
  Report r{};
  r[0] = 0x01;
  r[1] = 0x07;
  // Only the low byte of n is kept, so the number starts again at 0 after 255.
  r[2] = static_cast<uint8_t>(n);
  r[3] = 0x10;
  r[4] = 0x20;
  return r;
}

struct KeyDevice {
  KeyScript script;
  // The table being written: records by packet, the count they carry, packets received.
  std::vector<uint8_t> pending;
  // -1 means that no table is being written; it matches no valid count, so the next data packet
  // starts a new table.
  int pendingCount = -1;
  std::vector<bool> pendingPackets;
  int foreignSent = 0;
};

// Publishes the stored table where tests read it.
void store(VirtualController& c, const std::vector<uint8_t>& records, uint8_t plate) {
  c.blobs["keyRegions.records"] = records;
  c.blobs["keyRegions.plate"] = {plate};
}

} // namespace

bool checkKeyRegionScenario(const QJsonObject& raw, std::string* error) {
  KeyScript s;
  return readScript(raw, &s, error);
}

void installKeyRegionCommands(VirtualController& vc) {
  auto dev = std::make_shared<KeyDevice>();
  std::string error;
  readScript(vc.scenario().raw, &dev->script, &error); // checked when the scenario was read
  store(vc, dev->script.records, dev->script.plate);
  // The write handler increments element 0, so it has to exist before the first packet.
  vc.blobs["keyRegions.rejected"] = {0};

  vc.onOutput(protocol::kKeyRegionWrite, [dev](VirtualController& c, const Report& r) {
    if (r[0] != protocol::kKeyRegionReportId)
      return;
    // Ends the endless touch reports that an earlier read request may have started.
    c.streamInput(nullptr);
    KeyDevice& d = *dev;
    const int k = r[2];
    const int n = r[3];
    // Rounds up: 13 regions need (13 + 5) / 6 = 3 packets.
    const int packets = (n + kPerPacket - 1) / kPerPacket;
    if (k == protocol::kKeyRegionLast) {
      // A count of 0 clears the table without any data packet. Otherwise the count must match the
      // pending one, which also ensures that pendingPackets has an entry for each packet checked
      // below.
      bool complete = n <= kMaxRegions && (n == 0 || d.pendingCount == n);
      for (int i = 0; complete && i < packets; ++i)
        complete = d.pendingPackets[static_cast<size_t>(i)];
      if (complete) {
        const std::vector<uint8_t> records(d.pending.begin(), d.pending.begin() + n * kRecordSize);
        // The plate comes only with the final packet, so a rejected table leaves the old plate in
        // place too.
        store(c, records, r[4]);
      } else {
        // A table with a hole is not taken: the controller keeps the one it has.
        ++c.blobs["keyRegions.rejected"][0];
      }
      // Done after success and rejection alike: a repeated final packet with a nonzero count is
      // rejected until the data is sent again.
      d.pendingCount = -1;
      d.pending.clear();
      d.pendingPackets.clear();
      return;
    }
    // Such packets are ignored without counting as rejected. The limits also keep the copy below
    // inside the pending table.
    if (n < 1 || n > kMaxRegions || k < 1 || k > packets)
      return;
    // A different count starts over and forgets the packets received so far. With the same count,
    // packets may come in any order, and a repeated one overwrites its own records.
    if (d.pendingCount != n) {
      d.pendingCount = n;
      d.pending.assign(static_cast<size_t>(n * kRecordSize), 0);
      d.pendingPackets.assign(static_cast<size_t>(packets), false);
    }
    // Packet 3 of 13 regions starts at region 12 and holds one record, which goes to byte 120 of
    // the pending table.
    const int first = (k - 1) * kPerPacket;
    const int records = std::min(kPerPacket, n - first);
    std::copy(r.begin() + 4, r.begin() + 4 + records * kRecordSize,
              d.pending.begin() + first * kRecordSize);
    d.pendingPackets[static_cast<size_t>(k - 1)] = true;
  });

  vc.onOutput(protocol::kKeyRegionRead, [dev](VirtualController& c, const Report& r) {
    if (r[0] != protocol::kKeyRegionReportId)
      return;
    c.streamInput(nullptr);
    const KeyScript& s = dev->script;
    if (s.foreignStream) {
      // Shared ownership keeps the counter alive in the callback after this handler returns.
      auto sent = std::make_shared<int>(0);
      c.streamInput([sent](Report& out) {
        out = touchReport((*sent)++);
        return true;
      });
      return;
    }
    const std::vector<uint8_t> records = c.blobs["keyRegions.records"];
    const uint8_t plate =
        c.blobs["keyRegions.plate"].empty() ? 'A' : c.blobs["keyRegions.plate"][0];
    const int n = static_cast<int>(records.size()) / kRecordSize;
    // An empty table gives 0 data packets, so only the final packet is sent, with count 0.
    const int packets = (n + kPerPacket - 1) / kPerPacket;
    auto send = [&c, &s](const Report& packet, int number) {
      for (int i = 0; i < s.foreignReports; ++i)
        c.queueInput(touchReport(i));
      // The foreign reports go out even when their packet is dropped. The other packets keep their
      // numbers, so the host sees a gap.
      if (number != s.dropPacket)
        c.queueInput(packet);
    };
    for (int k = 1; k <= packets; ++k) {
      Report p{};
      p[0] = protocol::kKeyRegionReportId;
      p[1] = protocol::kKeyRegionRead;
      p[2] = static_cast<uint8_t>(k);
      // Each packet carries the count of the whole table, not of its own records.
      p[3] = static_cast<uint8_t>(n);
      const int first = (k - 1) * kPerPacket;
      const int count = std::min(kPerPacket, n - first);
      std::copy(records.begin() + first * kRecordSize,
                records.begin() + (first + count) * kRecordSize, p.begin() + 4);
      send(p, k);
    }
    Report last{};
    last[0] = protocol::kKeyRegionReportId;
    last[1] = protocol::kKeyRegionRead;
    last[2] = protocol::kKeyRegionLast;
    last[3] = static_cast<uint8_t>(n);
    last[4] = plate;
    send(last, protocol::kKeyRegionLast);
  });
}
