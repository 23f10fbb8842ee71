// Runs the built kyctl as a user would, in a given working folder.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct KyctlRun {
  int code;
  QByteArray out;
  QByteArray err;
};

// The runtime folder of the kyctl runs: their own, not the test process's. A test that
// holds a virtual controller itself (a window, a session) and runs kyctl beside it
// compares two programs, each with a virtual controller of its own; on one runtime
// folder the same virtual path would keep them apart (a test of that lock starts its
// processes itself).
inline QString kyctlRuntimeDir() {
  static QTemporaryDir dir;
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return dir.path();
}

// program: another program that starts kyctl itself (a shell that sets limits first).
inline KyctlRun runKyctl(const QStringList& args, const QString& workDir = QString(),
                         const QString& program = QString()) {
  QProcess p;
  if (!workDir.isEmpty())
    p.setWorkingDirectory(workDir);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", kyctlRuntimeDir());
  p.setProcessEnvironment(env);
  p.start(program.isEmpty() ? QString(KY_BIN_DIR) + "/kyctl" : program, args);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return {-1, {}, "timed out"};
  }
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}
