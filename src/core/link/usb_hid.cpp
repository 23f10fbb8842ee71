// Finding, opening and talking to the controller; the failure rule of every exchange.
#include "core/link/usb_hid.h"

#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/link/wire_trace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>

namespace {

// Keeps one process-wide controller connection and runs 64-byte report exchanges over it through a
// replaceable HID backend. ensureConnected leads through connectDevice to findDevice, which
// enumerates, applies the selector, takes the controller's lock and opens the interface; the
// command helpers then send and receive through setReport and getReport. A failed exchange is
// counted, traced and noted, then closes the connection, except for sends whose caller ignores the
// outcome. The backend, the connection state and the settings are shared statics guarded by one
// recursive device lock. A backend must be installed before a search can find anything.
std::unique_ptr<HidBackend>& backendSlot() {
  static std::unique_ptr<HidBackend> backend;
  return backend;
}

struct AcceptedDevice {
  uint16_t vid;
  uint16_t pid;
  uint8_t mode;
};

// Tried in order; the first match decides deviceMode.
constexpr AcceptedDevice kAcceptedDevices[] = {
    {0x0547, 0x5003, kDeviceModeLoader}, {0x3356, 0x5003, kDeviceModeLoader},
    {0x0547, 0x3003, kDeviceModeApp},    {0x3356, 0x3003, kDeviceModeApp},
    {0x1101, 0x0010, kDeviceModeApp},    {0x0457, 0xF817, kDeviceModeApp},
    {0x1FF7, 0x0F25, kDeviceModeApp},
};

// Keeps the low 16 bits and pads to four digits: 0x457 becomes "0457". The trace's OPEN line is
// written with it.
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
  return buf;
}

// The first letter is enough to tell SET, GET and OUT apart; anything else is taken as IN.
const char* failureText(const char* kind) {
  switch (kind[0]) {
  case 'S':
    return "set failed";
  case 'G':
    return "get failed";
  case 'O':
    return "output report failed";
  default:
    return "input report failed or timed out";
  }
}

// Atomic because failedExchanges() reads it without the device lock.
std::atomic<uint64_t> failedExchangeCount{0};

// A handle of a controller looked at (listed, or asked its PCB identifier): its exchanges
// go into the wire trace like the connection's, so a trace shows every byte sent.
class LookHandle : public HidHandle {
public:
  explicit LookHandle(std::unique_ptr<HidHandle> inner) : inner_(std::move(inner)) {}
  bool setFeature(const uint8_t report[64]) override {
    // Traced before sending, so a failure shows as SET followed by FAIL SET, the order the replay
    // expects. Unlike USB_HID::setReport, a failure here neither counts nor closes the connection.
    wiretrace::report("SET", report);
    const bool ok = inner_->setFeature(report);
    if (!ok)
      wiretrace::fail("SET");
    return ok;
  }
  bool getFeature(uint8_t report[64]) override {
    // The bytes exist only after a successful read, so the trace gets either GET with the answer
    // or FAIL GET, never both.
    const bool ok = inner_->getFeature(report);
    if (ok)
      wiretrace::report("GET", report);
    else
      wiretrace::fail("GET");
    return ok;
  }
  bool writeOutput(const uint8_t report[64], int timeoutMs) override {
    wiretrace::report("OUT", report);
    const bool ok = inner_->writeOutput(report, timeoutMs);
    if (!ok)
      wiretrace::fail("OUT");
    return ok;
  }
  bool readInput(uint8_t report[64], int timeoutMs) override {
    const bool ok = inner_->readInput(report, timeoutMs);
    if (ok)
      wiretrace::report("IN", report);
    else
      wiretrace::fail("IN");
    return ok;
  }

private:
  std::unique_ptr<HidHandle> inner_;
};

// Needs an installed backend, which both callers check first. The connection state is not touched,
// so looking at one controller does not disturb the connection to another.
std::unique_ptr<HidHandle> openForLook(const std::string& path, int* osError) {
  std::unique_ptr<HidHandle> h = hidBackend()->open(path, osError);
  if (!h)
    return nullptr;
  return std::make_unique<LookHandle>(std::move(h));
}

