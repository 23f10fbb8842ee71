// Test.ini and Soft.ini: registration, completion with defaults, lookups and writes.
#include "core/sensortest/configuration.h"

#include "core/config/config_dir.h"
#include "core/config/ini_file.h"
#include "core/config/ini_values.h"
#include "core/link/file_writer.h"
#include "core/link/regular_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Marks a key the store does not hold. A key whose stored text is exactly this word reads the same
// way, so it also falls back to its default.
const QString kInvalid = QStringLiteral("Invalid");

// The fallback text of readStoredValue. Compared as text: QVariant's own comparison would
// convert, and a stored boolean true equals any non-empty text.
bool isInvalid(const QVariant& v) {
  return v.userType() == QMetaType::QString && v.toString() == kInvalid;
}

// The order of the rows is the order of the lines in a newly written Test.ini. Only names listed
// here are registered, checked and completed; any other key in the file is ignored.
const std::vector<ConfigDefault> kW516 = {
    {"tx", "Edge Start", 2},
    {"tx", "Edge End", 2},
    {"rx", "Open Low", 105},
    {"rx", "Open High", 170},
    {"rx", "Disconnect Difference", 10},
    {"tx", "Open Thresh", 30},
    {"tx", "Short Max", 30},
    {"rx", "Short Max", 20},
    {"rx", "Open Thresh", 12},
    {"tx", "Short On", 1},
    {"rx", "Plan On", 1},
    {"rx", "Plan Thresh On", 90},
    {"rx", "Film On", 0},
    {"rx", "Plan Film Thresh", 80},
    {"rx", "Edge Thresh", 12},
    {"rx", "ChipEdge Ratio", 5},
    {"rx", "Direction", 1},
    {"rx", "Planeness Num", 30},
    {"rx", "Planeness Bad", 50},
    {"tx", "Detect Num", 6},
    {"rx", "FEdge Thresh", 20},
    {"rx", "BackEnd Thresh", 70},
    {"rx", "Over Value", 200},
    {"tx", "Open On", 1},
    {"tx", "Max Value", 130},
    {"rx", "Detect Num", 500},
};

// KYM lacks some W516 rows, such as tx "Open Thresh". For those names entryValue returns 0 and
// section has no element, so code shared by both sections must cope with that.
const std::vector<ConfigDefault> kKym = {
    {"tx", "Edge Start", 2},
    {"tx", "Edge End", 2},
    {"rx", "Open Low", 100},
    {"rx", "Open High", 180},
    {"rx", "Disconnect Difference", 10},
    {"tx", "Short Max", 20},
    {"rx", "Short Max", 20},
    {"rx", "Open Thresh", 12},
    {"tx", "Short On", 1},
    {"rx", "Plan On", 0},
    {"tx", "Open On", 1},
    {"rx", "Plan Thresh On", 50},
    {"rx", "Film On", 0},
    {"rx", "Plan Film Thresh", 20},
    {"rx", "Over Value", 190},
    {"rx", "BackEnd Thresh", 50},
    {"rx", "Detect Num", 500},
    {"rx", "FEdge Thresh", 30},
    {"rx", "Planeness Num", 5},
};

// QSettings takes the part before the first slash as the INI section and writes the later slash as
// a backslash. writeDefaults builds the same form by hand, so the two must change together.
QString storagePath(const QString& section, const QString& group, const QString& key) {
  return QStringLiteral("%1/%2/%3").arg(section, group, key);
}

