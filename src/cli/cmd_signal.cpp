// kyctl frame, frameset, points, detect and uart.
#include "cli/cli.h"

#include "core/device/collect.h"
#include "core/device/frame_noise.h"
#include "core/device/startup_log.h"
#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/link/file_writer.h"
#include "core/link/regular_file.h"
#include "core/sensortest/map_picture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace cli {

namespace {

// The number of inner arrays comes from storedRows(), not from the rows field that tableJson
// prints beside the data, so a reader of the JSON should take the table's size from the array
// itself.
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

// The bare pointer carries no length: dacBlockCount() finds the number of blocks, so the argument
// has to be a table that function can measure.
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

// Reads n bytes from v without a check, so the caller vouches for the length. Each byte becomes a
// JSON number from 0 to 255.
QJsonArray bytesJson(const uint8_t* v, int n) {
  QJsonArray a;
  for (int i = 0; i < n; ++i)
    a.append(v[i]);
  return a;
}

} // namespace

namespace {

// Accepts exactly one of the letters R, S and U. The length test comes first because find() alone
// would also accept "RS" and the empty string. On failure *kind keeps its value, which runFrame
// relies on when it uses 0 for "no kind yet".
bool frameKindArg(const std::string& a, uint8_t* kind) {
  if (a.size() != 1 || std::string("RSU").find(a) == std::string::npos)
    return false;
  *kind = static_cast<uint8_t>(a[0]);
  return true;
}

// A whole number in lo..hi.
std::optional<int> intArg(const std::string& text, int lo, int hi) {
  bool ok = false;
  // toInt() reads base 10 and clears ok for text that is not a whole number or does not fit an
  // int, so "12x", "" and "99999999999" end as nullopt just like a value outside the range.
  const int v = QString::fromStdString(text).toInt(&ok);
  if (!ok || v < lo || v > hi)
    return std::nullopt;
  return v;
}

// One text line per TX line, its RX values right-aligned in four columns. The width is a minimum:
// a longer value is printed whole and shifts the rest of its line.
std::string frameMatrixText(const FrameSnapshot& frame) {
  std::string out;
  char num[16];
  for (int t = 0; t < frame.tx; ++t) {
    for (int r = 0; r < frame.rx; ++r) {
      std::snprintf(num, sizeof num, "%4d", frame.value(t, r));
      out += num;
    }
    out += '\n';
  }
  return out;
}

// The outer index is the TX line and the inner one the RX line, the same order as in the text
// matrix and the CSV rows.
QJsonArray frameRowsJson(const FrameSnapshot& frame) {
  QJsonArray rows;
  for (int t = 0; t < frame.tx; ++t) {
    QJsonArray row;
    for (int r = 0; r < frame.rx; ++r)
      row.append(frame.value(t, r));
    rows.append(row);
  }
  return rows;
}

// The frames as CSV: "frame,TX,RX0,…,RXn-1", then one row per frame and TX line (both
// counted from 0) with that line's RX values.
std::string framesCsv(const std::vector<FrameSnapshotPtr>& frames) {
  std::string out = "frame,TX";
  // The header takes its RX count from the first frame, while each row below runs to its own
  // frame's rx: the columns line up as long as the frames have one size. An empty list gives just
  // "frame,TX".
  const int rx = frames.empty() ? 0 : frames.front()->rx;
  for (int r = 0; r < rx; ++r)
    out += ",RX" + std::to_string(r);
  out += '\n';
  for (size_t i = 0; i < frames.size(); ++i) {
    const FrameSnapshot& f = *frames[i];
    for (int t = 0; t < f.tx; ++t) {
      out += std::to_string(i) + ',' + std::to_string(t);
      for (int r = 0; r < f.rx; ++r)
        out += ',' + std::to_string(f.value(t, r));
      out += '\n';
    }
  }
  return out;
}

// A file the user named: replaced whole, never through a link, into a folder that exists.
bool writeUserFile(const std::string& path, const std::string& bytes, int* code) {
  WriteOptions options;
  options.refuseLink = true;
  options.createFolder = false;
  // *code is written only when the write fails, so callers start it at Ok and return it just when
  // this function returns false.
  std::string error;
  if (writeFileSafely(path, bytes, &error, options))
    return true;
  *code = fail(DataError, "cannot write " + path + ": " + error);
  return false;
}

// The path without --count: a single read, printed as one object or one matrix. The JSON has a
// flat "samples" table here, while a run with --count, even --count 1, prints a "frames" list.
int readOneFrame(Context& ctx, uint8_t kind) {
  const FrameSnapshotPtr frame = ctx.session.readFrame(kind, false);
  if (!frame) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "frame '%c' (0x%02x): read failed", kind, kind);
    return failStep(msg);
  }
  if (ctx.json) {
    printJson(QJsonObject{{"kind", QString(QChar(kind))},
                          {"tx", frame->tx},
                          {"rx", frame->rx},
                          {"samples", frameRowsJson(*frame)}});
    return Ok;
  }
  // The matrix text already ends each line with a newline, so it goes out as it is.
  std::fputs(frameMatrixText(*frame).c_str(), stdout);
  return Ok;
}

} // namespace

