// Shared pieces of the upload tests: the stand-in's script, Soft.ini pointing at it, a
// finished test in a working folder, and a reader for the multipart bodies it logged.
#pragma once

#include "core/sensortest/sensor_outcome.h"
#include "support/https_stub.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QVector>

namespace uploadtest {

inline QJsonObject reply(const QByteArray& json, int status = 200) {
  return QJsonObject{{"status", status}, {"body", QString::fromUtf8(json)}};
}

// Routes: path → answers in order (the last one repeats).
inline QJsonObject routes(std::initializer_list<QPair<QString, QJsonArray>> list) {
  QJsonObject r;
  for (const auto& p : list)
    r[p.first] = p.second;
  return QJsonObject{{"routes", r}};
}

// The service's time-out in these tests: a silent stand-in costs this long, not the real
// 2 s; still well above what a local exchange takes, also under the sanitizers.
constexpr long kTestServiceTimeoutMs = 300;

// Soft.ini of a configuration folder with the data service at the stand-in.
inline void writeSoftIni(const QString& configDir, const QString& url, const QString& caFile) {
  QDir().mkpath(configDir);
  QSettings s(configDir + "/Soft.ini", QSettings::IniFormat);
  s.setValue("Software/Network/Data Service", url);
  s.setValue("Software/Network/CA File", caFile);
  s.setValue("Software/Network/Data Service Time-out", qlonglong(kTestServiceTimeoutMs));
  s.sync();
}

constexpr const char* kCsv = "*,*,*,\r\nADC,========,\r\n130,131,\r\n";

// A finished test in the working folder dir: ./test/last_test.json and ./test/Upload.csv.
inline TestOutcome writeFinishedTest(const QString& dir, const QString& resultText = "OK") {
  TestOutcome t;
  t.resultText = resultText;
  t.resultReason = "Open circuit:RX3;";
  t.adcSpecText = "1;20;12";
  t.dacSpecText = "1;32;4";
  t.dacResultText = "['RX: 1','end',]";
  t.barcodeText = "BC-0042";
  t.uniformityText = "3.5";
  t.folderName = "BC-0042";
  t.uploadCsvPath = "./test/Upload.csv";
  QDir(dir).mkpath("test");
  saveTestOutcome(t, dir + "/test/last_test.json");
  QFile csv(dir + "/test/Upload.csv");
  if (csv.open(QIODevice::WriteOnly))
    csv.write(kCsv);
  return t;
}

// The parts of a logged multipart body in order: (name, content).
inline QVector<QPair<QString, QByteArray>> formParts(const QJsonObject& request) {
  QVector<QPair<QString, QByteArray>> parts;
  const QString type = request["headers"].toObject()["Content-Type"].toString();
  const int b = type.indexOf("boundary=");
  if (b < 0)
    return parts;
  const QByteArray boundary = "--" + type.mid(b + 9).toUtf8();
  const QByteArray body = request["body"].toString().toUtf8();
  int pos = body.indexOf(boundary);
  while (pos >= 0) {
    const int start = pos + boundary.size();
    if (body.mid(start, 2) == "--")
      break;
    const int next = body.indexOf(boundary, start);
    if (next < 0)
      break;
    const QByteArray part = body.mid(start + 2, next - start - 2 - 2); // minus CRLFs
    const int headerEnd = part.indexOf("\r\n\r\n");
    const QByteArray headers = part.left(headerEnd);
    const int n = headers.indexOf("name=\"");
    const int e = headers.indexOf('"', n + 6);
    parts.append({QString::fromUtf8(headers.mid(n + 6, e - n - 6)), part.mid(headerEnd + 4)});
    pos = next;
  }
  return parts;
}

inline QStringList partNames(const QVector<QPair<QString, QByteArray>>& parts) {
  QStringList names;
  for (const auto& p : parts)
    names << p.first;
  return names;
}

inline QByteArray partValue(const QVector<QPair<QString, QByteArray>>& parts, const QString& name) {
  for (const auto& p : parts)
    if (p.first == name)
      return p.second;
  return "<missing>";
}

// The multipart names of an upload, in the order they must arrive.
inline QStringList uploadPartOrder() {
  return {"ADCSpec",     "DACSpec",     "FPS",         "SNCode",          "boardID",
          "boardModel",  "classify",    "coreVersion", "detectionResult", "md5sum",
          "planeness",   "resultDAC",   "resultReson", "sensorKey",       "sliceCode",
          "toolVersion", "userDefined", "userVersion", "sliceData"};
}

} // namespace uploadtest
