// The outcome of the last sensor test as other subsystems need it (the upload of test
// data, kyctl upload): kept in memory by the engine and in "./test/last_test.json".
#pragma once

#include <QString>

#include <optional>

struct TestOutcome {
  QString resultText;   // "OK", "Open ciruit", "Short ciruit", "Out Flatness", "Failed", ...
  QString resultReason; // why, for the operator
  QString adcSpecText;  // written by the report step
  QString dacSpecText;
  QString dacResultText;
  QString barcodeText;    // the barcode as typed (not the sanitised file-name form)
  QString uniformityText; // the planeness figure
  QString folderName;     // the test's folder name (prefills the upload's remarks)
  QString reportPath;     // the report file written for the test
  QString uploadCsvPath;  // "./test/Upload.csv"
  QString recordPath;     // the panel record of the test
  QString time;           // ISO 8601, when the test ended
};

// Writes the outcome as JSON (the one writer) to path; false and *error (why) when it
// cannot be written.
bool saveTestOutcome(const TestOutcome& outcome,
                     const QString& path = QStringLiteral("./test/last_test.json"),
                     QString* error = nullptr);
// Reads an outcome written by saveTestOutcome; nothing when the file is missing or broken,
// or when a link, a folder or other non-regular file stands in its place (*problem, when
// given, then says what it is; it stays empty for a missing file).
std::optional<TestOutcome>
loadTestOutcome(const QString& path = QStringLiteral("./test/last_test.json"),
                QString* problem = nullptr);
