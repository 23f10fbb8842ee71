// The process-wide controller connection and the 64-byte report exchanges built on it.
#pragma once

#include "core/link/controller_lock.h"
#include "core/link/hid_backend.h"
#include "core/link/protocol.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Loader-mode and application-mode values of deviceMode.
constexpr uint8_t kDeviceModeLoader = 9;
constexpr uint8_t kDeviceModeApp = 10;
constexpr int kDefaultTransferTimeoutMs = 1000;

// One connection per process. Only usb_hid.cpp changes these fields directly,
// except the override VID/PID that the update object sets at construction.
struct ConnectionState {
  uint8_t reportId = protocol::kKyReportId;
  uint8_t deviceMode = 0xFF;
  std::unique_ptr<HidHandle> deviceHandle;
  bool connected = false;
  int32_t lastResult = 0;
  bool overrideEnabled = false;
  int32_t overrideVid = 0;
  int32_t overridePid = 0;
  int32_t foundVid = 0;
  int32_t foundPid = 0;
  // Path and USB port chain of the interface that was opened last.
  std::string foundPath;
  std::string foundPort;
  std::array<uint8_t, 64> sharedReport{};
  // The system error of the last enumeration's refused open of an accepted interface
  // (EACCES, EPERM), 0 when none was refused: the controller is there, but this user may
  // not open it.
  int refusedOpenError = 0;
  // Why the last search opened no controller when it found some: none or several match
  // the device selector, or the chosen one is in use by another program. "" otherwise.
  std::string connectProblem;
  // The lock on the controller this program uses (see setLockPolicy).
  std::unique_ptr<ControllerLock> heldLock;
};

// What the operator reads when a controller was found but could not be opened for lack of
// access rights (error is the system's code, 13 for EACCES).
std::string accessRefusedText(int error);

ConnectionState& connection();
// Closes the handle and restores every field to its start value (tests, backend change).
void resetConnectionState();

// The device lock serialises whole device operations across threads. It is
// recursive so that an operation may call primitives and other operations.
std::recursive_mutex& deviceLock();
using DeviceOperation = std::lock_guard<std::recursive_mutex>;

// Result of matching one enumerated interface against the accepted tables.
struct InterfaceMatch {
  bool accepted = false;
  uint8_t deviceMode = 0xFF;
  uint8_t reportId = 0;
};
// Pure table match: devices first (table rows, then the override pair), then collections.
InterfaceMatch matchInterface(const HidInterfaceInfo& info, bool overrideEnabled,
                              int32_t overrideVid, int32_t overridePid);

// --device: the controller this program uses, by path, USB port chain or PCB identifier.
// Empty (the default): the first accepted controller. Survives a change of backend.
void setDeviceSelector(const std::string& selector);
std::string deviceSelector();
// Locks: waitMs > 0 waits that long for a controller in use by another program (kyctl
// --wait); keepAcrossClose holds the lock from the first open until the program ends or
// the next search finds another controller (kyctl: for its whole command), otherwise it goes with
// the connection (the desktop tool: while it holds the controller).
void setLockPolicy(int waitMs, bool keepAcrossClose);
// Reads the PCB identifier of a controller that is not the open one, on a handle of its
// own ("" when it does not answer). The device floor installs it: it knows the layouts.
using PcbIdProbe =
    std::function<std::string(HidHandle& handle, const HidInterfaceInfo& info, uint8_t reportId)>;
void setPcbIdProbe(PcbIdProbe probe);

// One accepted controller of an enumeration: its first accepted interface.
struct AcceptedController {
  HidInterfaceInfo info;
  InterfaceMatch match;
};
// Every accepted controller of the list, one per path, in enumeration order.
std::vector<AcceptedController> acceptedControllers(const std::vector<HidInterfaceInfo>& list);
// The name of a controller in messages: its port chain, or its path when it has none.
std::string controllerName(const HidInterfaceInfo& info);
// Takes the use lock of the controller for a short look (listing, PCB identifier of a
// selector); nullptr with *owner when another program holds it. The controller this
// program holds needs none: *mine is set and nullptr returned.
std::unique_ptr<ControllerLock> lockForLook(const std::string& path, std::string* owner,
                                            bool* mine);

// Visits every accepted controller under the device lock, each on a handle of its own
// (nullptr with the reason when it is in use by another program or cannot be opened).
// mine: it is the controller this program holds.
using ControllerVisit = std::function<void(const AcceptedController& controller, HidHandle* handle,
                                           bool mine, const std::string& problem)>;
void visitControllers(const ControllerVisit& visit);

// Base of every device-facing class: the operations over the process-wide connection.
// Results: 1 success, -1 failure, unless a function says otherwise.
class USB_HID {
public:
  // Enumerates and opens the first accepted interface; nullptr when none.
  static std::unique_ptr<HidHandle> findDevice();
  // Opens one interface when it is accepted (sets deviceMode, reportId, foundVid/Pid).
  static std::unique_ptr<HidHandle> tryOpenInterface(const HidInterfaceInfo& info);
  static bool connectDevice();
  static void closeDevice();

  static int queryFeature(uint8_t command, uint8_t out[64]);
  static int queryFeatureN(uint8_t command, uint8_t* out, int n);
  static int sendCommand(uint8_t command);
  static int sendCommandByte(uint8_t command, uint8_t value);
  static int sendCommandLong(uint8_t command, int32_t value, uint8_t buffer[64]);

  static void buildXorBlock(const uint8_t* data, int dataLength, uint8_t* out, int blockLength,
                            int blockNumber);
  static bool blocksDiffer(const uint8_t* a, const uint8_t* b, int n);

  // Raw exchanges on the open handle for code that builds its own reports (paged
  // reads, packet streams). Each traces the exchange; a failure closes the device.
  // setReport with closeOnFailure false only records lastResult (sends whose outcome
  // the protocol ignores).
  static bool setReport(const uint8_t report[64], bool closeOnFailure = true);
  static bool getReport(uint8_t report[64]);
  static bool writeReport(const uint8_t report[64], int timeoutMs = kDefaultTransferTimeoutMs);
  static bool readReport(uint8_t report[64], int timeoutMs = kDefaultTransferTimeoutMs);
  // Records `connected` from connectDevice and returns it (the common first step).
  static bool ensureConnected();
  // Counts the failed exchanges since the program started (those that closed the
  // device; a send whose outcome the protocol ignores is not one): a sequence that sees
  // it change knows that one of its exchanges failed, whatever it made of that.
  static uint64_t failedExchanges();

  // Holds the device lock for one whole device operation, from its first exchange to its
  // last. Code above the link reaches the lock and the connection only through these
  // members of the facade (or link) it was handed.
  [[nodiscard]] static std::unique_lock<std::recursive_mutex> operation();
  static bool isConnected();
  static uint8_t reportId();
  static uint8_t deviceMode();
  static int32_t foundVid();
  static int32_t foundPid();
  // The connection's shared 64-byte report buffer (paged reads build their requests in it).
  static uint8_t* sharedReport();
  // Accepts one more VID and/or PID (kyctrl.conf): each given value replaces the override's
  // and switches the override on.
  static void setOverride(const int32_t* vid, const int32_t* pid);
};
