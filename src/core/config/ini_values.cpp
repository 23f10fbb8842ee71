// Numbers, written text and owner-only access of hand-edited INI files.
#include "core/config/ini_values.h"

#include "core/config/ini_file.h"
#include "core/link/regular_file.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <cmath>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// A key or section name as the store decodes it: "%XX" (and "%UXXXX") escapes, "\" for "/".
QString decodedName(const QByteArray& raw) {
  // The result is used to look keys up in the store, so it has to spell them as the store does:
  // "Open%20Thresh" becomes "Open Thresh". An escape whose digits do not parse stays as written,
  // starting with its "%".
  QString out;
  for (int i = 0; i < raw.size(); ++i) {
    const char c = raw.at(i);
    if (c == '\\') {
      out += QLatin1Char('/');
    } else if (c == '%' && i + 5 < raw.size() && raw.at(i + 1) == 'U') {
      // Such an escape is six characters long, as in "%U0041": after the four digits are read, i
      // moves on by 5 and the loop's own step passes the last one.
      bool ok = false;
      const ushort u = raw.mid(i + 2, 4).toUShort(&ok, 16);
      if (ok) {
        out += QChar(u);
        i += 5;
      } else {
        out += QLatin1Char(c);
      }
    } else if (c == '%' && i + 2 < raw.size()) {
      bool ok = false;
      const int v = raw.mid(i + 1, 2).toInt(&ok, 16);
      if (ok) {
        out += QChar(v);
        i += 2;
      } else {
        out += QLatin1Char(c);
      }
    } else {
      out += QChar::fromLatin1(c);
    }
  }
  return out;
}

// How the store reads a value's text: a backslash escapes the character after it, a quote
// opens or closes a quoted part, and outside quotes a ";" starts a comment.
struct ValueScan {
  bool comment = false;   // a ";" outside quotes
  bool openQuote = false; // a quote left open at the end of the line
};
// The scan stops at the first comment. In a\;b the backslash skips the ";" and nothing is flagged,
// "a;b" in quotes is not flagged either, and plain a;b sets comment.
ValueScan scanValue(const QString& text) {
  ValueScan v;
  bool inQuotes = false;
  for (int i = 0; i < text.size() && !v.comment; ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\\'))
      ++i;
    else if (c == QLatin1Char('"'))
      inQuotes = !inQuotes;
    else if (c == QLatin1Char(';') && !inQuotes)
      v.comment = true;
  }
  // A quote can only be left open when no comment was found, so at most one of the two flags is
  // set.
  v.openQuote = inQuotes && !v.comment;
  return v;
}

// "Software/Network/Firmware Port" → "Software", "Network/Firmware Port".
std::pair<QString, QString> splitSection(const QString& key) {
  // The store names keys of [General] without a section, so a key with no slash gets that name
  // back for the warning. Only the first slash splits; later ones belong to the key.
  const int slash = key.indexOf(QLatin1Char('/'));
  if (slash < 0)
    return {QStringLiteral("General"), key};
  return {key.left(slash), key.mid(slash + 1)};
}

} // namespace

QString iniValueText(const QVariant& stored) {
  if (stored.userType() == QMetaType::QStringList)
    return stored.toStringList().join(QLatin1Char(','));
  return stored.toString();
}

