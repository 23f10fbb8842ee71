// Reads the "Station" group of Soft.ini and hashes and checks the engineer password.
#include "core/config/station_lock.h"

#include "core/config/config_dir.h"
#include "core/config/ini_file.h"
#include "core/config/ini_values.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <crypto++/misc.h>
#include <crypto++/osrng.h>
#include <crypto++/pwdbased.h>
#include <crypto++/sha.h>

#include <memory>

namespace {

constexpr const char* kGroup = "Software/Station/";
// First field of every stored hash. A text with another scheme name is refused, so changing this
// would void the passwords already set.
constexpr const char* kScheme = "pbkdf2-sha256";
// Used for new hashes only: the check takes the salt's length from the stored text, so a change
// here leaves old hashes valid.
constexpr int kSaltBytes = 16;
// The check demands exactly this length, so hashes stored with another one would no longer match.
constexpr int kHashBytes = 32;
// A stored count beyond this is refused: a hand-edited value must not stall the window.
constexpr int kMaxIterations = 10000000;

// The same password, salt and count give the same bytes, which is what lets a password be checked
// without storing it. The time taken grows with iterations, which must be at least 1: a negative
// count would turn into a huge unsigned one.
QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations) {
  QByteArray out(kHashBytes, '\0');
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
  // The 0 after the output size is the purpose byte of the library's common interface; PBKDF2 does
  // not use it.
  kdf.DeriveKey(reinterpret_cast<CryptoPP::byte*>(out.data()), out.size(), 0,
                reinterpret_cast<const CryptoPP::byte*>(password.constData()), password.size(),
                reinterpret_cast<const CryptoPP::byte*>(salt.constData()), salt.size(),
                static_cast<unsigned int>(iterations));
  return out;
}

// Returns the default for a missing key and, when the file may be completed, also stores it.
// *added is only ever set, never cleared, so one flag can gather several calls.
QVariant valueOrDefault(QSettings& s, const QString& key, const QVariant& fallback, bool complete,
                        bool* added) {
  const QString path = QLatin1String(kGroup) + key;
  if (!s.contains(path)) {
    if (complete) {
      s.setValue(path, fallback);
      *added = true;
    }
    return fallback;
  }
  return s.value(path);
}

} // namespace

QString engineerPasswordHash(const QString& password, int iterations) {
  // A fresh random salt goes into each hash, so setting the same password twice gives two
  // different texts.
  QByteArray salt(kSaltBytes, '\0');
  CryptoPP::AutoSeededRandomPool rng;
  rng.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(salt.data()), salt.size());
  const QByteArray hash = derive(password.toUtf8(), salt, iterations);
  // The "$" separators cannot occur in base64 or in the number, so the check can split the text
  // back into exactly four fields. The count is stored along with the hash, so old texts still
  // match after the default count changes.
  return QStringLiteral("%1$%2$%3$%4")
      .arg(QLatin1String(kScheme))
      .arg(iterations)
      .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool engineerPasswordMatches(const QString& password, const QString& hash) {
  // An empty hash splits into one empty field and fails the count of four, so with no password set
  // nothing matches, not even an empty entry.
  const QStringList parts = hash.trimmed().split(QLatin1Char('$'));
  if (parts.size() != 4 || parts[0] != QLatin1String(kScheme))
    return false;
  bool ok = false;
  const int iterations = parts[1].toInt(&ok);
  // A count of 0, a negative one and one too large for an int are refused here too, before any
  // derivation starts.
  if (!ok || iterations < 1 || iterations > kMaxIterations)
    return false;
  const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
  const QByteArray want = QByteArray::fromBase64(parts[3].toLatin1());
  // The length must be checked before the comparison, which reads kHashBytes from both buffers and
  // would run past the end of a shorter one.
  if (salt.isEmpty() || want.size() != kHashBytes)
    return false;
  const QByteArray got = derive(password.toUtf8(), salt, iterations);
  // Compares in a time that does not depend on where the bytes differ, unlike a plain ==.
  return CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte*>(got.constData()),
                                   reinterpret_cast<const CryptoPP::byte*>(want.constData()),
                                   kHashBytes);
}

StationLockSettings StationLockSettings::load() {
  return load(configFile(QStringLiteral("Soft.ini")));
}

