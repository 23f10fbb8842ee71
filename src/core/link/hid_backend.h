// The HID platform layer: the only interface that touches an operating-system HID API.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HidInterfaceInfo {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  // The USB port chain of the device ("1-3.2": bus, then each hub port), which stays the
  // same for a fixture when controllers are swapped; empty where the platform gives none.
  std::string port;
};

// One open interface. Every call is bounded: feature calls return when the OS does,
// transfers after at most timeoutMs. A device that went away makes every call fail.
class HidHandle {
public:
  virtual ~HidHandle() = default;
  virtual bool setFeature(const uint8_t report[64]) = 0; // byte 0 = report ID
  virtual bool getFeature(uint8_t report[64]) = 0;       // byte 0 selects the ID; all 64 bytes back
  virtual bool writeOutput(const uint8_t report[64], int timeoutMs) = 0;
  virtual bool readInput(uint8_t report[64], int timeoutMs) = 0; // false on error or time-out
};

class HidBackend {
public:
  virtual ~HidBackend() = default;
  // Stable order, one entry per top-level collection.
  virtual std::vector<HidInterfaceInfo> enumerate() = 0;
  // nullptr on failure; *osError (when given) receives the platform's error code.
  virtual std::unique_ptr<HidHandle> open(const std::string& path, int* osError) = 0;
};

// The process-wide backend. Set once at start (or by a test); never null after
// setHidBackend. Replacing it closes the current connection first.
HidBackend* hidBackend();
void setHidBackend(std::unique_ptr<HidBackend> backend);
