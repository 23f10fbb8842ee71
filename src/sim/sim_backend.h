// SimHidBackend: serves a virtual controller through the HID platform interface.
#pragma once

#include "core/link/hid_backend.h"
#include "sim/virtual_controller.h"

#include <memory>
#include <string>

class SimHidBackend : public HidBackend {
public:
  explicit SimHidBackend(std::shared_ptr<VirtualController> controller);
  std::vector<HidInterfaceInfo> enumerate() override;
  std::unique_ptr<HidHandle> open(const std::string& path, int* osError) override;
  VirtualController& controller() { return *controller_; }

private:
  std::shared_ptr<VirtualController> controller_;
};

// Installs a SimHidBackend for the scenario (or a built-in profile); returns the
// controller for tests, nullptr and *error when the scenario cannot be loaded.
std::shared_ptr<VirtualController> installSimulator(const std::string& scenario,
                                                    std::string* error);
std::shared_ptr<VirtualController> installSimulator(const Scenario& scenario);
