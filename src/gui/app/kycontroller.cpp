// KYController: the frame of the main window, its pages, the title bar and the language.
#include "gui/app/kycontroller.h"

#include "core/link/diagnostics.h"
#include "core/sensortest/configuration.h"
#include "gui/widgets/titlebar.h"
#include "gui/widgets/window_frame.h"
#include "ui_kycontroller.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QTimer>

#include <type_traits>

static void initGuiResources() {
  // The resources live in a static library: pull them in explicitly.
  Q_INIT_RESOURCE(kycontroller);
  Q_INIT_RESOURCE(kylanguage);
}

namespace {
constexpr int kRepaintPeriodMs = 400;
constexpr int kFrameBorder = 5;
} // namespace

KYController::KYController(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::KYControllerClass>()) {
  initGuiResources();

  // Widgets and texts: the side pages scroll within the screen, the start page shows.
  ui->setupUi(this);
  fitPagesToScreen(ui->tabWidget, this);
  ui->tab_display->setCurrentIndex(3);
  ui->tabWidget->setCurrentIndex(0);
  setWindowIcon(QIcon(QStringLiteral(":/res/logo3.png")));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  frame_ = new FramelessWindow(this, ui->title, kFrameBorder);

  // The device thread (status poll every 950 ms) and the repaint timer; then the pages,
  // each connecting its own widgets.
  device_ = new DeviceThread(session_, this);
  auto* repaintTimer = new QTimer(this);
  repaintTimer->setInterval(kRepaintPeriodMs);
  context_.reset(new WindowContext{*this, *ui, session_, *device_, *repaintTimer});
  WindowContext& c = *context_;
  // Each page is made and, where the other pages ask something of it, entered into the
  // context, where they reach it.
  const auto make = [&c](auto& page) {
    page = std::make_unique<typename std::remove_reference_t<decltype(page)>::element_type>(c);
    return page.get();
  };
  c.infoPage = make(info_);
  c.paramsPage = make(params_);
  c.signalPage = make(signal_);
  c.testPage = make(test_);
  c.updatePage = make(update_);
  make(calibration_);
  make(upload_);
  c.keysPage = make(keys_);
  // With an engineer password set the window starts in operator mode.
  lock_ = std::make_unique<EngineerLock>(c, ui->title, StationLockSettings::load());
  c.engineerLock = lock_.get();
  // The shift counters' reset is an engineer's: it follows the lock.
  connect(lock_.get(), &EngineerLock::modeChanged, test_.get(),
          [this] { test_->showEngineerMode(); });
  test_->showEngineerMode();
  ui->tab_display->setCurrentIndex(5);
  ui->tabWidget->setCurrentIndex(0);

  // The Chinese translation is loaded now and installed by the language button: the
  // packaged file where the program is installed, else the copy built into the program;
  // Qt's own texts (file dialogs, message-box buttons) come from Qt's translations.
  const QString installed = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("../share/kycontroller/translations"));
  if (!translator_.load(QStringLiteral("kycontroller_zh"), installed) &&
      !translator_.load(QStringLiteral(":/KYController/language/kycontroller_zh.qm")))
    warnPrintf("cannot load the Chinese translation\n");
  if (!qtTranslator_.load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
    diagPrintf("Qt's Chinese translation is not installed (qttranslations5-l10n)\n");
  ui->title->nameLabel()->setText(QStringLiteral("KYController ") + QLatin1String(kVersion));
  connect(ui->title->languageButton(), &QToolButton::clicked, this, &KYController::Lang_Change);
  // The language chosen last time (at the first start, the locale's).
  if (test_->testConfiguration().language() == QLatin1String("zh"))
    switchLanguage(true);

  // A controller that answers now is set up (with the start-up log) on the device thread,
  // before its first status poll; the window shows its frame at once and fills in when
  // the start-up answers.
  repaintTimer->start();
  device_->start();
  startUpDevice();

  // Buttons of features that are off in this build of the window.
  ui->Button_TestImport->hide();
  ui->showButton->setEnabled(false);
  ui->User_Button->hide();
  ui->MaxButton->hide();
  ui->MinButton->hide();
}

KYController::~KYController() {
  // The pages go first (the CDC table talks to the device thread), then the thread stops:
  // a running operation ends between its steps, no read outlives the window. The periodic
  // reads end before the pages go: no frame or poll is on its way to a page being deleted.
  if (device_)
    device_->quiet();
  context_->engineerLock = nullptr;
  lock_.reset();
  keys_.reset();
  upload_.reset();
  calibration_.reset();
  update_.reset();
  test_.reset();
  signal_.reset();
  params_.reset();
  info_.reset();
  if (device_)
    device_->stop();
}

void KYController::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  signal_->paintSignalModes();
}

void KYController::closeEvent(QCloseEvent* event) {
  if (update_->mayClose())
    QDialog::closeEvent(event);
  else
    event->ignore();
}

// ---- Title bar and language ----

void KYController::Lang_Change() {
  QToolButton* language = ui->title->languageButton();
  const bool chinese = language->text() == QLatin1String("EN");
  switchLanguage(chinese);
  // The choice is the next start's language.
  test_->testConfiguration().setLanguage(chinese ? QStringLiteral("zh") : QStringLiteral("en"));
}

void KYController::switchLanguage(bool chinese) {
  QToolButton* language = ui->title->languageButton();
  if (chinese == (language->text() == QLatin1String("CN")))
    return;
  if (chinese) {
    QCoreApplication::installTranslator(&qtTranslator_);
    QCoreApplication::installTranslator(&translator_);
    retranslateKeepingValues();
    language->setText(QStringLiteral("CN"));
  } else {
    QCoreApplication::removeTranslator(&translator_);
    QCoreApplication::removeTranslator(&qtTranslator_);
    retranslateKeepingValues();
    language->setText(QStringLiteral("EN"));
  }
}

void KYController::retranslateKeepingValues() {
  // The generated retranslation rewrites every cell of the information table,
  // values included; the live values of a connected controller must survive it.
  const auto values = ui->InfoTable->captureValues();
  ui->retranslateUi(this);
  retranslatePageTitles(ui->tabWidget, "KYControllerClass");
  ui->InfoTable->restoreValues(values);
  // The generated retranslation also gave the guarded controls their own tips back.
  if (lock_)
    lock_->retranslate();
}

// ---- Frameless window ----

void KYController::keyPressEvent(QKeyEvent* event) {
  // Escape would reject (close) the dialog, which is the whole program here.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

#ifdef Q_OS_WIN
bool KYController::nativeEvent(const QByteArray& eventType, void* message, long* result) {
  return frame_->nativeEvent(message, result) || QDialog::nativeEvent(eventType, message, result);
}
#endif
