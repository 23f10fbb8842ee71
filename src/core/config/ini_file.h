// INI files edited by hand (Test.ini, Soft.ini): a check of every line before a settings
// store opens the file, because the store drops every line it cannot read the next time
// it writes the file, and blocks on a FIFO put in the file's place.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Far more than any of these files holds.
constexpr qint64 kMaxIniFileBytes = 1 << 20;

struct IniFileCheck {
  QString path;
  bool missing = false; // no file there: it may be created with the defaults
  QString error;        // the file as a whole cannot be read (a folder, a FIFO, too large …)
  std::vector<std::pair<int, QString>> badLines; // 1-based line, what is wrong with it
  // The file may be opened by a settings store and written back without losing a line.
  bool writable() const { return error.isEmpty() && badLines.empty(); }
  // Its values may be read (a regular file of bounded size; bad lines are skipped).
  bool readable() const { return !missing && error.isEmpty(); }
  // One warning per fault, each naming the file (and the line).
  QStringList warnings() const;
};

// Reads the file (bounded, regular files only) and checks that every line is blank, a
// comment (";" or "#"), a "[section]" line or a "key=value" line with a key, and holds no
// NUL byte. Line ends may be LF, CR LF or CR.
IniFileCheck checkIniFile(const QString& path);
// Where the values in use go when the file itself must stay as it is: "<path>.new".
QString iniSideFile(const QString& path);
// Writes a warning line to standard error ("warning: " + text); each text only once per run.
void warnConfigFile(const QString& text);
