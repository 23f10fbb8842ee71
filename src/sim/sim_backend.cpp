// Handles of the simulated HID interface; a handle dies with an unplug.
#include "sim/sim_backend.h"

namespace {

// Holds the generation that was current when the handle was opened and passes it with each call,
// so the controller can tell a handle from before an unplug from one opened after it. The shared
// pointer keeps the controller alive as long as the handle.
class SimHidHandle : public HidHandle {
public:
  SimHidHandle(std::shared_ptr<VirtualController> c, int gen) : c_(std::move(c)), gen_(gen) {}
  bool setFeature(const uint8_t report[64]) override { return c_->setFeature(gen_, report); }
  bool getFeature(uint8_t report[64]) override { return c_->getFeature(gen_, report); }
  bool writeOutput(const uint8_t report[64], int timeoutMs) override {
    return c_->writeOutput(gen_, report, timeoutMs);
  }
  bool readInput(uint8_t report[64], int timeoutMs) override {
    return c_->readInput(gen_, report, timeoutMs);
  }

private:
  std::shared_ptr<VirtualController> c_;
  int gen_;
};

} // namespace

SimHidBackend::SimHidBackend(std::shared_ptr<VirtualController> controller)
    : controllers_{std::move(controller)} {}

SimHidBackend::SimHidBackend(std::vector<std::shared_ptr<VirtualController>> controllers)
    : controllers_(std::move(controllers)) {}

std::vector<HidInterfaceInfo> SimHidBackend::enumerate() {
  std::vector<HidInterfaceInfo> out;
  for (size_t i = 0; i < controllers_.size(); ++i) {
    const std::vector<HidInterfaceInfo> one = controllers_[i]->interfaces(i == 0);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

std::unique_ptr<HidHandle> SimHidBackend::open(const std::string& path, int* osError) {
  for (const std::shared_ptr<VirtualController>& c : controllers_) {
    // An unplugged controller is passed over like a wrong path, so both end in error 2. A
    // configured openError therefore shows only while the controller is plugged in.
    if (c->scenario().path != path || !c->isPlugged())
      continue;
    if (const int refused = c->scenario().openError) {
      if (osError)
        *osError = refused;
      return nullptr;
    }
    return std::make_unique<SimHidHandle>(c, c->generation());
  }
  if (osError)
    *osError = 2; // no such device
  return nullptr;
}

std::shared_ptr<VirtualController> installSimulator(const Scenario& scenario) {
  if (scenario.controllers.empty()) {
    auto controller = std::make_shared<VirtualController>(scenario);
    setHidBackend(std::make_unique<SimHidBackend>(controller));
    return controller;
  }
  std::vector<std::shared_ptr<VirtualController>> list;
  for (Scenario one : scenario.controllers) {
    // The loop variable is a copy, so clearing its list leaves the caller's scenario as it was and
    // gives each controller a scenario for itself alone.
    one.controllers.clear();
    list.push_back(std::make_shared<VirtualController>(one));
  }
  // Must be taken before the move below, which hands the vector's contents to the backend.
  std::shared_ptr<VirtualController> first = list.front();
  setHidBackend(std::make_unique<SimHidBackend>(std::move(list)));
  return first;
}

std::vector<std::shared_ptr<VirtualController>> simulatedControllers() {
  // The cast gives null for another kind of backend, which leads to the empty list.
  if (auto* sim = dynamic_cast<SimHidBackend*>(hidBackend()))
    return sim->controllers();
  return {};
}

std::shared_ptr<VirtualController> installSimulator(const std::string& name, std::string* error) {
  Scenario s;
  // A scenario that fails to load leaves the installed backend in place.
  if (!loadScenario(name, &s, error))
    return nullptr;
  return installSimulator(s);
}