// Kept apart from ConnectionState so that these choices survive resetConnectionState() and a
// change of backend. Its users hold the device lock.
struct LinkSettings {
  std::string selector;
  int lockWaitMs = 0;
  bool keepLock = false;
  PcbIdProbe probe;
  // The PCB identifiers asked of controllers for a selector, by path, while the path stays
  // in the enumerations: a window waiting for its fixture does not ask the others again at
  // every poll (nor keep them locked for a moment each time).
  std::map<std::string, std::string> pcbIds;
};

LinkSettings& settings() {
  static LinkSettings s;
  return s;
}

// Picks the controller the selector names: its path, or "" and *problem.
std::string resolveSelector(const std::vector<HidInterfaceInfo>& list, const std::string& sel,
                            std::string* problem) {
  const std::vector<AcceptedController> all = acceptedControllers(list);
  // Points into all, which stays unchanged for the rest of the function.
  std::vector<const AcceptedController*> hits;
  for (const AcceptedController& a : all)
    if (a.info.path == sel || (!a.info.port.empty() && a.info.port == sel))
      hits.push_back(&a);
  int notAsked = 0;
  std::map<std::string, std::string>& known = settings().pcbIds;
  // Forgets the identifiers of paths that left the enumeration, since another controller may turn
  // up later under the same path. erase() returns the next iterator, so the loop does not advance
  // by itself in that case.
  for (auto it = known.begin(); it != known.end();) {
    bool present = false;
    for (const AcceptedController& a : all)
      present = present || a.info.path == it->first;
    it = present ? std::next(it) : known.erase(it);
  }
  if (hits.empty() && settings().probe && hidBackend()) {
    // Not a path or port: a PCB identifier, which only the controllers themselves know.
    for (const AcceptedController& a : all) {
      const auto cached = known.find(a.info.path);
      // A known identifier settles the question without a lock or an open, whether it matches or
      // not.
      if (cached != known.end()) {
        if (cached->second == sel)
          hits.push_back(&a);
        continue;
      }
      std::string owner;
      bool mine = false;
      // Declared before the handle, so at the end of the pass the handle closes first and the lock
      // goes after it.
      std::unique_ptr<ControllerLock> look = lockForLook(a.info.path, &owner, &mine);
      // No lock and not mine means another program holds this controller. It is left alone and
      // counted, so that the message can say the search was incomplete.
      if (!look && !mine) {
        ++notAsked;
        continue;
      }
      std::unique_ptr<HidHandle> h = openForLook(a.info.path, nullptr);
      const std::string pcbId = h ? settings().probe(*h, a.info, a.match.reportId) : "";
      // An empty answer is not remembered, so a controller that did not reply is asked again at
      // the next search.
      if (!pcbId.empty())
        known[a.info.path] = pcbId;
      if (!pcbId.empty() && pcbId == sel)
        hits.push_back(&a);
    }
  }
  // Exactly one hit is required. Two controllers reporting the same identifier give an error
  // listing both paths, not an arbitrary choice.
  if (hits.size() == 1)
    return hits.front()->info.path;
  // With two controllers, one of them busy, the text ends "(2 controllers found, 1 in use by other
  // programs not asked; see kyctl devices)".
  if (hits.empty()) {
    *problem = "no controller matches --device " + sel + " (" + std::to_string(all.size()) +
               " controller" + (all.size() == 1 ? "" : "s") + " found";
    if (notAsked)
      *problem += ", " + std::to_string(notAsked) + " in use by other programs not asked";
    *problem += "; see kyctl devices)";
  } else {
    *problem = "--device " + sel + " matches " + std::to_string(hits.size()) + " controllers:";
    for (const AcceptedController* a : hits)
      *problem += " " + a->info.path;
    *problem += "; name one by its path or port";
  }
  return {};
}

