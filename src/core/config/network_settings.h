// The "Network" settings of Soft.ini: service addresses, the extra CA file and the
// firmware-server account.
#pragma once

#include <QString>
#include <QStringList>

// Stored in "<config>/Soft.ini", section "Software", group "Network"; every missing key
// is written with its default when the settings are first read, like the other entries
// of the file. The firmware account lives here, never in the code paths that log.
struct NetworkSettings {
  // Base address of the sensor data service (scheme, host, optional port, no path).
  QString dataServiceUrl;
  // A PEM file of extra certificate authorities trusted besides the system's (empty:
  // the system's only). The peer is always verified, its host name unless the firmware
  // server's key is pinned.
  QString caFile;
  // The firmware server: host name and port; the path is fixed by its protocol.
  QString firmwareHost;
  int firmwarePort = 1443;
  QString firmwareAccount;
  QString firmwarePassword;
  // The firmware server's public-key pin, "sha256//<base64>" (empty: none). With a pin
  // the server's key must match it, and its certificate need not carry the configured
  // host name (it must still be trusted, e.g. through the CA file).
  QString firmwarePin;
  // Longest time one firmware-server transfer may take, in seconds; 0: no limit (a
  // stalled server is still caught by the low-speed abort).
  int firmwareTransferLimitSeconds = 1800;
  // Longest time the firmware server's small version query (the update check, kyctl
  // update --check) may take, in seconds; at least 1. Image downloads take the transfer
  // limit above.
  int firmwareQueryLimitSeconds = 30;
  // The optional "Data Service Time-out" in milliseconds (0: absent; it is never written,
  // the service's own time-out then holds).
  int dataServiceTimeoutMs = 0;

  // Reads the settings from the configuration folder's Soft.ini, adding missing keys.
  static NetworkSettings load();
  // The same from a given Soft.ini (tests). Warnings about the file (each naming it) go to
  // standard error, and to *warnings when given.
  static NetworkSettings load(const QString& softIniPath, QStringList* warnings = nullptr);
};

// A host name under ".invalid", which never resolves: the shipped defaults below are such
// placeholders for a server the site has not set yet (case and a trailing dot aside).
bool isPlaceholderHost(QString host);

// The defaults written at first start.
namespace networkDefaults {
constexpr const char* kDataServiceUrl = "https://data-service.invalid";
constexpr const char* kFirmwareHost = "firmware-server.invalid";
constexpr int kFirmwarePort = 1443;
constexpr const char* kFirmwareAccount = "pvlnfetchacc";
constexpr const char* kFirmwarePassword = "Wd4kRmz7HbLs2NcY";
constexpr int kFirmwareTransferLimitSeconds = 1800;
constexpr int kFirmwareQueryLimitSeconds = 30;
} // namespace networkDefaults
