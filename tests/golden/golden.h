// Loading the hand-typed golden fixtures of tests/data/golden.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>

inline QJsonObject goldenFile(const QString& name) {
  QFile f(QStringLiteral(KY_TEST_DATA "/golden/") + name);
  if (!f.open(QIODevice::ReadOnly))
    qFatal("cannot read golden fixture %s", qPrintable(name));
  QJsonParseError e;
  const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &e);
  if (!d.isObject())
    qFatal("golden fixture %s: %s", qPrintable(name), qPrintable(e.errorString()));
  return d.object();
}

// The bytes of a list of hex chunks ("03 5e 00 00", "01 fb ff ff ff", ...), in order.
inline QByteArray goldenBytes(const QJsonValue& chunks) {
  QByteArray hex;
  for (const QJsonValue& c : chunks.toArray())
    hex += c.toString().toLatin1();
  hex.replace(' ', "");
  if (!chunks.isArray() || hex.size() % 2 != 0 || QByteArray::fromHex(hex).toHex() != hex.toLower())
    qFatal("golden bytes are not hex pairs: %s", hex.constData());
  return QByteArray::fromHex(hex);
}

// One 64-byte report: the chunks, then zeros.
inline std::array<uint8_t, 64> goldenReport(const QJsonValue& chunks) {
  const QByteArray b = goldenBytes(chunks);
  if (b.size() > 64)
    qFatal("golden report of %d bytes", int(b.size()));
  std::array<uint8_t, 64> r{};
  std::copy(b.begin(), b.end(), r.begin());
  return r;
}

// Hex text of a report for readable comparisons.
inline QString hexOf(const uint8_t* p, int n = 64) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(p), n).toHex(' '));
}
inline QString hexOf(const std::array<uint8_t, 64>& r) {
  return hexOf(r.data());
}
