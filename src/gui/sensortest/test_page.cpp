// The sensor-test page: the Test button, test page and map, dialog, result table, the
// Test.ini editor, the barcode length check and the Station page.
#include "gui/sensortest/test_page.h"

#include "core/history/station_history.h"
#include "core/link/diagnostics.h"
#include "core/sensortest/configuration.h"
#include "core/sensortest/sensor_engine.h"
#include "core/session/device_thread.h"
#include "gui/app/window_context.h"
#include "gui/history/stationpage.h"
#include "gui/sensortest/conflab.h"
#include "gui/sensortest/showarea.h"
#include "gui/sensortest/testdialog.h"
#include "gui/sensortest/testresult_table.h"
#include "gui/sensortest/verdict_panel.h"
#include "gui/sensortest/verdict_sound.h"
#include "gui/widgets/titlebar.h"
#include "gui/widgets/user_prompts.h"
#include "ui_kycontroller.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// The counters follow tests filed by other programs too (kyctl history import).
constexpr int kCountersPeriodMs = 15000;

// Re-checks a button each time something enables it: whoever turns the Test button on
// (a reconnection, the end of an update or of a test), a barcode the length check refuses
// keeps it off.
class EnableGuard : public QObject {
public:
  // Owned by `owner`: the guard (and its rule) go with it.
  EnableGuard(QWidget* button, std::function<bool()> allowed, QObject* owner)
      : QObject(owner), allowed_(std::move(allowed)) {
    button->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isEnabled() && !allowed_())
        w->setEnabled(false);
    }
    return false;
  }

private:
  std::function<bool()> allowed_;
};

// Enter in the barcode field is the scan's end: it goes to the scan alone. (Left to the
// window, the dialog's default-button handling would also press whatever button is
// default.)
class ScanEnd : public QObject {
public:
  ScanEnd(QWidget* field, std::function<void()> scanned, QObject* owner)
      : QObject(owner), scanned_(std::move(scanned)) {
    field->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress)
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
      return false;
    if (!key->isAutoRepeat())
      // After the key's own handling: the test's dialog runs its own event loop.
      QTimer::singleShot(0, this, [this] { scanned_(); });
    return true;
  }

private:
  std::function<void()> scanned_;
};

// The window opens ready for the first scan: when it is shown without a widget that has
// the keyboard, the barcode field takes it.
class FocusOnShow : public QObject {
public:
  FocusOnShow(QWidget* window, QWidget* field, QObject* owner) : QObject(owner), field_(field) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
      auto* window = static_cast<QWidget*>(watched);
      if (!window->focusWidget() && field_->isVisible() && field_->isEnabled())
        field_->setFocus(Qt::OtherFocusReason);
    }
    return false;
  }

private:
  QWidget* field_;
};

} // namespace

