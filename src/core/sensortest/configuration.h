// The test configuration: Test.ini (thresholds per controller variant) and Soft.ini.
#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTableWidget;

// One value of Test.ini or Soft.ini, stored under section/group/key.
struct ConfigEntry {
  QString section; // "W516", "KYM" or "Software"
  QString group;   // "tx", "rx" or "BarcodeLen"
  QString key;     // spaces included ("Edge Start")
  QVariant value;  // the default at registration; the file's text after loading
  // Set by confLab while it shows the entry: the table and row holding its value.
  QTableWidget* table = nullptr;
  int row = -1;
};

// How a verdict is heard (Soft.ini, Software/Station "Verdict Sound": off, beep or file;
// "Verdict Sound OK" and "Verdict Sound NG" name the files, relative to Soft.ini's folder).
struct VerdictSound {
  enum Mode { Off, Beep, File } mode = Off;
  QString okFile;
  QString ngFile;
};

// Values of one Test.ini section keyed "group/key" ("tx/Edge Start"), as a test used them.
using ConfigSection = std::map<QString, QVariant>;

class Configuration : public QObject {
  Q_OBJECT
public:
  // Opens "<config folder>/Test.ini" and "Soft.ini", registers every entry with its
  // default and completes both files (a missing file or key gets the default).
  explicit Configuration(QObject* parent = nullptr);
  // The same on the files of another folder (tests, kyctl --config-dir).
  Configuration(const QString& folder, QObject* parent);
  ~Configuration() override;

  // The value of a Test.ini entry; an integer 0 when no entry has these names.
  QVariant entryValue(const QString& section, const QString& group, const QString& key) const;
  // Replaces the value of every matching entry of `entries` and writes it to `store`.
  void setEntryValue(std::vector<ConfigEntry>& entries, QSettings& store, const QString& section,
                     const QString& group, const QString& key, const QVariant& value);
  // section/group/key read straight from the store; the text "Invalid" when missing.
  static QVariant readStoredValue(const QSettings& store, const QString& section,
                                  const QString& group, const QString& key);
  // Writes the value of one Test.ini entry (confLab's Apply).
  void storeTestEntry(ConfigEntry& entry, const QVariant& value);

  // Every entry of one Test.ini section keyed "group/key", as the file holds them now.
  ConfigSection section(const QString& name) const;

  std::vector<ConfigEntry> testEntries;
  std::vector<ConfigEntry> softEntries;
  QSettings& softSettings() { return *softSettings_; }
  QString folder() const { return folder_; }

  // Soft.ini Software/BarcodeLen values as the barcode controls use them.
  bool barcodeCheckEnabled() const;
  int barcodeMinLen() const;
  int barcodeMaxLen() const;
  // Writes the three values (the barcode controls call these on every change).
  void setBarcodeCheckEnabled(bool on);
  void setBarcodeMinLen(int n);
  void setBarcodeMaxLen(int n);

  // Soft.ini Software/Station: the operator's station.
  // "Scan Starts Test": Enter in the barcode field starts the test (default on).
  bool scanStartsTest() const;
  // "Result Close Seconds": the result dialog closes by itself after this (0: stays open).
  int resultCloseSeconds() const;
  VerdictSound verdictSound() const;
  // "Shift Starts": the local times at which shifts begin, separated by blanks
  // ("06:00 14:00 22:00"), sorted (default midnight).
  QList<QTime> shiftStartTimes() const;
  // "Counters Reset": when the counters were last reset (invalid: never).
  QDateTime countersReset() const;
  void setCountersReset(const QDateTime& when);
  // "Language": "en" or "zh"; written at the first start from the locale.
  QString language() const;
  void setLanguage(const QString& language);

  // Flushes both stores to disk.
  void sync();
  // What was wrong with the files when they were opened (each naming the file and line,
  // or the section and key of a value that is not used as written).
  QStringList warnings() const { return warnings_; }
  // Of those, the Test.ini values that are no number and were taken as missing: the test
  // shows them with its own warnings.
  std::vector<std::string> testValueWarnings() const { return testValueWarnings_; }

private:
  QVariant softValue(const QString& group, const QString& key) const;
  void setSoftValue(const QString& group, const QString& key, const QVariant& value);
  void open(const QString& folder);
  void registerEntries();
  // Returns whether a default was written.
  static bool syncWithFile(QSettings& store, std::vector<ConfigEntry>& entries);
  // A value that is not a number where one belongs is taken as missing: its default is
  // used (the file keeps its text) and a warning names the file, section and key.
  void checkValues(const QString& path, std::vector<ConfigEntry>& entries,
                   const std::vector<QVariant>& defaults);
  // Writes Soft.ini now, owner-only.
  void writeSoft();
  // A file with lines the store cannot read is never written: its values are read, and
  // the store opened on the file beside it.
  std::unique_ptr<QSettings> openStore(const QString& path, std::vector<ConfigEntry>& entries);

  QString folder_;
  std::unique_ptr<QSettings> testSettings_;
  std::unique_ptr<QSettings> softSettings_;
  QStringList warnings_;
  std::vector<std::string> testValueWarnings_;
};

// Registration order and defaults of a Test.ini section ("W516" or "KYM"): group, key,
// default. Shared by the configuration, the panel records and kyctl analyse --config.
struct ConfigDefault {
  const char* group;
  const char* key;
  int value;
};
const std::vector<ConfigDefault>& testDefaults(const QString& section);

// Reads one Test.ini section from any INI file (kyctl analyse --config): every key of the
// section, missing ones at their defaults. Nothing is written; a file that cannot be read
// as a whole (not a regular file, too large) gives the defaults, with a warning.
ConfigSection readTestSection(const QString& iniPath, const QString& section);

// "zh" for a Chinese locale (zh_CN, zh_TW, …), else "en".
QString localeLanguage(const QLocale& locale = QLocale());
// The shift start times of a "Shift Starts" value ("06:00 14:00 22:00"; commas separate
// too), sorted; none when
// the value holds something that is no time or no time at all.
std::optional<QList<QTime>> shiftStarts(const QVariant& stored);
// The start of the shift `now` lies in: the latest start time at or before it (local time),
// which before the day's first start is yesterday's last one.
QDateTime shiftStartOf(const QDateTime& now, const QList<QTime>& starts);

// The barcode length rule of Soft.ini: the pattern "^(.{min,max}|.{0})$" (the empty text is
// always accepted). A minimum above the maximum is read with the two swapped, so that a
// hand-edited Soft.ini cannot refuse every barcode.
QString barcodeLengthPattern(int minLen, int maxLen);
bool barcodeLengthAccepted(const QString& text, bool checkEnabled, int minLen, int maxLen);
