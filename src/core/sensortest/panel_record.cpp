// Panel records: JSON form, reading with bounds, atomic writing.
#include "core/sensortest/panel_record.h"

#include "core/link/file_writer.h"
#include "core/link/regular_file.h"
#include "core/sensortest/panel_analysis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <tuple>

namespace {

// Converts panel records to and from JSON and moves them to and from disk. Saving goes from
// panelRecordToJson through compact JSON text to writeFileSafely; loading runs the other way, with
// a size limit first, then the JSON parse, then panelRecordFromJson. That function fills the
// record through a Reader, which stops at the first bad member and keeps the text that names it.
// The panel size is read before the frames, since it sets how many rows and samples they must
// hold. Chip frame headers must also pass chipFrameProblem before a record is returned.
const char* const kFormat = "kycontroller-panel-record";
constexpr int kVersion = 1;
// 32 MiB. loadPanelRecord hands it to readRegularFile, so the bound applies before any JSON is
// parsed.
constexpr qint64 kMaxRecordBytes = 32LL << 20;
constexpr int kMaxChips = 12;

// Writes exactly rows × cols numbers whatever the length of v: positions past its end become 0. A
// caller with no frame must therefore pass 0 rows, or an absent frame would be written as a panel
// full of zeros.
QJsonArray matrixJson(const std::vector<uint8_t>& v, int rows, int cols) {
  QJsonArray out;
  for (int r = 0; r < rows; ++r) {
    QJsonArray row;
    for (int c = 0; c < cols; ++c) {
      const size_t i = static_cast<size_t>(r) * cols + c;
      row.append(i < v.size() ? v[i] : 0);
    }
    out.append(row);
  }
  return out;
}

QJsonArray bytesJson(const std::vector<uint8_t>& v) {
  QJsonArray out;
  for (uint8_t b : v)
    out.append(b);
  return out;
}

// The number of data rows comes from the samples held, not from f.rows: 60 samples at 20 columns
// give 3 rows even when the header says 5. The divisor is kept at 1 or more so that a frame with
// cols 0 does not divide by zero.
QJsonArray chipsJson(const std::vector<ChipFrame>& chips) {
  QJsonArray out;
  for (const ChipFrame& f : chips)
    out.append(QJsonObject{
        {"type", f.type},
        {"rows", f.rows},
        {"cols", f.cols},
        {"startPin", f.startPin},
        {"endPin", f.endPin},
        {"rowStart", f.rowStart},
        {"rowEnd", f.rowEnd},
        {"data",
         matrixJson(f.data, static_cast<int>(f.data.size()) / std::max(f.cols, 1), f.cols)}});
  return out;
}

// Reading with bounds: every failure names the member that is wrong.
class Reader {
public:
  std::string error;

