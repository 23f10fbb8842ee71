// The analysis registry and the verdict rules every method shares.
#include "core/sensortest/panel_analysis.h"

#include "core/sensortest/analysis_kym.h"
#include "core/sensortest/analysis_single_pass.h"
#include "core/sensortest/analysis_two_pass.h"

#include <map>
#include <mutex>

namespace {

// Keeps the analysis methods by name and takes a record through the checks they share before and
// after the chosen method runs. analysePanel tests the dimensions, finds the method, examines the
// chip lists, completes the limits and derives thresholds from them, and only then calls the
// method. Problems that prevent an analysis return a "Failed" verdict at once; gaps in what was
// tested let it run and override its verdict afterwards. One mutex guards lookup and registration.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

// Callers must hold registryMutex() for as long as they use the returned reference. The built-in
// methods are entered on first use, so they are present before a registration adds to or replaces
// them.
std::map<QString, std::shared_ptr<const AnalysisMethod>>& registry() {
  static std::map<QString, std::shared_ptr<const AnalysisMethod>> methods = [] {
    std::map<QString, std::shared_ptr<const AnalysisMethod>> m;
    const std::shared_ptr<const AnalysisMethod> builtIn[] = {std::make_shared<SinglePassAnalysis>(),
                                                             std::make_shared<TwoPassAnalysis>(),
                                                             std::make_shared<KymAnalysis>()};
    for (const auto& method : builtIn)
      m[method->name()] = method;
    return m;
  }();
  return methods;
}

PanelVerdict failedVerdict(const PanelRecord& record, const QString& reason) {
  PanelVerdict v;
  v.result.reset(std::max(record.tx, 0), std::max(record.rx, 0));
  if (!dimensionsInRange(record.tx, record.rx))
    v.result.reset(0, 0);
  v.resultText = QStringLiteral("Failed");
  v.resultReason = reason;
  return v;
}

} // namespace

// The smallest panel is 5 by 5. The minimums are tested first, so the product is formed from
// positive numbers only.
bool dimensionsInRange(int tx, int rx) {
  return tx > 4 && rx > 4 && static_cast<long>(tx) * rx <= kMaxPanelNodes;
}

// Returns a shared pointer, so a method in use stays alive after the lock is released even if
// another is registered under its name.
std::shared_ptr<const AnalysisMethod> findAnalysis(const QString& method) {
  std::lock_guard<std::mutex> l(registryMutex());
  const auto it = registry().find(method);
  return it == registry().end() ? nullptr : it->second;
}

void registerAnalysis(std::shared_ptr<const AnalysisMethod> method) {
  if (!method)
    return;
  std::lock_guard<std::mutex> l(registryMutex());
  // An existing method of the same name is replaced. The move is safe beside name() because the
  // pointer is emptied only inside the assignment, after the key has been computed.
  registry()[method->name()] = std::move(method);
}

PanelVerdict analysePanel(const PanelRecord& record, const ConfigSection* config) {
  if (!dimensionsInRange(record.tx, record.rx))
    return failedVerdict(record, QStringLiteral("Panel dimensions out of range: TX %1, RX %2;")
                                     .arg(record.tx)
                                     .arg(record.rx));
  const std::shared_ptr<const AnalysisMethod> method = findAnalysis(record.method);
  if (!method)
    return failedVerdict(
        record, QStringLiteral("No analysis for the test method \"%1\";").arg(record.method));
  // The chip frame lists the method reads: (frames, panel lines along their rows, name).
  struct Bank {
    const std::vector<ChipFrame>* chips;
    int rows;
    const char* name;
  };
  // Other methods are checked on the x frames alone. The second bank of the two methods below is
  // measured against the RX count, since its rows run along the RX lines.
  std::vector<Bank> banks{{&record.chipFrames, record.tx, "chip frames"}};
  if (record.method == QLatin1String("two-pass"))
    banks = {{&record.chipFrames, record.tx, "chip frames of the x pass"},
             {&record.chipFramesY, record.rx, "chip frames of the y pass"}};
  else if (record.method == QLatin1String("kym"))
    banks = {{&record.chipFrames, record.tx, "chip frames of bank 0"},
             {&record.chipFramesY, record.rx, "chip frames of bank 1"}};
  // Collects reasons that do not stop the analysis but rule out any verdict except "Failed".
  QStringList untested;
  for (const Bank& b : banks) {
    const std::string problem = chipFrameProblem(*b.chips, b.rows);
    if (!problem.empty())
      return failedVerdict(record,
                           QStringLiteral("Invalid %1: %2;")
                               .arg(QLatin1String(b.name), QString::fromStdString(problem)));
    if (b.chips->empty())
      untested << QStringLiteral("No %1;").arg(QLatin1String(b.name));
    for (size_t i = 0; i < b.chips->size(); ++i) {
      // Stops at the first such entry, so a bank adds at most one of these reasons; the chip
      // number shown counts from 0.
      if ((*b.chips)[i].type == 0) {
        QString name = QLatin1String(b.name);
        name[0] = name[0].toUpper();
        untested
            << QStringLiteral("%1: chip %2 is of type 0 (the end of the list);").arg(name).arg(i);
        break;
      }
    }
  }

  std::vector<std::string> warnings;
  // Completed before the thresholds are loaded, and kept in the verdict below, so that the limits
  // hash covers the defaults filled in here too.
  ConfigSection limits = method->completeConfig(config ? *config : record.config);
  const ThresholdPair thresholds = loadThresholdPair(limits, &warnings);
  PanelVerdict v = method->analyse(record, thresholds);
  v.limits = std::move(limits);
  v.warnings.insert(v.warnings.begin(), warnings.begin(), warnings.end());
  untested += v.untested;
  if (!untested.isEmpty()) {
    // Even an "OK" from the method is overridden; its own reason stays, behind the untested ones.
    v.resultText = QStringLiteral("Failed");
    v.resultReason = untested.join(QString()) + v.resultReason;
  }
  // A short test that could not read its data has not tested for shorts.
  if (thresholds.x.shortOn != 0 && record.detectionResult != 1 &&
      record.variant == QLatin1String("KY") && record.method == QLatin1String("single-pass")) {
    // Applied last, so this reason stands in front of all others.
    v.resultText = QStringLiteral("Failed");
    v.resultReason = QStringLiteral("Short-circuit detection failed;") + v.resultReason;
  }
  return v;
}
