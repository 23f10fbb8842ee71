// The station's engineer lock and firmware-write settings of Soft.ini, and the engineer
// password's salted hash (PBKDF2-HMAC-SHA256).
#pragma once

#include <QString>
#include <QStringList>

// Soft.ini, section "Software", group "Station"; missing keys are written with their
// defaults when the settings are first read.
struct StationLockSettings {
  // "Engineer Password": the password's hash as engineerPasswordHash writes it; empty: no
  // lock (the desktop tool starts in engineer mode). Never the password itself.
  QString passwordHash;
  // "Engineer Minutes": back to operator mode after this long without input (1..1440).
  int engineerMinutes = 10;
  // "Confirm Firmware Write": the desktop tool asks before it writes firmware.
  bool confirmFirmwareWrite = false;

  bool locked() const { return !passwordHash.isEmpty(); }

  static StationLockSettings load(); // the configuration folder's Soft.ini
  // Warnings about the file go to standard error, and to *warnings when given.
  static StationLockSettings load(const QString& softIniPath, QStringList* warnings = nullptr);
};

namespace stationLockDefaults {
constexpr int kEngineerMinutes = 10;
constexpr bool kConfirmFirmwareWrite = false;
// PBKDF2 iterations of a new hash; a stored hash names its own.
constexpr int kHashIterations = 120000;
} // namespace stationLockDefaults

// "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>" of password with a fresh
// random 16-byte salt.
QString engineerPasswordHash(const QString& password,
                             int iterations = stationLockDefaults::kHashIterations);
// Whether password matches a hash of engineerPasswordHash (compared in constant time);
// false for a hash of another form.
bool engineerPasswordMatches(const QString& password, const QString& hash);

// Stores the hash of password as "Engineer Password" (an empty password removes the lock).
// false and *error when Soft.ini cannot be written.
bool setEngineerPassword(const QString& softIniPath, const QString& password, QString* error);
