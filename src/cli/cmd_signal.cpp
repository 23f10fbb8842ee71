// kyctl frame, frameset, points, detect and uart.
#include "cli/cli.h"

#include "core/device/collect.h"
#include "core/device/startup_log.h"
#include "core/link/device_error.h"
#include "core/link/regular_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <memory>

namespace cli {

namespace {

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
  if (!ctx.openApplication())
    return DataError;
  const FrameSnapshotPtr frame = ctx.session.readFrame(kind, false);
  if (!frame) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "frame '%c' (0x%02x): read failed", kind, kind);
    return failStep(msg);
  }
  if (ctx.json) {
    QJsonArray rows;
    for (int t = 0; t < frame->tx; ++t) {
      QJsonArray row;
      for (int r = 0; r < frame->rx; ++r)
        row.append(frame->value(t, r));
      rows.append(row);
    }
    printJson(QJsonObject{
        {"kind", QString(QChar(kind))}, {"tx", frame->tx}, {"rx", frame->rx}, {"samples", rows}});
    return Ok;
  }
  for (int t = 0; t < frame->tx; ++t) {
    std::string line;
    char num[16];
    for (int r = 0; r < frame->rx; ++r) {
      std::snprintf(num, sizeof num, "%4d", frame->value(t, r));
      line += num;
    }
    printLine(line);
  }
  return Ok;
}

int runFrameSet(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "frameset takes no arguments");
  if (!ctx.openApplication())
    return DataError;
  if (ctx.session.readDacTable() < 0)
    return failStep("frame set (0x60/0x61): read failed");
  const DacTablePtr table = ctx.session.dacTable();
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
  const DeviceStep step("point list (0x51)");
  if (ctx.session.facade()->readPointList() < 0)
    return failStep("point list (0x51): read failed");
  const PointList& list = ctx.session.facade()->points();
  if (ctx.json) {
    QJsonArray pts;
    for (int i = 0; i < list.count; ++i)
      pts.append(QJsonObject{{"x", list.points[static_cast<size_t>(i)].x},
                             {"y", list.points[static_cast<size_t>(i)].y}});
    printJson(QJsonObject{{"count", list.count},
                          {"maxCoordinate", ctx.session.facade()->range().maxCoordinate},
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
  const DetectionResult d = ctx.session.detectShorts();
  if (d.result < 0)
    return failStep("detection (0x13): read failed");
  if (ctx.json) {
    QJsonObject o{{"log", QString::fromStdString(d.log)}};
    if (d.txShortValid)
      o["txShort"] = bytesJson(d.txShort.data(), static_cast<int>(d.txShort.size()));
    if (d.rxShortValid)
      o["rxShort"] = bytesJson(d.rxShort.data(), static_cast<int>(d.rxShort.size()));
    printJson(o);
  } else {
    printLine("detection data written to " + d.log);
  }
  return Ok;
}

// The serial log is one answer of at most a few kB.
constexpr qint64 kMaxUartLogBytes = 1 << 20;

int runUart(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "uart takes no arguments");
  if (!ctx.open())
    return DataError;
  if (ctx.session.readSerialLog() < 0)
    return failStep("serial log (0x64): read failed");
  QByteArray text;
  QString why;
  if (!readRegularFile(QStringLiteral("./Uart.log"), kMaxUartLogBytes, &text, &why))
    return fail(DataError, "cannot read ./Uart.log back: " + why.toStdString());
  if (ctx.json)
    printJson(QJsonObject{{"log", "./Uart.log"}, {"hex", QString::fromLatin1(text)}});
  else
    printLine("serial log written to ./Uart.log\n" + text.toStdString());
  return Ok;
}

} // namespace cli
