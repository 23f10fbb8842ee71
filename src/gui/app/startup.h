// Start-up rules of the desktop program: upgrader hand-off, font, single-instance guard.
#pragma once

#include <QScreen>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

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

// The single-instance guard, one per user session. The instance is a lock file in the
// user's private runtime folder (mode 0700: nobody else can create or hold it) and a
// local server beside it through which a second start asks the holder to show its
// window. A lock left by a process that is gone counts as free.
class SingleInstance {
public:
  enum Outcome {
    Acquired,    // this process holds the instance; later starts reach onRaise
    Raised,      // another instance holds it and has shown its window
    Unreachable, // held by a live process that did not answer (see message())
    Failed,      // the lock could not be created (see message())
  };
  // The user's runtime folder when it is private to the user (owned by them, mode 0700),
  // else a folder of the user's own data location, made private.
  static QString defaultFolder();
  // The file name stem of the login session (display): other sessions run their own
  // instance. With a device selector (--device), the stem of that controller's instance
  // in the session: one window per controller; without one, the session's as before.
  static QString sessionName(const QString& deviceSelector = QString());
  explicit SingleInstance(const QString& folder = defaultFolder(),
                          const QString& name = sessionName());
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the instance, or asks its holder to show its window. Waits at most
  // connectTimeoutMs for the holder's server and answerTimeoutMs for its answer.
  Outcome acquire(int connectTimeoutMs = 3000, int answerTimeoutMs = 10000);
  void release();
  // In the holder: runs for every later start, before that start is answered.
  void onRaise(std::function<void()> raise) { raise_ = std::move(raise); }
  QString message() const { return message_; }
  QString lockPath() const;
  QString serverName() const;

private:
  Outcome askHolder(QLocalSocket& socket, int answerTimeoutMs);
  QString holderText() const;
  bool listen();

  QString folder_;
  QString name_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> raise_;
  QString message_;
};

} // namespace startup