std::optional<double> iniNumber(const QVariant& stored) {
  // Numeric types arrive when a default is passed in for a missing key, as SoftIniGroup::number()
  // does with its int fallback. Text from the file takes the pattern below.
  switch (static_cast<QMetaType::Type>(stored.userType())) {
  case QMetaType::Int:
  case QMetaType::LongLong:
  case QMetaType::UInt:
  case QMetaType::ULongLong:
  case QMetaType::Double:
  case QMetaType::Float: {
    const double d = stored.toDouble();
    if (std::isnan(d))
      return std::nullopt;
    return d;
  }
  default:
    break;
  }
  // The pattern decides what a number is, because strtod alone would also take "0x10", "inf" or
  // the leading 12 of "12a".
  static const QRegularExpression number(
      QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  const QString text = iniValueText(stored).trimmed();
  if (!number.match(text).hasMatch())
    return std::nullopt;
  // strtod gives ±HUGE_VAL beyond the range of a double: the value is far out of range.
  return std::strtod(text.toLatin1().constData(), nullptr);
}

int iniInteger(const QVariant& stored, int lo, int hi, int fallback, QString* problem) {
  auto refuse = [&](const QString& why) {
    if (problem)
      *problem = why;
    return fallback;
  };
  // Cleared first, so that a text left from an earlier call is not taken for a refusal of this
  // value.
  if (problem)
    problem->clear();
  const std::optional<double> n = iniNumber(stored);
  if (!n)
    return refuse(QStringLiteral("is not a number"));
  // An infinity equals its own floor and passes here, so "1e999" is refused by the range check
  // below. "12.5" stops here, while "1e3" goes on as 1000.
  if (*n != std::floor(*n))
    return refuse(QStringLiteral("is not a whole number"));
  if (*n < lo || *n > hi)
    return refuse(QStringLiteral("is outside %1..%2").arg(lo).arg(hi));
  // The range check has bounded the value by two ints, so the cast cannot overflow.
  return static_cast<int>(*n);
}

QString iniValueWarning(const QString& path, const QString& section, const QString& key,
                        const QString& text, const QString& problem, const QString& used) {
  // One arg() call fills all six places in a single pass, so a "%1" inside the file's own text is
  // left alone.
  return QStringLiteral("%1: [%2] %3 = \"%4\" %5: %6 is used")
      .arg(path, section, key, text, problem, used);
}

std::vector<MisreadIniValue> misreadIniValues(const QSettings& store) {
  std::vector<MisreadIniValue> out;
  const QString path = store.fileName();
  // A store without a file, a missing file and one that failed the check as a whole all give an
  // empty list.
  if (path.isEmpty() || !checkIniFile(path).readable())
    return out;
  QByteArray data;
  if (!readRegularFile(path, kMaxIniFileBytes, &data, nullptr))
    return out;
  // The raw lines are walked beside the store: each key is rebuilt from its section and name,
  // looked up, and its written text is compared with how the store parses such text.
  QString section;
  for (const QByteArray& raw : fileLines(data)) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
      continue;
    if (line.startsWith('[') && line.endsWith(']')) {
      section = decodedName(line.mid(1, line.size() - 2).trimmed());
      // The store keeps the keys of [General] at the top level, so they must be looked up without
      // a prefix.
      if (section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        section.clear();
      continue;
    }
    // The first "=" ends the key. Later ones stay in the value, such as the padding of a base64
    // text.
    const int eq = line.indexOf('=');
    if (eq <= 0)
      continue;
    const QString name = decodedName(line.left(eq).trimmed());
    const QString key = section.isEmpty() ? name : section + QLatin1Char('/') + name;
    // Bytes as the store takes them without a codec: Latin-1.
    const QString text = QString::fromLatin1(line.mid(eq + 1).trimmed());
    const QVariant stored = store.value(key);
    const ValueScan scan = scanValue(text);
    QString why;
    // The tests run from the strongest sign to the weakest and the first match gives the reason. A
    // key seen in the file but unknown to the store was swallowed by an earlier open quote; a,b;c
    // is reported as a list although it also holds a ";".
    if (!store.contains(key))
      why = QStringLiteral("a quote on a line before it would take the line into that value");
    else if (stored.userType() == QMetaType::QStringList)
      why = QStringLiteral("the \",\" in its value would make it a list");
    else if (scan.openQuote)
      why = QStringLiteral("the quote in its value would run on to the lines after it");
    else if (scan.comment)
      why = QStringLiteral("the \";\" in its value would start a comment");
    else
      continue; // quotes and escapes ("\\", "\t" …) read as the store always read them
    const auto [sec, rest] = splitSection(key);
    out.push_back({key, text,
                   QStringLiteral("%1: [%2] %3: %4; it is read as the whole text written")
                       .arg(path, sec, rest, why)});
  }
  return out;
}

std::unique_ptr<QSettings> openIniStore(const QString& path, bool mayWrite, QStringList* warnings) {
  // Puts the written text over the value the store misread. The caller's list is built in full
  // before the first setValue(), so the comparison sees the store as it was read from the file.
  auto note = [&](const std::vector<MisreadIniValue>& misread, QSettings& into) {
    for (const MisreadIniValue& m : misread) {
      into.setValue(m.key, m.text);
      if (warnings)
        *warnings << m.warning;
    }
  };
  if (mayWrite) {
    // The store writes such a value back in quotes, so that it reads the same again.
    auto store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    note(misreadIniValues(*store), *store);
    return store;
  }
  auto memory = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
  // The check comes before QSettings touches the path, since opening a FIFO would block.
  if (checkIniFile(path).readable()) {
    const QSettings file(path, QSettings::IniFormat);
    for (const QString& key : file.allKeys())
      memory->setValue(key, file.value(key));
    // Runs after the copy, so that the written texts replace the lists and cut values just copied.
    note(misreadIniValues(file), *memory);
  }
  return memory;
}

QString openAccessWarning(const QString& path, const QString& holds, bool changesOnly) {
#ifdef Q_OS_UNIX
  struct stat st;
  // stat() follows links, so a link is judged by the file it points to. A missing file or anything
  // but a regular file gives no warning.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return QString();
  const unsigned mode = static_cast<unsigned>(st.st_mode) & 0777u;
  if (changesOnly) {
    // 022 is the write permission of group and others: 0644 passes here but is reported by the
    // stricter 077 test below, and 0600 passes both.
    if ((mode & 022u) == 0)
      return QString();
    return QStringLiteral("%1 holds %2 and other users may change it (permissions %3); only "
                          "its owner should (chmod go-w)")
        .arg(path, holds)
        .arg(mode, 4, 8, QLatin1Char('0'));
  }
  if ((mode & 077u) == 0)
    return QString();
  return QStringLiteral("%1 holds %2 and other users may read or change it (permissions %3): "
                        "it should be owner-only (chmod 600), as the program makes it whenever "
                        "it writes the file")
      .arg(path, holds)
      .arg(mode, 4, 8, QLatin1Char('0'));
#else
  Q_UNUSED(path)
  Q_UNUSED(holds)
  Q_UNUSED(changesOnly)
  return QString();
#endif
}

void keepOwnerOnly(const QString& path) {
#ifdef Q_OS_UNIX
  // Needs an existing file, so callers run it after the store has written. A mode of 0644 becomes
  // 0600 and 0755 becomes 0700; a file already closed to others is left untouched.
  struct stat st;
  const QByteArray name = QFile::encodeName(path);
  if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
    return;
  ::chmod(name.constData(), st.st_mode & 0700);
#else
  Q_UNUSED(path)
#endif
}

SoftIniGroup::SoftIniGroup(const QString& softIniPath, const QString& group)
    : path_(softIniPath), group_(group) {
  // A file with lines the store cannot read is read but never completed: writing it would
  // drop those lines. One that cannot be read at all is not opened (defaults).
  const IniFileCheck check = checkIniFile(softIniPath);
  warnings_ = check.warnings();
  // Taken before anything is written, so the warning tells the permissions as they were found,
  // even if finish() narrows them later.
  const QString open =
      openAccessWarning(softIniPath, QStringLiteral("passwords and the firmware source"));
  if (!open.isEmpty())
    warnings_ << open;
  // A missing file counts as one to complete: the defaults then create it.
  complete_ = check.missing || check.writable();
  // openIniStore() adds one warning for each value it puts back, so a longer list means the store
  // has something to write.
  const int before = warnings_.size();
  store_ = openIniStore(softIniPath, complete_, &warnings_);
  // Values put back as written go to the file in quotes: the file is written.
  added_ = warnings_.size() != before;
}

// Defined here, where QSettings is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete the store.
SoftIniGroup::~SoftIniGroup() = default;

QVariant SoftIniGroup::value(const char* key, const QVariant& fallback) {
  const QString path = QStringLiteral("Software/") + group_ + QLatin1Char('/') + QLatin1String(key);
  // A key that is present but empty counts as held: its empty value is returned and the default is
  // not written over it.
  if (!store_->contains(path)) {
    if (complete_) {
      store_->setValue(path, fallback);
      added_ = true;
    }
    return fallback;
  }
  return store_->value(path);
}

int SoftIniGroup::number(const char* key, int fallback, int lo, int hi) {
  const QVariant v = value(key, fallback);
  QString problem;
  // A default returned for a missing key passes through the same check, so fallback must itself
  // lie in lo..hi or it would be warned about. A refused text is not replaced in the file.
  const int n = iniInteger(v, lo, hi, fallback, &problem);
  if (!problem.isEmpty())
    warnings_ << iniValueWarning(path_, QStringLiteral("Software"),
                                 group_ + QLatin1Char('/') + QLatin1String(key), iniValueText(v),
                                 problem, QStringLiteral("the default %1").arg(fallback));
  return n;
}

QVariant SoftIniGroup::optionalValue(const char* key) const {
  // An absent key gives an invalid QVariant, which lets the caller tell it from an empty value.
  return store_->value(QStringLiteral("Software/") + group_ + QLatin1Char('/') +
                       QLatin1String(key));
}

void SoftIniGroup::finish(QStringList* warningsOut) {
  // added_ can also be set for a store that only lives in memory, so complete_ has to be tested as
  // well.
  if (complete_ && added_) {
    // sync() comes first because it may create the file; before that there would be no permissions
    // to narrow.
    store_->sync();
    keepOwnerOnly(path_);
  }
  for (const QString& w : warnings_)
    warnConfigFile(w);
  if (warningsOut)
    *warningsOut << warnings_;
}