// Runs under the device lock taken by the exchange that failed. FAIL is traced before
// closeDevice() so that it precedes the CLOSE event. After this the handle is gone, and further
// exchanges fail until a new connection is made.
void failExchange(const char* kind) {
  ++failedExchangeCount;
  wiretrace::fail(kind);
  noteDeviceFailure(failureText(kind));
  USB_HID::closeDevice();
}

} // namespace

std::string accessRefusedText(int error) {
  return "a controller was found, but access to it was refused (error " + std::to_string(error) +
         "): install the package's udev rule (70-kycontroller.rules), then unplug the "
         "controller and plug it in again";
}

HidBackend* hidBackend() {
  return backendSlot().get();
}

void setHidBackend(std::unique_ptr<HidBackend> backend) {
  DeviceOperation op(deviceLock());
  // The old handle must go while the backend that made it still exists, so the state is reset
  // before the slot is replaced.
  resetConnectionState();
  backendSlot() = std::move(backend);
}

ConnectionState& connection() {
  static ConnectionState state;
  return state;
}

void resetConnectionState() {
  DeviceOperation op(deviceLock());
  ConnectionState& c = connection();
  // Closes the handle while the controller's lock is still held; the assignment below then
  // releases that lock. The override pair is cleared as well, but the selector and lock policy
  // live in settings() and stay.
  c.deviceHandle.reset();
  c = ConnectionState();
}

std::recursive_mutex& deviceLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Check accepted before using the rest: a known device with a foreign usage page returns with
// deviceMode set but accepted false. The vendor and product pair 0x3356/0x3003 gives
// kDeviceModeApp, and the usage then chooses between the two report IDs.
InterfaceMatch matchInterface(const HidInterfaceInfo& info, bool overrideEnabled,
                              int32_t overrideVid, int32_t overridePid) {
  InterfaceMatch m;
  bool deviceFound = false;
  for (const auto& row : kAcceptedDevices) {
    if (row.vid == info.vendorId && row.pid == info.productId) {
      m.deviceMode = row.mode;
      deviceFound = true;
      break;
    }
  }
  // Consulted after the table, so an override cannot change the mode of a listed device. A device
  // accepted this way is treated as being in application mode.
  if (!deviceFound && overrideEnabled && overrideVid == info.vendorId &&
      overridePid == info.productId) {
    m.deviceMode = kDeviceModeApp;
    deviceFound = true;
  }
  if (!deviceFound)
    return m;
  if (info.usagePage != protocol::kUsagePage)
    return m;
  if (info.usage == protocol::kKyUsage)
    m.reportId = protocol::kKyReportId;
  else if (info.usage == protocol::kKymUsage)
    m.reportId = protocol::kKymReportId;
  else
    return m;
  m.accepted = true;
  return m;
}

std::unique_ptr<HidHandle> USB_HID::tryOpenInterface(const HidInterfaceInfo& info) {
  ConnectionState& c = connection();
  const InterfaceMatch m = matchInterface(info, c.overrideEnabled, c.overrideVid, c.overridePid);
  if (!m.accepted)
    return nullptr;
  // Written before the open is tried, so after a failed open these fields describe the interface
  // that was attempted.
  c.deviceMode = m.deviceMode;
  c.reportId = m.reportId;
  c.foundVid = info.vendorId;
  c.foundPid = info.productId;
  c.foundPath = info.path;
  c.foundPort = info.port;
  int osError = 0;
  std::unique_ptr<HidHandle> handle =
      hidBackend() ? hidBackend()->open(info.path, &osError) : nullptr;
  if (!handle) {
    diagPrintf("error = %d\n", osError);
    // Only missing access rights are kept, because ensureConnected() has a specific remedy to show
    // for them. Other errors go to the diagnostics alone.
    if (osError == EACCES || osError == EPERM)
      c.refusedOpenError = osError;
    wiretrace::fail("OPEN");
    return nullptr;
  }
  // Traced after the open succeeded; a failure leaves FAIL OPEN instead. The replay parses this
  // very layout, so a change here needs the same change in parseOpen().
  if (wiretrace::enabled()) {
    wiretrace::event("OPEN " + info.path + " vid=" + hex4(info.vendorId) +
                     " pid=" + hex4(info.productId) + " page=" + hex4(info.usagePage) +
                     " usage=" + hex4(info.usage));
  }
  return handle;
}