  bool byte(const QJsonValue& v, uint8_t* out, const QString& what) {
    // The range test stands before the cast because converting an out-of-range double to int is
    // undefined. The last comparison rejects fractions: 12.5 becomes 12 and no longer equals d.
    // Numbers written as strings fail on isDouble.
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > 255 || d != static_cast<int>(d))
      return fail(what + " holds a value that is not 0..255");
    *out = static_cast<uint8_t>(d);
    return true;
  }
  bool integer(const QJsonObject& o, const char* key, int lo, int hi, int* out,
               const QString& where = QString()) {
    const QJsonValue v = o.value(QLatin1String(key));
    const double d = v.toDouble();
    if (!v.isDouble() || d < lo || d > hi || d != static_cast<int>(d))
      return fail(where + QLatin1String(key) +
                  QStringLiteral(" must be an integer %1..%2").arg(lo).arg(hi));
    *out = static_cast<int>(d);
    return true;
  }
  // rows × cols matrix of bytes; an absent member reads as empty when optional.
  bool matrix(const QJsonValue& v, int rows, int cols, std::vector<uint8_t>* out,
              const QString& what, bool optional) {
    out->clear();
    // An optional matrix may also be an empty list, which is how panelRecordToJson writes a pass
    // that was not run. It leaves *out empty, and an empty vector is what later marks the frame as
    // absent.
    if (v.isUndefined() || v.isNull() || (optional && v.toArray().isEmpty()))
      return optional ? true : fail(what + " is missing");
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() != rows)
      return fail(what + QStringLiteral(" must hold %1 rows").arg(rows));
    out->reserve(static_cast<size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r) {
      const QJsonArray row = a.at(r).toArray();
      if (!a.at(r).isArray() || row.size() != cols)
        return fail(what + QStringLiteral(" row %1 must hold %2 samples").arg(r).arg(cols));
      for (int c = 0; c < cols; ++c) {
        uint8_t b = 0;
        if (!byte(row.at(c), &b, what))
          return false;
        out->push_back(b);
      }
    }
    return true;
  }
  bool bytes(const QJsonValue& v, int maxCount, std::vector<uint8_t>* out, const QString& what) {
    out->clear();
    if (v.isUndefined() || v.isNull())
      return true;
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() > maxCount)
      return fail(what + QStringLiteral(" must be a list of at most %1 values").arg(maxCount));
    for (const QJsonValue& e : a) {
      uint8_t b = 0;
      if (!byte(e, &b, what))
        return false;
      out->push_back(b);
    }
    return true;
  }
  bool chips(const QJsonValue& v, std::vector<ChipFrame>* out, const QString& what) {
    out->clear();
    if (v.isUndefined() || v.isNull())
      return true;
    const QJsonArray a = v.toArray();
    if (!v.isArray() || a.size() > kMaxChips)
      return fail(what +
                  QStringLiteral(" must be a list of at most %1 chip frames").arg(kMaxChips));
    for (int i = 0; i < a.size(); ++i) {
      const QJsonObject o = a.at(i).toObject();
      const QString where = what + QStringLiteral("[%1].").arg(i);
      ChipFrame f;
      if (!integer(o, "type", 0, 0xFFFF, &f.type, where) ||
          !integer(o, "rows", 0, kMaxPanelNodes, &f.rows, where) ||
          !integer(o, "cols", 0, kMaxPanelNodes, &f.cols, where) ||
          !integer(o, "startPin", -32768, 32767, &f.startPin, where) ||
          !integer(o, "endPin", -32768, 32767, &f.endPin, where) ||
          !integer(o, "rowStart", -32768, 32767, &f.rowStart, where) ||
          !integer(o, "rowEnd", -32768, 32767, &f.rowEnd, where))
        return false;
      // The data hold the rows that fitted into the block as read.
      const int stored = f.cols > 0 ? std::min(f.rows, kDacDataSize / f.cols) : 0;
      if (!matrix(o.value("data"), stored, f.cols, &f.data, where + QStringLiteral("data"), false))
        return false;
      out->push_back(std::move(f));
    }
    return true;
  }

private:
  bool fail(const QString& text) {
    error = text.toStdString();
    return false;
  }
};

// Splits at the last space, so the name itself may contain spaces: "Touch Core 2.10" gives "Touch
// Core", 2 and 10. Without a space the whole text is taken as the version and the name is empty.
// Missing or non-numeric parts read as 0, so "Core 3" is 3.0.
void parseFirmware(const QString& text, QString* name, int* major, int* minor) {
  const int space = text.lastIndexOf(QLatin1Char(' '));
  const QString version = space < 0 ? text : text.mid(space + 1);
  *name = space < 0 ? QString() : text.left(space);
  const QStringList parts = version.split(QLatin1Char('.'));
  *major = parts.value(0).toInt();
  *minor = parts.value(1).toInt();
}

} // namespace

