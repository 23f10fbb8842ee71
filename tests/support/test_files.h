// Whole-file reads and writes for the tests: files kyctl or the code under test wrote,
// fixtures a test writes before it runs something.
#pragma once

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QString>
#include <QStringList>

// The whole file; ifMissing when it cannot be opened.
inline QByteArray readFile(const QString& path, const QByteArray& ifMissing = QByteArray()) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : ifMissing;
}

// The whole file as Latin-1 text; empty when it cannot be read.
inline QString readFileText(const QString& path) {
  return QString::fromLatin1(readFile(path));
}

// The file's non-empty lines (split at '\n', read as Latin-1); none when it cannot be read.
inline QStringList readFileLines(const QString& path) {
  return QString::fromLatin1(readFile(path)).split('\n', Qt::SkipEmptyParts);
}

// Writes (replaces) the whole file; false when it cannot be written completely.
inline bool writeFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Writes a fixture the test cannot do without; stops the test program when it cannot.
inline void writeFixture(const QString& path, const QByteArray& data) {
  if (!writeFile(path, data))
    qFatal("cannot write %s", qPrintable(path));
}
