// Device side: the loader and the flash model of a firmware update (hand-off, KY write /
// read-back / commit / copy status, KYM erase / packets / block acknowledgements, finish,
// restart into the new application), with faults keyed to the commands they strike.
#include "sim/virtual_controller.h"

#include "core/link/device_clock.h"
#include "core/link/firmware_constants.h"
#include "core/link/protocol.h"

#include <QJsonArray>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The faults, each counting the events of its own command (see the README).
constexpr const char* kFaultKinds[] = {"powerLoss",  "corruptReadBack", "badAck",
                                       "missingAck", "copyNeverC",      "noCopyStatus",
                                       "noLoader",   "noRestart",       "smallBlock"};

constexpr int kMaxDelayMs = 60000;
// 1 MiB. The length in a begin command comes from the host, so this bounds the staging allocation.
constexpr int kMaxStagedBytes = 1 << 20;

struct Fault {
  std::string kind;
  int after = 0;
  int count = 1;
  int blockSize = 1024; // smallBlock
};

// Timings and faults come from the scenario's "update" object; the rest is state of the running
// update. The command handlers and the tick of one controller share a single model.
struct FlashModel {
  int leaveMs = 0;
  int loaderMs = 1500;
  int restartMs = 1500;
  int copyMs = 300;
  std::vector<Fault> faults;
  std::map<std::string, int> events;

  // The smallBlock fault overwrites the scenario's block size; the identity handler restores it
  // from here once the fault no longer strikes.
  int originalBlockSize = 0;
  // False from the first begin or erase until a finish finds the needed parts written. While it is
  // false, a restart ends in the loader.
  bool appValid = true;
  bool flashed = false; // written since the last application start
  std::vector<uint8_t> user;
  std::vector<uint8_t> core;
  bool userWritten = false;
  bool coreWritten = false;

  // KY staging area of the part being written.
  std::vector<uint8_t> staging;
  size_t writePos = 0;
  size_t readPos = 0;
  // -1 until the first commit, then the device-clock time at which the copy counts as done.
  int64_t copyDoneAt = -1;
  bool copyBlocked = false;

  // KYM: the block being received.
  std::vector<uint8_t> block;

  // A pending restart: off the bus at leaveAt, back at arriveAt (loader or application).
  int64_t leaveAt = -1;
  // -1 when no return to the bus is pending.
  int64_t arriveAt = -1;
  bool arriveLoader = false;

  // Counts one event of the kind's command; true when a fault of that kind strikes it.
  const Fault* strikes(const std::string& kind) {
    // The event is counted whether or not a fault matches, and numbers start at 0: after 2 with
    // count 3 strikes events 2, 3 and 4, the third to fifth. With several matches the first in the
    // scenario's list wins.
    const int n = events[kind]++;
    for (const Fault& f : faults)
      if (f.kind == kind && n >= f.after && n < f.after + f.count)
        return &f;
    return nullptr;
  }
};

bool hasCorePart(const VirtualController& vc) {
  return vc.scenario().coreFirmware.has_value();
}

// The application's descriptor: "KYFW:<name>:<major>.<minor>" in its first 256 bytes.
SimFirmware readDescriptor(const std::vector<uint8_t>& area) {
  // Without a usable descriptor the result keeps an empty name and version 0.0.
  SimFirmware f;
  const std::string head(area.begin(), area.begin() + std::min<size_t>(area.size(), 256));
  const size_t at = head.find("KYFW:");
  if (at == std::string::npos)
    return f;
  size_t p = at + 5;
  const size_t colon = head.find(':', p);
  // A name may have at most nine characters.
  if (colon == std::string::npos || colon - p > 9)
    return f;
  f.name = head.substr(p, colon - p);
  p = colon + 1;
  auto number = [&](int* out) {
    int v = 0;
    bool any = false;
    // The limit is tested before each digit is added, so the value stays at or below 9999 and
    // cannot overflow. A fifth digit stays unread; in the major number it stands where the dot is
    // expected, and the minor stays 0.
    while (p < head.size() && head[p] >= '0' && head[p] <= '9' && v < 1000) {
      v = v * 10 + (head[p++] - '0');
      any = true;
    }
    *out = v;
    return any;
  };
  if (number(&f.major) && p < head.size() && head[p] == '.') {
    ++p;
    number(&f.minor);
  }
  return f;
}

