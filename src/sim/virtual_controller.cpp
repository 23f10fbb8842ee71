// Wire handling, fault injection and exchange log of the virtual controller.
#include "sim/virtual_controller.h"

#include "core/link/device_clock.h"
#include "core/link/protocol.h"
#include "sim/sim_param_table.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// Plays the device end of the HID link for the host's feature, output and input calls. Each call
// ticks the modules, checks the caller's generation and passes fault injection before it reaches a
// handler. A set runs the handler of its command, which leaves queued answers or a provider
// behind, and the following gets collect them. Input reads draw on a queue first and then on a
// stream. One recursive mutex guards this state, so handlers may call locking methods while an
// exchange is running.
VirtualController::VirtualController(Scenario scenario) : scenario_(std::move(scenario)) {
  loaderMode_ = scenario_.mode == "loader";
  touchEnabled = scenario_.touchEnabled;
  dataReady = scenario_.dataReady;
  if (dataReady == 0 && scenario_.dataReadyAfterMs >= 0)
    readyAtMs = deviceClock().nowMs() + scenario_.dataReadyAfterMs;
  const std::vector<SimParamDef>& table = simParamTable(isKym());
  params_.resize(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    // Zero is clamped into the range: a range of 5..20 starts at 5, one of -10..10 at 0.
    const SimParamDef& e = table[i];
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
    // The scenario's own value is applied last, so it beats the defaults above, and it is not
    // clamped to the range.
    const auto it = scenario_.params.find(e.name);
    if (it != scenario_.params.end())
      v = it->second;
    params_[i].value = v;
    params_[i].valid = std::find(scenario_.invalidParams.begin(), scenario_.invalidParams.end(),
                                 e.name) == scenario_.invalidParams.end();
  }
  // Comes last so that modules find the mode, flags and parameter block already filled in.
  installAllDeviceModules(*this);
}

// A later registration for the same command replaces the earlier one.
void VirtualController::onSet(uint8_t command, SetHandler handler) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  setHandlers_[command] = std::move(handler);
}

// Returns a copy, or an empty function if the command has no handler, so test it before calling.
VirtualController::SetHandler VirtualController::setHandler(uint8_t command) const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  const auto it = setHandlers_.find(command);
  return it == setHandlers_.end() ? SetHandler() : it->second;
}

void VirtualController::onOutput(uint8_t command, OutputHandler handler) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  outputHandlers_[command] = std::move(handler);
}

void VirtualController::onTick(TickHandler handler) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  tickHandlers_.push_back(std::move(handler));
}

// Handlers run in registration order. The callers here already hold the mutex.
void VirtualController::tick() {
  for (const TickHandler& h : tickHandlers_)
    h(*this);
}

// Drops answers still queued from an earlier command. The provider stays in place and serves every
// further get; with nullptr those gets return zeros.
void VirtualController::answerWith(GetProvider provider) {
  answers_.clear();
  provider_ = std::move(provider);
}

// Each get takes one report from the front. The provider is cleared, so gets beyond the last
// queued report return zeros.
void VirtualController::queueAnswers(std::vector<Report> answers) {
  provider_ = nullptr;
  answers_.assign(answers.begin(), answers.end());
}

void VirtualController::queueInput(const Report& packet) {
  input_.push_back(packet);
}

// The source stays installed after it returns false and is asked again on the next input read;
// unplugging removes it.
void VirtualController::streamInput(std::function<bool(Report&)> source) {
  stream_ = std::move(source);
}

// An unknown name gives 0, which the caller cannot tell from a stored 0.
int32_t VirtualController::paramValue(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  const int i = simParamIndex(isKym(), name);
  return i < 0 ? 0 : params_[static_cast<size_t>(i)].value;
}

std::vector<HidInterfaceInfo> VirtualController::interfaces(bool withKeyboard) {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  tick();
  std::vector<HidInterfaceInfo> out;
  // A keyboard that is not ours, as on any real machine.
  if (withKeyboard)
    out.push_back({"sim:keyboard", 0x046D, 0xC31C, 0x0001, 0x0006, "sim-0"});
  // The host polls while the controller is away; replug faults count these polls.
  if (!plugged_)
    countExchange();
  // Tested again because the poll just counted may have triggered a replug fault, in which case
  // the controller is listed at once.
  if (!plugged_)
    return out;
  const std::string& path = scenario_.path;
  const uint16_t pid = loaderMode_ ? 0x5003 : scenario_.pid;
  // Both collections share path, IDs and port, and differ in usage page and usage. Their order
  // follows the scenario.
  const HidInterfaceInfo digitizer{path, scenario_.vid, pid, 0x000D, 0x0004, scenario_.port};
  const HidInterfaceInfo vendor{path,
                                scenario_.vid,
                                pid,
                                protocol::kUsagePage,
                                static_cast<uint16_t>(scenario_.usage),
                                scenario_.port};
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

// Raising the generation makes handles opened before the unplug fail for good, even after a
// replug. Pending answers and input are lost, while parameters and counters survive. A second
// unplug changes nothing.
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

// Counts from 0, so a fault with after = 0 fires on the very first exchange. The test is for
// equality, so each plug fault fires at a single count.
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

// The counters advance before any test, so failed calls count too. An unplug fault that fires here
// already fails this same call, but is not added to the injected failures.
bool VirtualController::failsNow(SimFault::Op op, uint8_t command) {
  countExchange();
  const int n = opCounts_[op]++;
  // The operation sits above the low eight bits, giving each pair of operation and command its own
  // counter.
  const int nCommand = commandCounts_[(static_cast<int>(op) << 8) | command]++;
  if (!plugged_)
    return true;
  for (const SimFault& f : scenario_.faults) {
    if (f.op != op || (f.command >= 0 && f.command != command))
      continue;
    // A fault bound to a command counts only that command's calls, others count all calls of the
    // operation. With after = 2 and count = 3, calls 2, 3 and 4 fail, counted from 0.
    const int k = f.command >= 0 ? nCommand : n;
    if (k >= f.after && k < f.after + f.count) {
      ++injectedFailures_;
      return true;
    }
  }
  return false;
}

// The flag rises lazily, when it is read. A scan direction command at 5000 ms with a delay of 2000
// reads 0 until 7000 ms, then 1. A negative readyAtMs means no rise is pending.
int VirtualController::readyFlagNow() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  if (dataReady == 0 && readyAtMs >= 0 && deviceClock().nowMs() >= readyAtMs) {
    dataReady = 1;
    readyAtMs = -1;
  }
  return dataReady;
}

