// The virtual controller: the device side of the HID protocol, driven by a scenario.
#pragma once

#include "core/device/hid_backend.h"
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

  // Device modules install their commands here. A set handler sees the request
  // and usually calls answerWith/queueAnswers/queueInput; the next gets are
  // answered by the provider it left.
  using SetHandler = std::function<void(VirtualController&, const Report& request)>;
  using GetProvider = std::function<void(Report& answer)>;
  using OutputHandler = std::function<void(VirtualController&, const Report& report)>;
  void onSet(uint8_t command, SetHandler handler);
  void onOutput(uint8_t command, OutputHandler handler);
  void answerWith(GetProvider provider);
  void queueAnswers(std::vector<Report> answers); // answered in order, then zero reports
  void queueInput(const Report& packet);
  // A stream the controller keeps sending (touch reports): consulted when the queue is
  // empty; it answers false when it has nothing now. nullptr ends it.
  void streamInput(std::function<bool(Report&)> source);

  // Host side, through SimHidBackend.
  std::vector<HidInterfaceInfo> interfaces();
  bool isPlugged() const;
  int generation() const;
  bool setFeature(int gen, const uint8_t report[64]);
  bool getFeature(int gen, uint8_t report[64]);
  bool writeOutput(int gen, const uint8_t report[64], int timeoutMs);
  bool readInput(int gen, uint8_t report[64], int timeoutMs);

  void unplug();
  void replug();

  // Every exchange that reached the device, in order, with the calling thread.
  struct Exchange {
    std::thread::id thread;
    char kind;       // 'S' set, 'G' get, 'O' output, 'I' input
    uint8_t command; // byte 1 of a set/output; of a get/input: the last set's command
  };
  std::vector<Exchange> exchanges() const;
  void clearExchanges();

  // Device state that modules and tests read and change (under lock()).
  std::recursive_mutex& lock() const { return mutex_; }
  const Scenario& scenario() const { return scenario_; }
  uint8_t reportId() const { return scenario_.usage == 0x53 ? 0x53 : 3; }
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
  int32_t paramValue(const std::string& name) const;
  bool touchEnabled = true;
  int deviceInfoReads = 0;

  // Storage that device modules keep per controller.
  std::map<std::string, std::vector<uint8_t>> blobs;

private:
  bool failsNow(SimFault::Op op);
  void countExchange();
  void applyLatency() const;
  void record(char kind, uint8_t command);

  Scenario scenario_;
  mutable std::recursive_mutex mutex_;
  std::map<uint8_t, SetHandler> setHandlers_;
  std::map<uint8_t, OutputHandler> outputHandlers_;
  GetProvider provider_;
  std::deque<Report> answers_;
  std::deque<Report> input_;
  std::function<bool(Report&)> stream_;
  std::vector<Exchange> log_;
  std::vector<SimParam> params_;
  std::map<int, int> opCounts_;
  int totalExchanges_ = 0;
  bool plugged_ = true;
  int generation_ = 0;
  bool loaderMode_ = false;
  uint8_t lastCommand_ = 0;
};

// Device modules: each installs the commands of one area of the protocol.
void installIdentityCommands(VirtualController& vc);
void installParamCommands(VirtualController& vc);
void installLoaderAreaCommands(VirtualController& vc);
void installPanelCommands(VirtualController& vc);
void installCalibrationCommands(VirtualController& vc);
void installKeyRegionCommands(VirtualController& vc);
// Calls every installer above (and those added later) in one place.
void installAllDeviceModules(VirtualController& vc);
