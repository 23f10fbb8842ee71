// Entry of the desktop program: upgrader hand-off, font, single instance, main window.
#include "core/config/config_dir.h"
#include "core/link/diagnostics.h"
#include "core/link/usb_hid.h"
#include "gui/app/kycontroller.h"
#include "gui/app/startup.h"
#include "sim/launch_options.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: KYController [--simulate[=ky|kym|FILE] | --replay TRACE] [--trace FILE]\n"
    "                    [--real-time] [--config-dir DIR] [--device SELECTOR]\n"
    "                    [--key-regions] [--verbose]\n"
    "                    [Qt options]\n\n"
    "Maintenance and production-test tool for USB touch-screen controllers.\n\n"
    "Options:\n"
    "  --simulate[=ky|kym|FILE]  talk to the virtual controller (built-in profile ky or\n"
    "                            kym, or a JSON scenario file) instead of USB\n"
    "  --replay TRACE            answer every exchange from a trace recorded with --trace\n"
    "  --trace FILE              append every HID exchange to FILE\n"
    "  --real-time               with --simulate or --replay: wait in real time\n"
    "  --config-dir DIR          the folder of Test.ini and Soft.ini\n"
    "  --device SELECTOR         the controller to use: its path, USB port (1-3.2) or PCB\n"
    "                            identifier; one window per controller\n"
    "  --key-regions             open the touch-key region editor at start\n"
    "  --verbose                 print diagnostic lines\n"
    "  --help                    this text\n"
    "  --version                 the program's version\n\n"
    "Without a display, run it with QT_QPA_PLATFORM=offscreen or under xvfb-run.\n"
    "Qt's own options (-platform, -style, …) are accepted too.\n";

// Our options and Qt's (QApplication takes the latter out of argv); launch options are
// taken out of the arguments before this check. *takesValue: the next argument is the
// option's value.
bool knownOption(const std::string& a, bool* takesValue) {
  static const char* const valued[] = {
      "-platform",        "-platformtheme", "-plugin",       "-style",
      "-stylesheet",      "-session",       "-display",      "-geometry",
      "-title",           "-name",          "-visual",       "-ncols",
      "-qwindowgeometry", "-qwindowicon",   "-qwindowtitle", "-qwindowcolors"};
  static const char* const plain[] = {"--key-regions", "--verbose", "-reverse", "-widgetcount",
                                      "-nograb",       "-dograb",   "-sync",    "-cmap"};
  *takesValue = false;
  for (const char* v : valued)
    if (a == v)
      return *takesValue = true;
  for (const char* v : plain)
    if (a == v)
      return true;
  return a.rfind("-style=", 0) == 0 || a.rfind("-qmljsdebugger=", 0) == 0;
}

} // namespace

int main(int argc, char* argv[]) {
  // --help and --version answer before anything needs a display.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("KYController %s\n", KYController::kVersion);
      return 0;
    }
  }

  // 1. High-DPI scaling, before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

  // Our own options (--simulate, --trace) are arguments too: they skip the upgrader.
  const bool anyArgument = argc > 1;
  std::vector<std::string> args(argv, argv + argc);
  LaunchOptions options;
  std::string error;
  if (!extractLaunchOptions(args, &options, &error)) {
    std::fprintf(stderr, "KYController: %s\n", error.c_str());
    return 2;
  }

  bool openKeyRegions = false;
  bool verbose = false;
  // The program takes no other arguments: anything unknown is a usage error.
  for (size_t i = 1; i < args.size(); ++i) {
    bool takesValue = false;
    if (!knownOption(args[i], &takesValue)) {
      std::fprintf(stderr, "KYController: unknown %s %s\n\n%s",
                   args[i].rfind("-", 0) == 0 ? "option" : "argument", args[i].c_str(), kUsage);
      return 2;
    }
    if (takesValue)
      ++i;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--verbose")
      verbose = true;
    if (args[i] == "--key-regions")
      openKeyRegions = true;
  }

  QApplication app(argc, argv);
  // Warnings always, on standard error; diagnostic lines only with --verbose.
  setDiagnosticStream(stderr);
  setDiagnosticsVerbose(verbose);

  // 2. Without arguments the upgrader gets its chance first.
  if (!anyArgument) {
    startup::startUpgrader(startup::upgraderLaunch(QCoreApplication::applicationFilePath(),
                                                   QLatin1String(KYController::kVersion)));
    QThread::msleep(500);
  }

  // 3. Language diagnostic (the interface language is chosen in the window).
  const QString language = startup::languageDiagnostic();
  if (verbose && !language.isEmpty())
    std::printf("%s\n", qPrintable(language));

  // 4.-7. Application font by the system's screen density (not the density Qt
  // reports once its high-DPI scaling has divided it).
  double dpi = 96;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    dpi = startup::systemDpiY(*screen);
  QFont font(startup::uiFontFamily(), startup::fontPointSizeForDpi(dpi));
  QApplication::setFont(font);

  // The window holds its controller's lock while it holds the controller.
  setLockOwnerName("KYController");
  setLockPolicy(0, false);
  if (!applyLaunchOptions(options, &error)) {
    std::fprintf(stderr, "KYController: %s\n", error.c_str());
    return 2;
  }

  if (verbose)
    std::printf("configuration folder: %s\n", qPrintable(configDirectory()));

  // 8.-10. One instance per user session; a second start shows the running window and
  // leaves. A holder that cannot be reached is reported, never taken for a running window.
  // With --device, one instance per controller: a station runs a window per fixture.
  startup::SingleInstance guard(
      startup::SingleInstance::defaultFolder(),
      startup::SingleInstance::sessionName(QString::fromStdString(options.device)));
  switch (guard.acquire()) {
  case startup::SingleInstance::Acquired:
    break;
  case startup::SingleInstance::Raised:
    if (verbose)
      std::printf("the running KYController shows its window\n");
    return 0;
  case startup::SingleInstance::Unreachable:
  case startup::SingleInstance::Failed:
    std::fprintf(stderr, "KYController: %s\n", qPrintable(guard.message()));
    return 1;
  }
  if (!guard.message().isEmpty())
    std::fprintf(stderr, "KYController: warning: %s\n", qPrintable(guard.message()));
  int rc = 0;
  {
    KYController window;
    window.show();
    guard.onRaise([&] {
      window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
      window.show();
      window.raise();
      window.activateWindow();
      if (verbose) {
        std::printf("a second start asked for the window: shown\n");
        std::fflush(stdout);
      }
    });
    if (openKeyRegions)
      QTimer::singleShot(0, &window, &KYController::showUserInterface);
    rc = app.exec();
    guard.onRaise(nullptr);
  }
  guard.release();
  return rc;
}
