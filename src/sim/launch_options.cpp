// Chooses the HID backend and the wire trace at start.
#include "sim/launch_options.h"

#include "core/config/config_dir.h"
#include "core/device/controller_list.h"
#include "core/link/hidapi_backend.h"
#include "core/link/replay_backend.h"
#include "core/link/usb_hid.h"
#include "core/link/wire_trace.h"
#include "sim/sim_backend.h"

// Splits the command line into the shared launch options and the program's own arguments, then
// puts the options into effect. extractLaunchOptions fills a LaunchOptions and leaves the
// arguments it does not know in their order. applyLaunchOptions then sets the configuration
// folder, the controller and the trace, and installs one HID backend: simulator, replay or hidapi.
// Extraction has to come first, because the check that simulation and replay are not combined is
// made only there.
bool extractLaunchOptions(std::vector<std::string>& args, LaunchOptions* out, std::string* error) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i > 0 && a == "--simulate") {
      out->simulate = true;
    } else if (i > 0 && a.rfind("--simulate=", 0) == 0) {
      out->simulate = true;
      // 11 is the length of "--simulate=", so "--simulate=kym" leaves "kym".
      out->scenario = a.substr(11);
      if (out->scenario.empty()) {
        *error = "--simulate= needs ky, kym or a scenario file";
        return false;
      }
    } else if (i > 0 && a == "--trace") {
      if (i + 1 >= args.size()) {
        *error = "--trace needs a file name";
        return false;
      }
      // Stepping i over the value keeps it from being read as an option or passed on in rest.
      out->traceFile = args[++i];
    } else if (i > 0 && a.rfind("--trace=", 0) == 0) {
      out->traceFile = a.substr(8);
    } else if (i > 0 && a == "--real-time") {
      out->realTime = true;
    } else if (i > 0 && a == "--replay") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        *error = "--replay needs a trace file";
        return false;
      }
      out->replayFile = args[++i];
    } else if (i > 0 && a.rfind("--replay=", 0) == 0) {
      out->replayFile = a.substr(9);
    } else if (i > 0 && (a == "--device" || a.rfind("--device=", 0) == 0)) {
      if (a == "--device") {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
          *error = "--device needs a controller's path, port or PCB identifier (see kyctl devices)";
          return false;
        }
        out->device = args[++i];
      } else {
        out->device = a.substr(9);
        if (out->device.empty()) {
          *error = "--device= needs a controller's path, port or PCB identifier";
          return false;
        }
      }
    } else if (i > 0 && a == "--config-dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        *error = "--config-dir needs a folder";
        return false;
      }
      out->configDir = args[++i];
    } else if (i > 0 && a.rfind("--config-dir=", 0) == 0) {
      out->configDir = a.substr(13);
    } else {
      rest.push_back(a);
    }
  }
  // An error inside the loop leaves the caller's list as it was; the checks below run after it has
  // been replaced.
  args = rest;
  if (!out->configDir.empty()) {
    const QString problem = configDirectoryOverrideProblem(QString::fromStdString(out->configDir));
    if (!problem.isEmpty()) {
      *error = "--config-dir: " + problem.toStdString();
      return false;
    }
  }
  // Tested after the loop, because the two options may come in either order.
  if (out->simulate && !out->replayFile.empty()) {
    *error = "--simulate and --replay exclude each other";
    return false;
  }
  return true;
}

bool applyLaunchOptions(const LaunchOptions& options, std::string* error) {
  if (!options.configDir.empty())
    setConfigDirectoryOverride(QString::fromStdString(options.configDir));
  selectController(options.device);
  // The trace is opened before a backend is installed, so a file that cannot be opened stops the
  // start with no backend set here.
  if (!options.traceFile.empty() && !wiretrace::open(options.traceFile)) {
    *error = "cannot open trace file " + options.traceFile;
    return false;
  }
  if (options.simulate)
    return installSimulator(options.scenario, error) != nullptr;
  if (!options.replayFile.empty()) {
    std::unique_ptr<HidBackend> replay = makeReplayBackend(options.replayFile, error);
    // The error string was handed to makeReplayBackend, so nothing is added to it here.
    if (!replay)
      return false;
    setHidBackend(std::move(replay));
    return true;
  }
  setHidBackend(makeHidapiBackend());
  return true;
}
