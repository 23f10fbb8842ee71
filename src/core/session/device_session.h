// The session: the one owner of the device facade and of every whole device sequence.
#pragma once

#include "core/device/collect.h"
#include "core/device/dac_block.h"
#include "core/device/device_access.h"
#include "core/device/device_state.h"
#include "core/params/param_files.h"

#include <QMetaType>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A copy of the parameter block as last read or written.
struct ParamSnapshot {
  std::vector<ParamEntry> params;
  int blockSize = 0;
  bool kym = false;
  // Only a block read completely may be edited and written back.
  bool complete() const { return blockSize > 0 && static_cast<int>(params.size()) == blockSize; }
  int find(const std::string& name) const { return findParamEntry(params, name); }
};
using ParamSnapshotPtr = std::shared_ptr<const ParamSnapshot>;

// One frame as read, with the touch points when they were read with it.
struct FrameSnapshot {
  uint64_t sequence = 0;
  uint8_t kind = 'R';
  int tx = 0;
  int rx = 0;
  // Addressing of the facade's frame buffer for this frame ('R'); tables that keep
  // values per buffer position index with it.
  int stride = 0;
  int origin = 0;
  std::vector<int16_t> values; // tx × rx, TX-major: signed for 'R', 0..255 for 'S'/'U'
  bool hasPoints = false;
  PointList points;
  int maxCoordinate = 4095;
  int threshold = 0;
  int value(int t, int r) const {
    if (t < 0 || r < 0 || t >= tx || r >= rx)
      return 0;
    return values[static_cast<size_t>(t) * static_cast<size_t>(rx) + static_cast<size_t>(r)];
  }
};
using FrameSnapshotPtr = std::shared_ptr<const FrameSnapshot>;
using DacTablePtr = std::shared_ptr<const DacTable>;

// What one status poll changed.
struct StatusChange {
  enum Kind {
    NoDevice, // not set up, and no controller answered
    Live,     // set up and still answering: live values refreshed
    Lost,     // set up, stopped answering: a fresh, not ready KY facade replaced it
    SetUp,    // a controller answered and was set up
    // A controller answered, but an exchange of its set-up failed: it stays not ready
    // (state->setUpFailed) and the next poll identifies and sets it up again.
    SetUpFailed,
  };
  Kind kind = NoDevice;
  DeviceStatePtr state;
  ParamSnapshotPtr params; // SetUp and Lost: the block as the set-up read it (empty when lost)
  DacTablePtr dacTable;    // SetUp: the DAC table read after it (null when that read failed)
};

// Result of the short-circuit detection read.
struct DetectionResult {
  int result = -1; // the facade read's result (1 success)
  std::string log; // the log it wrote
  int pinCount = 0;
  bool txShortValid = false;
  bool rxShortValid = false;
  std::vector<uint8_t> txShort; // TX count values when valid
  std::vector<uint8_t> rxShort; // RX count values when valid
};

// Every method is one whole device operation: it holds the device lock from its first
// exchange to its last and names its step for error reports (lastDeviceError()).
// Methods may be called from any thread; widgets call only the cheap one-shot ones
// and read the snapshots, never the facade.
class DeviceSession : public DeviceAccess {
public:
  DeviceSession();
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // ---- Snapshots (no device I/O; any thread) ----
  DeviceStatePtr state() const override;
  ParamSnapshotPtr params() const;
  DacTablePtr dacTable() const;
  // The last frame read through readFrame (of any kind), or null.
  FrameSnapshotPtr lastFrame() const;

  // ---- Connection supervision ----
  // Identity and device information, then (when both answer) the set-up, the
  // parameter block and the start-up log "MtC.log" with the DAC table. The window's
  // construction runs it once. true when the controller was set up; false when none
  // answered, or when an exchange of the set-up failed (the state's setUpFailed: the
  // facade stays not ready for the status poll to set it up again).
  bool startUp();
  // The 950 ms status poll as ONE operation: device information; while set up, a
  // failed read replaces the facade by a not ready KY one (Lost); while not set up,
  // an answering controller is identified, set up, its block read and then its DAC
  // table (SetUp).
  StatusChange poll();
  // Every accepted controller attached now (path and port; no exchange with any of them).
  std::vector<HidInterfaceInfo> attachedControllers();
  // Lets go of the controller held now and takes the one selector names (a path, port or
  // PCB identifier): the lock of the old one goes, the new one is set up as after a plug
  // (SetUp), or the reason it is not (NoDevice, with the state's connectProblem).
  StatusChange useController(const std::string& selector);
  // The device-side set-up once identity and device information have answered:
  // variant decision (product line exactly "KYM" → KYM facade, read again through
  // it; another product line on a KYM facade → KY facade, read again through it),
  // deviceReady, fps := 0, PCB identifier, serial log (unless told not to).
  struct SetUpResult {
    bool kym = false;
    bool serialLogRead = false;
    bool pcbIdRead = false;
  };
  SetUpResult setUp(bool readSerialLog = true);
  // readIdentity and readDeviceInfo both succeed (identity first).
  bool identify();
  // kyctl: builds the facade of the controller's variant at once (identity probed first,
  // so a KYM block is never read with the KY layout), then sets it up without the
  // serial log. false when no controller answers.
  bool openForCommandLine();
  // Replaces the facade by a new, not ready KY facade whose block is not read: nothing
  // goes to the controller before it is identified again (identity, variant, facade).
  void createKyFacade();