// The arguments are parsed and checked against each other before the device is opened, so a usage
// error costs no device access. With --count the frames are first read into memory, then the CSV
// is written, then the result is printed; a read that fails midway therefore leaves neither a file
// nor half a listing.
int runFrame(Context& ctx, const std::vector<std::string>& args) {
  const char* usage = "usage: kyctl frame R|S|U [--count N [--interval MS] [--csv FILE]]";
  // 0 stands for "no kind given yet", which works because the three accepted letters are not 0.
  uint8_t kind = 0;
  std::optional<int> count;
  int intervalMs = 0;
  bool haveInterval = false;
  std::string csv;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--count" || a == "--interval" || a == "--csv") {
      if (i + 1 >= args.size())
        return fail(UsageError, a + " needs a value");
      // The next argument is the value whatever it looks like, and stepping i past it keeps the
      // loop from reading it again as an option or a kind.
      const std::string& v = args[++i];
      if (a == "--count") {
        count = intArg(v, 1, kMaxNoiseFrames);
        if (!count)
          return fail(UsageError, "--count takes 1.." + std::to_string(kMaxNoiseFrames));
      } else if (a == "--interval") {
        const auto ms = intArg(v, 0, 60000);
        if (!ms)
          return fail(UsageError, "--interval takes 0..60000 milliseconds");
        intervalMs = *ms;
        // Kept apart from intervalMs because 0 is a legal interval: "--interval 0" without --count
        // still has to be refused below.
        haveInterval = true;
      } else {
        // From here on an empty csv means that no file was asked for, so an empty name cannot be
        // accepted as a value.
        if (v.empty())
          return fail(UsageError, "--csv needs a file name");
        csv = v;
      }
    } else if (kind == 0 && frameKindArg(a, &kind)) {
    } else {
      // Reached by an unknown word and also by a second kind, since the branch above takes a kind
      // only while none is set: "R S" ends here.
      return fail(UsageError, usage);
    }
  }
  if (kind == 0)
    return fail(UsageError, usage);
  if (!count && (haveInterval || !csv.empty()))
    return fail(UsageError, "--interval and --csv go with --count N");
  if (!ctx.openApplication())
    return DataError;
  if (!count)
    return readOneFrame(ctx, kind);

  std::vector<FrameSnapshotPtr> frames;
  frames.reserve(static_cast<size_t>(*count));
  for (int n = 0; n < *count; ++n) {
    // The pause falls between frames, not before the first, and adds to the time of the reads:
    // three frames at 100 ms wait 200 ms in total.
    if (n > 0 && intervalMs > 0)
      deviceClock().sleepMs(intervalMs);
    FrameSnapshotPtr frame = ctx.session.readFrame(kind, false);
    if (!frame) {
      char msg[96];
      std::snprintf(msg, sizeof msg, "frame %d of %d '%c' (0x%02x): read failed", n + 1, *count,
                    kind, kind);
      // The frames read so far are dropped. The message counts frames from 1, while the CSV counts
      // them from 0.
      return failStep(msg);
    }
    frames.push_back(std::move(frame));
  }
  // The file comes before any output, so a result that names the CSV is printed only after the
  // file was written.
  if (!csv.empty()) {
    int code = Ok;
    if (!writeUserFile(csv, framesCsv(frames), &code))
      return code;
  }
  // There is at least one frame: intArg refuses a count below 1 and a failed read has already
  // returned.
  const FrameSnapshot& first = *frames.front();
  if (ctx.json) {
    // Written as it is built, compact: 10,000 frames of a large panel are tens of millions
    // of values, too many for a JSON document in memory.
    std::string out = "{\"kind\":\"" + std::string(1, static_cast<char>(kind)) +
                      "\",\"tx\":" + std::to_string(first.tx) +
                      ",\"rx\":" + std::to_string(first.rx);
    if (!csv.empty()) {
      // The file name as a JSON string, quotes and control characters escaped.
      const QByteArray name =
          QJsonDocument(QJsonArray{QString::fromStdString(csv)}).toJson(QJsonDocument::Compact);
      // The name was wrapped in a one-element array to get the escaping from QJsonDocument.
      // Cutting the first and last byte removes the brackets and leaves the quoted string:
      // ["a.csv"] becomes "a.csv", quotes included.
      out += ",\"csv\":" + name.mid(1, name.size() - 2).toStdString();
    }
    // Three levels of lists: frame, TX line, RX value. At each level the comma goes before an
    // element unless it is the first, so two frames of 1 x 2 come out as [[[1,2]],[[3,4]]].
    out += ",\"frames\":[";
    for (size_t i = 0; i < frames.size(); ++i) {
      const FrameSnapshot& f = *frames[i];
      out += i > 0 ? ",[" : "[";
      for (int t = 0; t < f.tx; ++t) {
        out += t > 0 ? ",[" : "[";
        for (int r = 0; r < f.rx; ++r) {
          if (r > 0)
            out += ',';
          out += std::to_string(f.value(t, r));
        }
        out += ']';
      }
      out += ']';
    }
    out += "]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return Ok;
  }
  // In text mode the CSV replaces the matrices on standard output; with --json the values are
  // printed as well as written.
  if (!csv.empty()) {
    printLine(std::to_string(frames.size()) + " frames of TX " + std::to_string(first.tx) +
              " x RX " + std::to_string(first.rx) + " written to " + csv);
    return Ok;
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i > 0)
      printLine("");
    std::fputs(frameMatrixText(*frames[i]).c_str(), stdout);
  }
  return Ok;
}

