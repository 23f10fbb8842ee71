// The scripted stall report.
#include "stall/stall_script.h"

#include "core/link/diagnostics.h"
#include "core/params/param_files.h"
#include "core/session/device_thread.h"
#include "gui/app/kycontroller.h"
#include "gui/widgets/user_prompts.h"

#include <QFileInfo>
#include <QTableWidget>
#include <QTimer>

namespace {

// Answers every message box with its default button and every file dialog with the
// script's file: the script runs without a person.
class ScriptPrompts : public UserPrompts {
public:
  explicit ScriptPrompts(QString file) : file_(std::move(file)) {}
  QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString& title,
                                      const QString& text, QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton defaultButton) override {
    diagPrintf("stall report: message \"%s\": %s\n", qPrintable(title), qPrintable(text));
    if (defaultButton != QMessageBox::NoButton)
      return defaultButton;
    return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
  }
  QString openFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return file_;
  }
  QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override {
    return file_;
  }
  QString existingDirectory(QWidget*, const QString&, const QString&) override { return {}; }

private:
  QString file_;
};

} // namespace

QStringList stallScriptSteps() {
  return {QStringLiteral("startup"), QStringLiteral("param-set"), QStringLiteral("reload"),
          QStringLiteral("export"),  QStringLiteral("import"),    QStringLiteral("dac"),
          QStringLiteral("2d"),      QStringLiteral("cdc"),       QStringLiteral("uart"),
          QStringLiteral("touch")};
}

QStringList defaultStallScript() {
  // The export comes before the import: the import reads the file the export wrote.
  // (Without an export before it, an import reads the block on show, see prepareStep.)
  return {QStringLiteral("startup"), QStringLiteral("param-set"), QStringLiteral("export"),
          QStringLiteral("import"), QStringLiteral("dac")};
}

bool parseStallScript(const QString& text, QStringList* steps, QString* error) {
  steps->clear();
  const QStringList known = stallScriptSteps();
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QString step = part.trimmed();
    if (!known.contains(step)) {
      *error = QStringLiteral("unknown step \"%1\" (steps: %2)").arg(step, known.join(", "));
      return false;
    }
    steps->append(step);
  }
  return true;
}

StallScript::StallScript(KYController& window, StallMonitor& monitor, QStringList steps,
                         int dwellMs)
    : QObject(&window), window_(window), monitor_(monitor), steps_(std::move(steps)),
      dwellMs_(dwellMs) {
  setUserPrompts(std::make_unique<ScriptPrompts>(file()));
}

StallScript::~StallScript() {
  setUserPrompts(nullptr);
}

void StallScript::start() {
  next_ = 0;
  lines_.clear();
  QTimer::singleShot(0, this, &StallScript::runStep);
}

void StallScript::runStep() {
  if (next_ >= steps_.size()) {
    lines_ << QStringLiteral("whole sequence: ") +
                  stallSummary(monitor_.figuresSince(StallMonitor::Mark{}));
    emit finished(lines_);
    return;
  }
  prepareStep(steps_[next_]);
  mark_ = monitor_.mark();
  startAction(steps_[next_]);
  DeviceThread* device = window_.deviceThread();
  if (device->pendingCalls() == 0) {
    stepAnswered();
    return;
  }
  auto* once = new QObject(this);
  connect(device, &DeviceThread::callsAnswered, once, [this, once] {
    delete once;
    stepAnswered();
  });
}

void StallScript::stepAnswered() {
  // The answer is on show; the window runs on (periodic reads, repaints) for the dwell.
  QTimer::singleShot(dwellMs_, this, [this] {
    lines_ << steps_[next_] + QStringLiteral(": ") + stallSummary(monitor_.figuresSince(mark_));
    ++next_;
    runStep();
  });
}

void StallScript::prepareStep(const QString& step) {
  // An import with no export before it imports the block on show: the script writes that
  // file first, outside the step's measurement.
  if (step != QLatin1String("import") || QFileInfo::exists(file()))
    return;
  const ParamSnapshotPtr block = window_.session().params();
  std::string error;
  if (!block || !writeParamFile(file().toStdString(), block->params, &error))
    warnPrintf("stall report: no parameter file to import: %s\n",
               block ? error.c_str() : "no parameter block");
}

void StallScript::startAction(const QString& step) {
  if (step == QLatin1String("startup"))
    window_.startUpDevice();
  else if (step == QLatin1String("param-set"))
    editParameter();
  else if (step == QLatin1String("reload"))
    window_.RefreshParam();
  else if (step == QLatin1String("export"))
    window_.SaveParamtoFile();
  else if (step == QLatin1String("import"))
    window_.ReadParamFromFile(1);
  else if (step == QLatin1String("dac")) {
    window_.ShowDACPic();
    window_.signalPage().readDacTable();
  } else if (step == QLatin1String("2d"))
    window_.Show2DPic();
  else if (step == QLatin1String("cdc"))
    window_.Show1DPic();
  else if (step == QLatin1String("uart"))
    window_.Get_Uart();
  else if (step == QLatin1String("touch"))
    window_.ChangeEnable(1);
}

void StallScript::editParameter() {
  // The threshold cell edited as the operator edits it: one above or below its value.
  auto* table = window_.findChild<QTableWidget*>(QStringLiteral("tableWidget_Param"));
  if (!table)
    return;
  for (int r = 0; r < table->rowCount(); ++r) {
    QTableWidgetItem* name = table->item(r, 0);
    QTableWidgetItem* value = table->item(r, 1);
    if (!name || !value || name->text() != QLatin1String("threshold"))
      continue;
    const int now = value->text().toInt();
    value->setText(QString::number(now > 4 ? now - 1 : now + 1));
    return;
  }
}