// A missing file is written with every default in registration order (W516 before KYM);
// the settings store would sort its sections. Names hold only letters, digits and spaces,
// which the INI form writes as %20.
void writeDefaults(const QString& path, const std::vector<ConfigEntry>& entries, bool ownerOnly) {
  QByteArray text;
  QString section;
  for (const ConfigEntry& e : entries) {
    // A header is written whenever the section differs from the previous entry's, so the entries
    // of one section have to be adjacent or its header would appear twice.
    if (e.section != section) {
      if (!section.isEmpty())
        text += "\n";
      section = e.section;
      text += "[" + section.toLatin1() + "]\n";
    }
    // Example: W516, tx, "Edge Start", 2 becomes the line tx\Edge%20Start=2 under [W516], which
    // the store finds again as W516/tx/Edge Start.
    QString key = e.group + QLatin1Char('\\') + e.key;
    key.replace(QLatin1Char(' '), QLatin1String("%20"));
    text += key.toLatin1() + "=" + e.value.toString().toLatin1() + "\n";
  }
  WriteOptions options;
  options.ownerOnly = ownerOnly;
  writeFileSafely(path, text, nullptr, options);
  if (ownerOnly)
    keepOwnerOnly(path); // also when it replaced a file that others could read
}

// Decides by the file name alone, with exact case. openStore asks once and keeps the answer, so
// the file it writes beside a damaged Soft.ini is made owner-only too.
bool isSoftIni(const QString& path) {
  return QFileInfo(path).fileName() == QLatin1String("Soft.ini");
}

// The Soft.ini lengths take what their spin boxes can show.
constexpr int kMaxBarcodeLen = 99;
// A result dialog closes by itself after at most an hour.
constexpr int kMaxResultCloseSeconds = 3600;

} // namespace

// An unknown section gets an empty table instead of an error, so loops over the result simply do
// nothing. The reference stays valid for the whole run.
const std::vector<ConfigDefault>& testDefaults(const QString& section) {
  static const std::vector<ConfigDefault> none;
  if (section == QLatin1String("W516"))
    return kW516;
  if (section == QLatin1String("KYM"))
    return kKym;
  return none;
}

Configuration::Configuration(QObject* parent) : QObject(parent) {
  open(configDirectory());
}

Configuration::Configuration(const QString& folder, QObject* parent) : QObject(parent) {
  open(folder);
}

// Changes to Test.ini entries may still wait in the store, since their setters do not sync;
// Soft.ini changes are written as they are made.
Configuration::~Configuration() {
  sync();
}

// Runs once per object, from the constructor: registerEntries appends without clearing, so a
// second call would double every entry. The entries must exist before the stores are opened,
// because openStore writes them as defaults and then overwrites them with what the file holds.
void Configuration::open(const QString& folder) {
  folder_ = folder;
  // The settings store creates a missing file but not a missing folder.
  QDir().mkpath(folder);
  registerEntries();
  testSettings_ = openStore(QDir(folder).filePath(QStringLiteral("Test.ini")), testEntries);
  softSettings_ = openStore(QDir(folder).filePath(QStringLiteral("Soft.ini")), softEntries);
  sync();
}

