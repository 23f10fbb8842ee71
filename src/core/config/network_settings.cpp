// Reads the "Network" group of Soft.ini and fills in its defaults.
#include "core/config/network_settings.h"

#include "core/config/config_dir.h"
#include "core/config/ini_file.h"

#include <QSettings>
#include <QVariant>

namespace {

QVariant valueOrDefault(QSettings& s, const QString& key, const QVariant& fallback, bool complete) {
  const QString path = QStringLiteral("Software/Network/") + key;
  if (!s.contains(path)) {
    if (complete)
      s.setValue(path, fallback);
    return fallback;
  }
  return s.value(path);
}

} // namespace

NetworkSettings NetworkSettings::load() {
  return load(configFile(QStringLiteral("Soft.ini")));
}

NetworkSettings NetworkSettings::load(const QString& softIniPath) {
  // A file with lines the store cannot read is read but never completed: writing it would
  // drop those lines. One that cannot be read at all is not opened (defaults).
  const IniFileCheck check = checkIniFile(softIniPath);
  for (const QString& w : check.warnings())
    warnConfigFile(w);
  const bool complete = check.missing || check.writable();
  QSettings s(complete || check.readable() ? softIniPath : QString(), QSettings::IniFormat);
  NetworkSettings n;
  using namespace networkDefaults;
  n.dataServiceUrl = valueOrDefault(s, QStringLiteral("Data Service"),
                                    QString::fromLatin1(kDataServiceUrl), complete)
                         .toString()
                         .trimmed();
  while (n.dataServiceUrl.endsWith(QLatin1Char('/')))
    n.dataServiceUrl.chop(1);
  n.caFile = valueOrDefault(s, QStringLiteral("CA File"), QString(), complete).toString().trimmed();
  n.firmwareHost = valueOrDefault(s, QStringLiteral("Firmware Server"),
                                  QString::fromLatin1(kFirmwareHost), complete)
                       .toString()
                       .trimmed();
  bool ok = false;
  n.firmwarePort = valueOrDefault(s, QStringLiteral("Firmware Port"), kFirmwarePort, complete)
                       .toString()
                       .toInt(&ok);
  if (!ok || n.firmwarePort <= 0 || n.firmwarePort > 65535)
    n.firmwarePort = kFirmwarePort;
  n.firmwareAccount = valueOrDefault(s, QStringLiteral("Firmware Account"),
                                     QString::fromLatin1(kFirmwareAccount), complete)
                          .toString();
  n.firmwarePassword = valueOrDefault(s, QStringLiteral("Firmware Password"),
                                      QString::fromLatin1(kFirmwarePassword), complete)
                           .toString();
  n.firmwarePin = valueOrDefault(s, QStringLiteral("Firmware Server Pin"), QString(), complete)
                      .toString()
                      .trimmed();
  const int limit = valueOrDefault(s, QStringLiteral("Firmware Transfer Limit"),
                                   kFirmwareTransferLimitSeconds, complete)
                        .toString()
                        .trimmed()
                        .toInt(&ok);
  // Not a number of seconds: the default (the file keeps its text).
  n.firmwareTransferLimitSeconds = ok && limit >= 0 ? limit : kFirmwareTransferLimitSeconds;
  const int query = valueOrDefault(s, QStringLiteral("Firmware Query Limit"),
                                   kFirmwareQueryLimitSeconds, complete)
                        .toString()
                        .trimmed()
                        .toInt(&ok);
  // The query is always bounded: no text turns its limit off.
  n.firmwareQueryLimitSeconds = ok && query > 0 ? query : kFirmwareQueryLimitSeconds;
  const int serviceMs = s.value(QStringLiteral("Software/Network/Data Service Time-out"))
                            .toString()
                            .trimmed()
                            .toInt(&ok);
  n.dataServiceTimeoutMs = ok && serviceMs > 0 ? serviceMs : 0;
  if (complete)
    s.sync();
  return n;
}
