// Built-in profiles and the JSON reader of scenario files.
#include "sim/scenario.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const char* const kKyProfile = R"({
  "variant": "KY", "vid": 13142, "pid": 12291, "usage": 1,
  "identity": "Mirelvatone Product", "productLine": "KY", "loaderName": "L2", "mode": "app",
  "userFirmware": {"name": "touch_a", "major": 2, "minor": 7},
  "coreFirmware": {"name": "c1", "major": 1, "minor": 4},
  "tx": 40, "rx": 24, "fps": 120, "threshold": 30, "points": 10, "resolution": 16,
  "pcbId": "KY40-24-A1", "latencyMs": 0
})";

const char* const kKymProfile = R"({
  "variant": "KYM", "vid": 13142, "pid": 12291, "usage": 83,
  "identity": "Mirelvatone2021.5", "productLine": "KYM", "loaderName": "M3", "mode": "app",
  "userFirmware": {"name": "kym_u", "major": 3, "minor": 2},
  "tx": 30, "rx": 50, "fps": 200, "threshold": 25, "points": 20, "resolution": 32,
  "pcbId": "0123456789ABCDEF01234567", "latencyMs": 0
})";

int hexOrInt(const QJsonValue& v, int fallback) {
  if (v.isDouble())
    return v.toInt();
  if (v.isString()) {
    bool ok = false;
    const int n = v.toString().toInt(&ok, 0);
    return ok ? n : fallback;
  }
  return fallback;
}

SimFirmware readFirmware(const QJsonObject& o) {
  SimFirmware f;
  f.name = o.value("name").toString().toStdString();
  f.major = o.value("major").toInt();
  f.minor = o.value("minor").toInt();
  return f;
}

bool readFault(const QJsonObject& o, SimFault* f, std::string* error) {
  const QString op = o.value("op").toString();
  static const std::map<QString, SimFault::Op> ops = {
      {"SET", SimFault::Set}, {"GET", SimFault::Get},       {"OUT", SimFault::Out},
      {"IN", SimFault::In},   {"UNPLUG", SimFault::Unplug}, {"REPLUG", SimFault::Replug}};
  const auto it = ops.find(op);
  if (it == ops.end()) {
    *error = "unknown fault op \"" + op.toStdString() + "\"";
    return false;
  }
  f->op = it->second;
  f->after = o.value("after").toInt(0);
  f->count = o.value("count").toInt(1);
  return true;
}

} // namespace

bool parseScenario(const QByteArray& json, Scenario* out, std::string* error) {
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
  if (!doc.isObject()) {
    *error = "scenario is not a JSON object: " + pe.errorString().toStdString();
    return false;
  }
  const QJsonObject o = doc.object();
  Scenario s;
  s.raw = o;
  s.variant = o.value("variant").toString("KY").toStdString();
  if (s.variant != "KY" && s.variant != "KYM") {
    *error = "variant must be \"KY\" or \"KYM\"";
    return false;
  }
  if (s.variant == "KYM") {
    s.productLine = "KYM";
    s.usage = 0x53;
  }
  s.vid = static_cast<uint16_t>(hexOrInt(o.value("vid"), s.vid));
  s.pid = static_cast<uint16_t>(hexOrInt(o.value("pid"), s.pid));
  s.usage = hexOrInt(o.value("usage"), s.usage);
  s.vendorCollectionFirst = o.value("vendorCollectionFirst").toBool(false);
  s.identity = o.value("identity").toString(QString::fromStdString(s.identity)).toStdString();
  s.productLine =
      o.value("productLine").toString(QString::fromStdString(s.productLine)).toStdString();
  s.loaderName = o.value("loaderName").toString(QString::fromStdString(s.loaderName)).toStdString();
  s.mode = o.value("mode").toString("app").toStdString();
  if (s.mode != "app" && s.mode != "loader") {
    *error = "mode must be \"app\" or \"loader\"";
    return false;
  }
  if (o.value("userFirmware").isObject())
    s.userFirmware = readFirmware(o.value("userFirmware").toObject());
  if (o.value("coreFirmware").isObject())
    s.coreFirmware = readFirmware(o.value("coreFirmware").toObject());
  s.tx = o.value("tx").toInt(s.tx);
  s.rx = o.value("rx").toInt(s.rx);
  if (s.tx < 0 || s.rx < 0 || s.tx > 255 || s.rx > 255) {
    *error = "tx and rx must be 0..255";
    return false;
  }
  s.fps = o.value("fps").toInt(s.fps);
  s.threshold = o.value("threshold").toInt(s.threshold);
  s.points = o.value("points").toInt(s.points);
  s.resolution = o.value("resolution").toInt(s.resolution);
  s.touchEnabled = o.value("touchEnabled").toBool(true);
  s.dataReady = o.value("dataReady").toInt(1);
  s.modeFlags = o.value("modeFlags").toInt(0);
  s.timerStart = o.value("timerCount").toInt(s.timerStart);
  s.blockSize = o.value("blockSize").toInt(s.blockSize);
  if (o.value("mcu2").isObject()) {
    const QJsonObject m = o.value("mcu2").toObject();
    SimMcu2 mcu;
    mcu.name = m.value("name").toString().toStdString();
    mcu.line = m.value("line").toString().toStdString();
    mcu.major = m.value("major").toInt();
    mcu.minor = m.value("minor").toInt();
    s.mcu2 = mcu;
  }
  s.pcbId = o.value("pcbId").toString().toStdString();
  const QJsonObject params = o.value("params").toObject();
  for (auto it = params.begin(); it != params.end(); ++it)
    s.params[it.key().toStdString()] = it.value().toInt();
  for (const QJsonValue& v : o.value("invalidParams").toArray())
    s.invalidParams.push_back(v.toString().toStdString());
  if (o.contains("kymReadStatus"))
    s.kymReadStatus = o.value("kymReadStatus").toInt();
  for (const QJsonValue& v : o.value("faults").toArray()) {
    SimFault f;
    if (!readFault(v.toObject(), &f, error))
      return false;
    s.faults.push_back(f);
  }
  s.latencyMs = o.value("latencyMs").toInt(0);
  if (s.latencyMs < 0 || s.latencyMs > 1000) {
    *error = "latencyMs must be 0..1000";
    return false;
  }
  if (s.resolution < 0 || s.resolution > 255) {
    *error = "resolution must be 0..255 (8, 16 or 32 select a coordinate range)";
    return false;
  }
  if (!checkCalibrationScenario(o, error) || !checkKeyRegionScenario(o, error))
    return false;
  *out = s;
  return true;
}

Scenario builtinScenario(const std::string& name) {
  Scenario s;
  std::string error;
  parseScenario(QByteArray(name == "kym" ? kKymProfile : kKyProfile), &s, &error);
  return s;
}

bool loadScenario(const std::string& nameOrPath, Scenario* out, std::string* error) {
  if (nameOrPath.empty() || nameOrPath == "ky" || nameOrPath == "kym") {
    *out = builtinScenario(nameOrPath.empty() ? "ky" : nameOrPath);
    return true;
  }
  QFile f(QString::fromStdString(nameOrPath));
  if (!f.open(QIODevice::ReadOnly)) {
    *error = "cannot read scenario file " + nameOrPath;
    return false;
  }
  if (!parseScenario(f.readAll(), out, error)) {
    *error = nameOrPath + ": " + *error;
    return false;
  }
  return true;
}