// Returns the store that later changes go to and leaves in the entries the values in use. A
// missing file is created, a writable one is completed, and both are then used directly. Any other
// file is at most read, and the returned store is a file beside it or, failing that, one that
// lives in memory.
std::unique_ptr<QSettings> Configuration::openStore(const QString& path,
                                                    std::vector<ConfigEntry>& entries) {
  // Soft.ini holds the passwords and the firmware source: only its owner may read or
  // change it, and its text values read as they were written.
  const bool soft = isSoftIni(path);
  // Taken before anything is created, so check.missing still tells of the state found at the start
  // after writeDefaults has made the file.
  const IniFileCheck check = checkIniFile(path);
  if (soft) {
    const QString open =
        openAccessWarning(path, QStringLiteral("passwords and the firmware source"));
    if (!open.isEmpty())
      warnings_ << open;
  }
  // Copied now because the entries are about to take the file's values. checkValues pairs both
  // lists by index, so entries may not be added, removed or reordered in between.
  const std::vector<QVariant> defaults = [&] {
    std::vector<QVariant> out;
    for (const ConfigEntry& e : entries)
      out.push_back(e.value);
    return out;
  }();
  if (check.missing)
    writeDefaults(path, entries, soft);
  if (check.missing || check.writable()) {
    // warnings_ may already hold messages about Test.ini or about access, so only its growth shows
    // that openIniStore had something to report.
    const int before = warnings_.size();
    std::unique_ptr<QSettings> store =
        soft ? openIniStore(path, true, &warnings_)
             : std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Values put back as written (in quotes) count as written, like added defaults.
    const bool quoted = warnings_.size() != before;
    const bool added = syncWithFile(*store, entries);
    // The sync comes first so that the access rights are set on the file as it stands after the
    // store has rewritten it.
    if (soft && (quoted || added)) {
      store->sync();
      keepOwnerOnly(path);
    }
    // Corrects the entries only. The store keeps the refused text, so the user's own line stays in
    // the file until that entry is set again.
    checkValues(path, entries, defaults);
    for (const QString& w : warnings_)
      warnConfigFile(w);
    return store;
  }
  // The store would drop the lines it cannot read when it writes the file: the file stays
  // as it stands, its readable values are used and every value in use goes beside it.
  for (const QString& w : check.warnings())
    warnings_ << w;
  // If the file cannot even be read, this block is skipped and the entries keep their defaults.
  if (check.readable()) {
    // Only read: never written back.
    const std::unique_ptr<QSettings> damaged =
        soft ? openIniStore(path, false, &warnings_)
             : std::make_unique<QSettings>(path, QSettings::IniFormat);
    // A key missing from the damaged file leaves its default in place, and nothing is set on this
    // store, so it has nothing to write when it is destroyed.
    for (ConfigEntry& e : entries) {
      const QVariant stored = readStoredValue(*damaged, e.section, e.group, e.key);
      if (!isInvalid(stored))
        e.value = stored;
    }
    checkValues(path, entries, defaults);
  }
  const QString side = iniSideFile(path);
  bool sideMissing = false;
  QString sideError;
  std::unique_ptr<QSettings> store;
  // The call fills sideMissing before the right-hand side is looked at. A regular file of
  // acceptable size may be replaced and a missing one created; anything else at that path is left
  // alone.
  if (checkRegularFile(side, kMaxIniFileBytes, &sideError, &sideMissing) || sideMissing) {
    // A side file from an earlier run is discarded, not read: the values in use come from the
    // original file and the defaults, and no old value may survive among them.
    QFile::remove(side);
    writeDefaults(side, entries, soft);
    store = std::make_unique<QSettings>(side, QSettings::IniFormat);
    warnings_ << QStringLiteral("%1 is left unchanged; the values in use are written to %2")
                     .arg(path, side);
  } else {
    // Nowhere to keep them: the values live for this run only.
    store = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    warnings_ << QStringLiteral("%1 is left unchanged; %2: %3; changes are not kept")
                     .arg(path, side, sideError);
  }
  // Fills the memory store, which starts empty, and sets the side file's values again through
  // QSettings, which quotes and escapes text that writeDefaults puts down as it is.
  for (const ConfigEntry& e : entries)
    store->setValue(storagePath(e.section, e.group, e.key), e.value);
  for (const QString& w : warnings_)
    warnConfigFile(w);
  return store;
}

