// KYController: the sensor test (Test button, test page and map, dialog, result table),
// the Test.ini editor and the barcode length check.
#include "gui/app/kycontroller.h"

#include "gui/app/user_prompts.h"

#include "core/device/diagnostics.h"
#include "core/history/test_history.h"
#include "core/sensortest/configuration.h"
#include "core/sensortest/test_sensor.h"
#include "gui/history/stationpage.h"
#include "gui/sensortest/conflab.h"
#include "gui/sensortest/showarea.h"
#include "gui/sensortest/testdialog.h"
#include "gui/sensortest/testresult_table.h"
#include "ui_kycontroller.h"

#include <QDir>
#include <QProgressBar>
#include <QThreadPool>

// Prepares the test controls and connects them. The configuration must exist first, because the
// barcode values below and the later slots use it.
void KYController::connectSensorTest() {
  testConfig_ = std::make_unique<Configuration>();
  // Kept if already set. BeginTest and setLab both show their dialogs through this hook.
  if (!runTestModal)
    runTestModal = [](QDialog* d) { d->exec(); };

  // The barcode controls from Soft.ini, before their slots are connected.
  QSettings& soft = testConfig_->softSettings();
  const QString sw = QStringLiteral("Software"), len = QStringLiteral("BarcodeLen");
  const bool enabled =
      Configuration::readStoredValue(soft, sw, len, QStringLiteral("Enable")).toBool();
  ui->lenEnableCb->setChecked(enabled);
  ui->minLenSb->setValue(
      Configuration::readStoredValue(soft, sw, len, QStringLiteral("Min Len")).toInt());
  ui->maxLenSb->setValue(
      Configuration::readStoredValue(soft, sw, len, QStringLiteral("Max Len")).toInt());
  ui->lineEdit->setChecking(enabled);
  // Builds the pattern from the two spin boxes, so it must follow their loading.
  setBarcodePattern();

  // Upload sends the outcome of a test that reached a verdict, and nothing else.
  ui->UploadButton->setEnabled(false);

  connect(ui->toolButton_Test, &QPushButton::clicked, this, &KYController::BeginTest);
  connect(ui->showButton, &QPushButton::clicked, this, &KYController::showTestResult);
  // The Station page (the station history) opens from its button beside "show".
  auto* stationButton = new QPushButton(tr("Station"), this);
  stationButton->setObjectName(QStringLiteral("stationButton"));
  ui->horizontalLayout_page4Buttons->insertWidget(
      ui->horizontalLayout_page4Buttons->indexOf(ui->showButton) + 1, stationButton);
  connect(stationButton, &QPushButton::clicked, this, &KYController::showStationPage);
  connect(ui->setButton, &QPushButton::clicked, this, &KYController::setLab);
  connect(ui->lineEdit, &QLineEdit::textChanged, this, &KYController::BarcodeCheck);
  connect(ui->lenEnableCb, &QCheckBox::stateChanged, this, &KYController::BarcodeLenEnabled);
  connect(ui->minLenSb, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &KYController::BarcodeMinLenUpadte);
  connect(ui->maxLenSb, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &KYController::BarcodeMaxLenUpadte);
  // Both signals report on whatever long operation the device thread runs; the slots pick out the
  // test by its id.
  connect(device_, &DeviceThread::operationProgress, this, &KYController::testProgress);
  connect(device_, &DeviceThread::operationFinished, this, &KYController::testFinished);
}

// ---- Test start and end ----

void KYController::setUpTestPage() {
  ui->widget->hide();
  ui->scrollArea->show();
  if (ui->scrollArea_2->isVisible())
    ui->scrollArea_2->hide();
  // The map is made once and reused, which also keeps its done signal connected to TestResShow
  // only once.
  if (testMap)
    return;
  testMap = new ShowArea(this);
  connect(testMap, &ShowArea::done, this, &KYController::TestResShow);
  // Fills the space beside the tabs: a window of 1200 by 800 with tabs 300 wide gives a map of 860
  // by 680. The same size becomes its minimum.
  testMap->resize(width() - ui->tabWidget->width() - 40, height() - 120);
  testMap->setMinimumSize(testMap->size());
  ui->scrollArea->setWidget(testMap);
  testMap->setMap(state_->info.tx, state_->info.rx, ResultMatrix(state_->info.tx, state_->info.rx));
}

