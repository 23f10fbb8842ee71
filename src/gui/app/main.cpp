// Entry of the desktop program: upgrader hand-off, font, single instance, main window.
#include "gui/app/kycontroller.h"
#include "gui/app/startup.h"
#include "sim/launch_options.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QThread>
#include <cstdio>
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

  QApplication app(argc, argv);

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

  // 8.-10. One instance only; a second one leaves quietly.
  startup::SingleInstance guard;
  int rc = 0;
  if (guard.acquire()) {
    KYController window;
    window.show();
    rc = app.exec();
  }
  guard.release();
  return rc;
}
