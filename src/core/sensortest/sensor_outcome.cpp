// The last test's outcome as a small JSON file.
#include "core/sensortest/sensor_outcome.h"

#include "core/link/file_writer.h"
#include "core/link/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Stores a TestOutcome as one flat JSON object and reads it back. Both directions walk the same
// table of key and member pairs, so a field added there is saved and loaded alike. A marker string
// written beside the fields lets the loader turn away JSON that is something else.
struct Field {
  const char* name;
  QString TestOutcome::*member;
};

const Field kFields[] = {
    {"resultText", &TestOutcome::resultText},
    {"resultReason", &TestOutcome::resultReason},
    {"adcSpecText", &TestOutcome::adcSpecText},
    {"dacSpecText", &TestOutcome::dacSpecText},
    {"dacResultText", &TestOutcome::dacResultText},
    {"barcodeText", &TestOutcome::barcodeText},
    {"uniformityText", &TestOutcome::uniformityText},
    {"folderName", &TestOutcome::folderName},
    {"reportPath", &TestOutcome::reportPath},
    {"uploadCsvPath", &TestOutcome::uploadCsvPath},
    {"recordPath", &TestOutcome::recordPath},
    {"time", &TestOutcome::time},
};

constexpr qint64 kMaxBytes = 1 << 20;

} // namespace

bool saveTestOutcome(const TestOutcome& outcome, const QString& path, QString* error) {
  QJsonObject o{{"format", "kycontroller-test-outcome"}, {"version", 1}};
  for (const Field& f : kFields)
    o[QLatin1String(f.name)] = outcome.*(f.member);
  return writeFileSafely(path, QJsonDocument(o).toJson(QJsonDocument::Indented), error);
}

std::optional<TestOutcome> loadTestOutcome(const QString& path, QString* problem) {
  QByteArray data;
  QString error;
  FileProblem why = FileProblem::None;
  // The program's own file: a link in its place is not followed.
  if (!readOwnFile(path, kMaxBytes, &data, &error, &why)) {
    // A missing file leaves *problem as the caller set it, so having no earlier test does not read
    // as an error.
    if (problem && why != FileProblem::Missing)
      *problem = error;
    return std::nullopt;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(data);
  // Text that does not parse gives a null document, which is no object, so it ends here too.
  if (!doc.isObject() || doc.object().value("format").toString() != "kycontroller-test-outcome")
    return std::nullopt;
  const QJsonObject o = doc.object();
  TestOutcome t;
  // A key that is absent or holds no string loads as an empty string, not as a failure.
  for (const Field& f : kFields)
    t.*(f.member) = o.value(QLatin1String(f.name)).toString();
  return t;
}
