// The options both programs share: --simulate[=ky|kym|FILE], --trace FILE, --real-time.
#pragma once

#include <string>
#include <vector>

struct LaunchOptions {
  bool simulate = false;
  std::string scenario = "ky";
  std::string traceFile;
  bool realTime = false; // --real-time: kyctl --simulate waits for real
};

// Removes the shared options from args (args[0] is the program). false and
// *error on a malformed option.
bool extractLaunchOptions(std::vector<std::string>& args, LaunchOptions* out, std::string* error);
// Installs the HID backend (simulator or hidapi) and opens the trace.
bool applyLaunchOptions(const LaunchOptions& options, std::string* error);
