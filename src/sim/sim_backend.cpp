// Handles of the simulated HID interface; a handle dies with an unplug.
#include "sim/sim_backend.h"

namespace {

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
    : controller_(std::move(controller)) {}

std::vector<HidInterfaceInfo> SimHidBackend::enumerate() {
  return controller_->interfaces();
}

std::unique_ptr<HidHandle> SimHidBackend::open(const std::string& path, int* osError) {
  if (path != "sim:controller" || !controller_->isPlugged()) {
    if (osError)
      *osError = 2; // no such device
    return nullptr;
  }
  if (const int refused = controller_->scenario().openError) {
    if (osError)
      *osError = refused;
    return nullptr;
  }
  return std::make_unique<SimHidHandle>(controller_, controller_->generation());
}

std::shared_ptr<VirtualController> installSimulator(const Scenario& scenario) {
  auto controller = std::make_shared<VirtualController>(scenario);
  setHidBackend(std::make_unique<SimHidBackend>(controller));
  return controller;
}

std::shared_ptr<VirtualController> installSimulator(const std::string& name, std::string* error) {
  Scenario s;
  if (!loadScenario(name, &s, error))
    return nullptr;
  return installSimulator(s);
}