// The order of registration fixes the order of the lines in new files. The Soft.ini getters and
// setters look entries up by these literal names, so a renamed key must change there as well.
void Configuration::registerEntries() {
  for (const char* section : {"W516", "KYM"})
    for (const ConfigDefault& d : testDefaults(QLatin1String(section)))
      testEntries.push_back(
          {QLatin1String(section), QLatin1String(d.group), QLatin1String(d.key), d.value});
  const QString sw = QStringLiteral("Software"), len = QStringLiteral("BarcodeLen");
  softEntries.push_back({sw, len, QStringLiteral("Enable"), 0});
  softEntries.push_back({sw, len, QStringLiteral("Min Len"), 0});
  softEntries.push_back({sw, len, QStringLiteral("Max Len"), 99});
  // The operator's station: scan to test, the result dialog, the verdict sound, the shift
  // counters and the language of the window.
  const QString st = QStringLiteral("Station");
  softEntries.push_back({sw, st, QStringLiteral("Scan Starts Test"), 1});
  softEntries.push_back({sw, st, QStringLiteral("Result Close Seconds"), 0});
  softEntries.push_back({sw, st, QStringLiteral("Verdict Sound"), QStringLiteral("off")});
  softEntries.push_back({sw, st, QStringLiteral("Verdict Sound OK"), QString()});
  softEntries.push_back({sw, st, QStringLiteral("Verdict Sound NG"), QString()});
  softEntries.push_back({sw, st, QStringLiteral("Shift Starts"), QStringLiteral("00:00")});
  softEntries.push_back({sw, st, QStringLiteral("Counters Reset"), QString()});
  // At the first start the language follows the locale.
  softEntries.push_back({sw, st, QStringLiteral("Language"), localeLanguage()});
}

// The file wins over the entry, and the entry's default goes to the store only where the file has
// no value. The result says whether anything was set, which openStore needs to know before it
// restores the access rights.
bool Configuration::syncWithFile(QSettings& store, std::vector<ConfigEntry>& entries) {
  const bool exists = QFileInfo(store.fileName()).isFile();
  bool added = false;
  for (ConfigEntry& e : entries) {
    if (exists) {
      const QVariant stored = readStoredValue(store, e.section, e.group, e.key);
      if (!isInvalid(stored)) {
        // Values read from an INI file arrive as text, so a default of 2 comes back as "2".
        // Readers therefore have to convert and cannot rely on the type of the registered default.
        e.value = stored;
        continue;
      }
    }
    store.setValue(storagePath(e.section, e.group, e.key), e.value);
    added = true;
  }
  return added;
}

// Replaces each unusable value by the default of the same index and records a warning. Keys
// without a rule here, such as "Language" or the sound files, pass unchecked and are interpreted
// by their getters.
void Configuration::checkValues(const QString& path, std::vector<ConfigEntry>& entries,
                                const std::vector<QVariant>& defaults) {
  for (size_t i = 0; i < entries.size(); ++i) {
    ConfigEntry& e = entries[i];
    const QVariant& fallback = defaults[i];
    QString problem;
    // The numbers returned by iniInteger are dropped: only the problem text counts, and the
    // getters convert again when they are called.
    if (e.section == QLatin1String("Software")) {
      // "Enable" is a boolean; the lengths are whole numbers their spin boxes can show.
      if (e.group == QLatin1String("BarcodeLen") && e.key != QLatin1String("Enable"))
        iniInteger(e.value, 0, kMaxBarcodeLen, fallback.toInt(), &problem);
      else if (e.key == QLatin1String("Result Close Seconds"))
        iniInteger(e.value, 0, kMaxResultCloseSeconds, fallback.toInt(), &problem);
      else if (e.key == QLatin1String("Shift Starts") && !shiftStarts(e.value))
        problem = QStringLiteral("is no list of times hh:mm");
      else if (e.key == QLatin1String("Verdict Sound") &&
               !QStringList{"off", "beep", "file"}.contains(iniValueText(e.value).trimmed()))
        problem = QStringLiteral("is none of off, beep, file");
    } else if (!iniNumber(e.value)) {
      // Fractions and numbers out of range are the engine's to round and limit.
      problem = QStringLiteral("is not a number");
    }
    if (problem.isEmpty())
      continue;
    const QString warning =
        iniValueWarning(path, e.section, e.group + QLatin1Char('/') + e.key, iniValueText(e.value),
                        problem, QStringLiteral("the default ") + fallback.toString());
    warnings_ << warning;
    // Warnings about test values are kept a second time in a list of their own, without those
    // about Soft.ini.
    if (e.section != QLatin1String("Software"))
      testValueWarnings_.push_back(warning.toStdString());
    e.value = fallback;
  }
}

