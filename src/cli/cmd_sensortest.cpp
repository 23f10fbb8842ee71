// kyctl test (one whole sensor test) and kyctl analyse (panel records, offline).
#include "cli/cli.h"
#include "core/link/diagnostics.h"

#include "core/config/config_dir.h"
#include "core/config/ini_file.h"
#include "core/history/station_history.h"
#include "core/link/device_error.h"
#include "core/sensortest/configuration.h"
#include "core/sensortest/offline_analysis.h"
#include "core/sensortest/sensor_engine.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace cli {

namespace {

// Exit status of a test that gave a verdict other than "OK".
constexpr int kNotOk = 3;

// The line's server gets this test's row and any that waited; when it cannot be reached
// they wait for the next test or "kyctl history sync".
void sendHistory(const HistorySettings& settings) {
  // Without a configured server there is nothing to send, and the function leaves without a
  // message.
  if (!settings.server.configured())
    return;
  TestHistory history(settings);
  QString error;
  // Trouble here is written to standard error and goes no further. The function returns nothing,
  // so a history problem cannot change the test's exit status or mix with its JSON on standard
  // output.
  if (!history.open(&error)) {
    std::fprintf(stderr, "kyctl: station history: %s\n", qPrintable(error));
    return;
  }
  // Covers the rows that were already waiting as well as the one from this test; s.waiting is the
  // count still left when the server reported an error.
  const SyncResult s = history.sync();
  if (!s.error.isEmpty())
    std::fprintf(stderr, "kyctl: %d row(s) wait for the history server: %s\n", s.waiting,
                 qPrintable(s.error));
}

int runTest(Context& ctx, const std::vector<std::string>& args) {
  QString barcode;
  int maxTicks = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--barcode" && i + 1 < args.size()) {
      barcode = QString::fromLocal8Bit(args[++i].c_str());
    } else if (a.rfind("--barcode=", 0) == 0) {
      // 10 is the length of "--barcode=", so "--barcode=AB12" gives "AB12". Nothing after the sign
      // gives an empty barcode, the same as leaving the option out.
      barcode = QString::fromLocal8Bit(a.substr(10).c_str());
    } else if (a == "--max-ticks" && i + 1 < args.size()) {
      bool ok = false;
      // toInt accepts only a whole number, so "12x" is refused like 0 and -5. Hence a maxTicks of
      // 0 further down can only mean that the option was not given.
      maxTicks = QString::fromStdString(args[++i]).toInt(&ok);
      if (!ok || maxTicks <= 0)
        return fail(UsageError, "--max-ticks needs a number of ticks above 0");
    } else {
      return fail(UsageError,
                  "usage: kyctl test [--barcode TEXT] [--config-dir DIR] [--max-ticks N]");
    }
  }
  Configuration config; // warns on standard error about lines it cannot read
  diagPrintf("kyctl: configuration folder %s (%s)\n", qPrintable(config.folder()),
             qPrintable(configDirectorySource()));
  // The length rule needs only the configuration, so it runs before the controller is opened and
  // ends with the usage status. An empty barcode goes through the same rule.
  if (!barcodeLengthAccepted(barcode, config.barcodeCheckEnabled(), config.barcodeMinLen(),
                             config.barcodeMaxLen()))
    return fail(UsageError, "Length out of range!");
  if (!ctx.openApplication())
    return DataError;
  // The panel's record, its history row and its upload carry the PCB identifier: a test
  // whose controller did not give it is not filed without it.
  const std::string unread = unsentIdentityReason(*ctx.session.state());
  // Stops before the operation is created, so no step of the test has run and no files have been
  // started.
  if (!unread.empty())
    return fail(DataError, "test not run: " + unread);

  TestRequest request;
  request.barcode = barcode;
  // Both sections are handed over whatever the controller is: a KYM test uses KYM but takes six
  // fields from W516.
  request.w516 = config.section(QStringLiteral("W516"));
  request.kym = config.section(QStringLiteral("KYM"));
  // Loaded once and used twice, so the hook that files the row and the later sendHistory work with
  // the same settings.
  const HistorySettings historySettings = HistorySettings::load();
  request.filingHook = std::make_shared<HistoryFilingHook>(historySettings);
  SensorTestOperation op(request, maxTicks);
  const OperationResult r = runOperation(op, ctx.session);
  // Runs before the result is examined, so rows left from earlier tests are sent even when this
  // test was aborted.
  sendHistory(historySettings);
  // The pointer refers to data held by r and is null when the operation left no data or another
  // type; r must stay alive until the last use of run.
  const auto* run = dynamic_cast<const TestRunResult*>(r.data.get());
  if (!run)
    return fail(DataError, "the test gave no result");
  for (const std::string& w : run->warnings)
    std::fprintf(stderr, "kyctl: %s\n", w.c_str());
  // An aborted test has no verdict to print, so it ends here with a message and no JSON object,
  // even with --json. A failure to restore the scan direction is added to the same message.
  if (!run->verdict)
    return fail(DataError, "test aborted (" + run->resultText.toStdString() + "): " + run->error +
                               (run->directionError.empty() ? "" : "; " + run->directionError));

  // A verdict whose files could not all be written is not filed: the line must not take
  // the panel as tested, whatever the verdict was.
  const bool filed = run->reportWritten;
  // Joins the paths with ", " between them and none in front: two paths a and b give "a, b".
  std::string unwritten;
  for (const std::string& path : run->unwritten)
    unwritten += (unwritten.empty() ? "" : ", ") + path;
  if (ctx.json) {
    QJsonArray notWritten;
    for (const std::string& path : run->unwritten)
      notWritten.append(QString::fromStdString(path));
    // "resultText" is replaced by "Not filed" when files are missing, so a reader that looks only
    // at this key does not take the panel as passed. "verdict" keeps the test's own result.
    printJson(QJsonObject{{"resultText", filed ? run->resultText : QStringLiteral("Not filed")},
                          {"verdict", run->resultText},
                          {"notWritten", notWritten},
                          {"resultReason", run->resultReason},
                          {"report", run->reportPath},
                          {"filed", run->filedFolder},
                          {"record", run->recordPath},
                          {"method", run->method},
                          {"port", run->port},
                          {"ticks", run->ticks}});
  } else if (!filed) {
    // Shows the verdict only in brackets and leaves out the report and filing paths that the
    // normal output lists.
    printLine("result: Not filed (" + run->resultText.toStdString() +
              ", but the report could not be written)");
    printLine("reason: " + run->resultReason.toStdString());
    printLine("not written: " + unwritten);
  } else {
    printLine("result: " + run->resultText.toStdString());
    printLine("reason: " + run->resultReason.toStdString());
    printLine("report: " + run->reportPath.toStdString());
    printLine("filed:  " + run->filedFolder.toStdString());
    printLine("record: " + run->recordPath.toStdString());
    printLine("map:    " + run->picturePath.toStdString());
  }
  // The verdict stands, but a line must not take a panel whose files are missing, nor go
  // on with a controller left scanning the other way.
  if (!run->directionError.empty())
    return fail(DataError, run->directionError);
  // A scan direction error has already returned, so with both faults only that one gets the
  // closing message; the missing files were named in the output above. Both cases exit with
  // DataError, even if the verdict was "OK".
  if (!filed)
    return fail(DataError, "the test's report or upload data could not be written, the test is not "
                           "filed: cannot write " +
                               (unwritten.empty() ? std::string("its files") : unwritten));
  // Compares the test's own result text. Only the exact text "OK" gives status 0; any other
  // verdict gives 3, which keeps it apart from 1 for a test that failed to run.
  return run->resultText == QLatin1String("OK") ? Ok : kNotOk;
}

