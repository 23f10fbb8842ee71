// Fuzzes the reading of hand-edited Soft.ini text: every value the program reads from a
// file it may rewrite reads the same after the program's own rewrite, and numbers are
// either a finite number, an infinity of their sign, or none.
#include "core/config/ini_file.h"
#include "core/config/ini_values.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A new name for every input: the store keeps the files it read in a cache that a file
  // rewritten within the same second may not leave.
  static int serial = 0;
  const QString dir = QDir::temp().filePath(QStringLiteral("fuzz_soft_ini"));
  QDir().mkpath(dir);
  const QString path = QDir(dir).filePath(QStringLiteral("Soft%1.ini").arg(++serial));
  struct Remove {
    QString path;
    ~Remove() { QFile::remove(path); }
  } remove{path};
  // The values are the fuzzer's, one per line; sections and keys are plain ones (the
  // store's reading of odd section and key lines is its own matter).
  QByteArray text = "[Software]\n";
  int n = 0;
  for (const QByteArray& value :
       QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)).split('\n')) {
    if (value.contains('\r') || value.contains('\0'))
      return 0;
    text += (n % 3 == 2 ? "History\\Key%20" : "Network\\Key%20") + QByteArray::number(n) + '=' +
            value + '\n';
    if (++n == 8)
      break;
  }
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
      return 0;
    f.write(text);
  }
  if (!checkIniFile(path).writable())
    __builtin_trap(); // such lines are always sound
  std::map<QString, QString> first;
  {
    const std::unique_ptr<QSettings> store = openIniStore(path, true, nullptr);
    for (const QString& key : store->allKeys()) {
      const QString value = iniValueText(store->value(key));
      first[key] = value;
      const std::optional<double> number = iniNumber(value);
      if (number && std::isnan(*number))
        __builtin_trap();
    }
    // Every key written is read, as written or as the store always read it.
    if (static_cast<int>(first.size()) != n)
      __builtin_trap();
    store->setValue(QStringLiteral("Software/BarcodeLen/Max Len"), 20);
    store->sync();
  }
  if (!checkIniFile(path).writable())
    __builtin_trap(); // the program's own file reads line by line
  const std::unique_ptr<QSettings> again = openIniStore(path, true, nullptr);
  for (const auto& [key, value] : first)
    if (iniValueText(again->value(key)) != value)
      __builtin_trap();
  return 0;
}
