// The virtual controller: the device side of the HID protocol, driven by a scenario.
#pragma once

#include "core/link/hid_backend.h"
#include "core/link/protocol.h"
#include "sim/scenario.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using Report = std::array<uint8_t, 64>;

class VirtualController {
public:
  explicit VirtualController(Scenario scenario);
  // Writes the state to the scenario's stateFile, when it names one.
  ~VirtualController();
  VirtualController(const VirtualController&) = delete;
  VirtualController& operator=(const VirtualController&) = delete;

  // Device modules install their commands here. A set handler sees the request
  // and usually calls answerWith/queueAnswers/queueInput; the next gets are
  // answered by the provider it left.
  using SetHandler = std::function<void(VirtualController&, const Report& request)>;
  using GetProvider = std::function<void(Report& answer)>;
  using OutputHandler = std::function<void(VirtualController&, const Report& report)>;
  void onSet(uint8_t command, SetHandler handler);
  // The handler installed for command (empty when none), for modules that extend one.
  SetHandler setHandler(uint8_t command) const;
  void onOutput(uint8_t command, OutputHandler handler);
  void answerWith(GetProvider provider);
  // The get that follows this set fails (the controller stalls it: a command it does
  // not answer).
  void refuseNextGet() { refuseGet_ = true; }
  void queueAnswers(std::vector<Report> answers); // answered in order, then zero reports
  void queueInput(const Report& packet);
  // Called (under lock()) before every enumeration and exchange: modules change state
  // that depends on the device clock here (a restart that completes after a while).
  using TickHandler = std::function<void(VirtualController&)>;
  void onTick(TickHandler handler);
  // A stream the controller keeps sending (touch reports): consulted when the queue is
  // empty; it answers false when it has nothing now. nullptr ends it.
  void streamInput(std::function<bool(Report&)> source);

  // Host side, through SimHidBackend.
  // withKeyboard: also the keyboard that is not ours (once per machine).
  std::vector<HidInterfaceInfo> interfaces(bool withKeyboard = true);
  bool isPlugged() const;
  int generation() const;
  bool setFeature(int gen, const uint8_t report[64]);
  bool getFeature(int gen, uint8_t report[64]);
  bool writeOutput(int gen, const uint8_t report[64], int timeoutMs);
  bool readInput(int gen, uint8_t report[64], int timeoutMs);

  void unplug();
  void replug();

  // The exchanges that reached the device, in order, with the calling thread. The
  // log keeps the last kExchangeLogSize of them (a demo or a benchmark runs for
  // millions); exchangeCount counts every one since the last clearExchanges.
  struct Exchange {
    std::thread::id thread;
    char kind;       // 'S' set, 'G' get, 'O' output, 'I' input
    uint8_t command; // byte 1 of a set/output; of a get/input: the last set's command
  };
  static constexpr size_t kExchangeLogSize = 8192;
  std::vector<Exchange> exchanges() const;
  int exchangeCount(char kind, uint8_t command) const;
  int64_t totalExchangeCount() const;
  // How many exchanges a scenario fault has failed so far (not those of an unplug).
  int injectedFailures() const;
  void clearExchanges();

  // Device state that modules and tests read and change (under lock()).
  std::recursive_mutex& lock() const { return mutex_; }
  const Scenario& scenario() const { return scenario_; }
  // What the controller runs changes with a firmware update (names, versions, block size).
  void updateScenario(const std::function<void(Scenario&)>& change) {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    change(scenario_);
  }
  uint8_t reportId() const {
    return scenario_.usage == protocol::kKymUsage ? protocol::kKymReportId : protocol::kKyReportId;
  }
  // Whether a set, get or output report with this byte 0 reaches the controller.
  bool knowsReportId(uint8_t id) const;
  bool isKym() const { return scenario_.variant == "KYM"; }
  bool inLoader() const { return loaderMode_; }
  void setLoaderMode(bool loader) { loaderMode_ = loader; }
  uint8_t lastCommand() const { return lastCommand_; }

  // Parameter block in block order (flag, value).
  struct SimParam {
    bool valid = true;
    int32_t value = 0;
  };
  std::vector<SimParam>& paramBlock() { return params_; }
  const std::vector<SimParam>& paramBlock() const { return params_; }
  int32_t paramValue(const std::string& name) const;
  bool touchEnabled = true;
  int deviceInfoReads = 0;
  // The ready flag of the device information (byte 15): `dataReady` until a module
  // drops it; it rises again once the device clock reaches readyAtMs (-1: never).
  int dataReady = 0;
  int64_t readyAtMs = -1;
  int readyFlagNow();
  // Scan direction set by command 0x11: 0 normal, 1 TX and RX exchanged.
  int scanDirection = 0;

  // Storage that device modules keep per controller.
  std::map<std::string, std::vector<uint8_t>> blobs;

private:
  bool failsNow(SimFault::Op op, uint8_t command);
  void tick();
  void countExchange();
  void applyLatency() const;
  void record(char kind, uint8_t command);

  Scenario scenario_;
  mutable std::recursive_mutex mutex_;
  std::map<uint8_t, SetHandler> setHandlers_;
  std::map<uint8_t, OutputHandler> outputHandlers_;
  std::vector<TickHandler> tickHandlers_;
  GetProvider provider_;
  std::deque<Report> answers_;
  std::deque<Report> input_;
  std::deque<Exchange> log_;
  std::map<std::pair<char, uint8_t>, int> exchangeCounts_;
  int64_t loggedExchanges_ = 0;
  std::function<bool(Report&)> stream_;
  std::vector<SimParam> params_;
  std::map<int, int> opCounts_;
  std::map<int, int> commandCounts_; // (op << 8) | command
  int totalExchanges_ = 0;
  int injectedFailures_ = 0;
  bool plugged_ = true;
  int generation_ = 0;
  bool loaderMode_ = false;
  bool refuseGet_ = false;
  uint8_t lastCommand_ = 0;
};

// The controller's state as JSON: what the host can change and a later session would
// find (parameter block, touch output, scan direction, mode, firmware, stored tables).
QByteArray simStateJson(const VirtualController& vc);
// Writes simStateJson to path (replaced whole); false when it cannot be written.
bool writeSimState(const VirtualController& vc, const std::string& path);

// Device modules: each installs the commands of one area of the protocol.
void installIdentityCommands(VirtualController& vc);
void installParamCommands(VirtualController& vc);
void installLoaderAreaCommands(VirtualController& vc);
void installPanelCommands(VirtualController& vc);
void installFirmwareCommands(VirtualController& vc);
// Checks the "update" key of a scenario (loader timing and update faults): false and
// *error naming the key on a bad value.
bool checkFirmwareScenario(const QJsonObject& raw, std::string* error);
void installSensorTestCommands(VirtualController& vc);
void installCalibrationCommands(VirtualController& vc);
void installKeyRegionCommands(VirtualController& vc);
// Calls every installer above (and those added later) in one place.
void installAllDeviceModules(VirtualController& vc);
