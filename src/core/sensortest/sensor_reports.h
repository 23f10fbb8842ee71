// Test reports: the report text, "./test/Upload.csv", the upload texts, file names built
// from the barcode, never-overwriting writes and the filing into DeFault_OK / DeFault_NG.
#pragma once

#include "core/sensortest/panel_analysis.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// What the report prints beyond the pass itself: versions and the detection values.
struct ReportContext {
  QString userFirmwareName;
  int userMajor = 0;
  int userMinor = 0;
  QString coreFirmwareName; // empty: no "Core Version" part
  int coreMajor = 0;
  int coreMinor = 0;
  int statusTx = 0; // TX and RX counts of the device status record
  int statusRx = 0;
  std::vector<uint8_t> rxShort; // the detection data as the facade holds them
  std::vector<uint8_t> txShort;
};
ReportContext reportContextOf(const PanelRecord& record);

struct ReportTexts {
  QByteArray report; // the ".xls" report (tab-separated text), CR LF line ends
  QByteArray upload; // "./test/Upload.csv", CR LF line ends
  QString adcSpecText;
  QString dacSpecText;
  QString dacResultText;
  QString resultReason; // rebuilt from the pass's result lists
};

// The report and upload texts of one pass, byte for byte.
ReportTexts buildReportTexts(const PassReport& pass, const ReportContext& context);

namespace testfiles {

// The file-name form of a barcode: letters and digits of ASCII and "._-" are kept, any
// other character becomes "_", a leading dot becomes "_", at most 64 characters.
QString sanitiseName(const QString& barcode);
// "yyyyMMdd_hhmmss".
QString timeStamp(const QDateTime& time);
// stem, or stem + "_2", "_3", … : the first for which none of stem + suffix exists in dir
// (the writer's one "_N" rule).
QString uniqueStem(const QString& dir, const QString& stem, const QStringList& suffixes);

// What the test itself writes directly in the test folder ("./test"), next to the panel
// folders: the upload data, the outcome of the last test and the two filing folders.
// Its diagnostic logs there are all "*.log" files.
extern const char* const kUploadCsv;
// Where the test writes its upload data: testRoot + "/Upload.csv".
QString uploadCsvPath(const QString& testRoot);
// True when path names a test's upload data file (its name is "Upload.csv"): the upload
// sends no other file, whatever an outcome file says.
bool isUploadCsvPath(const QString& path);
extern const char* const kLastTest;
extern const char* const kFiledOk;
extern const char* const kFiledNg;
// True when a panel folder of that name would share its name with something the test
// itself writes in the test folder (compared without case, as some file systems do;
// temporary files of an atomic write, "<name>.<anything>", count as that file).
bool isOwnTestEntry(const QString& name);

} // namespace testfiles