TestPage::TestPage(WindowContext& context)
    : ctx_(context), testConfig_(std::make_unique<Configuration>()) {
  Ui::KYControllerClass& ui = ctx_.ui;
  // The barcode length controls open from their button as a menu.
  auto* lenMenu = new QMenu(ui.barcodeLenBu);
  auto* lenAction = new QWidgetAction(lenMenu);
  lenAction->setDefaultWidget(ui.barcodeLenWg);
  lenMenu->addAction(lenAction);
  ui.barcodeLenBu->setMenu(lenMenu);

  // Lines of Test.ini or Soft.ini that could not be read: the file was left as it stands.
  if (const QStringList warnings = testConfig_->warnings(); !warnings.isEmpty())
    QTimer::singleShot(0, this, [this, warnings] {
      userPrompts().message(&ctx_.window, QMessageBox::Warning, tr("Configuration"),
                            warnings.join(QLatin1Char('\n')));
    });
  runTestModal = [](QDialog* d) { d->exec(); };

  // The barcode controls from Soft.ini, before their slots are connected.
  // (A length that is no whole number of 0..99 reads as its default, with a warning.)
  const bool enabled = testConfig_->barcodeCheckEnabled();
  ui.lenEnableCb->setChecked(enabled);
  ui.minLenSb->setValue(testConfig_->barcodeMinLen());
  ui.maxLenSb->setValue(testConfig_->barcodeMaxLen());
  ui.lineEdit->setChecking(enabled);
  setBarcodePattern();

  // Upload sends the outcome of a test that reached a verdict, and nothing else.
  ui.UploadButton->setEnabled(false);
  new EnableGuard(
      ui.toolButton_Test, [this] { return ctx_.ui.lineEdit->isValid(); }, this);

  connect(ui.toolButton_Test, &QPushButton::clicked, this, &TestPage::BeginTest);
  connect(ui.showButton, &QPushButton::clicked, this, &TestPage::showTestResult);
  // The Station page (the station history) opens from the title bar, which every state of
  // the window shows.
  connect(ui.title->stationButton(), &QToolButton::clicked, this, &TestPage::showStationPage);
  connect(ui.setButton, &QPushButton::clicked, this, &TestPage::setLab);
  connect(ui.lineEdit, &QLineEdit::textChanged, this, &TestPage::BarcodeCheck);
  connect(ui.lenEnableCb, &QCheckBox::stateChanged, this, &TestPage::BarcodeLenEnabled);
  connect(ui.minLenSb, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &TestPage::BarcodeMinLenUpadte);
  connect(ui.maxLenSb, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &TestPage::BarcodeMaxLenUpadte);
  connect(&ctx_.device, &DeviceThread::operationProgress, this, &TestPage::testProgress);
  connect(&ctx_.device, &DeviceThread::operationFinished, this, &TestPage::testFinished);

  // The last verdict and the counters, in a strip under the title bar that every tab and
  // page of the window shows.
  verdictPanel_ = new VerdictPanel(&ctx_.window);
  if (auto* column = qobject_cast<QBoxLayout*>(ctx_.window.layout()))
    column->insertWidget(column->indexOf(ui.title) + 1, verdictPanel_);
  sound_ = new VerdictSoundPlayer(this);
  sound_->setSound(testConfig_->verdictSound());
  showEngineerMode();
  connect(verdictPanel_, &VerdictPanel::resetRequested, this, &TestPage::resetCounters);
  // A scanner ends each barcode with Enter.
  new ScanEnd(
      ui.lineEdit, [this] { barcodeScanned(); }, this);
  new FocusOnShow(&ctx_.window, ui.lineEdit, this);
  auto* countersTimer = new QTimer(this);
  connect(countersTimer, &QTimer::timeout, this, &TestPage::refreshCounters);
  countersTimer->start(kCountersPeriodMs);
  refreshCounters();
}

TestPage::~TestPage() = default;

// ---- Test start and end ----

void TestPage::setUpTestPage() {
  Ui::KYControllerClass& ui = ctx_.ui;
  ui.widget->hide();
  ui.scrollArea->show();
  if (ui.scrollArea_2->isVisible())
    ui.scrollArea_2->hide();
  if (testMap)
    return;
  QDialog& window = ctx_.window;
  testMap = new ShowArea(&window);
  connect(testMap, &ShowArea::done, this, &TestPage::TestResShow);
  testMap->resize(window.width() - ui.tabWidget->width() - 40, window.height() - 120);
  // The map follows its scroll area (a fixed size taken before the window is laid out
  // would reach past the screen's right and bottom edges); below its minimum it scrolls.
  testMap->setMinimumSize(ShowArea::kMinimumSize);
  ui.scrollArea->setWidget(testMap);
  const DeviceInfo& info = ctx_.state->info;
  testMap->setMap(info.tx, info.rx, ResultMatrix(info.tx, info.rx));
}

