// Bounded reading of files that come from outside the program (images, CSV, parameter and
// INI files, records, scenarios, traces): only a regular file is opened, never a FIFO, a
// device or a folder, and never more than the largest size its format can legally have.
#pragma once

#include <cstddef>
#include <string>

// What keeps a file from being read, for callers that tell the operator what it is.
enum class FileProblem {
  None,
  Missing,     // no such file
  Link,        // a symbolic link where the program's own file belongs (readOwnFile)
  Folder,      // a directory
  Fifo,        // a named pipe
  Device,      // a character or block device
  Socket,      // a socket
  OtherKind,   // some other kind of non-regular file
  TooLarge,    // more bytes than its format can hold
  SystemError, // the system refused it (permissions, I/O): *error holds its reason
};

// Reads the whole file into *data. false and *error (what is wrong, without the path: "not
// a regular file (a FIFO)", "larger than 1048576 bytes", the system's reason) otherwise;
// *problem (when given) says which case it was. Never waits for a writer and never reads
// more than maxBytes + 1 bytes.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string* data,
                     std::string* error, FileProblem* problem = nullptr);
// The same for a file this program wrote itself (the test's Upload.csv and last_test.json):
// a symbolic link in its place is refused too, so that the reader never follows it to some
// other file (which an upload would then send away).
bool readOwnFile(const std::string& path, size_t maxBytes, std::string* data, std::string* error,
                 FileProblem* problem = nullptr);
// What a file of this mode (st_mode) is when it is not a regular one: "not a regular file
// (a FIFO)", "… (a folder)", "… (a device)", "… (a socket)".
std::string notRegularFileText(unsigned mode);
// The same checks without reading, for files that a library opens itself (INI settings):
// true when path is a regular file of at most maxBytes. A missing file gives false with
// *missing set (when given), so that callers may create it.
bool checkRegularFile(const std::string& path, size_t maxBytes, std::string* error,
                      bool* missing = nullptr);

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QFile>
#include <QString>

inline bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* error,
                            FileProblem* problem = nullptr) {
  std::string bytes;
  std::string why;
  const bool ok = readRegularFile(QFile::encodeName(path).toStdString(),
                                  static_cast<size_t>(maxBytes), &bytes, &why, problem);
  if (ok)
    *data = QByteArray::fromStdString(bytes);
  else if (error)
    *error = QString::fromStdString(why);
  return ok;
}

inline bool readOwnFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* error,
                        FileProblem* problem = nullptr) {
  std::string bytes;
  std::string why;
  const bool ok = readOwnFile(QFile::encodeName(path).toStdString(), static_cast<size_t>(maxBytes),
                              &bytes, &why, problem);
  if (ok)
    *data = QByteArray::fromStdString(bytes);
  else if (error)
    *error = QString::fromStdString(why);
  return ok;
}

inline bool checkRegularFile(const QString& path, qint64 maxBytes, QString* error,
                             bool* missing = nullptr) {
  std::string why;
  const bool ok = checkRegularFile(QFile::encodeName(path).toStdString(),
                                   static_cast<size_t>(maxBytes), &why, missing);
  if (!ok && error)
    *error = QString::fromStdString(why);
  return ok;
}

#include <vector>

// The lines of a text file as read above: a line ends at LF, CR LF or a lone CR; a final
// line end closes the last line and opens no other.
inline std::vector<QByteArray> fileLines(const QByteArray& data) {
  std::vector<QByteArray> lines;
  const int n = static_cast<int>(data.size());
  int start = 0;
  while (start < n) {
    int end = start;
    while (end < n && data[end] != '\n' && data[end] != '\r')
      ++end;
    lines.push_back(data.mid(start, end - start));
    start = (end + 1 < n && data[end] == '\r' && data[end + 1] == '\n') ? end + 2 : end + 1;
  }
  return lines;
}
#endif
