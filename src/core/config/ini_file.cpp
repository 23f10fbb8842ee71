// The line check of hand-edited INI files.
#include "core/config/ini_file.h"

#include "core/link/regular_file.h"

#include <QCoreApplication>
#include <QSet>

#include <cstdio>
#include <mutex>

namespace {

// What is wrong with one line ("" when the settings store reads it as it stands).
QString lineFault(const QByteArray& raw) {
  // Tested on the raw line before anything else, so a NUL is reported even inside a comment or
  // section line.
  if (raw.contains('\0'))
    return QStringLiteral("holds a NUL byte");
  const QByteArray line = raw.trimmed();
  if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
    return QString();
  if (line.startsWith('[')) {
    // The length test also rejects "[]": the shortest section line accepted is "[a]".
    if (!line.endsWith(']') || line.size() < 3)
      return QStringLiteral("a section line without its closing \"]\"");
    return QString();
  }
  const int eq = line.indexOf('=');
  if (eq < 0)
    return QStringLiteral("no \"key=value\" line");
  // "=5" ends here because nothing precedes the sign, while "key=" passes: an empty value is no
  // fault.
  if (line.left(eq).trimmed().isEmpty())
    return QStringLiteral("a value without a key");
  return QString();
}

} // namespace

QStringList IniFileCheck::warnings() const {
  QStringList out;
  if (!error.isEmpty())
    out << QStringLiteral("%1: %2").arg(path, error);
  for (const auto& bad : badLines)
    out << QStringLiteral("%1 line %2: %3").arg(path).arg(bad.first).arg(bad.second);
  return out;
}

IniFileCheck checkIniFile(const QString& path) {
  IniFileCheck c;
  c.path = path;
  bool missing = false;
  QString why;
  // A missing file leaves error empty, so writable() is true and readable() false; any other
  // refusal fills error and makes both false.
  if (!checkRegularFile(path, kMaxIniFileBytes, &why, &missing)) {
    if (missing)
      c.missing = true;
    else
      c.error = why;
    return c;
  }
  QByteArray data;
  if (!readRegularFile(path, kMaxIniFileBytes, &data, &why)) {
    c.error = why;
    return c;
  }
  // Lines end at LF, CR LF or a lone CR, as the settings store reads them.
  int lineNo = 0;
  // Blank and comment lines are counted too, so the reported number is the line's place in the
  // file.
  for (const QByteArray& line : fileLines(data)) {
    ++lineNo;
    const QString fault = lineFault(line);
    if (!fault.isEmpty())
      c.badLines.emplace_back(lineNo, fault);
  }
  return c;
}

QString iniSideFile(const QString& path) {
  return path + QStringLiteral(".new");
}

void warnConfigFile(const QString& text) {
  static std::mutex mutex;
  static QSet<QString> shown;
  std::lock_guard<std::mutex> l(mutex);
  // The whole text is the key, so the same fault on another line is still printed. The lock is
  // held through the output, which keeps warnings from several threads apart.
  if (shown.contains(text))
    return;
  shown.insert(text);
  const QString program = QCoreApplication::applicationName();
  std::fprintf(stderr, "%s%swarning: %s\n", program.toLocal8Bit().constData(),
               program.isEmpty() ? "" : ": ", text.toLocal8Bit().constData());
  std::fflush(stderr);
}