void TestPage::BeginTest() {
  Ui::KYControllerClass& ui = ctx_.ui;
  // A controller in its loader has no firmware to test with: nothing runs, nothing is filed.
  if (ctx_.session.state()->inLoader())
    return;
  QDir().mkpath(QStringLiteral("./test"));
  ui.tab_display->setCurrentIndex(1);
  ctx_.window.update();
  ctx_.state = ctx_.session.state();
  // The barcode names the panel's files: one the length check refuses is not tested,
  // however the button came to be on.
  if (ctx_.state->ready && !testRunning() && !ui.lineEdit->isValid()) {
    applyTestButtonRule();
    userPrompts().message(&ctx_.window, QMessageBox::Warning, tr("Test"),
                          tr("Length out of range!"));
    return;
  }
  if (ctx_.state->ready && !testRunning()) {
    ui.toolButton_Test->setEnabled(false);
    ctx_.signalPage->setDisplayMode(2);
    setUpTestPage();
    // The previous panel's outcome must not be uploaded with this one.
    lastTestOutcome.reset();
    lastTestRun.reset();
    ui.UploadButton->setEnabled(false);
    // Nothing of the previous panel stays on show while this one is tested.
    ui.result_table->clearResult();

    if (testDialog)
      testDialog->deleteLater();
    testDialog = new TestDialog(&ctx_.window);
    testDialog->closeButton()->setEnabled(false);
    testDialog->setAutoCloseSeconds(testConfig_->resultCloseSeconds());
    connect(testDialog.data(), &TestDialog::scanRefused, this, [this] {
      refuseScan(tr("A test is running: scan the next panel when it has ended."));
    });
    ui.showButton->setEnabled(true);
    connect(testMap, &ShowArea::doit, testDialog.data(), &TestDialog::SetProcess);

    TestRequest request;
    request.barcode = ui.lineEdit->text();
    request.start = QDateTime::currentDateTime();
    request.w516 = testConfig_->section(QStringLiteral("W516"));
    request.kym = testConfig_->section(QStringLiteral("KYM"));
    request.configWarnings = testConfig_->testValueWarnings();
    request.filingHook = std::make_shared<HistoryFilingHook>(HistorySettings::load());
    testOperationId_ = ctx_.device.startOperation(std::make_unique<SensorTestOperation>(request));
    if (testOperationId_ == 0) {
      // Another long operation (an update, a key-region transfer) holds the device.
      testDialog->deleteLater();
      ui.toolButton_Test->setEnabled(true);
      userPrompts().message(&ctx_.window, QMessageBox::Warning, tr("Test"),
                            tr("Another device operation is running. Start the test when it "
                               "has finished."));
      ui.lineEdit->clear();
      return;
    }
    testedBarcode_ = request.barcode;
    verdictPanel_->showTesting(testedBarcode_);
    runTestModal(testDialog);
  }
  ui.lineEdit->clear();
  // Ready for the next scan: the window has the keyboard again, in the barcode field.
  ctx_.window.activateWindow();
  ui.lineEdit->setFocus(Qt::OtherFocusReason);
}

void TestPage::testProgress(int id, const OperationProgress& progress) {
  if (id == testOperationId_ && id != 0 && testMap)
    testMap->TestTimerStart(progress);
}

void TestPage::testFinished(int id, const OperationResult& result) {
  if (id != testOperationId_ || id == 0)
    return;
  // The test is filed: the counters take it.
  refreshCounters();
  testOperationId_ = 0;
  lastTestRun = std::dynamic_pointer_cast<const TestRunResult>(result.data);
  sendHistoryToServer();
  if (testMap)
    testMap->testFinished(result);
  else
    TestResShow();
}