namespace {

constexpr int kWorstNodes = 10;

// The member pointer chooses the statistic, so mean and sigma share this loop. Rounding goes
// through a power of ten: with 3 decimals 1.23456 becomes 1234.56, then 1235, then 1.235.
QJsonArray statRowsJson(const NoiseAccumulator& s, double (NoiseAccumulator::*stat)(int, int) const,
                        int decimals) {
  const double scale = std::pow(10.0, decimals);
  QJsonArray rows;
  for (int t = 0; t < s.tx(); ++t) {
    QJsonArray row;
    for (int r = 0; r < s.rx(); ++r)
      row.append(std::round((s.*stat)(t, r) * scale) / scale);
    rows.append(row);
  }
  return rows;
}

// The counterpart of statRowsJson for statistics that are whole numbers and need no rounding; the
// separate function is due to the int return type in the member pointer.
QJsonArray intRowsJson(const NoiseAccumulator& s, int (NoiseAccumulator::*stat)(int, int) const) {
  QJsonArray rows;
  for (int t = 0; t < s.tx(); ++t) {
    QJsonArray row;
    for (int r = 0; r < s.rx(); ++r)
      row.append((s.*stat)(t, r));
    rows.append(row);
  }
  return rows;
}

// The sigma map: one square per node (RX across, TX down) in its noise shade, and the
// colour scale beside it (the largest sigma at the top, 0 at the bottom).
QByteArray noisePng(const NoiseAccumulator& s, double scaleMax) {
  // At least 1 in both directions, so that the division below has a divisor and the picture a size
  // when there are no nodes. The drawing loop uses the real counts and then paints nothing.
  const int tx = std::max(s.tx(), 1);
  const int rx = std::max(s.rx(), 1);
  // Pixels per node, aiming at 1200 for the longer side within 4 to 16: 60 lines give 20, cut to
  // 16; 200 lines give 6; 400 lines give 3, raised to 4.
  const int pitch = std::clamp(1200 / std::max(tx, rx), 4, 16);
  const int margin = 8;
  const int barWidth = 16;
  const int mapW = rx * pitch;
  const int mapH = tx * pitch;
  // With 60 RX columns at 16 pixels the map is 960 wide, and three margins and the bar make the
  // picture 1000 wide.
  const int width = margin + mapW + margin + barWidth + margin;
  // The map area is at least 64 pixels high so that the colour bar keeps a useful length on a
  // panel with few TX lines.
  const int height = margin + std::max(mapH, 64) + margin;
  // Three bytes per pixel, rows without padding, filled with 0xff so that whatever is not painted
  // stays white.
  QByteArray rgb(width * height * 3, static_cast<char>(0xff));
  // Writes the colour's three low bytes, highest first. There is no bounds check: the loops below
  // have to keep x and y inside the width and height computed above.
  const auto put = [&](int x, int y, uint32_t c) {
    char* p = rgb.data() + (static_cast<long>(y) * width + x) * 3;
    p[0] = static_cast<char>(c >> 16 & 0xff);
    p[1] = static_cast<char>(c >> 8 & 0xff);
    p[2] = static_cast<char>(c & 0xff);
  };
  for (int t = 0; t < s.tx(); ++t)
    for (int r = 0; r < s.rx(); ++r) {
      const uint32_t c = noiseShade(s.sigma(t, r), scaleMax);
      for (int y = 0; y < pitch; ++y)
        for (int x = 0; x < pitch; ++x)
          put(margin + r * pitch + x, margin + t * pitch + y, c);
    }
  const int barX = margin + mapW + margin;
  const int barH = height - 2 * margin;
  for (int y = 0; y < barH; ++y) {
    // Falls evenly from scaleMax in the top row to 0 in the bottom row. With 64 rows and a maximum
    // of 6.3, row 21 stands for 6.3 * 42 / 63 = 4.2.
    const double v = barH > 1 ? scaleMax * (barH - 1 - y) / (barH - 1) : 0.0;
    // The first and last of the 16 columns get colour 0 as a border. The others use the same
    // noiseShade scale as the map, so equal colours mean equal sigma.
    for (int x = 0; x < barWidth; ++x)
      put(barX + x, margin + y, x == 0 || x == barWidth - 1 ? 0 : noiseShade(v, scaleMax));
  }
  return encodePng(width, height, rgb);
}

std::string fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

} // namespace