void schedule(VirtualController& vc, FlashModel& m, int leaveMs, int arriveMs, bool loader) {
  const int64_t now = deviceClock().nowMs();
  m.arriveLoader = loader;
  // The return never precedes the departure: leaving after 2000 ms with an arrival of 1500 ms
  // gives a return at 2000 ms.
  m.arriveAt = now + std::max(arriveMs, leaveMs);
  // Without a delay the controller drops off the bus inside the command itself; leaveAt is cleared
  // so that the tick does not unplug it a second time.
  if (leaveMs <= 0) {
    vc.unplug();
    m.leaveAt = -1;
  } else {
    m.leaveAt = now + leaveMs;
  }
}

// A controller that starts: its loader when asked to or when no valid application is
// in flash, else the application (the one just written, when there was one).
void arrive(VirtualController& vc, FlashModel& m) {
  const bool loader = m.arriveLoader || !m.appValid;
  vc.setLoaderMode(loader);
  // Without a write since the last application start, the scenario's firmware versions stand. Mode
  // and versions are both set before replug, so the host finds the new state as soon as the
  // controller is back.
  if (!loader && m.flashed) {
    const SimFirmware u = readDescriptor(m.user);
    const SimFirmware c = readDescriptor(m.core);
    const bool core = hasCorePart(vc);
    vc.updateScenario([&](Scenario& s) {
      s.userFirmware = u;
      if (core)
        s.coreFirmware = c;
    });
    m.flashed = false;
  }
  vc.replug();
}

void tick(VirtualController& vc, FlashModel& m) {
  const int64_t now = deviceClock().nowMs();
  if (m.leaveAt >= 0 && now >= m.leaveAt) {
    m.leaveAt = -1;
    vc.unplug();
  }
  // Waits for the departure. If the clock has jumped past both times, one tick unplugs first and
  // then brings the controller back.
  if (m.leaveAt < 0 && m.arriveAt >= 0 && now >= m.arriveAt) {
    m.arriveAt = -1;
    arrive(vc, m);
  }
}

// Drops off the bus at once and returns in the loader after loaderMs. Staged and flashed bytes
// stay as they were.
void powerLoss(VirtualController& vc, FlashModel& m) {
  m.appValid = false;
  schedule(vc, m, 0, m.loaderMs, true);
}

void startWriting(FlashModel& m) {
  m.appValid = false;
  m.flashed = true;
}

// The acknowledgement the loader computes over a received block.
Report blockAcknowledgement(const std::vector<uint8_t>& block, int index) {
  // The index goes in high byte first, and the block is then XORed over byte 2 to the last byte,
  // starting again at 2. Index 258 puts 1 and 2 in bytes 2 and 3; in a 64-byte report, block byte
  // 62 falls on byte 2 again.
  Report a{};
  a[0] = protocol::kKymReportId;
  a[1] = 0;
  a[2] = static_cast<uint8_t>((index >> 8) & 0xFF);
  a[3] = static_cast<uint8_t>(index & 0xFF);
  size_t p = 2;
  for (uint8_t b : block) {
    a[p] = static_cast<uint8_t>(a[p] ^ b);
    p = p + 1 == a.size() ? 2 : p + 1;
  }
  return a;
}

int le32(const Report& r, int at) {
  // Assembled unsigned, so shifting the top byte cannot overflow an int. A value with the top bit
  // set comes out negative, which the callers clamp or reject.
  return static_cast<int>(static_cast<uint32_t>(r[at]) | (static_cast<uint32_t>(r[at + 1]) << 8) |
                          (static_cast<uint32_t>(r[at + 2]) << 16) |
                          (static_cast<uint32_t>(r[at + 3]) << 24));
}

