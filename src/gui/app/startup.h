// Start-up rules of the desktop program: upgrader hand-off, font, single-instance guard.
#pragma once

#include <QScreen>
#include <QSharedMemory>
#include <QString>
#include <QStringList>

namespace startup {

// The upgrader hand-off for the executable at exePath: the upgrader lives in
// "update/" beside the program and gets the program's file name and version.
struct UpgraderLaunch {
  QString program;
  QStringList arguments;
  QString workingFolder;
};
UpgraderLaunch upgraderLaunch(const QString& exePath, const QString& version);
// Starts the upgrader detached; its outcome is ignored (a missing upgrader changes nothing).
bool startUpgrader(const UpgraderLaunch& launch);

// 8 points on dense screens (125 dpi and more), 11 otherwise.
int fontPointSizeForDpi(double dpi);
// The vertical density the system reports for screen (e.g. 144 at 150 %), before
// Qt's high-DPI scaling: with scaling on, Qt divides the logical density by its
// rounded scale factor, and a 150 % screen would read as 96 (or 72) dpi.
double systemDpiY(const QScreen& screen);
// "Microsoft YaHei" where installed, else a CJK-capable sans family of the platform.
QString uiFontFamily();

// "English" for US English, "Chinese" for simplified Chinese (China), else empty.
QString languageDiagnostic();

// The single-instance guard, one per user session. acquire() clears a segment left by a
// crashed instance (attach, detach) and then creates the one-byte segment; false when
// another instance of the same session holds it. A second start asks the holder to
// show its window (requestRaise) and leaves.
class SingleInstance {
public:
  static constexpr const char* kKey = "windows vudavo driver";
  // kKey scoped to the user and the login session (display): other users and other
  // sessions run their own instance.
  static QString sessionKey();
  explicit SingleInstance(const QString& key = sessionKey());
  bool acquire();
  void release();
  // From a second start: asks the holder to show its window. false when none holds it.
  bool requestRaise();
  // In the holder: true once for every raise request since the last call.
  bool takeRaiseRequest();

private:
  QSharedMemory memory_;
};

} // namespace startup