void setDeviceSelector(const std::string& selector) {
  DeviceOperation op(deviceLock());
  // A lock kept for another controller goes at the next search, which finds the new one.
  // (The connection state is not touched here: it is made at the backend's install, so
  // that it outlives what the backend's controllers use.)
  settings().selector = selector;
  // Identifiers are asked afresh for the new selector.
  settings().pcbIds.clear();
}

std::string deviceSelector() {
  DeviceOperation op(deviceLock());
  return settings().selector;
}

void setLockPolicy(int waitMs, bool keepAcrossClose) {
  DeviceOperation op(deviceLock());
  // Negative waits count as no wait: -5 is stored as 0.
  settings().lockWaitMs = waitMs < 0 ? 0 : waitMs;
  settings().keepLock = keepAcrossClose;
}

void setPcbIdProbe(PcbIdProbe probe) {
  DeviceOperation op(deviceLock());
  settings().probe = std::move(probe);
}

std::vector<AcceptedController> acceptedControllers(const std::vector<HidInterfaceInfo>& list) {
  const ConnectionState& c = connection();
  std::vector<AcceptedController> out;
  for (const HidInterfaceInfo& info : list) {
    const InterfaceMatch m = matchInterface(info, c.overrideEnabled, c.overrideVid, c.overridePid);
    if (!m.accepted)
      continue;
    bool seen = false;
    // Several accepted interfaces may share a path. The first one stands for the controller, so
    // paths A, A, B give two entries, and A keeps the match of its first interface.
    for (const AcceptedController& a : out)
      seen = seen || a.info.path == info.path;
    if (!seen)
      out.push_back({info, m});
  }
  return out;
}

std::string controllerName(const HidInterfaceInfo& info) {
  return info.port.empty() ? info.path : info.port;
}

std::unique_ptr<ControllerLock> lockForLook(const std::string& path, std::string* owner,
                                            bool* mine) {
  DeviceOperation op(deviceLock());
  const ConnectionState& c = connection();
  *mine = c.heldLock && c.heldLock->path() == path;
  // The lock is already in this program's hands, so the caller may go ahead without another one.
  if (*mine)
    return nullptr;
  bool failed = false;
  // A wait of 0 keeps a look from holding up the caller when the controller is busy; the wait set
  // by setLockPolicy applies to findDevice alone.
  std::unique_ptr<ControllerLock> lock = ControllerLock::acquire(path, 0, owner, &failed);
  // A lock that cannot be made at all (no private runtime folder) must not hide every
  // controller: the look goes ahead, as it did before there were locks.
  if (!lock && failed)
    *mine = true;
  return lock;
}

// The callback runs with the device lock held, and its handle is closed when the pass ends, so it
// must not keep the pointer.
void visitControllers(const ControllerVisit& visit) {
  DeviceOperation op(deviceLock());
  if (!hidBackend())
    return;
  const ConnectionState& c = connection();
  for (const AcceptedController& a : acceptedControllers(hidBackend()->enumerate())) {
    std::string owner;
    bool mine = false;
    const std::unique_ptr<ControllerLock> look = lockForLook(a.info.path, &owner, &mine);
    // Stricter than mine: a lock kept after the connection was closed, or one that could not be
    // made, does not count as held.
    const bool held = c.connected && c.foundPath == a.info.path;
    if (!look && !mine) {
      visit(a, nullptr, held, "in use by " + owner + ": not asked");
      continue;
    }
    int osError = 0;
    std::unique_ptr<HidHandle> h = openForLook(a.info.path, &osError);
    if (!h) {
      // Told apart from other errors so that the text can name the udev rule as the remedy, for
      // example with error 13 (EACCES).
      const bool refused = osError == EACCES || osError == EPERM;
      visit(a, nullptr, held,
            refused ? "cannot be opened: access refused (error " + std::to_string(osError) +
                          "; install the package's udev rule)"
                    : "cannot be opened (error " + std::to_string(osError) + ")");
      continue;
    }
    visit(a, h.get(), held, std::string());
  }
}