std::string chipFrameProblem(const std::vector<ChipFrame>& chips, int panelRows) {
  // The last chip's row count matters to every chip, because PinAnalysis takes the height of its
  // whole pin matrix from the last frame. A wide chip with few rows of its own is therefore
  // measured against that height too.
  const int lastRows = chips.empty() ? 0 : chips.back().rows;
  for (size_t i = 0; i < chips.size(); ++i) {
    const ChipFrame& f = chips[i];
    const std::string chip = "chip " + std::to_string(i) + ": ";
    // At least 1, so that the product below still limits cols when all the row counts are 0. Both
    // factors are widened to long before they are multiplied.
    const long rows = std::max({f.rows, lastRows, panelRows, 1});
    if (f.cols < 1 || static_cast<long>(f.cols) * rows > kDacDataSize)
      return chip + "cols " + std::to_string(f.cols) + " exceeds the frame limit (" +
             std::to_string(kDacDataSize) + " samples over " + std::to_string(rows) + " rows)";
    // startPin may equal cols: with endPin also at cols the chip simply has no valid pins. It is
    // checked before endPin because the endPin test uses it as its lower bound. The row range
    // below follows the same pattern, with panelRows in place of cols.
    if (f.startPin < 0 || f.startPin > f.cols)
      return chip + "startPin " + std::to_string(f.startPin) + " lies outside its " +
             std::to_string(f.cols) + " columns";
    if (f.endPin < f.startPin || f.endPin > f.cols)
      return chip + "endPin " + std::to_string(f.endPin) + " lies outside its columns " +
             std::to_string(f.startPin) + ".." + std::to_string(f.cols);
    if (f.rowStart < 0 || f.rowStart > panelRows)
      return chip + "rowStart " + std::to_string(f.rowStart) + " lies outside the panel's " +
             std::to_string(panelRows) + " rows";
    if (f.rowEnd < f.rowStart || f.rowEnd > panelRows)
      return chip + "rowEnd " + std::to_string(f.rowEnd) + " lies outside the panel's rows " +
             std::to_string(f.rowStart) + ".." + std::to_string(panelRows);
  }
  return std::string();
}

std::vector<ChipFrame> chipFramesOf(const DacBlock* blocks) {
  std::vector<ChipFrame> out;
  for (int i = 0; i < dacBlockCount(blocks); ++i) {
    const DacBlock& b = blocks[i];
    ChipFrame f;
    f.type = b.type;
    f.rows = b.rows;
    f.cols = b.cols;
    f.startPin = b.startPin;
    f.endPin = b.endPin;
    f.rowStart = b.rowStart;
    f.rowEnd = b.rowEnd;
    // Only the rows the block really holds are copied, so data can be shorter than rows × cols
    // while the header keeps the rows reported. ChipFrame::at gives 0 for the missing samples. A
    // negative column count copies nothing.
    const int stored = b.storedRows();
    f.data.assign(b.data.begin(),
                  b.data.begin() + static_cast<long>(stored) * std::max<int>(b.cols, 0));
    out.push_back(std::move(f));
  }
  return out;
}

QString PanelRecord::userFirmwareText() const {
  return userFirmwareName + QLatin1Char(' ') + QString::number(userMajor) + QLatin1Char('.') +
         QString::number(userMinor);
}

QString PanelRecord::coreFirmwareText() const {
  // An empty text reads back through parseFirmware as an empty name with version 0.0, so a
  // controller without core firmware survives saving and loading.
  if (coreFirmwareName.isEmpty())
    return QString();
  return coreFirmwareName + QLatin1Char(' ') + QString::number(coreMajor) + QLatin1Char('.') +
         QString::number(coreMinor);
}

