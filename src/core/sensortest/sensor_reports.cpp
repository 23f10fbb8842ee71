// Report and Upload.csv texts, names built from the barcode.
#include "core/sensortest/sensor_reports.h"

#include "core/link/file_writer.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Turns one test pass into two texts built side by side: a tab-separated report and a
// comma-separated upload. buildReportTexts appends the sections in a fixed order to one shared
// Texts, calls dacSection for each bank it prints, and fills the short spec strings on the way.
// Where the ADC frame or the short values hold fewer entries than the counts ask for, 0 is
// printed. The testfiles functions stand apart: they make file names from barcodes and times and
// recognise the names the test keeps for itself.
const char* const kEol = "\r\n";
const char* const kSep = ";            "; // a semicolon and twelve spaces
const char* const kToolVersion = KY_VERSION;

// Takes a long so that a byte sample is written as digits: 65 gives "65", not the character "A".
QByteArray num(long v) {
  return QByteArray::number(static_cast<qlonglong>(v));
}

QByteArray repeat(const char* text, int n) {
  return QByteArray(text).repeated(std::max(n, 0));
}

// The average of the first k values, in the stream's default floating-point form.
QByteArray average(const std::vector<uint8_t>& values, int k) {
  // Guards the division below; k is the device's count, not the size of values.
  if (k <= 0)
    return "0";
  long sum = 0;
  // Places past the vector's end add 0 but still count in the divisor: {10, 20} with k = 4
  // averages 7.5.
  for (int i = 0; i < k; ++i)
    sum += i < static_cast<int>(values.size()) ? values[static_cast<size_t>(i)] : 0;
  return QByteArray::number(static_cast<double>(sum) / k, 'g', 6);
}

// An index outside the vector reads as 0, so the loops in buildReportTexts can run to the status
// counts whatever the length of the detection data.
int valueAt(const std::vector<uint8_t>& values, int i) {
  return i >= 0 && i < static_cast<int>(values.size()) ? values[static_cast<size_t>(i)] : 0;
}

// Holds both outputs so that one walk over the samples can feed them together. Each call adds the
// line end itself; text that already carries one, such as the rules in buildReportTexts, is
// appended to report directly.
class Texts {
public:
  QByteArray report, upload;
  void line(const QByteArray& text) { report += text + kEol; }
  void uploadLine(const QByteArray& text) { upload += text + kEol; }
};

// One "TP DAC Values" section (one bank of chip frames); the chip entries also go to
// dacResultText. bankDigit numbers the upload block ("DAC1", "DAC2").
void dacSection(Texts& out, QString& dacResult, const std::vector<ChipFrame>& chips,
                int bankDigit) {
  // The first chip sets the width of the rules and the TX header. An empty bank gives 0, which
  // leaves the headings without any chip lines.
  const int r0 = chips.empty() ? 0 : chips[0].rows;
  out.line(repeat("--------\t", r0 + 1));
  out.line("TP DAC Values");
  out.line("\t");
  out.line("\tData range: [0, 255]");
  out.line("\tCorrect range of values: Around [110, 150]");
  out.line("\tNumerical meaning: test data");
  out.line("\tExtra: ");
  for (size_t i = 0; i < chips.size(); ++i) {
    const ChipFrame& f = chips[i];
    const long c = f.cols, first = f.startPin, end = f.endPin;
    // Pin numbers run on through the bank: with 10 columns per chip, chip 1 has base 10 and starts
    // at Rx11. This relies on all chips of a bank having the same cols.
    const long base = static_cast<long>(i) * c;
    out.line("\t\tChip" + num(static_cast<long>(i)) + ": ");
    QByteArray text = "\t\t\tRX: ";
    QByteArray entry = "'RX: ";
    // startPin is the number of leading reference pins, endPin the position of the last valid one.
    // With base 10, 10 columns, startPin 2 and endPin 8, the reference is Rx11-Rx12, the valid
    // pins are Rx13-Rx18 and the spare ones Rx19-Rx20.
    if (first >= 1) {
      QByteArray ref = "Reference pin(No connected pin): Rx" + num(base + 1);
      if (first > 1)
        ref += "-Rx" + num(base + first);
      text += "\t" + ref;
      entry += ref;
    }
    QByteArray spare;
    // Several pins after endPin print as a range, a single one as one number, none as nothing:
    // with 10 columns these are endPin 8, 9 and 10.
    if (end + 1 < c)
      spare = ", Rx" + num(base + end + 1) + "-Rx" + num(base + c);
    else if (end < c)
      spare = ", Rx" + num(base + end + 1);
    text += spare + ";      ";
    entry += spare + ";      ";
    const QByteArray valid = "Valid pin: Rx" + num(base + first + 1) + "-Rx" + num(base + end);
    out.line(text + valid);
    entry += valid + "',";
    dacResult += QString::fromLatin1(entry);
  }
  // Marks where one bank's chip entries stop, since both banks share the one list.
  dacResult += QStringLiteral("'end',");
  out.line(repeat("========\t", r0 + 1));
  out.uploadLine("DAC" + num(bankDigit) + "," + repeat("========,", r0 + 1));
  QByteArray header;
  for (int t = 1; t <= r0; ++t)
    header += "\tTX" + num(t);
  out.line(header);
  for (size_t i = 0; i < chips.size(); ++i) {
    const ChipFrame& f = chips[i];
    const long base = static_cast<long>(i) * f.cols;
    // Frame rows are TX and frame columns are pins, so the pin loop is the outer one to get one
    // line per RX.
    for (int p = 0; p < f.cols; ++p) {
      QByteArray row = "RX" + num(base + p + 1) + "\t";
      QByteArray up;
      for (int r = 0; r < f.rows; ++r) {
        row += num(f.at(r, p)) + "\t";
        up += num(f.at(r, p)) + ",";
      }
      out.line(row);
      out.uploadLine(up);
    }
  }
  out.line("");
  out.uploadLine(repeat("--------,", r0 + 1));
}

} // namespace