int runAnalyse(Context& ctx, const std::vector<std::string>& args) {
  QString configPath;
  std::vector<QString> records;
  // Options and record paths may be mixed, and a repeated --config keeps the last file. A trailing
  // --config without a value falls through to the test for a leading "-" and is reported as an
  // unknown option, and so is a record whose name starts with "-".
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--config" && i + 1 < args.size())
      configPath = QString::fromLocal8Bit(args[++i].c_str());
    else if (a.rfind("--config=", 0) == 0)
      configPath = QString::fromLocal8Bit(a.substr(9).c_str());
    else if (!a.empty() && a[0] == '-')
      return fail(UsageError, "unknown option " + a + " (see kyctl analyse --help)");
    else
      records.push_back(QString::fromLocal8Bit(a.c_str()));
  }
  if (records.empty())
    return fail(UsageError, "usage: kyctl analyse [--config FILE] RECORD...");
  // An empty path means that no file was given, and the check is skipped; the records are then
  // judged with the thresholds their tests used.
  if (!configPath.isEmpty()) {
    // Checked once before the first record, so an unreadable configuration gives one message
    // instead of a failure for each record.
    const IniFileCheck check = checkIniFile(configPath);
    if (!check.readable())
      return fail(DataError,
                  "cannot read the configuration " + configPath.toStdString() +
                      (check.error.isEmpty() ? std::string() : ": " + check.error.toStdString()));
  }

  // All records are analysed before anything is printed, and the results are kept in the order
  // given. The output, the yield and the warnings all draw on this one list.
  std::vector<RecordAnalysis> analyses;
  for (const QString& path : records)
    analyses.push_back(analyseRecordFile(path, configPath));
  bool allRead = true;
  if (ctx.json) {
    QJsonArray list;
    for (const RecordAnalysis& a : analyses) {
      // Unreadable records go into the list too, so it has one element per argument in the same
      // order; they only change the exit status.
      list.append(recordAnalysisJson(a));
      allRead = allRead && a.readable;
    }
    printJson(list);
  } else {
    for (const RecordAnalysis& a : analyses) {
      if (!a.readable) {
        allRead = false;
        // fail is used here for its message alone. Its return value is dropped so that the loop
        // can go on with the remaining records.
        fail(DataError, a.error);
        continue;
      }
      std::string line = a.path.toStdString() + ": " + a.verdict.resultText.toStdString();
      // The brackets appear only when there is a reason, so a verdict without one ends right after
      // its text.
      if (!a.verdict.resultReason.isEmpty())
        line += " (" + a.verdict.resultReason.toStdString() + ")";
      printLine(line);
    }
    const YieldSummary y = yieldOf(analyses);
    printLine("");
    for (const auto& [verdict, n] : y.counts)
      printLine(verdict.toStdString() + ": " + std::to_string(n));
    char summary[96];
    // %% prints one percent sign. With okPercent 66.666 and 3 records analysed the line reads
    // "yield: 66.7 % OK of 3 record(s)". snprintf never writes past the buffer and would cut a
    // longer line.
    std::snprintf(summary, sizeof summary, "yield: %.1f %% OK of %d record(s)", y.okPercent,
                  y.analysed);
    printLine(summary);
  }
  // Printed in both modes, after the results. Warnings go to standard error, each with its
  // record's path, so that standard output stays valid JSON.
  for (const RecordAnalysis& a : analyses)
    for (const std::string& w : a.verdict.warnings)
      std::fprintf(stderr, "kyctl: %s: %s\n", qPrintable(a.path), w.c_str());
  // One unreadable record is enough for DataError, although the others were analysed and printed.
  // The verdicts have no influence: records that are not "OK" still exit with 0.
  return allRead ? Ok : DataError;
}