// Runs before the mutex is taken, so a sleeping call does not hold up other threads. A virtual
// clock skips the real wait.
void VirtualController::applyLatency() const {
  if (scenario_.latencyMs > 0 && !deviceClock().isVirtual())
    std::this_thread::sleep_for(std::chrono::milliseconds(scenario_.latencyMs));
}

// The log keeps only the newest kExchangeLogSize entries; the per-command counts and the total go
// on past that limit.
void VirtualController::record(char kind, uint8_t command) {
  if (log_.size() == kExchangeLogSize)
    log_.pop_front();
  log_.push_back({std::this_thread::get_id(), kind, command});
  ++exchangeCounts_[{kind, command}];
  ++loggedExchanges_;
}

std::vector<VirtualController::Exchange> VirtualController::exchanges() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return std::vector<Exchange>(log_.begin(), log_.end());
}

int VirtualController::exchangeCount(char kind, uint8_t command) const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  const auto it = exchangeCounts_.find({kind, command});
  return it == exchangeCounts_.end() ? 0 : it->second;
}

int64_t VirtualController::totalExchangeCount() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return loggedExchanges_;
}

int VirtualController::injectedFailures() const {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  return injectedFailures_;
}

// Resets the log and its counts only. The counters that time the faults keep running, so clearing
// does not shift or repeat a fault.
void VirtualController::clearExchanges() {
  std::lock_guard<std::recursive_mutex> l(mutex_);
  log_.clear();
  exchangeCounts_.clear();
  loggedExchanges_ = 0;
}

bool VirtualController::knowsReportId(uint8_t id) const {
  // The collection declares one report ID; a KYM controller also takes its transfer
  // ID 0x53. The kernel refuses any other ID before the device sees the report.
  return id == reportId() || (isKym() && id == protocol::kKymReportId);
}

bool VirtualController::setFeature(int gen, const uint8_t report[64]) {
  applyLatency();
  std::lock_guard<std::recursive_mutex> l(mutex_);
  tick();
  // The generation is compared first, so calls through a stale handle never advance the fault
  // counters.
  if (gen != generation_ || failsNow(SimFault::Set, report[1]))
    return false;
  if (!knowsReportId(report[0]))
    return false;
  Report req;
  std::memcpy(req.data(), report, 64);
  // Gets and input reads carry no command of their own; their faults and log entries are assigned
  // to this one.
  lastCommand_ = req[1];
  // Reset before the handler runs, so a handler can refuse the gets that follow its own command.
  refuseGet_ = false;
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
  tick();
  if (gen != generation_ || failsNow(SimFault::Get, lastCommand_))
    return false;
  // Byte 0 of the caller's buffer selects the report; it is read before the answer
  // overwrites it.
  if (!knowsReportId(report[0]) || refuseGet_)
    return false;
  record('G', lastCommand_);
  // Queued reports go first, then the provider; with neither, the zeroed report is the answer.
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
  tick();
  if (gen != generation_ || failsNow(SimFault::Out, report[1]))
    return false;
  // Besides the collection's own ID the interface declares output report 9, the
  // touch-key region transfer.
  if (!knowsReportId(report[0]) && report[0] != protocol::kKeyRegionReportId)
    return false;
  Report r;
  std::memcpy(r.data(), report, 64);
  // Commands without an output handler are still logged and accepted. The last set command stays
  // as it was.
  record('O', r[1]);
  const auto it = outputHandlers_.find(r[1]);
  if (it != outputHandlers_.end())
    it->second(*this, r);
  return true;
}

bool VirtualController::readInput(int gen, uint8_t report[64], int timeoutMs) {
  applyLatency();
  {
    // The lock is limited to this block, so other threads can reach the controller while the read
    // waits out its timeout below.
    std::lock_guard<std::recursive_mutex> l(mutex_);
    tick();
    if (gen != generation_ || failsNow(SimFault::In, lastCommand_))
      return false;
    if (!input_.empty()) {
      record('I', lastCommand_);
      std::memcpy(report, input_.front().data(), 64);
      input_.pop_front();
      return true;
    }
    // The stream is asked only when the queue is empty. If it has nothing, the read is not logged
    // and falls through to the timeout.
    Report streamed{};
    if (stream_ && stream_(streamed)) {
      record('I', lastCommand_);
      std::memcpy(report, streamed.data(), 64);
      return true;
    }
  }
  // Nothing to send: the read times out after the caller's wait.
  deviceClock().sleepMs(timeoutMs);
  // A timeout and a failed read both return false.
  return false;
}

// The order decides which module wins if two register the same command, and the order in which
// tick handlers run.
void installAllDeviceModules(VirtualController& vc) {
  installIdentityCommands(vc);
  installParamCommands(vc);
  installLoaderAreaCommands(vc);
  installPanelCommands(vc);
  installFirmwareCommands(vc);
  installSensorTestCommands(vc);
  installCalibrationCommands(vc);
  installKeyRegionCommands(vc);
}
