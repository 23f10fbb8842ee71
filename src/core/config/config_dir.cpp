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

QString programConfig() {
  const QString app =
      QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
  return QDir(app).filePath(QStringLiteral("config"));
}

QString userConfig() {
  // Both programs share one folder, whatever their own names are.
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("KYController"));
}

} // namespace

QString configDirectory() {
  {
    QMutexLocker lock(&mutex());
    if (!overrideDir().isEmpty())
      return overrideDir();
  }
  const QString program = programConfig();
  return writableFolder(program) ? program : userConfig();
}

QString configDirectorySource() {
  {
    QMutexLocker lock(&mutex());
    if (!overrideDir().isEmpty())
      return QStringLiteral("--config-dir");
  }
  return writableFolder(programConfig()) ? QStringLiteral("program folder")
                                         : QStringLiteral("user folder");
}

QString configFile(const QString& name) {
  return QDir(configDirectory()).filePath(name);
}

void setConfigDirectoryOverride(const QString& dir) {
  QMutexLocker lock(&mutex());
  overrideDir() = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}
