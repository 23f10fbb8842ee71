// Runs the built kyctl as a user would, in a given working folder.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct KyctlRun {
  int code;
  QByteArray out;
  QByteArray err;
};

inline KyctlRun runKyctl(const QStringList& args, const QString& workDir = QString()) {
  QProcess p;
  if (!workDir.isEmpty())
    p.setWorkingDirectory(workDir);
  p.start(QString(KY_BIN_DIR) + "/kyctl", args);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return {-1, {}, "timed out"};
  }
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}