void onEnterLoader(VirtualController& vc, FlashModel& m, const Report& req) {
  // Answered in every case, so the host learns whether the request took effect from the restart
  // and not from this answer.
  vc.answerWith(nullptr);
  if (vc.inLoader())
    return;
  for (int i = 2; i < 64; ++i)
    if (req[static_cast<size_t>(i)] != firmware::kLoaderGuard)
      return; // without the guard the application stays
  // Counts only requests that carry the guard and reach the application.
  if (m.strikes("noLoader"))
    schedule(vc, m, m.leaveMs, m.loaderMs, false); // it restarts into its application
  else
    schedule(vc, m, m.leaveMs, m.loaderMs, true);
}

void onKyData(VirtualController& vc, FlashModel& m, const Report& req) {
  vc.answerWith(nullptr);
  if (!vc.inLoader())
    return;
  // Struck before the bytes are stored, so the report that loses power leaves nothing in staging.
  if (m.strikes("powerLoss")) {
    powerLoss(vc, m);
    return;
  }
  // A report carries 60 bytes from byte 4, and those beyond the announced length are dropped. With
  // length 100 the first report stores 60 and the second 40.
  for (int i = 4; i < 64 && m.writePos < m.staging.size(); ++i)
    m.staging[m.writePos++] = req[static_cast<size_t>(i)];
}

void onPartControl(VirtualController& vc, FlashModel& m, const Report& req) {
  vc.answerWith(nullptr);
  if (!vc.inLoader())
    return;
  const int arg = req[2];
  const int64_t now = deviceClock().nowMs();
  if (vc.isKym()) {
    if (arg == protocol::kKymErase) {
      startWriting(m);
      m.user.clear();
      m.core.clear();
      m.userWritten = m.coreWritten = false;
    } else if (arg == protocol::kKymFinish) {
      // Finishing with a needed part unwritten leaves the application invalid, so the restart
      // returns to the loader.
      m.appValid = m.userWritten && (!hasCorePart(vc) || m.coreWritten);
      // A noRestart fault still restarts the controller, but into the loader.
      schedule(vc, m, 0, m.restartMs, m.strikes("noRestart") != nullptr);
    }
    return;
  }
  if (arg == protocol::kKyCommitCore || arg == protocol::kKyCommitUser) { // copy the staged part
    // The fault affects the reported status alone: the part is copied in full either way. Staging
    // is copied and not moved, so it can still be read back after a commit.
    const bool blocked = m.strikes("copyNeverC") != nullptr;
    (arg == protocol::kKyCommitUser ? m.user : m.core) = m.staging;
    (arg == protocol::kKyCommitUser ? m.userWritten : m.coreWritten) = true;
    m.copyDoneAt = now + m.copyMs;
    m.copyBlocked = blocked;
  } else if (arg == protocol::kKyFinish) {
    m.appValid = m.userWritten && (!hasCorePart(vc) || m.coreWritten);
    schedule(vc, m, 0, m.restartMs, m.strikes("noRestart") != nullptr);
  }
}

