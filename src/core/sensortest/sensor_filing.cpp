// The end of a sensor test: the analysis of the panel record, then the filing of its
// reports, record, map, upload data and outcome, whole or not at all.
#include "core/sensortest/sensor_engine.h"

#include "core/link/diagnostics.h"
#include "core/link/file_writer.h"
#include "core/sensortest/map_picture.h"
#include "core/sensortest/sensor_reports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString joinPath(const QString& dir, const QString& name) {
  return dir + QLatin1Char('/') + name;
}

} // namespace

void TestSensor::finishTest() {
  const QString root = request_.testRoot;
  record_.time = QDateTime::currentDateTime().toString(Qt::ISODate);
  const PanelVerdict verdict = analysePanel(record_, &record_.config);
  record_.resultText = verdict.resultText;
  record_.resultReason = verdict.resultReason;
  record_.margins = verdict.margins.margins();
  record_.limits = verdict.limits;
  resultX_ = verdict.result;
  if (resultX_.lines() != record_.tx || resultX_.columns() != record_.rx)
    resultX_.reset(std::max(record_.tx, 0), std::max(record_.rx, 0));
  for (const std::string& w : verdict.warnings)
    warn(w);
  if (request_.filingHook)
    request_.filingHook->aboutToFile(*this);

  // The diagnostic logs help a service engineer; one that cannot be written is told but
  // does not keep the panel's result from being filed.
  for (const auto& [name, text] : verdict.logs) {
    const QString path = joinPath(root, name);
    QString why;
    if (!writeFileSafely(path, text, &why))
      warn("cannot write " + path.toStdString() + ": " + why.toStdString());
  }

  // The result files are filed whole or not at all: each is checked through to its
  // rename, and when one cannot be written the others of this test are taken back, so
  // that nothing under the final names looks like a filed result.
  std::vector<QString> placed; // result files of this test under their final names
  std::vector<std::string>& unwritten = run_.unwritten;
  auto failed = [&](const QString& what, const QString& path, const QString& why) {
    unwritten.push_back(path.toStdString());
    warn("cannot write " + what.toStdString() + " " + path.toStdString() + ": " +
         why.toStdString());
  };

  // Reports into the test's own folder, then filed by the verdict.
  const QString reportDir = joinPath(root, folderName_);
  QDir().mkpath(reportDir);
  const ReportContext context = reportContextOf(record_);
  const QStringList kinds = {QStringLiteral(".xls"), QStringLiteral(".panel.json"),
                             QStringLiteral(".png")};
  std::vector<QString> written; // stems in reportDir
  ReportTexts lastTexts;
  bool passNamed = false; // reports named by their pass ("x.xls", "y.xls")
  const QString upload = testfiles::uploadCsvPath(root);
  bool uploadWritten = false;
  for (const PassReport& pass : verdict.reports) {
    if (!pass.fileName.isEmpty()) {
      passNamed = true;
      diagPrintf("%d\t%d\n", pass.lines, pass.lines);
    }
    const QString wanted =
        pass.fileName.isEmpty() ? reportBaseName_ : QFileInfo(pass.fileName).completeBaseName();
    lastTexts = buildReportTexts(pass, context);
    QString why;
    const QString path =
        writeFileUnique(reportDir, wanted, QStringLiteral(".xls"), lastTexts.report, &why, kinds);
    if (path.isEmpty()) {
      failed(QStringLiteral("the report"), joinPath(reportDir, wanted + QStringLiteral(".xls")),
             why);
    } else {
      const QString name = QFileInfo(path).fileName();
      written.push_back(name.left(name.size() - 4));
    }
    // Each pass rewrites the upload data: the last pass's stand.
    uploadWritten = writeFileSafely(upload, lastTexts.upload, &why);
    if (!uploadWritten) {
      QFile::remove(upload);
      failed(QStringLiteral("the upload data"), upload, why);
    }
  }
  if (uploadWritten)
    placed.push_back(upload);

  const QString filed = filedFolderFor(root, verdict.resultText, folderName_);
  QDir().mkpath(filed);
  QString lastStem = testfiles::uniqueStem(filed, reportBaseName_, kinds);
  QString lastDir = filed;
  for (const QString& stem : written) {
    const QString target = testfiles::uniqueStem(filed, stem, kinds);
    const QString from = joinPath(reportDir, stem + QStringLiteral(".xls"));
    const QString to = joinPath(filed, target + QStringLiteral(".xls"));
    if (QFile::rename(from, to)) {
      run_.reportPath = to;
      lastStem = target;
      lastDir = filed;
    } else {
      // Never silently: the report stays where it was written and the operator is told.
      run_.reportPath = from;
      lastStem = stem;
      lastDir = reportDir;
      warn("the report stayed in " + reportDir.toStdString() + " (it could not be moved to " +
           filed.toStdString() + ")");
    }
    placed.push_back(run_.reportPath);
  }
  // The record and the map belong to the whole test, not to the pass written last.
  if (passNamed)
    lastStem = testfiles::uniqueStem(lastDir, reportBaseName_, kinds);

  run_.recordPath = joinPath(lastDir, lastStem + QStringLiteral(".panel.json"));
  QString why;
  if (!savePanelRecord(record_, run_.recordPath, &why)) {
    failed(QStringLiteral("the panel record"), run_.recordPath, why);
    run_.recordPath.clear();
  } else {
    placed.push_back(run_.recordPath);
  }
  run_.picturePath = joinPath(lastDir, lastStem + QStringLiteral(".png"));
  if (!writeFileSafely(run_.picturePath, renderMapPng(resultX_), &why)) {
    failed(QStringLiteral("the map picture"), run_.picturePath, why);
    run_.picturePath.clear();
  } else {
    placed.push_back(run_.picturePath);
  }

  run_.verdict = true;
  run_.stepState = 0;
  run_.resultText = verdict.resultText;
  run_.resultReason = verdict.resultReason;
  run_.filedFolder = filed;
  run_.result = resultX_;
  run_.stats = verdict.stats;

  TestOutcome& o = run_.outcome;
  o.resultText = verdict.resultText;
  o.resultReason = verdict.resultReason;
  o.adcSpecText = lastTexts.adcSpecText;
  o.dacSpecText = lastTexts.dacSpecText;
  o.dacResultText = lastTexts.dacResultText;
  o.barcodeText = request_.barcode;
  o.uniformityText = verdict.uniformityText;
  o.folderName = folderName_;
  o.reportPath = run_.reportPath;
  // (A panel whose dimensions no analysis takes has no report to write.)
  bool filedWhole = unwritten.empty() && written.size() == verdict.reports.size();
  o.uploadCsvPath = filedWhole && !written.empty() ? upload : QString();
  o.recordPath = run_.recordPath;
  o.time = record_.time;
  // An outcome without its report and upload data is not offered for upload.
  const QString outcomePath = joinPath(root, QLatin1String(testfiles::kLastTest));
  if (filedWhole) {
    if (saveTestOutcome(o, outcomePath, &why))
      placed.push_back(outcomePath);
    else
      failed(QStringLiteral("the test outcome"), outcomePath, why);
  }
  filedWhole = filedWhole && unwritten.empty();
  if (!filedWhole) {
    QFile::remove(outcomePath);
    for (const QString& path : placed)
      QFile::remove(path);
    run_.reportPath.clear();
    run_.recordPath.clear();
    run_.picturePath.clear();
    o.reportPath.clear();
    o.recordPath.clear();
    o.uploadCsvPath.clear();
    QDir().rmdir(filed); // only when empty
  }
  QDir().rmdir(reportDir); // only when empty
  run_.reportWritten = filedWhole;
  for (const std::string& w : run_.warnings)
    diagPrintf("sensor test: %s\n", w.c_str());
  stepState_ = 0;
}

QString TestSensor::filedFolderFor(const QString& root, const QString& resultText,
                                   const QString& folder) {
  const bool ok = resultText == QLatin1String("OK");
  return joinPath(joinPath(root, QLatin1String(ok ? testfiles::kFiledOk : testfiles::kFiledNg)),
                  folder);
}
