// The "Network" settings of Soft.ini: service addresses, the extra CA file and the
// firmware-server account.
#pragma once

#include <QString>

// Stored in "<config>/Soft.ini", section "Software", group "Network"; every missing key
// is written with its default when the settings are first read, like the other entries
// of the file. The firmware account lives here, never in the code paths that log.
struct NetworkSettings {
  // Base address of the sensor data service (scheme, host, optional port, no path).
  QString dataServiceUrl;
  // A PEM file of extra certificate authorities trusted besides the system's (empty:
  // the system's only). Peer and host names are always verified.
  QString caFile;
  // The firmware server: host name and port; the path is fixed by its protocol.
  QString firmwareHost;
  int firmwarePort = 1443;
  QString firmwareAccount;
  QString firmwarePassword;

  // Reads the settings from the configuration folder's Soft.ini, adding missing keys.
  static NetworkSettings load();
  // The same from a given Soft.ini (tests).
  static NetworkSettings load(const QString& softIniPath);
};

// The defaults written at first start.
namespace networkDefaults {
constexpr const char* kDataServiceUrl = "https://data-service.invalid";
constexpr const char* kFirmwareHost = "firmware-server.invalid";
constexpr int kFirmwarePort = 1443;
constexpr const char* kFirmwareAccount = "pvlnfetchacc";
constexpr const char* kFirmwarePassword = "Wd4kRmz7HbLs2NcY";
} // namespace networkDefaults