void TestPage::TestResShow() {
  Ui::KYControllerClass& ui = ctx_.ui;
  ui.toolButton_Test->setEnabled(true);
  applyTestButtonRule();
  const TestRunResult* run = lastTestRun.get();
  const bool verdict = run && run->verdict && run->stepState != -1;
  if (testDialog) {
    TestDialog::Verdict v;
    v.aborted = !verdict;
    if (run) {
      v.text = run->resultText;
      v.reason = verdict ? run->resultReason : QString::fromStdString(run->error);
      v.filed = !verdict || run->reportWritten;
      for (const std::string& w : run->warnings)
        v.warnings << QString::fromStdString(w);
      if (!run->directionError.empty())
        v.warnings << QString::fromStdString(run->directionError);
    }
    testDialog->showVerdict(v);
    if (testMap)
      disconnect(testMap, &ShowArea::doit, testDialog.data(), &TestDialog::SetProcess);
    testDialog->closeButton()->setEnabled(true);
  }
  if (run) {
    const bool ok = verdict && run->reportWritten && run->resultText == QLatin1String("OK");
    QString reason = verdict ? run->resultReason : QString::fromStdString(run->error);
    if (verdict && !run->reportWritten)
      reason = tr("the report could not be written");
    verdictPanel_->showVerdict(testedBarcode_, ok,
                               verdict ? run->resultText : QStringLiteral("Disconnect"), reason);
    lastVerdictSound = sound_->play(ok);
  }
  if (verdict)
    ui.result_table->fill(run->result, ctx_.state->info.tx, ctx_.state->info.rx, run->resultText);
  else
    ui.result_table->clearResult();
  if (run) {
    // A verdict whose report or upload data are missing is not offered for upload.
    if (verdict && run->reportWritten) {
      lastTestOutcome = run->outcome;
      ui.UploadButton->setEnabled(true);
    }
    if (!run->error.empty())
      warnPrintf("sensor test: %s\n", run->error.c_str());
    if (!run->directionError.empty())
      warnPrintf("sensor test: %s\n", run->directionError.c_str());
  }
}

void TestPage::showTestResult() {
  if (testDialog)
    testDialog->show();
}

void TestPage::showStationPage() {
  if (!stationPage_) {
    stationPage_ = new StationPage(HistorySettings::load(), &ctx_.window);
    stationPage_->setWindowFlags(Qt::Window);
    connect(&ctx_.device, &DeviceThread::operationFinished, stationPage_.data(),
            &StationPage::refresh);
  }
  stationPage_->show();
  stationPage_->raise();
  stationPage_->activateWindow();
}

