// The configuration folder rule.
#include "core/config/config_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace {

QMutex& mutex() {
  static QMutex m;
  return m;
}

QString& overrideDir() {
  static QString dir;
  return dir;
}

// A folder counts as writable when it is, or when it does not exist yet and its
// parent is.
bool writableFolder(const QString& path) {
  const QFileInfo info(path);
  if (info.exists())
    return info.isDir() && info.isWritable();
  const QFileInfo parent(info.absolutePath());
  return parent.isDir() && parent.isWritable();
}

// The program's own folder, unless it was installed under a system prefix.
bool programFolderUsable(const QString& programDir) {
  return !isSystemProgramFolder(programDir) &&
         writableFolder(QDir(programDir).filePath(QStringLiteral("config")));
}

QString programDir() {
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                      : QDir::currentPath();
}

QString programConfig() {
  return QDir(programDir()).filePath(QStringLiteral("config"));
}

QString userConfig() {
  // Both programs share one folder, whatever their own names are.
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("KYController"));
}

} // namespace

bool isSystemProgramFolder(const QString& dir) {
  // Package managers own these trees: a program run from them (even as root) keeps its
  // settings in the user's folder, so that nothing is left behind on removal.
  QString path = QFileInfo(dir).canonicalFilePath();
  if (path.isEmpty())
    path = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
  for (const char* prefix : {"/usr", "/opt", "/bin", "/sbin", "/lib", "/snap"}) {
    const QString p = QLatin1String(prefix);
    if (path == p || path.startsWith(p + QLatin1Char('/')))
      return true;
  }
  return false;
}

QString configDirectory() {
  {
    QMutexLocker lock(&mutex());
    if (!overrideDir().isEmpty())
      return overrideDir();
  }
  return programFolderUsable(programDir()) ? programConfig() : userConfig();
}

QString configDirectorySource() {
  {
    QMutexLocker lock(&mutex());
    if (!overrideDir().isEmpty())
      return QStringLiteral("--config-dir");
  }
  return programFolderUsable(programDir()) ? QStringLiteral("program folder")
                                           : QStringLiteral("user folder");
}

QString configFile(const QString& name) {
  return QDir(configDirectory()).filePath(name);
}

QString configDirectoryOverrideProblem(const QString& dir) {
  const QFileInfo info(dir);
  const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
  if (!info.exists())
    return QStringLiteral("the configuration folder %1 does not exist").arg(shown);
  if (!info.isDir())
    return QStringLiteral("the configuration folder %1 is not a folder").arg(shown);
  return QString();
}

void setConfigDirectoryOverride(const QString& dir) {
  QMutexLocker lock(&mutex());
  overrideDir() = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}
