// Start-up rules of the desktop program.
#include "gui/app/startup.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace startup {

// Works out what the program needs at start: the upgrader's command, the font, a language word and
// the single-instance guard. The guard is a shared segment of one byte. acquire() creates it and
// writes 0, requestRaise() in a second process writes 1, and takeRaiseRequest() in the holder
// reads the byte and clears it. The holder has to stay attached until release(), and each access
// to the byte is made under the segment's lock.
UpgraderLaunch upgraderLaunch(const QString& exePath, const QString& version) {
  const QFileInfo exe(exePath);
  const QString updateFolder = exe.absolutePath() + QStringLiteral("/update/");
#ifdef Q_OS_WIN
  const QString upgraderName = QStringLiteral("ZAZurevezi.exe");
#else
  const QString upgraderName = QStringLiteral("ZAZurevezi");
#endif
  UpgraderLaunch l;
  l.program = QDir::toNativeSeparators(updateFolder + upgraderName);
  l.arguments = QStringList{exe.fileName(), version};
  l.workingFolder = QDir::toNativeSeparators(updateFolder);
  return l;
}

bool startUpgrader(const UpgraderLaunch& launch) {
  if (!QFileInfo(launch.program).isFile())
    return false;
  // Started detached, the upgrader can outlive this program.
  return QProcess::startDetached(launch.program, launch.arguments, launch.workingFolder);
}

int fontPointSizeForDpi(double dpi) {
  // A density of zero or less cannot be divided by and gets the normal size.
  if (dpi <= 0)
    return 11;
  // 96 dpi gives 1.0 and 120 dpi 0.8, both 11 points; 125 dpi gives exactly 0.768 and 144 dpi
  // about 0.667, both 8 points.
  const double ratio = 96.0 / dpi;
  return (ratio <= 0.768 && ratio < 1.0) ? 8 : 11;
}

double systemDpiY(const QScreen& screen) {
  // The device pixel ratio holds Qt's screen factor and a global factor set with
  // QT_SCALE_FACTOR; only the first belongs to the system's density.
  bool ok = false;
  double global = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  // A variable that is unset, not a number or not positive counts as no global factor.
  if (!ok || global <= 0)
    global = 1;
  // A logical 72 dpi at pixel ratio 2 gives 144 when no global factor is set.
  return screen.logicalDotsPerInchY() * screen.devicePixelRatio() / global;
}

QString uiFontFamily() {
  const QStringList families = QFontDatabase().families();
  const QString wanted = QStringLiteral("Microsoft YaHei");
  if (families.contains(wanted))
    return wanted;
  // Chinese texts need a CJK-capable face on systems without the Windows font.
  for (const char* f : {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
                        "PingFang SC", "Droid Sans Fallback"})
    if (families.contains(QLatin1String(f)))
      return QLatin1String(f);
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QString languageDiagnostic() {
  const QLocale system = QLocale::system();
  if (system.language() == QLocale::English && system.country() == QLocale::UnitedStates)
    return QStringLiteral("English");
  if (system.language() == QLocale::Chinese && system.country() == QLocale::China)
    return QStringLiteral("Chinese");
  return QString();
}

QString SingleInstance::sessionKey() {
  QString session = qEnvironmentVariable("XDG_SESSION_ID");
  // The first display variable that is set wins, Wayland before X11. User 1000 in session 2 on
  // display :0 gets kKey followed by "/1000/2/:0".
  for (const char* display : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const QString d = qEnvironmentVariable(display);
    if (!d.isEmpty()) {
      session += QLatin1Char('/') + d;
      break;
    }
  }
#ifdef Q_OS_UNIX
  const QString user = QString::number(::getuid());
#else
  const QString user = qEnvironmentVariable("USERNAME");
#endif
  return QString::fromLatin1(kKey) + QLatin1Char('/') + user + QLatin1Char('/') + session;
}

SingleInstance::SingleInstance(const QString& key) : memory_(key) {}

bool SingleInstance::acquire() {
  // Detaching removes the segment only if nobody else is attached. A running holder keeps it
  // alive, and create() below then fails.
  if (memory_.attach(QSharedMemory::ReadOnly))
    memory_.detach();
  if (!memory_.create(1, QSharedMemory::ReadWrite))
    return false;
  memory_.lock();
  *static_cast<char*>(memory_.data()) = 0;
  memory_.unlock();
  return true;
}

void SingleInstance::release() {
  // A second start never attached memory_, so there may be nothing to detach.
  if (memory_.isAttached())
    memory_.detach();
}

bool SingleInstance::requestRaise() {
  // A separate object attaches to the same key, so memory_ stays unattached in the second start.
  QSharedMemory holder(memory_.key());
  if (!holder.attach(QSharedMemory::ReadWrite))
    return false;
  holder.lock();
  *static_cast<char*>(holder.data()) = 1;
  holder.unlock();
  holder.detach();
  return true;
}

bool SingleInstance::takeRaiseRequest() {
  if (!memory_.isAttached())
    return false;
  memory_.lock();
  char* flag = static_cast<char*>(memory_.data());
  // Read and clear share one lock, so a request cannot slip in between and be lost. Several
  // requests before one call give a single true.
  const bool asked = *flag != 0;
  *flag = 0;
  memory_.unlock();
  return asked;
}

} // namespace startup