StationLockSettings StationLockSettings::load(const QString& softIniPath,
                                              QStringList* warningsOut) {
  // As the other groups: a file with lines the store cannot read is read, never completed.
  const IniFileCheck check = checkIniFile(softIniPath);
  QStringList warnings = check.warnings();
  const bool complete = check.missing || check.writable();
  // Any warning that openIniStore() adds to this count stands for a value put back as written,
  // which makes the file due for writing even when no default is missing.
  const int before = warnings.size();
  const std::unique_ptr<QSettings> store = openIniStore(softIniPath, complete, &warnings);
  QSettings& s = *store;
  bool added = warnings.size() != before;
  auto value = [&](const char* key, const QVariant& fallback) {
    return valueOrDefault(s, QLatin1String(key), fallback, complete, &added);
  };
  StationLockSettings st;
  st.passwordHash = value("Engineer Password", QString()).toString().trimmed();
  // Kept as a QVariant, so that the warning can quote the text as the file holds it.
  const QVariant minutes = value("Engineer Minutes", stationLockDefaults::kEngineerMinutes);
  QString problem;
  // Accepts 1 to 1440 minutes, which is up to one day. Both 0 and 1441 give the default with a
  // warning.
  st.engineerMinutes =
      iniInteger(minutes, 1, 1440, stationLockDefaults::kEngineerMinutes, &problem);
  if (!problem.isEmpty())
    warnings << iniValueWarning(
        softIniPath, QStringLiteral("Software"), QStringLiteral("Station/Engineer Minutes"),
        iniValueText(minutes), problem,
        QStringLiteral("the default %1").arg(stationLockDefaults::kEngineerMinutes));
  // Trimmed and in lower case, so "Yes" and "TRUE" are understood. The default is passed as text
  // and takes the same path as a value from the file.
  const QString confirm =
      iniValueText(value("Confirm Firmware Write", stationLockDefaults::kConfirmFirmwareWrite
                                                       ? QStringLiteral("true")
                                                       : QStringLiteral("false")))
          .trimmed()
          .toLower();
  if (confirm == QLatin1String("true") || confirm == QLatin1String("1") ||
      confirm == QLatin1String("yes")) {
    st.confirmFirmwareWrite = true;
  } else if (confirm == QLatin1String("false") || confirm == QLatin1String("0") ||
             confirm == QLatin1String("no")) {
    st.confirmFirmwareWrite = false;
  } else {
    // Any other text, an empty one included, leaves the default in force. The file keeps what was
    // written.
    st.confirmFirmwareWrite = stationLockDefaults::kConfirmFirmwareWrite;
    warnings << iniValueWarning(
        softIniPath, QStringLiteral("Software"), QStringLiteral("Station/Confirm Firmware Write"),
        confirm, QStringLiteral("is neither true nor false"), QStringLiteral("the default false"));
  }
  if (complete && added) {
    // Written before the permissions are narrowed, since a new file exists only after sync().
    s.sync();
    keepOwnerOnly(softIniPath);
  }
  for (const QString& w : warnings)
    warnConfigFile(w);
  if (warningsOut)
    *warningsOut << warnings;
  return st;
}

bool setEngineerPassword(const QString& softIniPath, const QString& password, QString* error) {
  const IniFileCheck check = checkIniFile(softIniPath);
  // Writing would drop the lines the store cannot read, so the password is refused until they are
  // mended. A missing file is fine and gets created. error must not be null, as each failure
  // writes to it.
  if (!check.missing && !check.writable()) {
    *error = QStringLiteral("%1 cannot be written safely").arg(softIniPath);
    for (const QString& w : check.warnings())
      *error += QStringLiteral("; ") + w;
    return false;
  }
  // mkpath() also succeeds when the folder is already there.
  if (!QDir().mkpath(QFileInfo(softIniPath).absolutePath())) {
    *error = QStringLiteral("cannot create the folder of %1").arg(softIniPath);
    return false;
  }
  // Misread values are put back in quotes by this write too, but their warnings end with this
  // local list and are not passed to the caller.
  QStringList warnings;
  const std::unique_ptr<QSettings> store = openIniStore(softIniPath, true, &warnings);
  // Only the salted hash reaches the file, not the password. An empty password stores an empty
  // text, which engineerPasswordMatches() refuses for every entry.
  store->setValue(QLatin1String(kGroup) + QStringLiteral("Engineer Password"),
                  password.isEmpty() ? QString() : engineerPasswordHash(password));
  // setValue() changes the store in memory only; a failed write shows in status() after sync().
  store->sync();
  if (store->status() != QSettings::NoError) {
    *error = QStringLiteral("cannot write %1").arg(softIniPath);
    return false;
  }
  // Reached only after a successful write, so the file holding the hash ends up closed to other
  // users.
  keepOwnerOnly(softIniPath);
  return true;
}