void onKymPacket(VirtualController& vc, FlashModel& m, const Report& p) {
  if (!vc.inLoader() || !vc.isKym())
    return;
  if (m.strikes("powerLoss")) {
    powerLoss(vc, m);
    return;
  }
  const bool last = p[2] == 1;
  const int code = p[3];
  // Low byte first here, unlike in the acknowledgement.
  const int index = p[4] | (p[5] << 8);
  const int start = le32(p, 8);
  const int end = le32(p, 12);
  const int b = vc.scenario().blockSize;
  // The 16-byte header leaves 48 data bytes in a 64-byte packet, and the range must fit inside one
  // block. These checks keep both copies below within bounds.
  if ((code != protocol::kKymPartCore && code != protocol::kKymPartUser) || start < 0 ||
      end <= start || end - start > 48 || end > b)
    return; // the loader drops a packet it cannot place
  // A packet at offset 0 starts the block afresh, so a block sent again is not acknowledged over
  // leftovers of the first try.
  if (start == 0)
    m.block.clear();
  if (m.block.size() < static_cast<size_t>(end))
    m.block.resize(static_cast<size_t>(end), 0);
  std::memcpy(m.block.data() + start, p.data() + 16, static_cast<size_t>(end - start));
  std::vector<uint8_t>& area = code == protocol::kKymPartUser ? m.user : m.core;
  // With 2048-byte blocks, index 3 and start 48 give offset 3 * 2048 + 48 = 6192. Gaps in the area
  // are filled with 0xFF, gaps in the block buffer with 0.
  const size_t at =
      static_cast<size_t>(index) * static_cast<size_t>(b) + static_cast<size_t>(start);
  if (area.size() < at + static_cast<size_t>(end - start))
    area.resize(at + static_cast<size_t>(end - start), 0xFF);
  std::memcpy(area.data() + at, p.data() + 16, static_cast<size_t>(end - start));
  (code == protocol::kKymPartUser ? m.userWritten : m.coreWritten) = true;
  if (!last)
    return;
  Report ack = blockAcknowledgement(m.block, index);
  m.block.clear();
  // The data is already in flash, so this fault and badAck affect only what the host hears. A
  // block whose answer is withheld does not count as a badAck event.
  if (m.strikes("missingAck"))
    return;
  if (m.strikes("badAck"))
    ack[10] ^= 0x5A;
  vc.queueInput(ack);
}

bool readInt(const QJsonObject& o, const char* key, const std::string& where, int lo, int hi,
             int* out, std::string* error) {
  if (!o.contains(key))
    return true;
  const QJsonValue v = o.value(key);
  // toInt gives 0 for a number that is not whole, so 1.5 compares unequal and is refused.
  if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInt()) || v.toInt() < lo ||
      v.toInt() > hi) {
    *error =
        where + key + " must be a whole number " + std::to_string(lo) + ".." + std::to_string(hi);
    return false;
  }
  *out = v.toInt();
  return true;
}

bool readModel(const QJsonObject& raw, FlashModel* m, std::string* error) {
  if (!raw.contains("update"))
    return true;
  if (!raw.value("update").isObject()) {
    *error = "update must be an object";
    return false;
  }
  const QJsonObject u = raw.value("update").toObject();
  for (auto it = u.begin(); it != u.end(); ++it) {
    static const char* const known[] = {"leaveMs", "loaderMs", "restartMs", "copyMs", "faults"};
    if (std::none_of(std::begin(known), std::end(known),
                     [&](const char* k) { return it.key() == QLatin1String(k); })) {
      *error = "update." + it.key().toStdString() + " is not a known key";
      return false;
    }
  }
  if (!readInt(u, "leaveMs", "update.", 0, kMaxDelayMs, &m->leaveMs, error) ||
      !readInt(u, "loaderMs", "update.", 0, kMaxDelayMs, &m->loaderMs, error) ||
      !readInt(u, "restartMs", "update.", 0, kMaxDelayMs, &m->restartMs, error) ||
      !readInt(u, "copyMs", "update.", 0, kMaxDelayMs, &m->copyMs, error))
    return false;
  if (u.contains("faults") && !u.value("faults").isArray()) {
    *error = "update.faults must be an array";
    return false;
  }
  const QJsonArray faults = u.value("faults").toArray();
  for (int i = 0; i < faults.size(); ++i) {
    const std::string where = "update.faults[" + std::to_string(i) + "].";
    // An entry that is not an object becomes an empty one, whose empty fault name is refused
    // below.
    const QJsonObject o = faults[i].toObject();
    Fault f;
    f.kind = o.value("fault").toString().toStdString();
    if (std::none_of(std::begin(kFaultKinds), std::end(kFaultKinds),
                     [&](const char* k) { return f.kind == k; })) {
      *error = where + "fault \"" + f.kind +
               "\" is not one of powerLoss, corruptReadBack, badAck, missingAck, copyNeverC, "
               "noCopyStatus, noLoader, noRestart, smallBlock";
      return false;
    }
    if (!readInt(o, "after", where, 0, 1000000, &f.after, error) ||
        !readInt(o, "count", where, 1, 1000000, &f.count, error) ||
        !readInt(o, "blockSize", where, 0, 1027, &f.blockSize, error))
      return false;
    m->faults.push_back(f);
  }
  return true;
}

} // namespace