// Runs the capture as one operation and takes the picture, the JSON and the text from the same
// NoiseAccumulator, so the three agree. Without options it measures 100 R frames with no pause; an
// option given twice keeps its last value.
int runNoise(Context& ctx, const std::vector<std::string>& args) {
  uint8_t kind = 'R';
  int frames = 100;
  int intervalMs = 0;
  std::string png;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Unknown names are refused first, which lets the last branch below stand for --png without
    // testing for it.
    if (a != "--kind" && a != "--frames" && a != "--interval" && a != "--png")
      return fail(UsageError, "noise: unexpected argument " + a + " (see kyctl noise --help)");
    if (i + 1 >= args.size())
      return fail(UsageError, a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--kind") {
      if (!frameKindArg(v, &kind))
        return fail(UsageError, "--kind takes R, S or U");
    } else if (a == "--frames") {
      const auto n = intArg(v, 1, kMaxNoiseFrames);
      if (!n)
        return fail(UsageError, "--frames takes 1.." + std::to_string(kMaxNoiseFrames));
      frames = *n;
    } else if (a == "--interval") {
      const auto ms = intArg(v, 0, 60000);
      if (!ms)
        return fail(UsageError, "--interval takes 0..60000 milliseconds");
      intervalMs = *ms;
    } else {
      if (v.empty())
        return fail(UsageError, "--png needs a file name");
      png = v;
    }
  }
  if (!ctx.openApplication())
    return DataError;
  NoiseCaptureOperation op(kind, frames, intervalMs);
  const OperationResult r = runOperation(op, ctx.session);
  // The cast gives null when the result holds no data or data of another type; both count as a
  // failed capture, even if the operation reports ok.
  const auto* data = dynamic_cast<const NoiseData*>(r.data.get());
  if (!r.ok || !data)
    return fail(DataError, r.message.empty() ? std::string("noise capture failed") : r.message);
  // This refers into the result r, which has to live as long as the statistics are used.
  const NoiseAccumulator& s = data->stats;
  const double top = s.maxSigma();
  if (!png.empty()) {
    int code = Ok;
    // The largest sigma is the top of the colour scale, so shades of two pictures compare only
    // when their maxima are equal. A failed write ends the command before any statistics are
    // printed.
    const QByteArray bytes = noisePng(s, top);
    if (!writeUserFile(png, bytes.toStdString(), &code))
      return code;
  }
  const std::vector<NoiseAccumulator::Node> worst = s.worst(kWorstNodes);
  if (ctx.json) {
    QJsonArray worstJson;
    for (const auto& n : worst)
      worstJson.append(QJsonObject{{"tx", n.t},
                                   {"rx", n.r},
                                   {"sigma", std::round(n.sigma * 1000) / 1000},
                                   {"peakToPeak", n.peakToPeak}});
    QJsonObject o{{"kind", QString(QChar(kind))},
                  {"frames", s.frames()},
                  {"tx", s.tx()},
                  {"rx", s.rx()},
                  {"mean", statRowsJson(s, &NoiseAccumulator::mean, 3)},
                  {"sigma", statRowsJson(s, &NoiseAccumulator::sigma, 3)},
                  {"min", intRowsJson(s, &NoiseAccumulator::min)},
                  {"max", intRowsJson(s, &NoiseAccumulator::max)},
                  {"worst", worstJson}};
    if (!png.empty())
      o["png"] = QString::fromStdString(png);
    printJson(o);
    return Ok;
  }
  printLine("noise over " + std::to_string(s.frames()) + " '" + std::string(1, char(kind)) +
            "' frames, TX " + std::to_string(s.tx()) + " x RX " + std::to_string(s.rx()) +
            ": largest sigma " + fixed(top, 2));
  printLine("worst nodes:");
  // The headings follow the widths of the format below (4, 4, 9, 7, 6, 6, 6); change both
  // together.
  printLine("  TX  RX     mean  sigma   min   max   p-p");
  for (const auto& n : worst) {
    char line[96];
    std::snprintf(line, sizeof line, "%4d%4d%9.2f%7.2f%6d%6d%6d", n.t, n.r, s.mean(n.t, n.r),
                  n.sigma, s.min(n.t, n.r), s.max(n.t, n.r), n.peakToPeak);
    printLine(line);
  }
  printLine("sigma per node (TX lines, RX columns):");
  for (int t = 0; t < s.tx(); ++t) {
    std::string line;
    for (int r = 0; r < s.rx(); ++r) {
      char num[16];
      std::snprintf(num, sizeof num, "%6.2f", s.sigma(t, r));
      line += num;
    }
    printLine(line);
  }
  if (!png.empty())
    printLine("sigma map written to " + png);
  return Ok;
}

int runFrameSet(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "frameset takes no arguments");
  if (!ctx.openApplication())
    return DataError;
  // The call returns a status, negative on failure. The table itself is fetched from the session
  // afterwards, so the read has to come first.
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
  // A named object, so it lives to the end of the function; an unnamed temporary would be gone
  // before the read starts.
  const DeviceStep step("point list (0x51)");
  if (ctx.session.facade()->readPointList() < 0)
    return failStep("point list (0x51): read failed");
  // A reference to the list held by the facade, taken after the read. Its count field, not the
  // size of points, bounds the loops below.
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
    // The log path is present in each answer, but txShort and rxShort only when their valid flag
    // is set: a missing key means no valid data, not an empty list.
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

// The session call returns a status, and the text is then read back from ./Uart.log, so the
// command depends on the current folder.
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
  // No hex conversion happens here: the file's content is passed on as it stands, and fromLatin1
  // turns each byte into one character.
  if (ctx.json)
    printJson(QJsonObject{{"log", "./Uart.log"}, {"hex", QString::fromLatin1(text)}});
  else
    printLine("serial log written to ./Uart.log\n" + text.toStdString());
  return Ok;
}

} // namespace cli