ReportContext reportContextOf(const PanelRecord& record) {
  ReportContext c;
  c.userFirmwareName = record.userFirmwareName;
  c.userMajor = record.userMajor;
  c.userMinor = record.userMinor;
  c.coreFirmwareName = record.coreFirmwareName;
  c.coreMajor = record.coreMajor;
  c.coreMinor = record.coreMinor;
  c.statusTx = record.tx;
  c.statusRx = record.rx;
  c.rxShort = record.rxShort;
  c.txShort = record.txShort;
  return c;
}

// The order of the appends is the layout of both texts, so moving a block changes the files. The
// result lists, version line and result grid go to the report alone; ADC, DAC and short values go
// to both.
ReportTexts buildReportTexts(const PassReport& pass, const ReportContext& ctx) {
  Texts out;
  ReportTexts r;
  const int L = pass.lines, C = pass.columns;
  // A rule is L + 1 cells and a line end.
  const QByteArray dash = repeat("--------\t", L + 1) + kEol;
  const QByteArray dbl = repeat("========\t", L + 1) + kEol;
  const ResultLists lists = reportLists(pass.result);
  r.resultReason = resultReasonText(lists);
  auto cell = [&](int t, int c) {
    // The cast makes the code signed before printing: a stored 255 would show as -1.
    return static_cast<int>(static_cast<int8_t>(pass.result.at(t, c)));
  };
  auto frame = [&](int t, int c) {
    const long i = static_cast<long>(t) * C + c;
    return i < static_cast<long>(pass.frame.size()) ? pass.frame[static_cast<size_t>(i)] : 0;
  };
  QByteArray header;
  for (int t = 1; t <= L; ++t)
    header += "\tTX" + num(t);

  out.uploadLine(repeat("*,", 272));

  // Test Result
  out.report += dash;
  out.line("Test Result");
  out.report += dash;
  if (lists.empty())
    out.line("Everything is Ok!");
  if (!lists.shortList.isEmpty()) {
    out.line("Short circuit: ");
    out.line("\t\t" + lists.shortList.toLatin1());
  }
  if (!lists.openList.isEmpty()) {
    out.line("Open circuit: ");
    out.line("\t\t" + lists.openList.toLatin1());
  }
  if (!lists.unevenList.isEmpty()) {
    out.line("Unevenness: ");
    out.line("\t\t" + lists.unevenList.toLatin1());
  }
  // Printed in every case, also below "Everything is Ok!".
  out.line("Uniformity deviation: ");
  out.line("\t\t" + pass.uniformityDeviation.toLatin1());
  out.report += dash;
  QByteArray totals = "Total TX Count : " + num(L) + kSep + "Total RX Count : " + num(C) + kSep +
                      "Tool Version: " + " KYController " + kToolVersion + kSep +
                      "User Version: " + ctx.userFirmwareName.toLatin1() + "_" +
                      num(ctx.userMajor) + "." + num(ctx.userMinor);
  if (!ctx.coreFirmwareName.isEmpty())
    totals += QByteArray(kSep) + "Core Version: " + ctx.coreFirmwareName.toLatin1() + "_" +
              num(ctx.coreMajor) + "." + num(ctx.coreMinor) + "\t";
  out.line(totals);

  // Test Result Details
  out.report += dash;
  out.line("Test Result Details");
  out.line("\t");
  out.line("\tData range: {1, 2, 3, 4}");
  out.line("\tNumerical meaning: ");
  out.line(QByteArray("\t\t1: Open circuit") + kSep + "2: Short circuit" + kSep +
           "3: Continuous slight unevenness" + kSep + "4: Severe unevenness");
  out.report += dbl;
  out.line(header);
  for (int c = 0; c < C; ++c) {
    QByteArray row = "RX" + num(c + 1) + "\t";
    for (int t = 0; t < L; ++t)
      row += num(cell(t, c)) + "\t";
    out.line(row);
  }
  out.line("");

  // TP ADC Values (the U frame)
  out.report += dash;
  out.line("TP ADC Values");
  out.line("\t");
  out.line("\tData range: [0, 255]");
  out.line("\tCorrect range of values: Around 130");
  out.line("\tNumerical meaning: touch data");
  out.line("\tExtra: Due to the algorithm, the entire row of rx is 0, which means that the rx is "
           "the edge of the chip pin.");
  out.report += dbl;
  out.line(header);
  out.uploadLine("ADC," + repeat("========,", L));
  for (int c = 0; c < C; ++c) {
    QByteArray row = "RX" + num(c + 1) + "\t";
    QByteArray up;
    for (int t = 0; t < L; ++t) {
      row += num(frame(t, c)) + "\t";
      up += num(frame(t, c)) + ",";
    }
    out.line(row);
    out.uploadLine(up);
  }
  out.line("");
  out.uploadLine(repeat("--------,", L));

  // A leading 1, then the RX and TX counts: 72 columns and 40 lines give "1;72;40".
  r.adcSpecText = QStringLiteral("1;%1;%2").arg(C).arg(L);

  // TP DAC Values: one section per bank.
  r.dacResultText = QStringLiteral("[");
  auto pins = [](const std::vector<ChipFrame>& chips) {
    long n = 0;
    for (const ChipFrame& f : chips)
      n += f.cols;
    return n;
  };
  if (pass.dacBanks.size() >= 2) {
    const auto& bank0 = pass.dacBanks[0];
    const auto& bank1 = pass.dacBanks[1];
    const long P0 = pins(bank0);
    const int R0 = bank0.empty() ? 0 : bank0.back().rows;
    // Each dacSection call adds to the report, the upload and dacResultText at once, so the two
    // calls and the line between them must keep this order.
    dacSection(out, r.dacResultText, bank0, 1);
    out.line("Exchange TX and RX");
    // A running total, not the second bank's own pin count: banks of 80 and 40 pins with 30 and 20
    // rows give "2;80;30;120;20".
    const long S = P0 + pins(bank1);
    const int R1 = bank1.empty() ? R0 : bank1.back().rows;
    dacSection(out, r.dacResultText, bank1, 2);
    r.dacSpecText = QStringLiteral("2;%1;%2;%3;%4").arg(P0).arg(R0).arg(S).arg(R1);
  } else {
    const std::vector<ChipFrame> none;
    // No bank at all is treated as an empty one: the section headings still appear and the spec is
    // "1;0;0".
    const auto& bank = pass.dacBanks.empty() ? none : pass.dacBanks[0];
    r.dacSpecText =
        QStringLiteral("1;%1;%2").arg(pins(bank)).arg(bank.empty() ? 0 : bank.back().rows);
    dacSection(out, r.dacResultText, bank, 1);
  }
  r.dacResultText += QLatin1Char(']');

  // Short values (whatever the detection data hold).
  const int kRx = ctx.statusRx;
  out.report += dash;
  out.line("RX Short Value ");
  out.line("");
  out.line("\tAverage value: " + average(ctx.rxShort, kRx));
  out.line("\tDescription: Rx that differs too much from the average value is a short circuit");
  out.report += dbl;
  // Each value under the RX line the short test judged with it; a value of a pin that
  // drives no RX line (reference or spare pin) under its pin number.
  const std::vector<int>& lines = pass.rxShortLines;
  for (int i = 0; i < kRx; ++i) {
    const size_t at = static_cast<size_t>(i);
    // Without a map, value i belongs to RX i + 1. With the map {0, 1, 2} the labels are Pin1, RX1,
    // RX2; an index past the map's end also falls back to its pin number.
    const QByteArray label = lines.empty()                        ? "RX" + num(i + 1)
                             : at < lines.size() && lines[at] > 0 ? "RX" + num(lines[at])
                                                                  : "Pin" + num(i + 1);
    out.line(label + "\t" + num(valueAt(ctx.rxShort, i)));
  }
  out.line("");
  out.uploadLine("RXShortValue," + repeat("========,", L + 1));
  // The upload keeps the values in pin order and carries none of the labels used above.
  QByteArray rxValues;
  for (int i = 0; i < kRx; ++i)
    rxValues += num(valueAt(ctx.rxShort, i)) + ",";
  out.uploadLine(rxValues);
  out.uploadLine(repeat("--------,", L));

  const int kTx = ctx.statusTx;
  out.report += dash;
  out.line("TX Short Value ");
  out.line("");
  out.line("\tAverage value: " + average(ctx.txShort, kTx));
  out.line("\tDescription: Tx that differs too much from the average value is a short circuit");
  out.report += dbl;
  QByteArray txHeader, txValues, txUpload;
  for (int t = 1; t <= kTx; ++t)
    txHeader += "\tTX" + num(t);
  out.line(txHeader + "\t");
  // Unlike the RX values, these lie side by side in one line, each under its TX header.
  for (int t = 0; t < kTx; ++t) {
    txValues += "\t" + num(valueAt(ctx.txShort, t));
    txUpload += num(valueAt(ctx.txShort, t)) + ",";
  }
  out.line(txValues + "\t");
  out.uploadLine("TXShortValue," + repeat("========,", L + 1));
  out.uploadLine(txUpload);
  out.uploadLine(repeat("--------,", L));

  r.report = std::move(out.report);
  r.upload = std::move(out.upload);
  return r;
}

