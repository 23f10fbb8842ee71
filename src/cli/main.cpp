// kyctl: the headless command-line companion of the desktop tool.
#include "cli/cli.h"
#include "core/config/config_dir.h"
#include "core/link/device_clock.h"
#include "core/link/diagnostics.h"
#include "core/link/usb_hid.h"
#include "sim/launch_options.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Ends with the "Commands:" heading because printUsage adds the command table right below it.
const char* const kUsage =
    "usage: kyctl [--simulate[=ky|kym|FILE] | --replay TRACE] [--trace FILE] [--json] [--verbose]\n"
    "             [--config-dir DIR] [--device SELECTOR] [--wait SECONDS] COMMAND [ARGS]\n\n"
    "Options:\n"
    "  --simulate[=ky|kym|FILE]  talk to the virtual controller (built-in profile\n"
    "                            ky or kym, or a JSON scenario file) instead of USB\n"
    "  --trace FILE              append every HID exchange to FILE\n"
    "  --replay TRACE            answer every exchange from a trace recorded with --trace\n"
    "                            (a request that differs from the recording fails)\n"
    "  --real-time               with --simulate or --replay: wait in real time (the\n"
    "                            default is the virtual clock: waits take no time)\n"
    "  --config-dir DIR          the folder of Test.ini and Soft.ini (default: see below)\n"
    "  --device SELECTOR         the controller to use: its path, USB port (1-3.2) or PCB\n"
    "                            identifier (see kyctl devices); default: the first found\n"
    "  --wait SECONDS            wait that long for a controller another program uses\n"
    "                            (default: refuse at once, exit 1)\n"
    "  --json                    machine-readable output: one JSON object or array on\n"
    "                            standard output at every exit\n"
    "  --verbose                 diagnostic lines on standard error (without it only\n"
    "                            warnings and the one error line go there)\n"
    "  --help                    this text; COMMAND --help for a command\n"
    "  --version                 the program's version\n\n"
    "Exit status: 0 success, 1 device or data error, 2 usage error, 3 a sensor test\n"
    "(test) whose verdict is not \"OK\".\n\n"
    "Commands:\n";

// The caller picks the stream: requested help goes to standard output, while the usage shown for a
// missing command goes to standard error.
void printUsage(FILE* out) {
  std::fputs(kUsage, out);
  for (const cli::Command& c : cli::commands())
    std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  // The folder is looked up at this moment, so an override must be in place before the call.
  std::fprintf(out, "\nConfiguration folder: %s (%s)\n", qPrintable(configDirectory()),
               qPrintable(configDirectorySource()));
}

} // namespace

namespace {

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // --json holds for the whole run, errors in the options included.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--json")
      cli::beginJsonOutput();
  LaunchOptions options;
  std::string error;
  // Options such as --device are unknown to the loop below. One that remained in args would land
  // in rest and be refused as an unknown option or passed to the command.
  if (!extractLaunchOptions(args, &options, &error))
    return cli::fail(cli::UsageError, error);

  cli::Context ctx;
  std::vector<std::string> rest;
  int waitMs = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    // The options of this loop are recognised after the command name too, so "login --json" works
    // and the command does not see the flag.
    if (args[i] == "--json") {
      ctx.json = true;
    } else if (args[i] == "--wait" || args[i].rfind("--wait=", 0) == 0) {
      std::string value;
      if (args[i] == "--wait") {
        if (i + 1 >= args.size())
          return cli::fail(cli::UsageError, "--wait needs a number of seconds");
        value = args[++i];
      } else {
        // Seven is the length of "--wait=": "--wait=2.5" leaves "2.5", which becomes 2500 ms.
        value = args[i].substr(7);
      }
      bool ok = false;
      const double seconds = QString::fromStdString(value).toDouble(&ok);
      // Written as !(seconds >= 0) because NaN fails every comparison and would slip past a plain
      // "seconds < 0". The upper limit gives 86,400,000 ms, which fits a 32-bit int.
      if (!ok || !(seconds >= 0) || seconds > 86400)
        return cli::fail(cli::UsageError,
                         "--wait needs a number of seconds from 0 to 86400 (got " + value + ")");
      waitMs = static_cast<int>(seconds * 1000);
    } else if (args[i] == "--verbose")
      setDiagnosticsVerbose(true);
    else
      rest.push_back(args[i]);
  }
  // kyctl holds the controller's lock for its whole command, through any reconnection.
  setLockOwnerName("kyctl");
  // Set before any command can open a controller. Without --wait the time is 0.
  setLockPolicy(waitMs, true);
  if (rest.empty()) {
    printUsage(stderr);
    return cli::fail(cli::UsageError, "no command given (see kyctl --help)");
  }
  if (rest[0] == "--version") {
    std::printf("kyctl %s\n", KY_VERSION);
    return cli::Ok;
  }
  if (rest[0] == "--help" || rest[0] == "-h" || rest[0] == "help") {
    // Help returns before applyLaunchOptions is reached, so the folder is set here; otherwise the
    // usage text would show a folder that ignores --config-dir.
    if (!options.configDir.empty())
      setConfigDirectoryOverride(QString::fromStdString(options.configDir));
    printUsage(stdout);
    return cli::Ok;
  }
  // Whatever still starts with a dash was recognised by neither parser.
  if (!rest[0].empty() && rest[0][0] == '-')
    return cli::fail(cli::UsageError, "unknown option " + rest[0] + " (see kyctl --help)");
  for (const cli::Command& c : cli::commands()) {
    if (rest[0] != c.name)
      continue;
    const std::vector<std::string> cmdArgs(rest.begin() + 1, rest.end());
    // Help is answered before the launch options are applied, so it works even if those would
    // fail, for instance with an unreadable trace.
    if (cli::wantsHelp(cmdArgs)) {
      std::fputs(c.help, stdout);
      return cli::Ok;
    }
    cli::setJsonCommand(c.name);
    // Against the virtual controller the protocol's waits pass in virtual time: a run
    // that waits 10 s of protocol time returns at once, with exact trace times.
    if ((options.simulate || !options.replayFile.empty()) && !options.realTime)
      deviceClock().setVirtual(true);
    // Runs after the clock has been switched. A failure here is reported as a data error, unlike a
    // malformed option, which is a usage error.
    if (!applyLaunchOptions(options, &error))
      return cli::fail(cli::DataError, error);
    return c.run(ctx, cmdArgs);
  }
  return cli::fail(cli::UsageError, "unknown command " + rest[0] + " (see kyctl --help)");
}

} // namespace

// The application object comes first and outlives the whole run, as Qt expects for services that
// depend on it.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Standard output carries the command's result only.
  setDiagnosticStream(stderr);
  // run() returns its exit code on every path and does not end the process itself, so finish()
  // sees each outcome.
  return cli::finish(run(argc, argv));
}
