// SimHidBackend: serves one or several virtual controllers through the HID platform
// interface.
#pragma once

#include "core/link/hid_backend.h"
#include "sim/virtual_controller.h"

#include <memory>
#include <string>
#include <vector>

class SimHidBackend : public HidBackend {
public:
  explicit SimHidBackend(std::shared_ptr<VirtualController> controller);
  // Several controllers on one machine, each on the path its scenario names.
  explicit SimHidBackend(std::vector<std::shared_ptr<VirtualController>> controllers);
  std::vector<HidInterfaceInfo> enumerate() override;
  std::unique_ptr<HidHandle> open(const std::string& path, int* osError) override;
  // The first controller.
  VirtualController& controller() { return *controllers_.front(); }
  const std::vector<std::shared_ptr<VirtualController>>& controllers() const {
    return controllers_;
  }

private:
  std::vector<std::shared_ptr<VirtualController>> controllers_;
};

// Installs a SimHidBackend for the scenario (or a built-in profile); returns the (first)
// controller for tests, nullptr and *error when the scenario cannot be loaded.
std::shared_ptr<VirtualController> installSimulator(const std::string& scenario,
                                                    std::string* error);
std::shared_ptr<VirtualController> installSimulator(const Scenario& scenario);
// Every controller of the installed simulator, in the scenario's order (empty when the
// HID backend is not the simulator).
std::vector<std::shared_ptr<VirtualController>> simulatedControllers();
