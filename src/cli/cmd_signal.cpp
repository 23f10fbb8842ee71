// kyctl frame, frameset, points, detect and uart.
#include "cli/cli.h"

#include "core/device/collect.h"
#include "core/signal/signal_logs.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <memory>

namespace cli {

namespace {

struct FrameKind {
  const char* name;
  uint8_t code;
};

QJsonArray blockRowsJson(const DacBlock& b) {
  QJsonArray rows;
  for (int k = 0; k < b.storedRows(); ++k) {
    QJsonArray row;
    for (int j = 0; j < b.cols; ++j)
      row.append(b.at(k, j));
    rows.append(row);
  }
  return rows;
}

QJsonArray tableJson(const DacBlock* blocks) {
  QJsonArray out;
  for (int i = 0; i < dacBlockCount(blocks); ++i) {
    const DacBlock& b = blocks[i];
    out.append(QJsonObject{{"type", b.type},
                           {"rows", b.rows},
                           {"cols", b.cols},
                           {"startPin", b.startPin},
                           {"endPin", b.endPin},
                           {"rowStart", b.rowStart},
                           {"rowEnd", b.rowEnd},
                           {"data", blockRowsJson(b)}});
  }
  return out;
}

QJsonArray bytesJson(const uint8_t* v, int n) {
  QJsonArray a;
  for (int i = 0; i < n; ++i)
    a.append(v[i]);
  return a;
}

} // namespace

int runFrame(Context& ctx, const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].size() != 1 ||
      std::string("RSU").find(args[0]) == std::string::npos)
    return fail(UsageError, "usage: kyctl frame R|S|U");
  const uint8_t kind = static_cast<uint8_t>(args[0][0]);
  if (!ctx.open())
    return DataError;
  Collect& f = *ctx.session.facade();
  const int result = f.readFrame(kind);
  if (result < 0) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "frame '%c' (0x%02x): read failed (%d)", kind, kind, result);
    return fail(DataError, msg);
  }
  const int tx = std::max<int>(deviceInfo()->tx, 0);
  const int rx = std::max<int>(deviceInfo()->rx, 0);
  if (ctx.json) {
    QJsonArray rows;
    for (int t = 0; t < tx; ++t) {
      QJsonArray row;
      for (int r = 0; r < rx; ++r)
        row.append(frameValue(f, kind, t, r, rx));
      rows.append(row);
    }
    printJson(
        QJsonObject{{"kind", QString(QChar(kind))}, {"tx", tx}, {"rx", rx}, {"samples", rows}});
    return Ok;
  }
  for (int t = 0; t < tx; ++t) {
    std::string line;
    char num[16];
    for (int r = 0; r < rx; ++r) {
      std::snprintf(num, sizeof num, "%4d", frameValue(f, kind, t, r, rx));
      line += num;
    }
    printLine(line);
  }
  return Ok;
}

int runFrameSet(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "frameset takes no arguments");
  if (!ctx.open())
    return DataError;
  auto table = std::make_unique<DacTable>();
  std::vector<uint8_t> raw(kDacRawSize);
  const int result = ctx.session.facade()->readFrameSet(table->data(), raw.data());
  if (result < 0)
    return fail(DataError, "frame set (0x60/0x61): read failed (" + std::to_string(result) + ")");
  if (ctx.json)
    printJson(QJsonObject{{"blocks", tableJson(table->data())}});
  else
    std::fputs(dacTableText(table->data()).c_str(), stdout);
  return Ok;
}

int runPoints(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "points takes no arguments");
  if (!ctx.open())
    return DataError;
  if (ctx.session.facade()->readPointList() < 0)
    return fail(DataError, "point list (0x51): read failed");
  const PointList& list = *pointList();
  if (ctx.json) {
    QJsonArray pts;
    for (int i = 0; i < list.count; ++i)
      pts.append(QJsonObject{{"x", list.points[static_cast<size_t>(i)].x},
                             {"y", list.points[static_cast<size_t>(i)].y}});
    printJson(QJsonObject{{"count", list.count},
                          {"maxCoordinate", coordinateRange()->maxCoordinate},
                          {"points", pts}});
    return Ok;
  }
  printLine("count " + std::to_string(list.count));
  for (int i = 0; i < list.count; ++i)
    printLine(std::to_string(list.points[static_cast<size_t>(i)].x) + " " +
              std::to_string(list.points[static_cast<size_t>(i)].y));
  return Ok;
}

int runDetect(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "detect takes no arguments");
  if (!ctx.open())
    return DataError;
  Collect& f = *ctx.session.facade();
  const int tx = std::max<int>(deviceInfo()->tx, 0);
  const int rx = std::max<int>(deviceInfo()->rx, 0);
  std::string log;
  int result;
  if (f.isKym()) {
    log = "./test/detect.log";
    result = f.readDetectionKym();
  } else {
    // The KY detection data hold one value per chip pin: take the pin count from
    // the frame set, the RX count when there is none.
    auto table = std::make_unique<DacTable>();
    std::vector<uint8_t> raw(kDacRawSize);
    int pins = 0;
    if (f.readFrameSet(table->data(), raw.data()) > 0)
      for (int i = 0; i < dacBlockCount(table->data()); ++i)
        pins += std::max<int>((*table)[static_cast<size_t>(i)].cols, 0);
    if (pins == 0)
      pins = rx;
    log = "./test/detect_Data.log";
    result = f.readShortData(pins, tx);
  }
  if (result < 0)
    return fail(DataError, "detection (0x13): read failed (" + std::to_string(result) + ")");
  if (ctx.json) {
    QJsonObject o{{"log", QString::fromStdString(log)}};
    if (f.txShortValid)
      o["txShort"] = bytesJson(f.txShortData.data(), std::min<int>(tx, 218));
    if (f.rxShortValid)
      o["rxShort"] = bytesJson(f.rxShortData.data(), std::min<int>(rx, 336));
    printJson(o);
  } else {
    printLine("detection data written to " + log);
  }
  return Ok;
}

int runUart(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "uart takes no arguments");
  if (!ctx.open())
    return DataError;
  if (ctx.session.facade()->readSerialLog() < 0)
    return fail(DataError, "serial log (0x64): read failed");
  QFile file(QStringLiteral("./Uart.log"));
  const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  if (ctx.json)
    printJson(QJsonObject{{"log", "./Uart.log"}, {"hex", QString::fromLatin1(text)}});
  else
    printLine("serial log written to ./Uart.log\n" + text.toStdString());
  return Ok;
}

} // namespace cli
