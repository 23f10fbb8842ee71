// The one writer of every file the program writes: a temporary file beside the target,
// written, flushed to the disk, closed and renamed over the target, checked at every step;
// and the one "_N" rule of names that must not replace an existing file.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct WriteOptions {
  // 0600 instead of 0666 less the umask (keys, registrations).
  bool ownerOnly = false;
  // A symbolic link at the target is refused (a file the user named) instead of replaced
  // by the new file (a file of the working folder where a link may have been planted).
  bool refuseLink = false;
  // An existing name is never replaced, not even when it appears while the file is
  // written: the write fails with "exists" (result files; writeFileUnique uses it).
  bool keepExisting = false;
  // The target's folder is created when missing. Files the user named in a dialog or on
  // the command line go into a folder that exists (a mistyped folder is an error).
  bool createFolder = true;
};

// Writes bytes to path. The folder is created when missing (createFolder); the temporary file
// "<name>.<6 characters>" is created beside the target (O_EXCL | O_NOFOLLOW: never through
// a link), written, flushed (fsync), closed, given the replaced file's permissions and
// renamed over path: a link at path is replaced, never followed, and the file under path is
// either the old one or the whole new one. A target that is not a regular file (a FIFO, a
// device, a folder, a socket) is refused, and so is a link with refuseLink.
// true when the whole file is under path; false with *error (the step and the system's
// reason, without the path: "flushing: No space left on device") when not; then nothing
// is left beside the target and the old file, if any, is unchanged.
bool writeFileSafely(const std::string& path, const std::string& bytes, std::string* error,
                     const WriteOptions& options = {});

// The "_N" rule: stem, or stem + "_2", "_3", … : the first for which none of
// dir/stem + suffix exists (a link counts, even one to nothing).
std::string freeStem(const std::string& dir, const std::string& stem,
                     const std::vector<std::string>& suffixes);

// Writes dir/stem + suffix under the first free name of the "_N" rule (taking the other
// suffixes into account too) without ever replacing a file, also one that appears in
// between. The path written (the bare name when dir is empty: the current folder); empty
// with *error when nothing could be written.
std::string writeFileUnique(const std::string& dir, const std::string& stem,
                            const std::string& suffix, const std::string& bytes, std::string* error,
                            const std::vector<std::string>& alsoFree = {},
                            const WriteOptions& options = {});

// The steps of a write, for the test seam.
enum class WriteStep { Open, Write, Flush, Close, Rename };
// A test makes a step fail: the fault is asked before every step of every write and a
// non-zero answer (an errno value: ENOSPC, EIO, …) is that step's failure. An empty
// function removes it. Process-wide; production code never sets it.
using WriteFault = std::function<int(const std::string& path, WriteStep step)>;
void setWriteFault(WriteFault fault);

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

inline bool writeFileSafely(const QString& path, const QByteArray& bytes, QString* error,
                            const WriteOptions& options = {}) {
  std::string why;
  const bool ok =
      writeFileSafely(QFile::encodeName(path).toStdString(), bytes.toStdString(), &why, options);
  if (!ok && error)
    *error = QString::fromLocal8Bit(why.c_str());
  return ok;
}

inline QString freeStem(const QString& dir, const QString& stem, const QStringList& suffixes) {
  std::vector<std::string> s;
  for (const QString& suffix : suffixes)
    s.push_back(QFile::encodeName(suffix).toStdString());
  return QFile::decodeName(
      freeStem(QFile::encodeName(dir).toStdString(), QFile::encodeName(stem).toStdString(), s)
          .c_str());
}

inline QString writeFileUnique(const QString& dir, const QString& stem, const QString& suffix,
                               const QByteArray& bytes, QString* error,
                               const QStringList& alsoFree = {}, const WriteOptions& options = {}) {
  std::vector<std::string> also;
  for (const QString& s : alsoFree)
    also.push_back(QFile::encodeName(s).toStdString());
  std::string why;
  const std::string path = writeFileUnique(
      QFile::encodeName(dir).toStdString(), QFile::encodeName(stem).toStdString(),
      QFile::encodeName(suffix).toStdString(), bytes.toStdString(), &why, also, options);
  if (path.empty() && error)
    *error = QString::fromLocal8Bit(why.c_str());
  return QFile::decodeName(path.c_str());
}
#endif