void TestPage::sendHistoryToServer() {
  // The line's server is reached off the GUI thread (a server that is down costs its
  // connect time-out); rows that cannot go wait for the next test.
  const HistorySettings settings = HistorySettings::load();
  if (!settings.server.configured() || stationPage_)
    return; // the open Station page sends them when it reads the history again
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

void TestPage::setLab() {
  // The limits are the engineer's.
  if (!ctx_.engineerMode)
    return;
  confLab dialog(&ctx_.window, *testConfig_);
  dialog.setProperty("engineerOnly", true);
  runTestModal(&dialog);
}

// ---- Scan to test, the verdict and the counters ----

void TestPage::barcodeScanned() {
  Ui::KYControllerClass& ui = ctx_.ui;
  if (!testConfig_->scanStartsTest())
    return;
  if (testRunning()) {
    refuseScan(tr("A test is running: scan the next panel when it has ended."));
    return;
  }
  if (!ui.lineEdit->isValid()) {
    refuseScan(tr("Length out of range!"));
    return;
  }
  const DeviceStatePtr state = ctx_.session.state();
  if (!state->ready || state->inLoader() || !ui.toolButton_Test->isEnabled()) {
    refuseScan(tr("No controller is ready for a test."));
    return;
  }
  verdictPanel_->showMessage(QString());
  BeginTest();
}

void TestPage::refuseScan(const QString& why) {
  VerdictSoundPlayer::refuse();
  verdictPanel_->showMessage(why);
  if (testDialog && testDialog->isVisible() && !testDialog->decided()) {
    testDialog->reasonLabel()->setText(why);
    testDialog->reasonLabel()->show();
  }
}

void TestPage::showEngineerMode() {
  verdictPanel_->setResetAllowed(ctx_.engineerMode);
}

void TestPage::resetCounters() {
  if (!ctx_.engineerMode)
    return;
  if (userPrompts().message(&ctx_.window, QMessageBox::Question, tr("Counters"),
                            tr("Start the counters since the last reset again from now? The "
                               "shift's counters and the station history stay as they are."),
                            QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) != QMessageBox::Yes)
    return;
  testConfig_->setCountersReset(QDateTime::currentDateTimeUtc());
  refreshCounters();
}

void TestPage::refreshCounters() {
  struct Counts {
    std::optional<ShiftCounts> shift, sinceReset;
    QString error;
  };
  const HistorySettings settings = HistorySettings::load();
  const QDateTime shiftStart =
      shiftStartOf(QDateTime::currentDateTime(), testConfig_->shiftStartTimes());
  const QDateTime reset = testConfig_->countersReset();
  const int request = ++countsRequest_;
  QPointer<TestPage> self(this);
  // The station database is read off the GUI thread; the newest answer is shown.
  QThreadPool::globalInstance()->start([self, settings, shiftStart, reset, request] {
    auto counts = std::make_shared<Counts>();
    const QString path =
        settings.database.isEmpty() ? QStringLiteral("./test/history.sqlite") : settings.database;
    QString error;
    if (!QFileInfo::exists(path)) {
      // No test filed yet: nothing to count, and nothing is created for it.
      counts->shift = counts->sinceReset = ShiftCounts{};
    } else {
      HistoryStore store;
      if (store.openSqlite(path, &error)) {
        counts->shift = store.shiftCounts(shiftStart, &error);
        if (counts->shift)
          counts->sinceReset = store.shiftCounts(
              reset.isValid() ? reset : QDateTime::fromSecsSinceEpoch(0, Qt::UTC), &error);
      }
    }
    if (!counts->sinceReset)
      counts->error = error;
    // Back on the GUI thread, where the page may have gone meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, counts, shiftStart, reset, request] {
          if (!self || request < self->countsShown_)
            return;
          self->countsShown_ = request;
          self->verdictPanel_->showCounts(counts->shift, shiftStart, counts->sinceReset, reset,
                                          counts->error);
        },
        Qt::QueuedConnection);
  });
}

// ---- Barcode ----

void TestPage::setBarcodePattern() {
  ctx_.ui.lineEdit->setPattern(
      barcodeLengthPattern(ctx_.ui.minLenSb->value(), ctx_.ui.maxLenSb->value()),
      tr("Length out of range!"));
}

void TestPage::applyTestButtonRule() {
  // While a test runs, no controller is set up or it runs its loader the button stays
  // off; otherwise it follows the barcode's length check.
  const bool possible = ctx_.state->ready && !ctx_.state->inLoader() && !testRunning();
  ctx_.ui.toolButton_Test->setEnabled(possible && ctx_.ui.lineEdit->isValid());
}

void TestPage::BarcodeCheck() {
  applyTestButtonRule();
}

void TestPage::BarcodeLenEnabled() {
  const bool on = ctx_.ui.lenEnableCb->isChecked();
  testConfig_->setBarcodeCheckEnabled(on);
  ctx_.ui.lineEdit->setChecking(on);
  ctx_.ui.lineEdit->CheckInput();
  applyTestButtonRule();
}

void TestPage::BarcodeMinLenUpadte() {
  Ui::KYControllerClass& ui = ctx_.ui;
  if (ui.maxLenSb->value() < ui.minLenSb->value())
    ui.maxLenSb->setValue(ui.minLenSb->value());
  testConfig_->setBarcodeMinLen(ui.minLenSb->value());
  barcodeLengthChanged();
}

void TestPage::BarcodeMaxLenUpadte() {
  Ui::KYControllerClass& ui = ctx_.ui;
  if (ui.maxLenSb->value() < ui.minLenSb->value())
    ui.minLenSb->setValue(ui.maxLenSb->value());
  testConfig_->setBarcodeMaxLen(ui.maxLenSb->value());
  barcodeLengthChanged();
}

void TestPage::barcodeLengthChanged() {
  setBarcodePattern();
  ctx_.ui.lineEdit->CheckInput();
  applyTestButtonRule();
}
