// A throw-away PostgreSQL server for the tests: initdb and pg_ctl of the system's
// postgresql package, in a temporary folder, reachable only through a Unix socket there.
// PostgreSQL refuses to run as root: as root the server runs as "nobody".
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// start() sets up the folder, the program paths and the database cluster, and the other methods
// build on these. After it, stop() and startAgain() can alternate on the same data folder, so a
// test can take the server away and bring it back with its data.
class PgServer {
public:
  static constexpr const char* kUser = "kytest";
  static constexpr const char* kPassword = "pg-Secret-4711";

  ~PgServer() { stop(); }

  // Empty when the server runs; otherwise why not. *missing: the server programs are
  // not installed (the test then skips).
  QString start(bool* missing) {
    *missing = false;
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // There is no break, so the last folder that contains initdb wins: with 14 and 16 installed,
    // 16 is used.
    for (const QString& v : versions)
      if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
        bin_ = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(v);
    if (bin_.isEmpty()) {
      *missing = true;
      return QStringLiteral("the PostgreSQL server programs (initdb, pg_ctl) are not installed");
    }
    if (!tmp_.isValid())
      return QStringLiteral("no temporary folder");
    root_ = tmp_.path() + QStringLiteral("/pg");
    if (!QDir().mkpath(root_))
      return QStringLiteral("cannot create ") + root_;
    // QTemporaryDir makes a folder only its owner may enter. As root, that folder is opened for
    // passing through and the inner one is given to nobody, otherwise initdb could not create the
    // data folder.
    if (geteuid() == 0) {
      runAs_ = QStandardPaths::findExecutable(QStringLiteral("runuser"));
      const passwd* pw = getpwnam("nobody");
      if (runAs_.isEmpty() || !pw)
        return QStringLiteral("running as root without runuser or the user nobody");
      // The temporary folder is root's; the server's own folder belongs to nobody.
      chmod(QFile::encodeName(tmp_.path()).constData(), 0755);
      if (chown(QFile::encodeName(root_).constData(), pw->pw_uid, pw->pw_gid) != 0)
        return QStringLiteral("cannot hand ") + root_ + QStringLiteral(" to nobody");
    }
    QFile pwFile(root_ + QStringLiteral("/pw"));
    if (!pwFile.open(QIODevice::WriteOnly) || pwFile.write(kPassword) < 0)
      return QStringLiteral("cannot write the password file");
    // Flushes the password before initdb, a separate process, reads it.
    pwFile.close();
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("nobody");
      if (chown(QFile::encodeName(pwFile.fileName()).constData(), pw->pw_uid, pw->pw_gid) != 0)
        return QStringLiteral("cannot hand the password file to nobody");
    }
    QString out;
    // The scram setting makes socket connections give a password too, and initdb then needs one
    // for the superuser from the file. Skipping the sync saves time on data that is thrown away.
    if (!run(QStringLiteral("initdb"),
             {"-D", dataDir(), "-U", kUser, "--pwfile", pwFile.fileName(), "-A", "scram-sha-256",
              "--no-sync", "-E", "UTF8"},
             &out))
      return QStringLiteral("initdb failed: ") + out;
    QFile::remove(pwFile.fileName());
    return startAgain() ? QString() : QStringLiteral("pg_ctl start failed: ") + log();
  }

  bool startAgain() {
    QString out;
    // The empty listen_addresses turns TCP off and -k puts the socket into root_. The port only
    // becomes part of the socket's file name, so servers in different folders do not collide. With
    // -w the call returns once the server is ready, and its 30 second limit stays below the 60 of
    // run().
    return run(QStringLiteral("pg_ctl"),
               {"-D", dataDir(), "-l", root_ + QStringLiteral("/log"), "-w", "-t", "30", "-o",
                QStringLiteral("-c listen_addresses='' -k %1 -p 5432 -c fsync=off").arg(root_),
                "start"},
               &out);
  }

  bool stop() {
    // Nothing to stop counts as success, which lets the destructor call this after a failed
    // start() or an earlier stop().
    if (bin_.isEmpty() || !running())
      return true;
    QString out;
    // Fast mode disconnects open sessions instead of waiting for clients to leave.
    return run(QStringLiteral("pg_ctl"), {"-D", dataDir(), "-m", "fast", "-w", "stop"}, &out);
  }

  // The server creates this file when it starts and removes it in an orderly shutdown.
  bool running() const { return QFile::exists(dataDir() + QStringLiteral("/postmaster.pid")); }

  // The host for libpq: the folder of the server's socket.
  QString host() const { return root_; }
  QString log() const {
    QFile f(root_ + QStringLiteral("/log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
  }

private:
  QString dataDir() const { return root_ + QStringLiteral("/data"); }
  bool run(const QString& program, const QStringList& args, QString* out) {
    QProcess p;
    // The child inherits the working folder, and nobody might not be allowed into the caller's.
    p.setWorkingDirectory(root_);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (runAs_.isEmpty()) {
      p.start(bin_ + program, args);
    } else {
      // The "--" ends runuser's own options, so that a following "-D" reaches initdb or pg_ctl.
      QStringList all = {"-u", "nobody", "--", bin_ + program};
      all << args;
      p.start(runAs_, all);
    }
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      *out = QStringLiteral("timed out");
      return false;
    }
    *out = QString::fromLocal8Bit(p.readAll());
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // Removed after the destructor's body has run, thus after stop().
  QTemporaryDir tmp_;
  QString root_;
  QString bin_;
  // Path of runuser, set only when the tests run as root; empty means programs are started
  // directly.
  QString runAs_;
};