bool checkFirmwareScenario(const QJsonObject& raw, std::string* error) {
  // Parsed into a model that is thrown away; only the verdict and the error text count.
  FlashModel m;
  return readModel(raw, &m, error);
}

void installFirmwareCommands(VirtualController& vc) {
  auto m = std::make_shared<FlashModel>();
  std::string error;
  readModel(vc.scenario().raw, m.get(), &error); // checked when the scenario was read
  m->originalBlockSize = vc.scenario().blockSize;
  // A controller that starts in its loader counts as having no valid application, so it needs a
  // complete update to leave it.
  m->appValid = !vc.inLoader();

  vc.onTick([m](VirtualController& c) { tick(c, *m); });
  // The loader's identity answer: the block size it reports may be struck too small.
  VirtualController::SetHandler identity = vc.setHandler(protocol::kIdentity);
  // Wraps the identity handler found at this point and calls it last, so that the block size is
  // set before that handler builds its answer.
  vc.onSet(protocol::kIdentity, [m, identity](VirtualController& c, const Report& r) {
    if (c.inLoader()) {
      const Fault* small = m->strikes("smallBlock");
      c.updateScenario(
          [&](Scenario& s) { s.blockSize = small ? small->blockSize : m->originalBlockSize; });
    }
    if (identity)
      identity(c, r);
  });
  vc.onSet(protocol::kEnterLoader,
           [m](VirtualController& c, const Report& r) { onEnterLoader(c, *m, r); });
  vc.onSet(protocol::kFirmwareBegin, [m](VirtualController& c, const Report& r) {
    c.answerWith(nullptr);
    if (!c.inLoader())
      return;
    startWriting(*m);
    // A negative length becomes 0 and a larger one is cut to the limit. The buffer's size then
    // bounds the data reports, and bytes that never arrive read back as 0.
    const int len = std::clamp(le32(r, 4), 0, kMaxStagedBytes);
    m->staging.assign(static_cast<size_t>(len), 0);
    m->writePos = 0;
  });
  vc.onSet(protocol::kFirmwareData,
           [m](VirtualController& c, const Report& r) { onKyData(c, *m, r); });
  vc.onSet(protocol::kReadBackBegin, [m](VirtualController& c, const Report&) {
    m->readPos = 0;
    if (!c.inLoader()) {
      c.answerWith(nullptr);
      return;
    }
    FlashModel* model = m.get();
    // Each run of this callback supplies the next stretch of staging, with zeros past its end. The
    // corruption flips one bit in the answer, not in staging, so a later commit still copies the
    // intact bytes.
    c.answerWith([model](Report& a) {
      for (size_t i = 0; i < a.size(); ++i)
        a[i] = model->readPos + i < model->staging.size() ? model->staging[model->readPos + i] : 0;
      model->readPos += a.size();
      if (model->strikes("corruptReadBack"))
        a[0] ^= 0x01;
    });
  });
  vc.onSet(protocol::kPartControl,
           [m](VirtualController& c, const Report& r) { onPartControl(c, *m, r); });
  vc.onSet(protocol::kCopyStatus, [m](VirtualController& c, const Report&) {
    if (m->strikes("noCopyStatus")) {
      c.refuseNextGet();
      return;
    }
    Report a{};
    const int64_t now = deviceClock().nowMs();
    // A commit at 1000 ms with copyMs 300 reports 'c' from 1300 ms on; until then the answer is
    // all zeros.
    if (c.inLoader() && m->copyDoneAt >= 0 && now >= m->copyDoneAt && !m->copyBlocked)
      a[0] = 'c';
    c.queueAnswers({a});
  });
  // KYM packets use the same command number as KY data but arrive as output reports. Both paths
  // count toward the same powerLoss events.
  vc.onOutput(protocol::kFirmwareData,
              [m](VirtualController& c, const Report& p) { onKymPacket(c, *m, p); });
}
