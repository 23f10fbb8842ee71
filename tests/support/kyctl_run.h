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

// program: another program that starts kyctl itself (a shell that sets limits first).
inline KyctlRun runKyctl(const QStringList& args, const QString& workDir = QString(),
                         const QString& program = QString()) {
  QProcess p;
  if (!workDir.isEmpty())
    p.setWorkingDirectory(workDir);
  p.start(program.isEmpty() ? QString(KY_BIN_DIR) + "/kyctl" : program, args);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return {-1, {}, "timed out"};
  }
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}