QJsonObject panelRecordToJson(const PanelRecord& r) {
  QJsonObject config;
  for (const auto& [key, value] : r.config)
    config[key] = QJsonValue::fromVariant(value);
  // The frame gets 0 rows when uframe is empty, so that matrixJson writes an empty list instead of
  // padding tx rows with zeros. uframeY below needs the same care, because the reader tells a
  // missing y pass by its empty list.
  QJsonObject o{{"format", kFormat},
                {"version", kVersion},
                {"variant", r.variant},
                {"method", r.method},
                {"tx", r.tx},
                {"rx", r.rx},
                {"userFirmware", r.userFirmwareText()},
                {"coreFirmware", r.coreFirmwareText()},
                {"barcode", r.barcode},
                {"time", r.time},
                {"uframe", matrixJson(r.uframe, r.uframe.empty() ? 0 : r.tx, r.rx)},
                {"chipFrames", chipsJson(r.chipFrames)},
                {"rxShort", bytesJson(r.rxShort)},
                {"rxShortValid", r.rxShortValid},
                {"txShort", bytesJson(r.txShort)},
                {"txShortValid", r.txShortValid},
                {"detectionResult", r.detectionResult},
                {"config", config},
                {"resultText", r.resultText},
                {"resultReason", r.resultReason}};
  // The y pass (two-pass test; KYM: bank 1); empty lists when the test had none.
  o["uframeY"] = matrixJson(r.uframeY, r.uframeY.empty() ? 0 : r.tx, r.rx);
  o["chipFramesY"] = chipsJson(r.chipFramesY);
  o["margins"] = marginsJson(r.margins);
  QJsonObject limits;
  for (const auto& [key, value] : r.limits)
    limits[key] = QJsonValue::fromVariant(value);
  o["limits"] = limits;
  return o;
}

