// Values of hand-edited INI files read as what they say: numbers that are numbers, text as
// it was written, and files with secrets kept to their owner.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class QSettings;

// The text of a stored value as the file holds it (a value the store split into a list is
// joined again with ",").
QString iniValueText(const QVariant& stored);

// A number as these files hold it: decimal digits with an optional sign, fraction and
// exponent, spaces around allowed ("12", " -3 ", "12.5", "1e3"). Any other text ("12a",
// "x5", "", "0x10", "inf", "1,5") is no number. Values beyond the range of a double read as
// infinities of their sign.
std::optional<double> iniNumber(const QVariant& stored);

// A whole number from lo to hi: any other value gives fallback, and *problem (when given)
// says why ("is not a number", "is not a whole number", "is outside 1..65535"); it is left
// empty when the value was used.
int iniInteger(const QVariant& stored, int lo, int hi, int fallback, QString* problem);

// The warning about a value that is not used as written, naming the file, the section and
// the key: `<path>: [W516] rx/Open Thresh = "12a" is not a number: the default 12 is used`.
QString iniValueWarning(const QString& path, const QString& section, const QString& key,
                        const QString& text, const QString& problem, const QString& used);

// A value that the settings store reads otherwise than it is written: an unquoted ";"
// starts a comment for it, an unquoted "," splits the value into a list, and a lone quote
// runs on over the lines after it (which the store then does not see at all).
struct MisreadIniValue {
  QString key;  // as the store names it ("Software/Network/Firmware Server Pin")
  QString text; // the text written after "=", spaces around removed
  QString warning;
};
// Every such value of the file the store is opened on.
std::vector<MisreadIniValue> misreadIniValues(const QSettings& store);

// A settings store on an INI file that reads every value as the text written (see above).
// With mayWrite the store is opened on the file, and such a value goes back to it in quotes
// the next time the store writes it; otherwise the file's values are copied into a store
// that writes nowhere (a file that is not readable gives an empty one). The warnings about
// the misread values are added to *warnings.
std::unique_ptr<QSettings> openIniStore(const QString& path, bool mayWrite, QStringList* warnings);

// Files that hold passwords or say where firmware comes from: a warning when other users
// may read or change the file (empty when they may not, or it is missing). With
// changesOnly, reading by others is fine (public certificates).
QString openAccessWarning(const QString& path, const QString& holds, bool changesOnly = false);
// Takes every access but the owner's from the file (after the program wrote it).
void keepOwnerOnly(const QString& path);

// One group of Soft.ini's "Software" section ("Network", "History") as its settings read
// it: the file's line check and its access (it holds passwords and the firmware source),
// text values read as written, numbers checked (a number that is not one is taken as
// missing: the default, and the file keeps its text), and the defaults of missing keys
// added where the file may be completed. finish() writes what was added (owner-only) and
// reports every warning.
class SoftIniGroup {
public:
  SoftIniGroup(const QString& softIniPath, const QString& group);
  ~SoftIniGroup();
  SoftIniGroup(const SoftIniGroup&) = delete;
  SoftIniGroup& operator=(const SoftIniGroup&) = delete;

  // The key's value, or fallback (then written to the file when it may be completed).
  QVariant value(const char* key, const QVariant& fallback);
  // A whole number in lo..hi, else fallback with a warning naming the file and key.
  int number(const char* key, int fallback, int lo, int hi);
  // A key that is never written by default: its value when the file holds one.
  QVariant optionalValue(const char* key) const;
  // A warning of the caller's about this file (a dangerous combination of values).
  void warn(const QString& text) { warnings_ << text; }
  const QString& path() const { return path_; }
  // Writes the added defaults and the values put back as written (in quotes), keeps the
  // file owner-only, prints the warnings and adds them to *warningsOut (when given).
  void finish(QStringList* warningsOut);

private:
  QString path_;
  QString group_;
  QStringList warnings_;
  bool complete_ = false;
  bool added_ = false;
  std::unique_ptr<QSettings> store_;
};