// Starts a test on the device thread and shows its dialog. If the controller is not ready or a
// test is running, it only switches the page and clears the barcode.
void KYController::BeginTest() {
  QDir().mkpath(QStringLiteral("./test"));
  ui->tab_display->setCurrentIndex(1);
  update();
  // A fresh snapshot, since the readiness test and the size of a new map both depend on it.
  state_ = session_.state();
  if (state_->ready && !testRunning()) {
    ui->toolButton_Test->setEnabled(false);
    displayMode = 2;
    updateFrameReads();
    setUpTestPage();
    // The previous panel's outcome must not be uploaded with this one.
    lastTestOutcome.reset();
    ui->UploadButton->setEnabled(false);

    if (testDialog)
      testDialog->deleteLater();
    testDialog = new TestDialog(this);
    // Stays off until TestResShow has shown the verdict, so the button cannot close the dialog in
    // mid-test.
    testDialog->closeButton()->setEnabled(false);
    ui->showButton->setEnabled(true);
    // The map outlives each dialog, so every test connects its new dialog here and TestResShow
    // disconnects it.
    connect(testMap, &ShowArea::doit, testDialog.data(), &TestDialog::SetProcess);

    TestRequest request;
    request.barcode = ui->lineEdit->text();
    request.start = QDateTime::currentDateTime();
    request.w516 = testConfig_->section(QStringLiteral("W516"));
    request.kym = testConfig_->section(QStringLiteral("KYM"));
    request.filingHook = std::make_shared<HistoryFilingHook>(HistorySettings::load());
    testOperationId_ = device_->startOperation(std::make_unique<SensorTestOperation>(request));
    // Id 0 means the operation was not started and testFinished will not come, so the dialog and
    // the button are put back here.
    if (testOperationId_ == 0) {
      // Another long operation (an update, a key-region transfer) holds the device.
      testDialog->deleteLater();
      ui->toolButton_Test->setEnabled(true);
      userPrompts().message(this, QMessageBox::Warning, tr("Test"),
                            tr("Another device operation is running. Start the test when it "
                               "has finished."));
      ui->lineEdit->clear();
      return;
    }
    // By default this blocks in the dialog's own event loop, where progress and the result still
    // arrive. The barcode is therefore cleared only after the dialog closes.
    runTestModal(testDialog);
  }
  ui->lineEdit->clear();
}

void KYController::testProgress(int id, const OperationProgress& progress) {
  if (id == testOperationId_ && id != 0 && testMap)
    testMap->TestTimerStart(progress);
}

// Takes the result of this window's test and ignores other operations. The id is cleared first, so
// later progress under it is dropped.
void KYController::testFinished(int id, const OperationResult& result) {
  if (id != testOperationId_ || id == 0)
    return;
  testOperationId_ = 0;
  // Null when the operation returned no data or data of another type; TestResShow shows that as an
  // aborted test.
  lastTestRun = std::dynamic_pointer_cast<const TestRunResult>(result.data);
  sendHistoryToServer();
  // With a map, TestResShow is reached through the map's done signal; without one it is called
  // directly.
  if (testMap)
    testMap->testFinished(result);
  else
    TestResShow();
}

void KYController::TestResShow() {
  ui->toolButton_Test->setEnabled(true);
  // Has the last word over the line above: the button goes off again if the barcode fails its
  // check.
  applyTestButtonRule();
  const TestRunResult* run = lastTestRun.get();
  if (testDialog) {
    // A run counts as aborted without a result, with step state -1 or without a verdict.
    const bool aborted = !run || run->stepState == -1 || !run->verdict;
    testDialog->showVerdict(run ? run->resultText : QString(), aborted);
    if (testMap)
      disconnect(testMap, &ShowArea::doit, testDialog.data(), &TestDialog::SetProcess);
    testDialog->closeButton()->setEnabled(true);
  }
  if (run) {
    ui->result_table->fill(run->result, state_->info.tx, state_->info.rx);
    // The table is filled even for a run without a verdict, but only a verdict provides an outcome
    // to upload.
    if (run->verdict) {
      lastTestOutcome = run->outcome;
      ui->UploadButton->setEnabled(true);
    }
    if (!run->error.empty())
      diagPrintf("sensor test: %s\n", run->error.c_str());
  }
}

