// Entry of the desktop program: upgrader hand-off, font, single instance, main window.
#include "core/config/config_dir.h"
#include "gui/app/kycontroller.h"
#include "gui/app/stall_report.h"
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

int main(int argc, char* argv[]) {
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

  // --stall-report SECONDS [--view 2d|dac|cdc]: open that view, measure how long the
  // GUI thread is kept from its events, print one line and exit.
  double stallSeconds = 0;
  QString stallView;
  bool openKeyRegions = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--key-regions")
      openKeyRegions = true;
    if (args[i] == "--stall-report" && i + 1 < args.size()) {
      stallSeconds = std::atof(args[i + 1].c_str());
      if (stallSeconds <= 0) {
        std::fprintf(stderr, "KYController: --stall-report needs a number of seconds\n");
        return 2;
      }
    } else if (args[i] == "--view" && i + 1 < args.size()) {
      stallView = QString::fromStdString(args[i + 1]);
      if (stallView != "2d" && stallView != "dac" && stallView != "cdc") {
        std::fprintf(stderr, "KYController: --view takes 2d, dac or cdc\n");
        return 2;
      }
    }
  }

  KYApplication app(argc, argv);

  // 2. Without arguments the upgrader gets its chance first.
  if (!anyArgument) {
    startup::startUpgrader(startup::upgraderLaunch(QCoreApplication::applicationFilePath(),
                                                   QLatin1String(KYController::kVersion)));
    QThread::msleep(500);
  }

  // 3. Language diagnostic (the interface language is chosen in the window).
  const QString language = startup::languageDiagnostic();
  if (!language.isEmpty())
    std::printf("%s\n", qPrintable(language));

  // 4.-7. Application font by the system's screen density (not the density Qt
  // reports once its high-DPI scaling has divided it).
  double dpi = 96;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    dpi = startup::systemDpiY(*screen);
  QFont font(startup::uiFontFamily(), startup::fontPointSizeForDpi(dpi));
  QApplication::setFont(font);

  if (!applyLaunchOptions(options, &error)) {
    std::fprintf(stderr, "KYController: %s\n", error.c_str());
    return 2;
  }

  std::printf("configuration folder: %s\n", qPrintable(configDirectory()));

  // 8.-10. One instance only; a second one leaves quietly.
  startup::SingleInstance guard;
  int rc = 0;
  if (guard.acquire()) {
    KYController window;
    window.show();
    if (openKeyRegions)
      QTimer::singleShot(0, &window, &KYController::showUserInterface);
    std::unique_ptr<StallMonitor> monitor;
    if (stallSeconds > 0) {
      monitor = std::make_unique<StallMonitor>(app);
      // Let the window settle first; then open the view and measure.
      QTimer::singleShot(500, &window, [&] {
        if (stallView == "2d")
          window.Show2DPic();
        else if (stallView == "dac")
          window.ShowDACPic();
        else if (stallView == "cdc")
          window.Show1DPic();
        // Steady state: the view's first paint (surface creation) is not counted.
        QTimer::singleShot(1000, &window, [&] {
          monitor->start();
          QTimer::singleShot(static_cast<int>(stallSeconds * 1000), &app, [&] {
            std::printf("%s\n", qPrintable(monitor->summary()));
            std::fflush(stdout);
            app.quit();
          });
        });
      });
    }
    rc = app.exec();
  }
  guard.release();
  return rc;
}