  // ---- One-shot operations ----
  // Command 0x01: 1 / -1 (the device information keeps the output it had).
  int setTouch(bool on) override;
  // The failed exchanges so far (USB_HID::failedExchanges): a caller that compares it
  // before and after an operation knows whether any exchange of it failed.
  uint64_t failedExchanges() const;
  // Checks nothing: stores value into the named entry of a completely read block and
  // writes the whole block, then re-reads the device information.
  ParamApplyResult setParam(const std::string& name, int32_t value);
  // Stores each value into its named entry of a completely read block and writes the
  // block once (session_param_set.cpp). 1; -1 the write failed (the block keeps the new
  // values); -2 no complete block or no such entry (nothing stored or written).
  int setParams(const std::vector<std::pair<std::string, int32_t>>& values);
  // Board type by its index in kBoardTypes (0 Base, 1 Side); written at once. 1 / -1 (no
  // complete block).
  int setBoardType(int index);
  // Reads the block again; the snapshot (unchanged when the read fails).
  ParamSnapshotPtr reloadParams();
  ParamExportResult exportParams(const std::string& path, const std::string& fwInfoPath);
  // Imports the file into the block, writes it, then reads block and device information.
  ParamFileImport importParams(const std::string& path);
  // Command 0x64 into "./Uart.log": 1 / -1.
  int readSerialLog();
  // One frame of `kind` (and the point list when withPoints); null when a read failed.
  FrameSnapshotPtr readFrame(uint8_t kind, bool withPoints);
  // The frame set into the session's DAC table. The facade's result, except that a
  // failed exchange fails it (-1) even when the facade kept the blocks read before it:
  // the table is then published as far as it was read.
  int readDacTable();
  // The short-circuit detection read. KY: the pin count is the sum of the columns of the
  // frame set's blocks, so the frame set is read first (its failure fails the detection);
  // KYM: both banks and the short values through the packet stream.
  DetectionResult detectShorts();

  // ---- For core code that runs whole sequences of its own under the lock ----
  // (kyctl commands, long operations on the device thread). Never for widgets.
  Collect* facade() const override { return facade_.get(); }
  // The link to the controller for code that runs whole sequences of its own: its
  // operation() holds the device lock across them, whether or not a facade exists.
  USB_HID& link() override { return link_; }
  // Counts facade replacements: an operation that sees it change between its steps knows
  // that the controller it started with was lost or replugged.
  uint64_t facadeSerial() const override { return facadeSerial_.load(); }
  // Publishes the device state after a sequence that changed it.
  void publishState() override;

  // Called after every facade replacement, under the device lock, on the thread that
  // replaced it.
  std::function<void(Collect*)> onFacadeReplaced;

private:
  void replace(std::unique_ptr<Collect> next);
  void createKymFacade(bool readBlock);
  void publishParams();
  // After a set-up sequence: true (and the facade not ready) when an exchange failed
  // since failuresBefore.
  bool failedSetUp(uint64_t failuresBefore);
  std::unique_ptr<Collect> facade_;
  USB_HID link_;
  std::atomic<uint64_t> facadeSerial_{0};
  mutable std::mutex snapshotMutex_;
  DeviceStatePtr state_;
  ParamSnapshotPtr params_;
  DacTablePtr dacTable_;
  uint64_t sequence_ = 0;
  bool serialLogRead_ = false;
  bool pcbIdRead_ = false;
  bool setUpFailed_ = false;
  FrameSnapshotPtr lastFrame_;
  LoaderAreaBuffer loaderArea_{};
};

// Probes the identity answer without a facade: true and *productLine when it is accepted.
bool probeProductLine(std::string* productLine);

// Gives a facade just made its companions, as the session gives them to each of its
// facades, in one device operation: the parameter block of the facade's variant (it reads
// itself from the controller at once), then the update state (it reads kyctrl.conf).
// readBlock false: the block is made unread (empty), for a controller not identified yet.
void attachCompanions(Collect& facade, bool readBlock = true);
// A new facade (KYM or KY) with its companions.
std::unique_ptr<Collect> makeFacade(bool kym, bool readBlock = true);
// The parameter block of the current facade, nullptr while there is none. Code outside the
// session reaches a block through the facade it was handed (paramOf).
Param* currentParam();

Q_DECLARE_METATYPE(StatusChange)
Q_DECLARE_METATYPE(FrameSnapshotPtr)
Q_DECLARE_METATYPE(DeviceStatePtr)