// An unregistered name gives 0, which a caller cannot tell from a stored 0.
QVariant Configuration::entryValue(const QString& section, const QString& group,
                                   const QString& key) const {
  for (const ConfigEntry& e : testEntries)
    if (e.section == section && e.group == group && e.key == key)
      return e.value;
  return 0;
}

// Updates the entry and the store together, so getters see the new value at once. The list must be
// the one that belongs to the store. A name that is not registered changes nothing, and no value
// is checked here.
void Configuration::setEntryValue(std::vector<ConfigEntry>& entries, QSettings& store,
                                  const QString& section, const QString& group, const QString& key,
                                  const QVariant& value) {
  for (ConfigEntry& e : entries) {
    if (e.key == key && e.group == group && e.section == section) {
      e.value = value;
      store.setValue(storagePath(section, group, key), value);
    }
  }
  // Soft.ini is written at once, owner-only.
  if (&store == softSettings_.get())
    writeSoft();
}

QVariant Configuration::readStoredValue(const QSettings& store, const QString& section,
                                        const QString& group, const QString& key) {
  return store.value(storagePath(section, group, key), kInvalid);
}

// The entry has to be an element of testEntries itself; with a copy, the store would change while
// entryValue and section went on returning the old value. Reaching the file is left to a later
// sync.
void Configuration::storeTestEntry(ConfigEntry& entry, const QVariant& value) {
  entry.value = value;
  testSettings_->setValue(storagePath(entry.section, entry.group, entry.key), value);
}

// Keys have the form "tx/Edge Start", the same as in readTestSection, so both results can be used
// alike. An unknown name gives an empty section.
ConfigSection Configuration::section(const QString& name) const {
  ConfigSection out;
  for (const ConfigEntry& e : testEntries)
    if (e.section == name)
      out[e.group + QLatin1Char('/') + e.key] = e.value;
  return out;
}

// Asks the store for its file name because that may be the side file instead of Soft.ini.
void Configuration::writeSoft() {
  softSettings_->sync();
  keepOwnerOnly(softSettings_->fileName());
}

// Searches by key alone, as the two length getters do, so "Enable", "Min Len" and "Max Len" must
// stay unique among the Soft.ini entries.
bool Configuration::barcodeCheckEnabled() const {
  for (const ConfigEntry& e : softEntries)
    if (e.key == QLatin1String("Enable"))
      return e.value.toBool();
  return false;
}

// Limits the value again although loading has checked it, because setBarcodeMinLen stores any
// number it is given.
int Configuration::barcodeMinLen() const {
  for (const ConfigEntry& e : softEntries)
    if (e.key == QLatin1String("Min Len"))
      return iniInteger(e.value, 0, kMaxBarcodeLen, 0, nullptr);
  return 0;
}

int Configuration::barcodeMaxLen() const {
  for (const ConfigEntry& e : softEntries)
    if (e.key == QLatin1String("Max Len"))
      return iniInteger(e.value, 0, kMaxBarcodeLen, kMaxBarcodeLen, nullptr);
  return kMaxBarcodeLen;
}

void Configuration::setBarcodeCheckEnabled(bool on) {
  setEntryValue(softEntries, *softSettings_, QStringLiteral("Software"),
                QStringLiteral("BarcodeLen"), QStringLiteral("Enable"), on);
}

void Configuration::setBarcodeMinLen(int n) {
  setEntryValue(softEntries, *softSettings_, QStringLiteral("Software"),
                QStringLiteral("BarcodeLen"), QStringLiteral("Min Len"), n);
}

void Configuration::setBarcodeMaxLen(int n) {
  setEntryValue(softEntries, *softSettings_, QStringLiteral("Software"),
                QStringLiteral("BarcodeLen"), QStringLiteral("Max Len"), n);
}

