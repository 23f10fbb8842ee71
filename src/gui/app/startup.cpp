// Start-up rules of the desktop program.
#include "gui/app/startup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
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

namespace {

// Owned by this user and closed to everybody else: nobody else can create, replace or
// hold a file in it.
bool privateFolder(const QString& path) {
  if (!QFileInfo(path).isDir())
    return false;
#ifdef Q_OS_UNIX
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return false;
  return st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
#else
  return true;
#endif
}

} // namespace

QString SingleInstance::defaultFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty() && privateFolder(runtime))
    return runtime;
  // No private runtime folder (XDG_RUNTIME_DIR unset and its stand-in in the shared
  // temporary folder taken by someone else): a folder under the user's own data folder.
  const QString own = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                          .filePath(QStringLiteral("KYController/instance"));
  QDir().mkpath(own);
  QFile::setPermissions(own,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return own;
}

QString SingleInstance::sessionName(const QString& deviceSelector) {
  QString session = qEnvironmentVariable("XDG_SESSION_ID");
  for (const char* display : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const QString d = qEnvironmentVariable(display);
    if (!d.isEmpty()) {
      session += QLatin1Char('/') + d;
      break;
    }
  }
  if (!deviceSelector.isEmpty())
    session += QStringLiteral("\n--device ") + deviceSelector;
  return QStringLiteral("kycontroller-") +
         QString::fromLatin1(
             QCryptographicHash::hash(session.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

SingleInstance::SingleInstance(const QString& folder, const QString& name)
    : folder_(folder), name_(name) {}

SingleInstance::~SingleInstance() {
  release();
}

QString SingleInstance::lockPath() const {
  return QDir(folder_).filePath(name_ + QStringLiteral(".lock"));
}

QString SingleInstance::serverName() const {
#ifdef Q_OS_WIN
  // A named pipe; the user's name keeps the users of one machine apart.
  return name_ + QLatin1Char('-') + qEnvironmentVariable("USERNAME");
#else
  return QDir(folder_).filePath(name_ + QStringLiteral(".socket"));
#endif
}

SingleInstance::Outcome SingleInstance::acquire(int connectTimeoutMs, int answerTimeoutMs) {
  message_.clear();
  if (lock_)
    return Acquired;
  auto lock = std::make_unique<QLockFile>(lockPath());
  // Only a lock whose process is gone is stale; a long run keeps its lock.
  lock->setStaleLockTime(0);
  QLocalSocket socket;
  QElapsedTimer clock;
  clock.start();
  // The holder may have just taken the lock and not listen yet, or be on its way out.
  for (;;) {
    if (lock->tryLock(0)) {
      lock_ = std::move(lock);
      listen();
      return Acquired;
    }
    if (lock->error() != QLockFile::LockFailedError) {
      message_ = QStringLiteral("cannot create the instance lock %1 (%2)")
                     .arg(lockPath(), lock->error() == QLockFile::PermissionError
                                          ? QStringLiteral("no permission")
                                          : QStringLiteral("unknown error"));
      return Failed;
    }
    socket.connectToServer(serverName());
    if (socket.waitForConnected(200))
      break;
    socket.abort();
    if (clock.elapsed() >= connectTimeoutMs) {
      message_ = holderText() + QStringLiteral(" but cannot be reached; not started");
      return Unreachable;
    }
    QThread::msleep(100);
  }
  return askHolder(socket, answerTimeoutMs);
}

QString SingleInstance::holderText() const {
  qint64 pid = 0;
  QString host;
  QString app;
  QLockFile(lockPath()).getLockInfo(&pid, &host, &app);
  return QStringLiteral("another KYController (process %1) holds %2")
      .arg(pid > 0 ? QString::number(pid) : QStringLiteral("?"), lockPath());
}

SingleInstance::Outcome SingleInstance::askHolder(QLocalSocket& socket, int answerTimeoutMs) {
  QElapsedTimer clock;
  clock.start();
  socket.write("raise\n");
  socket.waitForBytesWritten(qMax(1, answerTimeoutMs));
  QByteArray answer;
  while (!answer.contains('\n') && clock.elapsed() < answerTimeoutMs) {
    if (!socket.waitForReadyRead(qMax(1, answerTimeoutMs - static_cast<int>(clock.elapsed()))))
      break;
    answer += socket.readAll();
  }
  socket.abort();
  if (answer.startsWith("shown\n"))
    return Raised;
  message_ =
      holderText() +
      QStringLiteral(" but did not answer within %1 s; not started").arg(answerTimeoutMs / 1000.0);
  return Unreachable;
}

bool SingleInstance::listen() {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket left by a holder that is gone: the lock is ours, so nobody listens on it.
  QLocalServer::removeServer(serverName());
  if (!server_->listen(serverName())) {
    message_ = QStringLiteral("later starts cannot reach this one: %1 (%2)")
                   .arg(serverName(), server_->errorString());
    server_.reset();
    return false;
  }
  QLocalServer* server = server_.get();
  QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
        if (!peer->canReadLine()) {
          if (peer->bytesAvailable() > 64) // no request is that long
            peer->abort();
          return;
        }
        if (peer->readLine(64) == "raise\n") {
          if (raise_)
            raise_();
          peer->write("shown\n");
          peer->flush();
        }
        peer->disconnectFromServer();
      });
    }
  });
  return true;
}

void SingleInstance::release() {
  server_.reset(); // closes the server and removes its socket
  if (lock_)
    lock_->unlock();
  lock_.reset();
}

} // namespace startup