// The checks build on each other: format and version first, then variant and size, then the frames
// measured against that size, and last the rules that join method, variant and frames. Any failure
// returns nothing, so a half-filled record never reaches the caller. `error` may be null.
std::optional<PanelRecord> panelRecordFromJson(const QJsonObject& o, std::string* error) {
  Reader in;
  auto failed = [&]() -> std::optional<PanelRecord> {
    if (error)
      *error = in.error;
    return std::nullopt;
  };
  if (o.value("format").toString() != QLatin1String(kFormat)) {
    in.error = "not a panel record (\"format\" is not \"kycontroller-panel-record\")";
    return failed();
  }
  if (o.value("version").toInt() != kVersion) {
    in.error = "panel record version " + std::to_string(o.value("version").toInt()) +
               " is not supported (1 is)";
    return failed();
  }
  PanelRecord r;
  r.variant = o.value("variant").toString();
  r.method = o.value("method").toString();
  if (r.variant != QLatin1String("KY") && r.variant != QLatin1String("KYM")) {
    in.error = "variant must be \"KY\" or \"KYM\"";
    return failed();
  }
  // The upper bound of 32767 keeps tx × rx at 1,073,676,289 or less, which fits a long even where
  // that type has 32 bits.
  if (!in.integer(o, "tx", 0, 0x7FFF, &r.tx) || !in.integer(o, "rx", 0, 0x7FFF, &r.rx))
    return failed();
  parseFirmware(o.value("userFirmware").toString(), &r.userFirmwareName, &r.userMajor,
                &r.userMinor);
  parseFirmware(o.value("coreFirmware").toString(), &r.coreFirmwareName, &r.coreMajor,
                &r.coreMinor);
  r.barcode = o.value("barcode").toString();
  r.time = o.value("time").toString();
  // A frame is kept only for panels whose nodes fit the controller's buffers.
  const bool fits = static_cast<long>(r.tx) * r.rx <= kMaxPanelNodes;
  if (!in.matrix(o.value("uframe"), fits ? r.tx : 0, r.rx, &r.uframe, "uframe", true) ||
      !in.chips(o.value("chipFrames"), &r.chipFrames, "chipFrames") ||
      !in.matrix(o.value("uframeY"), fits ? r.tx : 0, r.rx, &r.uframeY, "uframeY", true) ||
      !in.chips(o.value("chipFramesY"), &r.chipFramesY, "chipFramesY") ||
      !in.bytes(o.value("rxShort"), 336, &r.rxShort, "rxShort") ||
      !in.bytes(o.value("txShort"), 218, &r.txShort, "txShort"))
    return failed();
  // The chip rows run along the TX lines (the y pass and KYM bank 1: the RX lines).
  for (const auto& [chips, rows, name] : {std::make_tuple(&r.chipFrames, r.tx, "chipFrames"),
                                          std::make_tuple(&r.chipFramesY, r.rx, "chipFramesY")}) {
    // The row limit differs between the lists: with 40 TX and 70 RX lines, a rowEnd of 60 is
    // accepted in chipFramesY and refused in chipFrames.
    const std::string problem = chipFrameProblem(*chips, rows);
    if (!problem.empty()) {
      in.error = std::string(name) + " " + problem;
      return failed();
    }
  }
  // The data a method needs must be there (a single-pass record relabelled two-pass has
  // no y pass).
  const bool kym = r.method == QLatin1String("kym");
  const bool ky = r.method == QLatin1String("single-pass") || r.method == QLatin1String("two-pass");
  // Only the three built-in method names are tied to a variant. Another name passes here, since
  // methods can be registered at run time; whether an analysis exists for it is settled by
  // findAnalysis.
  if ((kym && r.variant != QLatin1String("KYM")) || (ky && r.variant != QLatin1String("KY"))) {
    in.error = "method \"" + r.method.toStdString() + "\" is not one of a " +
               r.variant.toStdString() + " controller";
    return failed();
  }
  // An oversized panel is exempt because its frames could not have been read above.
  if (r.method == QLatin1String("two-pass") && fits && (r.uframe.empty() || r.uframeY.empty())) {
    in.error = "a two-pass record needs the U frames of both passes (uframe, uframeY)";
    return failed();
  }
  r.rxShortValid = o.value("rxShortValid").toBool();
  r.txShortValid = o.value("txShortValid").toBool();
  r.detectionResult = o.value("detectionResult").toInt();
  const QJsonObject config = o.value("config").toObject();
  for (auto it = config.begin(); it != config.end(); ++it) {
    // Numbers and strings both pass and keep their type in the variant. Lists, objects, booleans
    // and null are refused, naming the key.
    if (!it.value().isDouble() && !it.value().isString()) {
      in.error = "config \"" + it.key().toStdString() + "\" must be a number";
      return failed();
    }
    r.config[it.key()] = it.value().toVariant();
  }
  r.resultText = o.value("resultText").toString();
  r.resultReason = o.value("resultReason").toString();
  // Margins and limits: absent in older records.
  if (o.contains("margins") && !o.value("margins").isArray()) {
    in.error = "margins must be a list";
    return failed();
  }
  // An absent member arrives here as an empty list. The check above is needed because toArray also
  // turns a value of another type into an empty list, which would hide the mistake.
  if (!marginsFromJson(o.value("margins").toArray(), &r.margins, &in.error))
    return failed();
  const QJsonObject limits = o.value("limits").toObject();
  for (auto it = limits.begin(); it != limits.end(); ++it) {
    if (!it.value().isDouble()) {
      in.error = "limits \"" + it.key().toStdString() + "\" must be a number";
      return failed();
    }
    r.limits[it.key()] = it.value().toVariant();
  }
  return r;
}

bool savePanelRecord(const PanelRecord& record, const QString& path, QString* error) {
  return writeFileSafely(
      path, QJsonDocument(panelRecordToJson(record)).toJson(QJsonDocument::Compact), error);
}

std::optional<PanelRecord> loadPanelRecord(const QString& path, std::string* error) {
  QByteArray data;
  QString readError;
  if (!readRegularFile(path, kMaxRecordBytes, &data, &readError)) {
    if (error)
      *error = "cannot read " + path.toStdString() + ": " + readError.toStdString();
    return std::nullopt;
  }
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
  if (!doc.isObject()) {
    if (error)
      *error = path.toStdString() + ": not JSON (" + pe.errorString().toStdString() + ")";
    return std::nullopt;
  }
  // The reason is collected locally because the caller may pass a null error, and so that the path
  // can be put in front of it.
  std::string why;
  auto r = panelRecordFromJson(doc.object(), &why);
  if (!r && error)
    *error = path.toStdString() + ": " + why;
  return r;
}