void KYController::showTestResult() {
  if (testDialog)
    testDialog->show();
}

void KYController::showStationPage() {
  if (!stationPage_) {
    stationPage_ = new StationPage(HistorySettings::load(), this);
    // Makes the page a window of its own although this window stays its parent and owner.
    stationPage_->setWindowFlags(Qt::Window);
    // Not filtered by id, so the page refreshes after any long operation, not just a test.
    connect(device_, &DeviceThread::operationFinished, stationPage_.data(), &StationPage::refresh);
  }
  stationPage_->show();
  stationPage_->raise();
  stationPage_->activateWindow();
}

void KYController::sendHistoryToServer() {
  // The line's server is reached off the GUI thread (a server that is down costs its
  // connect time-out); rows that cannot go wait for the next test.
  const HistorySettings settings = HistorySettings::load();
  if (!settings.server.configured() || stationPage_)
    return; // the open Station page sends them when it reads the history again
  // The task holds its own copy of the settings and no pointer to the window, so it does not
  // depend on the window's lifetime.
  QThreadPool::globalInstance()->start([settings] {
    TestHistory history(settings);
    QString error;
    if (!history.open(&error)) {
      diagPrintf("station history: %s\n", qPrintable(error));
      return;
    }
    const SyncResult s = history.sync();
    if (!s.error.isEmpty())
      diagPrintf("station history: %d row(s) wait for the server: %s\n", s.waiting,
                 qPrintable(s.error));
  });
}

// The dialog lives on the stack, so the hook must not return before the dialog is done or keep its
// pointer.
void KYController::setLab() {
  confLab dialog(this, *testConfig_);
  runTestModal(&dialog);
}

// ---- Barcode ----

void KYController::setBarcodePattern() {
  ui->lineEdit->setPattern(barcodeLengthPattern(ui->minLenSb->value(), ui->maxLenSb->value()),
                           tr("Length out of range!"));
}

void KYController::applyTestButtonRule() {
  // While a test runs or no controller is set up the button stays off; otherwise it
  // follows the barcode's length check.
  const bool possible = state_->ready && !testRunning();
  ui->toolButton_Test->setEnabled(possible && ui->lineEdit->isValid());
}

void KYController::BarcodeCheck() {
  applyTestButtonRule();
}

void KYController::BarcodeLenEnabled() {
  const bool on = ui->lenEnableCb->isChecked();
  testConfig_->setBarcodeCheckEnabled(on);
  ui->lineEdit->setChecking(on);
  // Judges the present text again under the new setting, before the button rule reads isValid().
  ui->lineEdit->CheckInput();
  applyTestButtonRule();
}

void KYController::BarcodeMinLenUpadte() {
  // Keeps the range in order: with a maximum of 10, raising the minimum to 12 moves the maximum to
  // 12. That change runs BarcodeMaxLenUpadte, which stores 12 and finds the order right, so the
  // two slots do not call each other endlessly.
  if (ui->maxLenSb->value() < ui->minLenSb->value())
    ui->maxLenSb->setValue(ui->minLenSb->value());
  testConfig_->setBarcodeMinLen(ui->minLenSb->value());
  setBarcodePattern();
  ui->lineEdit->CheckInput();
  applyTestButtonRule();
}

void KYController::BarcodeMaxLenUpadte() {
  // The mirror case: with a minimum of 8, lowering the maximum to 5 pulls the minimum down to 5,
  // and its slot stores that before the maximum is stored here.
  if (ui->maxLenSb->value() < ui->minLenSb->value())
    ui->minLenSb->setValue(ui->maxLenSb->value());
  testConfig_->setBarcodeMaxLen(ui->maxLenSb->value());
  setBarcodePattern();
  ui->lineEdit->CheckInput();
  applyTestButtonRule();
}