std::unique_ptr<HidHandle> USB_HID::findDevice() {
  DeviceOperation op(deviceLock());
  if (!hidBackend())
    return nullptr;
  const std::vector<HidInterfaceInfo> list = hidBackend()->enumerate();
  wiretrace::event("ENUM " + std::to_string(list.size()));
  ConnectionState& c = connection();
  // Clears the reasons of the previous search, so that ensureConnected() does not report a problem
  // that is over.
  c.refusedOpenError = 0;
  c.connectProblem.clear();
  const std::string selector = settings().selector;
  std::string chosen;
  if (!selector.empty()) {
    // An empty result means none or several matched. The search stops there instead of falling
    // back to the first controller.
    chosen = resolveSelector(list, selector, &c.connectProblem);
    if (chosen.empty())
      return nullptr;
  }
  std::string lockedPath; // the first accepted controller: the one this program uses
  for (const HidInterfaceInfo& info : list) {
    if (!chosen.empty() && info.path != chosen)
      continue;
    if (!matchInterface(info, c.overrideEnabled, c.overrideVid, c.overridePid).accepted)
      continue;
    // Giving up the old lock first means this program holds at most one controller's lock through
    // the connection.
    if (c.heldLock && c.heldLock->path() != info.path)
      c.heldLock.reset(); // a lock kept for a controller that is gone
    // A lock kept from an earlier connection to the same path is used again, without waiting.
    if (!c.heldLock) {
      std::string owner;
      bool failed = false;
      c.heldLock = ControllerLock::acquire(info.path, settings().lockWaitMs, &owner, &failed);
      if (!c.heldLock && !failed) {
        // Another program talks to it: never open it, never go on to another controller.
        c.connectProblem = inUseText(controllerName(info), owner);
        return nullptr;
      }
      // The lock could not be made at all, which is different from being in use: the reason is
      // logged and the open goes ahead without it.
      if (!c.heldLock)
        diagPrintf("controller lock: %s\n", owner.c_str());
    }
    // Opened after the lock step, so that another program using the same locks is not disturbed by
    // the open.
    std::unique_ptr<HidHandle> handle = tryOpenInterface(info);
    if (handle)
      return handle;
    // The open failed, so the lock is returned before the next interface is tried. Under keepLock
    // it stays, and is dropped once the loop meets an accepted interface with another path.
    if (!settings().keepLock)
      c.heldLock.reset();
  }
  return nullptr;
}

bool USB_HID::connectDevice() {
  DeviceOperation op(deviceLock());
  ConnectionState& c = connection();
  // Makes repeated calls cheap: an open connection is used as it is, without a new enumeration.
  // connected is set by ensureConnected(), not here.
  if (c.connected && c.deviceHandle)
    return true;
  c.deviceHandle = findDevice();
  return c.deviceHandle != nullptr;
}

bool USB_HID::ensureConnected() {
  DeviceOperation op(deviceLock());
  ConnectionState& c = connection();
  c.connected = connectDevice();
  // The most specific reason wins: a selector or lock problem first, then refused access, and the
  // general text when neither was noted.
  if (!c.connected)
    noteDeviceFailure(!c.connectProblem.empty() ? c.connectProblem
                      : c.refusedOpenError      ? accessRefusedText(c.refusedOpenError)
                                                : std::string("no controller connected"));
  return connection().connected;
}

uint64_t USB_HID::failedExchanges() {
  return failedExchangeCount.load();
}