// An unregistered name gives an invalid QVariant, unlike entryValue, which gives 0. The section is
// not compared, since all these entries belong to "Software".
QVariant Configuration::softValue(const QString& group, const QString& key) const {
  for (const ConfigEntry& e : softEntries)
    if (e.group == group && e.key == key)
      return e.value;
  return {};
}

void Configuration::setSoftValue(const QString& group, const QString& key, const QVariant& value) {
  setEntryValue(softEntries, *softSettings_, QStringLiteral("Software"), group, key, value);
}

bool Configuration::scanStartsTest() const {
  return softValue(QStringLiteral("Station"), QStringLiteral("Scan Starts Test")).toBool();
}

int Configuration::resultCloseSeconds() const {
  return iniInteger(softValue(QStringLiteral("Station"), QStringLiteral("Result Close Seconds")), 0,
                    kMaxResultCloseSeconds, 0, nullptr);
}

VerdictSound Configuration::verdictSound() const {
  const QString st = QStringLiteral("Station");
  VerdictSound s;
  const QString mode = iniValueText(softValue(st, QStringLiteral("Verdict Sound"))).trimmed();
  // Matching is case-sensitive, and any other text means Off, so a mode set at run time without a
  // check cannot start a sound.
  s.mode = mode == QLatin1String("beep")   ? VerdictSound::Beep
           : mode == QLatin1String("file") ? VerdictSound::File
                                           : VerdictSound::Off;
  s.okFile = iniValueText(softValue(st, QStringLiteral("Verdict Sound OK"))).trimmed();
  s.ngFile = iniValueText(softValue(st, QStringLiteral("Verdict Sound NG"))).trimmed();
  // A relative file lies beside Soft.ini, whatever the working folder is.
  for (QString* f : {&s.okFile, &s.ngFile})
    if (!f->isEmpty() && QFileInfo(*f).isRelative())
      *f = QDir(folder_).filePath(*f);
  return s;
}

// Loading has already replaced an unreadable list, so the midnight fallback covers one stored
// later through setSoftValue.
QList<QTime> Configuration::shiftStartTimes() const {
  return shiftStarts(softValue(QStringLiteral("Station"), QStringLiteral("Shift Starts")))
      .value_or(QList<QTime>{QTime(0, 0)});
}

// Text that is no ISO date gives an invalid QDateTime, so the caller has to test isValid before
// comparing.
QDateTime Configuration::countersReset() const {
  const QString text =
      iniValueText(softValue(QStringLiteral("Station"), QStringLiteral("Counters Reset")));
  return QDateTime::fromString(text.trimmed(), Qt::ISODate);
}

// Stored in UTC, so the moment stays the same when the station's time zone or daylight saving
// changes.
void Configuration::setCountersReset(const QDateTime& when) {
  setSoftValue(QStringLiteral("Station"), QStringLiteral("Counters Reset"),
               when.toUTC().toString(Qt::ISODateWithMs));
}

// Anything but "zh" reads as "en", including text edited by hand, because the value is not checked
// on loading.
QString Configuration::language() const {
  const QString l =
      iniValueText(softValue(QStringLiteral("Station"), QStringLiteral("Language"))).trimmed();
  return l == QLatin1String("zh") ? l : QStringLiteral("en");
}

void Configuration::setLanguage(const QString& language) {
  setSoftValue(QStringLiteral("Station"), QStringLiteral("Language"), language);
}

// QSettings also takes in what others have written to the file, but the entries are not read
// again: getters keep the values loaded at the start or set since.
void Configuration::sync() {
  if (testSettings_)
    testSettings_->sync();
  if (softSettings_)
    softSettings_->sync();
}

