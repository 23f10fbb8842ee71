// The options both programs share: --simulate[=ky|kym|FILE] and --trace FILE.
#pragma once

#include <string>
#include <vector>

struct LaunchOptions {
  bool simulate = false;
  std::string scenario = "ky";
  std::string traceFile;
};

// Removes the shared options from args (args[0] is the program). false and
// *error on a malformed option.
bool extractLaunchOptions(std::vector<std::string>& args, LaunchOptions* out, std::string* error);
// Installs the HID backend (simulator or hidapi) and opens the trace.
bool applyLaunchOptions(const LaunchOptions& options, std::string* error);