// Registers both commands when it is constructed during static initialisation; each entry ties a
// name and help text to its handler. Scripts rely on the exit statuses and JSON keys described
// here, so they have to follow any change in runTest or runAnalyse, including the status 3 from
// kNotOk.
const Registration sensortestCommands({
    {"test", "run one sensor test (reports filed under ./test)",
     "usage: kyctl [OPTIONS] test [--barcode TEXT] [--config-dir DIR] [--max-ticks N]\n\n"
     "Runs one whole sensor test: the steps of the desktop tool's Test button, one per\n"
     "600 ms tick, with the thresholds of Test.ini (section W516 for KY controllers;\n"
     "section KYM for KYM controllers, with the six fields only W516 has).\n"
     "The controller chooses the method: single-pass, or two-pass (KY controllers whose\n"
     "status asks for it: one pass in each scan direction, reports x.xls and y.xls),\n"
     "or kym (the whole test in one tick, one report with both DAC banks).\n"
     "Writes the same files: the report and its panel record and map picture, filed in\n"
     "./test/DeFault_OK/<folder> or ./test/DeFault_NG/<folder>, ./test/Upload.csv and\n"
     "./test/last_test.json. <folder> is the barcode (letters, digits and ._- kept,\n"
     "others as _) or the start time when no barcode is given; a barcode named like one\n"
     "of the test's own entries in ./test (Upload.csv, last_test.json, *.log, DeFault_OK,\n"
     "DeFault_NG) gets the start time appended. The barcode length rule of Soft.ini\n"
     "applies.\n\n"
     "  --barcode TEXT   the panel's barcode (sent as typed with the upload)\n"
     "  --max-ticks N    give up (exit 1) when no verdict came within N ticks\n\n"
     "Prints the verdict, the reason, the report path and where it was filed. With\n"
     "--json: {\"resultText\", \"verdict\", \"resultReason\", \"report\", \"filed\",\n"
     "\"record\", \"method\" (single-pass, two-pass or kym), \"ticks\", \"notWritten\",\n"
     "\"port\" (the controller's USB port, the fixture; empty when not known)}.\n"
     "A test whose result files could not all be written (a full disk) is \"Not filed\":\n"
     "it says which files, leaves none of them and prints \"result: Not filed\" (JSON:\n"
     "resultText \"Not filed\", the verdict in \"verdict\", the files in \"notWritten\").\n\n"
     "Exit status: 0 \"OK\", 3 any other verdict, 1 the test could not run or was\n"
     "aborted (controller lost, a failed read, time-out), or its verdict came but the\n"
     "report could not be written or the scan direction not restored, 2 usage (also a\n"
     "barcode the length rule refuses: \"Length out of range!\").\n",
     runTest, 100},
    {"analyse", "recompute the verdicts of panel records (no controller)",
     "usage: kyctl [OPTIONS] analyse [--config FILE] RECORD...\n\n"
     "Analyses each panel record (<report>.panel.json, written with every test) again\n"
     "by its method (single-pass, two-pass or kym) with the thresholds the test used,\n"
     "or with the matching section of the Test.ini FILE (W516; KYM with the six fields\n"
     "only W516 has), and prints per record the file, verdict and reason, then the\n"
     "count per verdict and the yield (share of \"OK\"). No controller is needed.\n\n"
     "With --json: a list with per record {\"record\", \"resultText\", \"resultReason\",\n"
     "\"result\" (TX rows of RX cell codes), \"uniformityText\", \"baseline\", \"flu\",\n"
     "\"rxLow\", \"rxHigh\", \"backEndPin\", \"paritySpread\", \"margins\" (per limit key:\n"
     "\"key\", \"value\", \"limit\", \"margin\", \"where\", \"pass\"; see the README),\n"
     "\"limitsHash\" (of the limits the verdict came from)}.\n\n"
     "Exit status: 0 every record analysed, 1 a record or FILE could not be read,\n"
     "2 usage.\n",
     runAnalyse, 110},
});

} // namespace

} // namespace cli
