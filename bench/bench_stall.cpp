// The window's stall report: opens the desktop tool's main window, drives it (a view, or a
// script of operator actions) and prints how long the GUI thread was kept from its events.
#include "core/link/diagnostics.h"
#include "gui/app/kycontroller.h"
#include "gui/app/startup.h"
#include "sim/launch_options.h"
#include "stall/stall_report.h"
#include "stall/stall_script.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads the command line in two passes, the launch options first and the tool's own arguments
// after, then shows the main window with a StallMonitor beside it. Once the event loop runs, a 500
// ms timer either hands the window to a StallScript or opens the asked view, which gets another
// 1000 ms before the measurement begins. Both ways print their result to stdout and quit the loop.
// Bad arguments and launch options that cannot be applied end with status 2 before the window
// exists.
const char* const kUsage =
    "usage: bench_stall [--simulate[=ky|kym|FILE] | --replay TRACE] [--trace FILE]\n"
    "                   [--real-time] [--config-dir DIR] [--verbose]\n"
    "                   SECONDS [--view 2d|dac|cdc | --script STEPS]\n\n"
    "Opens the desktop tool's main window and measures how long its GUI thread is kept\n"
    "from its events: every event is timed, and a 1 ms precise timer measures the lateness\n"
    "between them. Prints \"longest stall <x> ms, p99 <y> ms\".\n\n"
    "  SECONDS                   how long to measure (with --script: after each step)\n"
    "  --view 2d|dac|cdc         open that view first (default: the window as it starts)\n"
    "  --script STEPS            run these operator actions one after the other, SECONDS\n"
    "                            of running after each answer, and report every step and\n"
    "                            the whole sequence. STEPS: a comma list of startup,\n"
    "                            param-set, reload, export, import, dac, 2d, cdc, uart,\n"
    "                            touch, or \"default\" for startup,param-set,export,import,dac\n"
    "  --help                    this text\n\n"
    "The other options are the desktop tool's. Without a display, run it with\n"
    "QT_QPA_PLATFORM=offscreen or under xvfb-run.\n";

// Returns the exit status, so that main can print the reason and leave in one statement.
int usage(const char* why) {
  std::fprintf(stderr, "bench_stall: %s\n\n%s", why, kUsage);
  return 2;
}

} // namespace

int main(int argc, char* argv[]) {
  // Help is looked for before any parsing, so it answers with status 0 even beside arguments that
  // would be refused.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  // Qt needs this attribute set before the application object is constructed.
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  std::vector<std::string> args(argv, argv + argc);
  LaunchOptions options;
  std::string error;
  if (!extractLaunchOptions(args, &options, &error))
    return usage(error.c_str());

  double seconds = 0;
  QString view;
  QStringList steps;
  bool verbose = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--verbose") {
      verbose = true;
    } else if (a == "--view" && i + 1 < args.size()) {
      view = QString::fromStdString(args[++i]);
      if (view != "2d" && view != "dac" && view != "cdc")
        return usage("--view takes 2d, dac or cdc");
    } else if (a == "--script" && i + 1 < args.size()) {
      const QString text = QString::fromStdString(args[++i]);
      QString why;
      if (text == QLatin1String("default"))
        steps = defaultStallScript();
      else if (!parseStallScript(text, &steps, &why))
        return usage(qPrintable("--script: " + why));
    } else if (seconds <= 0 && !a.empty() && a[0] != '-') {
      char* end = nullptr;
      seconds = std::strtod(a.c_str(), &end);
      // Text left after the number is refused: "2.5" passes, "5s" stops at the s.
      if (*end != '\0' || seconds <= 0)
        return usage("SECONDS must be a number of seconds above 0");
    } else {
      // A second number ends here too, since seconds is already set: in "5 10" the 10 is an
      // unknown argument. So does --view or --script as the last word, with no value after it.
      return usage(("unknown " + std::string(a[0] == '-' ? "option " : "argument ") + a).c_str());
    }
  }
  if (seconds <= 0)
    return usage("SECONDS is missing");
  if (!steps.isEmpty() && !view.isEmpty())
    return usage("--script goes without --view");

  // Built only after the arguments are accepted, so usage errors are reported even where no
  // display can be opened.
  KYApplication app(argc, argv);
  setDiagnosticStream(stderr);
  setDiagnosticsVerbose(verbose);
  // The window's own font, as the desktop tool sets it.
  double dpi = 96;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    dpi = startup::systemDpiY(*screen);
  QApplication::setFont(QFont(startup::uiFontFamily(), startup::fontPointSizeForDpi(dpi)));
  if (!applyLaunchOptions(options, &error)) {
    std::fprintf(stderr, "bench_stall: %s\n", error.c_str());
    return 2;
  }

  KYController window;
  window.show();
  // The timer lambdas hold main's locals by reference; these stay alive because main waits in
  // app.exec() until quit.
  StallMonitor monitor(app);
  // Let the window settle first; then open the view (or run the script) and measure.
  QTimer::singleShot(500, &window, [&] {
    if (!steps.isEmpty()) {
      // The window has settled (its own start-up answered); the script measures from its
      // first step to the end of its last.
      auto* script = new StallScript(window, monitor, steps, static_cast<int>(seconds * 1000));
      // Connected before start(), so that the end of the script cannot be missed.
      QObject::connect(script, &StallScript::finished, &app, [&](const QStringList& lines) {
        for (const QString& line : lines)
          std::printf("%s\n", qPrintable(line));
        // Flushed now, so that the lines are out before the window and application are torn down.
        std::fflush(stdout);
        app.quit();
      });
      monitor.start();
      script->start();
      // Without this return the timers below would quit the application after 1000 ms plus
      // SECONDS, cutting a longer script short.
      return;
    }
    // An empty view matches no branch and leaves the window as it started.
    if (view == "2d")
      window.Show2DPic();
    else if (view == "dac")
      window.ShowDACPic();
    else if (view == "cdc")
      window.Show1DPic();
    // Steady state: the view's first paint (surface creation) is not counted.
    QTimer::singleShot(1000, &window, [&] {
      monitor.start();
      // With SECONDS at 5 the quit comes about 6.5 s after the loop starts: 500 + 1000 + 5000 ms.
      QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&] {
        std::printf("%s\n", qPrintable(monitor.summary()));
        std::fflush(stdout);
        app.quit();
      });
    });
  });
  return app.exec();
}
