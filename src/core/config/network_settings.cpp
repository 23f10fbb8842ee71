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

namespace {

QVariant valueOrDefault(QSettings& s, const QString& key, const QVariant& fallback, bool complete,
                        bool* added) {
  const QString path = QStringLiteral("Software/Network/") + key;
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

NetworkSettings NetworkSettings::load() {
  return load(configFile(QStringLiteral("Soft.ini")));
}

NetworkSettings NetworkSettings::load(const QString& softIniPath, QStringList* warningsOut) {
  // A file with lines the store cannot read is read but never completed: writing it would
  // drop those lines. One that cannot be read at all is not opened (defaults).
  const IniFileCheck check = checkIniFile(softIniPath);
  QStringList warnings = check.warnings();
  const QString open =
      openAccessWarning(softIniPath, QStringLiteral("passwords and the firmware source"));
  if (!open.isEmpty())
    warnings << open;
  const bool complete = check.missing || check.writable();
  const int before = warnings.size();
  const std::unique_ptr<QSettings> store = openIniStore(softIniPath, complete, &warnings);
  QSettings& s = *store;
  // Values put back as written go to the file in quotes: the file is written.
  bool added = warnings.size() != before;
  auto value = [&](const char* key, const QVariant& fallback) {
    return valueOrDefault(s, QLatin1String(key), fallback, complete, &added);
  };
  // A number that is not one is taken as missing: the default, and the file keeps its text.
  auto number = [&](const char* key, int fallback, int lo, int hi) {
    const QVariant v = value(key, fallback);
    QString problem;
    const int n = iniInteger(v, lo, hi, fallback, &problem);
    if (!problem.isEmpty())
      warnings << iniValueWarning(softIniPath, QStringLiteral("Software"),
                                  QStringLiteral("Network/") + QLatin1String(key), iniValueText(v),
                                  problem, QStringLiteral("the default %1").arg(fallback));
    return n;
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
    const QString caOpen =
        openAccessWarning(n.caFile, QStringLiteral("the trusted CA certificates"), true);
    if (!caOpen.isEmpty())
      warnings << caOpen;
  }
  n.firmwareHost =
      value("Firmware Server", QString::fromLatin1(kFirmwareHost)).toString().trimmed();
  n.firmwarePort = number("Firmware Port", kFirmwarePort, 1, 65535);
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
  const QVariant serviceMs = s.value(QStringLiteral("Software/Network/Data Service Time-out"));
  if (serviceMs.isValid()) {
    QString problem;
    n.dataServiceTimeoutMs = iniInteger(serviceMs, 1, std::numeric_limits<int>::max(), 0, &problem);
    if (!problem.isEmpty())
      warnings << iniValueWarning(
          softIniPath, QStringLiteral("Software"), QStringLiteral("Network/Data Service Time-out"),
          iniValueText(serviceMs), problem, QStringLiteral("the built-in time-out"));
  }
  if (complete && added) {
    s.sync();
    keepOwnerOnly(softIniPath);
  }
  for (const QString& w : warnings)
    warnConfigFile(w);
  if (warningsOut)
    *warningsOut << warnings;
  return n;
}
