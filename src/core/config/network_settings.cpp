// Reads the "Network" group of Soft.ini and fills in its defaults.
#include "core/config/network_settings.h"

#include "core/config/config_dir.h"
#include "core/config/ini_file.h"
#include "core/config/ini_values.h"

#include <QDir>
#include <QFileInfo>

#include <QSettings>
#include <QVariant>

#include <limits>

NetworkSettings NetworkSettings::load() {
  return load(configFile(QStringLiteral("Soft.ini")));
}

NetworkSettings NetworkSettings::load(const QString& softIniPath, QStringList* warningsOut) {
  // The group object checks and opens the file once. Each read below may queue a default in it,
  // and finish() at the end writes them together.
  SoftIniGroup ini(softIniPath, QStringLiteral("Network"));
  auto value = [&ini](const char* key, const QVariant& fallback) {
    return ini.value(key, fallback);
  };
  auto number = [&ini](const char* key, int fallback, int lo, int hi) {
    return ini.number(key, fallback, lo, hi);
  };
  NetworkSettings n;
  using namespace networkDefaults;
  n.dataServiceUrl =
      value("Data Service", QString::fromLatin1(kDataServiceUrl)).toString().trimmed();
  while (n.dataServiceUrl.endsWith(QLatin1Char('/')))
    n.dataServiceUrl.chop(1);
  n.caFile = value("CA File", QString()).toString().trimmed();
  // A relative CA file lies beside Soft.ini, whatever the working folder is.
  if (!n.caFile.isEmpty() && QDir::isRelativePath(n.caFile))
    n.caFile = QDir(QFileInfo(softIniPath).absolutePath()).absoluteFilePath(n.caFile);
  if (!n.caFile.isEmpty()) {
    // The certificates are public, so only write access by others is reported: 0644 gives no
    // warning, 0664 does.
    const QString caOpen =
        openAccessWarning(n.caFile, QStringLiteral("the trusted CA certificates"), true);
    if (!caOpen.isEmpty())
      ini.warn(caOpen);
  }
  n.firmwareHost =
      value("Firmware Server", QString::fromLatin1(kFirmwareHost)).toString().trimmed();
  // Port 0 is outside the range, so it gives the default and a warning.
  n.firmwarePort = number("Firmware Port", kFirmwarePort, 1, 65535);
  // Account and password are not trimmed, unlike the host and the pin: spaces kept by quotes are
  // part of them.
  n.firmwareAccount = value("Firmware Account", QString::fromLatin1(kFirmwareAccount)).toString();
  n.firmwarePassword =
      value("Firmware Password", QString::fromLatin1(kFirmwarePassword)).toString();
  n.firmwarePin = value("Firmware Server Pin", QString()).toString().trimmed();
  // Seconds; 0: no limit.
  n.firmwareTransferLimitSeconds = number("Firmware Transfer Limit", kFirmwareTransferLimitSeconds,
                                          0, std::numeric_limits<int>::max());
  // The version query is always bounded: no text turns its limit off.
  n.firmwareQueryLimitSeconds = number("Firmware Query Limit", kFirmwareQueryLimitSeconds, 1,
                                       std::numeric_limits<int>::max());
  // Milliseconds, optional (never written by default): the data service's answer time.
  const QVariant serviceMs = ini.optionalValue("Data Service Time-out");
  // Without the key the field keeps its 0, which stands for absent.
  if (serviceMs.isValid()) {
    QString problem;
    // The range starts at 1, so a written 0 is refused with a warning. The result is 0 either way,
    // as for a missing key.
    n.dataServiceTimeoutMs = iniInteger(serviceMs, 1, std::numeric_limits<int>::max(), 0, &problem);
    if (!problem.isEmpty())
      ini.warn(iniValueWarning(
          softIniPath, QStringLiteral("Software"), QStringLiteral("Network/Data Service Time-out"),
          iniValueText(serviceMs), problem, QStringLiteral("the built-in time-out")));
  }
  // Has to follow the last read and the last warn(): defaults and warnings added later would miss
  // the write and the report.
  ini.finish(warningsOut);
  return n;
}

bool isPlaceholderHost(QString host) {
  // Works on its own copy of the name. "firmware-server.invalid." loses its dot and matches, while
  // "notinvalid" does not, as the suffix includes the dot before it.
  while (host.endsWith(QLatin1Char('.')))
    host.chop(1);
  return host.compare(QLatin1String("invalid"), Qt::CaseInsensitive) == 0 ||
         host.endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive);
}