// May be called repeatedly: without a handle or connection it only applies the lock policy.
void USB_HID::closeDevice() {
  DeviceOperation op(deviceLock());
  ConnectionState& c = connection();
  if (c.connected || c.deviceHandle) {
    c.deviceHandle.reset();
    // A handle that never became a connection leaves no CLOSE in the trace.
    if (c.connected)
      wiretrace::event("CLOSE");
  }
  c.connected = false;
  // Outside the block above, so a lock left without a handle is released too. The handle is gone
  // by now, and the next program finds the controller closed.
  if (!settings().keepLock)
    c.heldLock.reset(); // the controller is free for another program
}

bool USB_HID::setReport(const uint8_t report[64], bool closeOnFailure) {
  DeviceOperation op(deviceLock());
  ConnectionState& c = connection();
  wiretrace::report("SET", report);
  // Without an open handle this counts as a failed send, and the controller is not touched.
  const bool ok = c.deviceHandle && c.deviceHandle->setFeature(report);
  c.lastResult = ok ? 1 : 0;
  if (!ok) {
    // When the outcome is ignored, the connection stays open and failedExchanges() does not move;
    // lastResult and the trace still show the failure.
    if (closeOnFailure)
      failExchange("SET");
    else
      wiretrace::fail("SET"); // the protocol ignores this outcome: no step failure
  }
  return ok;
}

bool USB_HID::getReport(uint8_t report[64]) {
  DeviceOperation op(deviceLock());
  ConnectionState& c = connection();
  const bool ok = c.deviceHandle && c.deviceHandle->getFeature(report);
  c.lastResult = ok ? 1 : 0;
  if (!ok) {
    // No option to ignore the outcome here: a failed read closes the connection.
    failExchange("GET");
    return false;
  }
  wiretrace::report("GET", report);
  return true;
}

// Leaves lastResult alone, as readReport does; that field follows the feature reports.
bool USB_HID::writeReport(const uint8_t report[64], int timeoutMs) {
  DeviceOperation op(deviceLock());
  ConnectionState& c = connection();
  wiretrace::report("OUT", report);
  if (!c.deviceHandle || !c.deviceHandle->writeOutput(report, timeoutMs)) {
    failExchange("OUT");
    return false;
  }
  return true;
}

bool USB_HID::readReport(uint8_t report[64], int timeoutMs) {
  DeviceOperation op(deviceLock());
  ConnectionState& c = connection();
  if (!c.deviceHandle || !c.deviceHandle->readInput(report, timeoutMs)) {
    failExchange("IN");
    return false;
  }
  wiretrace::report("IN", report);
  return true;
}

// Returns 1 with the first n bytes of the answer in out, or -1 with out untouched. One buffer
// serves both ways: the answer overwrites the request. A failed send skips the read.
int USB_HID::queryFeatureN(uint8_t command, uint8_t* out, int n) {
  DeviceOperation op(deviceLock());
  uint8_t buf[64] = {};
  buf[0] = connection().reportId;
  buf[1] = command;
  if (!setReport(buf) || !getReport(buf))
    return -1;
  // A report has 64 bytes, so n = 100 copies 64. With n = 0 the exchange still takes place and
  // returns 1, but nothing is copied.
  if (n > 64)
    n = 64;
  if (n > 0)
    std::memcpy(out, buf, static_cast<size_t>(n));
  return 1;
}

int USB_HID::queryFeature(uint8_t command, uint8_t out[64]) {
  return queryFeatureN(command, out, 64);
}

// Sends without reading an answer; the 62 bytes after the command are zero.
int USB_HID::sendCommand(uint8_t command) {
  DeviceOperation op(deviceLock());
  uint8_t buf[64] = {};
  buf[0] = connection().reportId;
  buf[1] = command;
  return setReport(buf) ? 1 : -1;
}

