// Wire handling, fault injection and exchange log of the virtual controller.
#include "sim/virtual_controller.h"

#include "core/device/device_clock.h"
#include "core/params/param_block.h"

#include <algorithm>
#include <chrono>
#include <cstring>

VirtualController::VirtualController(Scenario scenario) : scenario_(std::move(scenario)) {
  loaderMode_ = scenario_.mode == "loader";
  touchEnabled = scenario_.touchEnabled;
  const auto& table = isKym() ? kymParamTable() : kyParamTable();
  params_.resize(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const ParamEntry& e = table[i];
    // A plausible value inside the range unless the scenario names one.
    int32_t v = std::max(e.min, std::min(e.max, 0));
    if (e.name == "threshold")
      v = scenario_.threshold;
    else if (e.name == "bsType")
      v = 'B';
    else if (e.name == "maxiTouch")
      v = scenario_.points;
    else if (e.name == "FoilSize")
      v = 100;
    else if (e.name == "sencon2" || e.name == "sencon4")
      v = 0x1f;
    else if (e.name == "txcon1")
      v = 0x0a;
    else if (e.name == "txCount")
      v = scenario_.tx;
    else if (e.name == "rxCount")
      v = scenario_.rx;
    const auto it = scenario_.params.find(e.name);
    if (it != scenario_.params.end())
      v = it->second;
    params_[i].value = v;
    params_[i].valid = std::find(scenario_.invalidParams.begin(), scenario_.invalidParams.end(),
                                 e.name) == scenario_.invalidParams.end();
  }
  installAllDeviceModules(*this);
}

void VirtualController::onSet(uint8_t command, SetHandler handler) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  setHandlers_[command] = std::move(handler);
}

void VirtualController::onOutput(uint8_t command, OutputHandler handler) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  outputHandlers_[command] = std::move(handler);
}

void VirtualController::answerWith(GetProvider provider) {
  answers_.clear();
  provider_ = std::move(provider);
}

void VirtualController::queueAnswers(std::vector<Report> answers) {
  provider_ = nullptr;
  answers_.assign(answers.begin(), answers.end());
}

void VirtualController::queueInput(const Report& packet) {
  input_.push_back(packet);
}

void VirtualController::streamInput(std::function<bool(Report&)> source) {
  stream_ = std::move(source);
}

int32_t VirtualController::paramValue(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  const auto& table = isKym() ? kymParamTable() : kyParamTable();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].name == name)
      return params_[i].value;
  return 0;
}

std::vector<HidInterfaceInfo> VirtualController::interfaces() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  std::vector<HidInterfaceInfo> out;
  // A keyboard that is not ours, as on any real machine.
  out.push_back({"sim:keyboard", 0x046D, 0xC31C, 0x0001, 0x0006});
  // The host polls while the controller is away; replug faults count these polls.
  if (!plugged_)
    countExchange();
  if (!plugged_)
    return out;
  const std::string path = "sim:controller";
  const uint16_t pid = loaderMode_ ? 0x5003 : scenario_.pid;
  const HidInterfaceInfo digitizer{path, scenario_.vid, pid, 0x000D, 0x0004};
  const HidInterfaceInfo vendor{path, scenario_.vid, pid, 0xFF00,
                                static_cast<uint16_t>(scenario_.usage)};
  if (scenario_.vendorCollectionFirst) {
    out.push_back(vendor);
    out.push_back(digitizer);
  } else {
    out.push_back(digitizer);
    out.push_back(vendor);
  }
  return out;
}

bool VirtualController::isPlugged() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return plugged_;
}

int VirtualController::generation() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return generation_;
}

void VirtualController::unplug() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (!plugged_)
    return;
  plugged_ = false;
  ++generation_;
  answers_.clear();
  input_.clear();
  stream_ = nullptr;
  provider_ = nullptr;
}

void VirtualController::replug() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  plugged_ = true;
}

void VirtualController::countExchange() {
  const int n = totalExchanges_++;
  for (const SimFault& f : scenario_.faults) {
    if (f.after != n)
      continue;
    if (f.op == SimFault::Unplug)
      unplug();
    else if (f.op == SimFault::Replug)
      replug();
  }
}

bool VirtualController::failsNow(SimFault::Op op) {
  countExchange();
  const int n = opCounts_[op]++;
  if (!plugged_)
    return true;
  for (const SimFault& f : scenario_.faults)
    if (f.op == op && n >= f.after && n < f.after + f.count)
      return true;
  return false;
}

void VirtualController::applyLatency() const {
  if (scenario_.latencyMs > 0 && !deviceClock().isVirtual())
    std::this_thread::sleep_for(std::chrono::milliseconds(scenario_.latencyMs));
}

void VirtualController::record(char kind, uint8_t command) {
  log_.push_back({std::this_thread::get_id(), kind, command});
}

std::vector<VirtualController::Exchange> VirtualController::exchanges() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return log_;
}

void VirtualController::clearExchanges() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  log_.clear();
}

bool VirtualController::setFeature(int gen, const uint8_t report[64]) {
  applyLatency();
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (gen != generation_ || failsNow(SimFault::Set))
    return false;
  // The controller only knows its own report ID (and the KYM transfer ID).
  if (report[0] != reportId() && !(isKym() && report[0] == 0x53))
    return false;
  Report req;
  std::memcpy(req.data(), report, 64);
  lastCommand_ = req[1];
  record('S', req[1]);
  const auto it = setHandlers_.find(req[1]);
  if (it != setHandlers_.end()) {
    it->second(*this, req);
  } else {
    // Unknown commands are accepted and answered with zeros, as the firmware does.
    answerWith(nullptr);
  }
  return true;
}

bool VirtualController::getFeature(int gen, uint8_t report[64]) {
  applyLatency();
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (gen != generation_ || failsNow(SimFault::Get))
    return false;
  record('G', lastCommand_);
  Report ans{};
  if (!answers_.empty()) {
    ans = answers_.front();
    answers_.pop_front();
  } else if (provider_) {
    provider_(ans);
  }
  std::memcpy(report, ans.data(), 64);
  return true;
}

bool VirtualController::writeOutput(int gen, const uint8_t report[64], int /*timeoutMs*/) {
  applyLatency();
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (gen != generation_ || failsNow(SimFault::Out))
    return false;
  Report r;
  std::memcpy(r.data(), report, 64);
  record('O', r[1]);
  const auto it = outputHandlers_.find(r[1]);
  if (it != outputHandlers_.end())
    it->second(*this, r);
  return true;
}

bool VirtualController::readInput(int gen, uint8_t report[64], int timeoutMs) {
  applyLatency();
  {
    std::lock_guard<std::recursive_mutex> l(mutex_);
    if (gen != generation_ || failsNow(SimFault::In))
      return false;
    if (!input_.empty()) {
      record('I', lastCommand_);
      std::memcpy(report, input_.front().data(), 64);
      input_.pop_front();
      return true;
    }
    Report streamed{};
    if (stream_ && stream_(streamed)) {
      record('I', lastCommand_);
      std::memcpy(report, streamed.data(), 64);
      return true;
    }
  }
  // Nothing to send: the read times out after the caller's wait.
  deviceClock().sleepMs(timeoutMs);
  return false;
}

void installAllDeviceModules(VirtualController& vc) {
  installIdentityCommands(vc);
  installParamCommands(vc);
  installLoaderAreaCommands(vc);
  installPanelCommands(vc);
  installCalibrationCommands(vc);
  installKeyRegionCommands(vc);
}
