// The options both programs share: --simulate[=ky|kym|FILE], --trace FILE, --real-time,
// --config-dir DIR, --replay TRACE, --device SELECTOR.
#pragma once

#include <string>
#include <vector>

struct LaunchOptions {
  bool simulate = false;
  std::string scenario = "ky";
  std::string traceFile;
  bool realTime = false;  // --real-time: kyctl --simulate waits for real
  std::string configDir;  // --config-dir DIR: the folder of Test.ini and Soft.ini
  std::string replayFile; // --replay TRACE: answers from a recorded trace, not a device
  std::string device;     // --device SELECTOR: a controller's path, port chain or PCB id
};

// Removes the shared options from args (args[0] is the program). false and
// *error on a malformed option.
bool extractLaunchOptions(std::vector<std::string>& args, LaunchOptions* out, std::string* error);
// Installs the HID backend (simulator or hidapi), opens the trace and sets the
// configuration folder.
bool applyLaunchOptions(const LaunchOptions& options, std::string* error);