namespace testfiles {

// Slashes and backslashes are replaced too, so the result is a single path component: "A/B 1"
// gives "A_B_1". The walk is over UTF-16 units, so a character stored as a surrogate pair becomes
// two underscores. An empty barcode stays empty.
QString sanitiseName(const QString& barcode) {
  QString out;
  for (const QChar ch : barcode) {
    const ushort u = ch.unicode();
    const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                      u == '.' || u == '_' || u == '-';
    out += keep ? ch : QLatin1Char('_');
    if (out.size() == 64)
      break;
  }
  // A leading dot would hide the file on Unix-like systems, and ".." would name the parent folder;
  // it becomes "_." here.
  if (out.startsWith(QLatin1Char('.')))
    out[0] = QLatin1Char('_');
  return out;
}

// Fixed-width fields from year down to second make the names sort by time. Two times within the
// same second give the same text.
QString timeStamp(const QDateTime& time) {
  return time.toString(QStringLiteral("yyyyMMdd_hhmmss"));
}

QString uniqueStem(const QString& dir, const QString& stem, const QStringList& suffixes) {
  return freeStem(dir, stem, suffixes);
}

// The extern declarations in the header give these constants external linkage; without them a
// const at namespace scope would be local to this file.
const char* const kUploadCsv = "Upload.csv";
const char* const kLastTest = "last_test.json";
const char* const kFiledOk = "DeFault_OK";
const char* const kFiledNg = "DeFault_NG";

QString uploadCsvPath(const QString& testRoot) {
  return testRoot + QLatin1Char('/') + QLatin1String(kUploadCsv);
}

bool isUploadCsvPath(const QString& path) {
  // Just the last path component counts, compared with case, and the file need not exist. A path
  // ending in a slash has an empty file name and gives false.
  return !path.isEmpty() && QFileInfo(path).fileName() == QLatin1String(kUploadCsv);
}

bool isOwnTestEntry(const QString& name) {
  // The second check catches names such as "a.log.x", which no longer end in ".log".
  if (name.endsWith(QLatin1String(".log"), Qt::CaseInsensitive) ||
      name.contains(QLatin1String(".log."), Qt::CaseInsensitive))
    return true;
  // The filing folders match by their whole name; no suffix form counts for them.
  for (const char* own : {kFiledOk, kFiledNg})
    if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
      return true;
  for (const char* own : {kUploadCsv, kLastTest}) {
    const QLatin1String file(own);
    // "Upload.csv.x" matches but "Upload.csv2" does not. The size check must come before at(),
    // which needs an index inside the name.
    if (name.compare(file, Qt::CaseInsensitive) == 0 ||
        (name.startsWith(file, Qt::CaseInsensitive) && name.size() > file.size() &&
         name.at(file.size()) == QLatin1Char('.')))
      return true;
  }
  return false;
}

} // namespace testfiles