int USB_HID::sendCommandByte(uint8_t command, uint8_t value) {
  DeviceOperation op(deviceLock());
  uint8_t buf[64] = {};
  buf[0] = connection().reportId;
  buf[1] = command;
  buf[2] = value;
  return setReport(buf) ? 1 : -1;
}

// Writes bytes 0, 1 and 4 to 7 of the caller's 64-byte buffer. The others are sent as the caller
// left them, so they must be set beforehand.
int USB_HID::sendCommandLong(uint8_t command, int32_t value, uint8_t buffer[64]) {
  DeviceOperation op(deviceLock());
  buffer[0] = connection().reportId;
  buffer[1] = command;
  const uint32_t v = static_cast<uint32_t>(value);
  // Lowest byte first: 0x12345678 puts 78 56 34 12 into bytes 4 to 7, and -1 gives four bytes of
  // FF.
  for (int i = 0; i < 4; ++i)
    buffer[4 + i] = static_cast<uint8_t>(v >> (8 * i));
  for (int i = 0; i < 64; ++i)
    diagPrintf("%d ", static_cast<int8_t>(buffer[i]));
  diagPrintf("\n");
  return setReport(buffer) ? 1 : -1;
}

// Writes a 4-byte header, then folds the data by XOR over bytes 2 to blockLength - 1. With block
// number 0x0102 and the single data byte 0x10, byte 2 becomes 0x01 ^ 0x10 = 0x11 and byte 3 stays
// 0x02.
void USB_HID::buildXorBlock(const uint8_t* data, int dataLength, uint8_t* out, int blockLength,
                            int blockNumber) {
  if (blockLength <= 0)
    return;
  std::memset(out, 0, static_cast<size_t>(blockLength));
  // Too short for the header: a block of 1 to 3 bytes comes back as zeros.
  if (blockLength < 4)
    return;
  out[0] = protocol::kKymReportId;
  out[1] = 0;
  out[2] = static_cast<uint8_t>((blockNumber >> 8) & 0xFF);
  out[3] = static_cast<uint8_t>(blockNumber & 0xFF);
  int p = 2;
  for (int i = 0; i < dataLength; ++i) {
    out[p] ^= data[i];
    // Wraps to byte 2, so bytes 0 and 1 keep their header values. In a block of 8, data[6] lands
    // on byte 2 again, on top of data[0] and the block number.
    if (++p == blockLength)
      p = 2;
  }
}

bool USB_HID::blocksDiffer(const uint8_t* a, const uint8_t* b, int n) {
  // A count of zero or less compares nothing and reports no difference.
  return n > 0 && std::memcmp(a, b, static_cast<size_t>(n)) != 0;
}

// The lock lasts as long as the returned object, so the caller must keep it in a variable for the
// whole operation.
std::unique_lock<std::recursive_mutex> USB_HID::operation() {
  return std::unique_lock<std::recursive_mutex>(deviceLock());
}
// This getter and those below take no lock; hold operation() when several values must belong
// together.
bool USB_HID::isConnected() {
  return connection().connected;
}
uint8_t USB_HID::reportId() {
  return connection().reportId;
}
uint8_t USB_HID::deviceMode() {
  return connection().deviceMode;
}
int32_t USB_HID::foundVid() {
  return connection().foundVid;
}
int32_t USB_HID::foundPid() {
  return connection().foundPid;
}
uint8_t* USB_HID::sharedReport() {
  // Points into the static connection state, so the address stays valid, but
  // resetConnectionState() zeroes the contents.
  return connection().sharedReport.data();
}
// A null pointer leaves that half as it was, and two nulls change nothing. Installing a backend
// resets the connection state, so the override must be set after that.
void USB_HID::setOverride(const int32_t* vid, const int32_t* pid) {
  DeviceOperation op(deviceLock());
  ConnectionState& c = connection();
  if (pid) {
    c.overridePid = *pid;
    c.overrideEnabled = true;
  }
  if (vid) {
    c.overrideVid = *vid;
    c.overrideEnabled = true;
  }
}