// Reads one section without a Configuration object and never sets a value in the file. The result
// holds exactly the keys of the section's default table, so an unknown section comes back empty.
ConfigSection readTestSection(const QString& iniPath, const QString& section) {
  ConfigSection out;
  // A file that cannot be read (not a regular file, too large) is never opened: defaults.
  const IniFileCheck check = checkIniFile(iniPath);
  for (const QString& w : check.warnings())
    warnConfigFile(w);
  const QSettings store(check.readable() ? iniPath : QString(), QSettings::IniFormat);
  for (const ConfigDefault& d : testDefaults(section)) {
    const QString group = QLatin1String(d.group), key = QLatin1String(d.key);
    const QVariant v = Configuration::readStoredValue(store, section, group, key);
    // The element is created first and filled through the reference, so the fallback below can
    // overwrite it in place.
    QVariant& value = out[group + QLatin1Char('/') + key];
    value = isInvalid(v) ? QVariant(d.value) : v;
    // Text that is no number is taken as missing, as the test's own configuration does.
    if (!iniNumber(value)) {
      warnConfigFile(iniValueWarning(iniPath, section, group + QLatin1Char('/') + key,
                                     iniValueText(value), QStringLiteral("is not a number"),
                                     QStringLiteral("the default %1").arg(d.value)));
      value = d.value;
    }
  }
  return out;
}

// Example: zh_CN and zh_TW give "zh", de_DE gives "en".
QString localeLanguage(const QLocale& locale) {
  return locale.name().startsWith(QLatin1String("zh")) ? QStringLiteral("zh")
                                                       : QStringLiteral("en");
}

// Example: "22:00, 6:00 14:00" gives 06:00, 14:00, 22:00. One bad part such as "24:00" rejects the
// whole list, since dropping it silently would merge two shifts; a list without any time is
// rejected too.
std::optional<QList<QTime>> shiftStarts(const QVariant& stored) {
  // The store splits "06:00,14:00" into a list; blanks separate as well.
  const QStringList parts =
      iniValueText(stored).split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
  QList<QTime> out;
  for (const QString& p : parts) {
    // A single H accepts both "6:00" and "06:00".
    const QTime t = QTime::fromString(p, QStringLiteral("H:mm"));
    if (!t.isValid())
      return std::nullopt;
    out << t;
  }
  if (out.isEmpty())
    return std::nullopt;
  std::sort(out.begin(), out.end());
  return out;
}

// With starts at 06:00 and 14:00, 05:30 belongs to yesterday's 14:00 shift, and 14:00 sharp
// already to today's 14:00 shift. The time is made local first because shift starts are wall-clock
// times.
QDateTime shiftStartOf(const QDateTime& now, const QList<QTime>& starts) {
  const QDateTime local = now.toLocalTime();
  QDateTime best;
  // The latest start at or before now, today or (before today's first) yesterday.
  for (int back = 0; back <= 1 && !best.isValid(); ++back) {
    const QDate day = local.date().addDays(-back);
    for (const QTime& t : starts) {
      const QDateTime start(day, t, Qt::LocalTime);
      // Keeping the maximum makes the result independent of the order of the list.
      if (start <= local && (!best.isValid() || start > best))
        best = start;
    }
  }
  // Without any start in the list, the shift begins at today's midnight.
  return best.isValid() ? best : QDateTime(local.date(), QTime(0, 0), Qt::LocalTime);
}

// Limits 4 and 12, in either order, give ^(.{4,12}|.{0})$. The second branch lets an empty field
// pass, as barcodeLengthAccepted does; both have to follow the same rule.
QString barcodeLengthPattern(int minLen, int maxLen) {
  return QStringLiteral("^(.{%1,%2}|.{0})$")
      .arg(std::min(minLen, maxLen))
      .arg(std::max(minLen, maxLen));
}

bool barcodeLengthAccepted(const QString& text, bool checkEnabled, int minLen, int maxLen) {
  if (!checkEnabled || text.isEmpty())
    return true;
  const int n = static_cast<int>(text.size());
  // Both ends count as accepted and swapped limits are tolerated: with 12 and 4, a text of 8
  // characters passes and one of 13 does not.
  return n >= std::min(minLen, maxLen) && n <= std::max(minLen, maxLen);
}
