// KYController: construction, facade handling, status polling, information table and language.
#include "gui/app/kycontroller.h"

#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/link/regular_file.h"
#include "core/sensortest/configuration.h"
#include "gui/signal/semaphoredia.h"
#include "gui/widgets/titlebar.h"
#include "gui/widgets/window_frame.h"
#include "ui_kycontroller.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextStream>
#include <QTimer>
#include <QWidgetAction>
#include <QWindow>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#include <windowsx.h>
#endif

static void initGuiResources() {
  // The resources live in a static library: pull them in explicitly.
  Q_INIT_RESOURCE(kycontroller);
  Q_INIT_RESOURCE(kylanguage);
}

namespace {
constexpr int kTipCount = 60;
constexpr int kTipsReadMax = 59;
// 59 short lines; a larger file is not a tip file.
constexpr qint64 kTipsFileMaxBytes = 1 << 20;
} // namespace

QString usbIdText(int id) {
  return QStringLiteral("0x") + QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

QString firmwareText(const std::string& name, int major, int minor) {
  QString t = QString::fromStdString(name);
  if (!t.isEmpty())
    t += QLatin1Char(' ');
  return t + QString::number(major) + QLatin1Char('.') + QString::number(minor);
}

QString timerText(int32_t count) {
  return QString::number(static_cast<double>(count) * 6.19, 'g', 6) + QLatin1Char('s');
}

KYController::KYController(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::KYControllerClass>()) {
  initGuiResources();

  // 1. Widgets and texts; the start page and the first tab.
  ui->setupUi(this);
  fitToScreen();
  ui->tab_display->setCurrentIndex(3);
  ui->tabWidget->setCurrentIndex(0);

  // 2. No device yet.
  enableDeviceWidgets(false, QString());

  // 4. The repaint timer (started with the status thread below); the 1D index.
  repaintTimer_ = new QTimer(this);
  oneDIndex_ = 1;

  // 6. The side column of the start page is shown only by the 1D view.
  ui->widget->hide();

  // 7. Parameter tool tips, one per line of "./Tips.ini".
  tips_.clear();
  {
    QByteArray text;
    if (readRegularFile(QStringLiteral("./Tips.ini"), kTipsFileMaxBytes, &text, nullptr)) {
      QTextStream in(text, QIODevice::ReadOnly | QIODevice::Text);
      while (tips_.size() < kTipsReadMax && !in.atEnd())
        tips_.append(in.readLine());
    }
  }
  while (tips_.size() < kTipCount)
    tips_.append(QString());

  // 8. Window, parameter table, information table, start page.
  setWindowIcon(QIcon(QStringLiteral(":/res/logo3.png")));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  ui->tableWidget_Param->setColumnCount(2);
  ui->tableWidget_Param->verticalHeader()->setHidden(true);
  ui->tableWidget_Param->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  ui->tableWidget_Param->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui->tableWidget_Param->setSelectionMode(QAbstractItemView::SingleSelection);
  boardTypeBox_ = new QComboBox(this);
  for (const BoardTypeName& b : kBoardTypes)
    boardTypeBox_->addItem(QString::fromLatin1(b.name));
  boardTypeBox_->hide();
  ui->InfoTable->registerCells();
  ui->InfoTable->setSpan(7, 1, 1, 3);
  ui->InfoTable->setCellWidget(1, 1, ui->enable_checkbox);
  ui->tab_display->setCurrentIndex(5);
  ui->tabWidget->setCurrentIndex(0);
  auto* lenMenu = new QMenu(ui->barcodeLenBu);
  auto* lenAction = new QWidgetAction(lenMenu);
  lenAction->setDefaultWidget(ui->barcodeLenWg);
  lenMenu->addAction(lenAction);
  ui->barcodeLenBu->setMenu(lenMenu);

  // 9. The side column of the start page, one row every 36 pixels.
  QWidget* const column[] = {ui->Label_OneDShowType, ui->comboboxXY,  ui->Label_OneDShowIndex,
                             ui->LineditIndex,       ui->label_Max,   ui->label_MaxNum,
                             ui->label_Min,          ui->label_MinNum};
  for (int i = 0; i < 8; ++i)
    column[i]->setGeometry(0, 36 * i, 70, 30);
  ui->LineditIndex->setText(QString::number(oneDIndex_));

  // 10. The Chinese translation is loaded now and installed by the language button: the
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

  // 11. The device thread (status poll every 950 ms), repaint timer, connections.
  device_ = new DeviceThread(session_, this);
  connect(device_, &DeviceThread::statusPolled, this, &KYController::applyStatus);
  connect(device_, &DeviceThread::frameRead, this, &KYController::showFrame);
  repaintTimer_->start(400);
  connect(ui->enable_checkbox, &QCheckBox::stateChanged, this, &KYController::ChangeEnable);
  connect(ui->title->languageButton(), &QToolButton::clicked, this, &KYController::Lang_Change);
  connectParamSlots();
  connectSignalViews();
  // Subsystems connect their buttons here, one line each:
  connectSensorTest();  // sensor test
  connectUpdateSlots(); // firmware update
  connectCalibration(); // calibration
  // upload
  connect(ui->UploadButton, &QPushButton::clicked, this, &KYController::UploadTestResult);
  connectKeyRegions(); // touch-key regions
  device_->start();

  // 12. A controller that answers now is set up (with the start-up log) on the device
  // thread, before its first status poll; the window shows its frame at once and fills
  // in when the start-up answers.
  startUpDevice();

  // 13. Buttons of features that are off in this build of the window.
  ui->Button_TestImport->hide();
  ui->showButton->setEnabled(false);
  ui->User_Button->hide();
  ui->MaxButton->hide();
  ui->MinButton->hide();
}

KYController::~KYController() {
  // The CDC table goes first (it talks to the device thread), then the thread stops:
  // a running operation ends between its steps, no read outlives the window.
  if (signalTable)
    delete signalTable.data();
  if (device_)
    device_->stop();
}

// ---- Device facade ----

void KYController::startUpDevice() {
  device_->call(
      this, [](DeviceSession& s) { return s.startUp(); },
      [this](bool setUp) {
        if (!setUp)
          return;
        {
          // The box shows what the start-up read; showing it writes nothing.
          const QSignalBlocker quiet(ui->enable_checkbox);
          setUpDevice();
        }
        // The online update check of the controller found at start.
        showControllerMode(StatusChange{StatusChange::SetUp, state_, nullptr, nullptr});
      });
}

void KYController::setUpDevice() {
  state_ = session_.state();
  enableDeviceWidgets(true, QString::fromStdString(state_->productLine));
  ui->Uart_Button->setEnabled(state_->serialLogRead);
  showParamTable(session_.params());
  fillInfoTable();
}

void KYController::enableDeviceWidgets(bool enable, const QString& productLine) {
  for (QRadioButton* b : {ui->Button_1D, ui->Button_2D, ui->DACBu}) {
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(true);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui->Button_1D, ui->Button_2D, ui->DACBu, ui->CalibBu, ui->Uart_Button, ui->MaxButton,
           ui->MinButton, ui->User_Button, ui->toolButton_Test, ui->toolButton_Update,
           ui->toolButton_OfflineUpdate, ui->toolButton_Import, ui->toolButton_Export,
           ui->toolButton_Refresh})
    w->setEnabled(enable);
  ui->RotateBu->setEnabled(enable && productLine == QLatin1String("KYM"));
}

// ---- Status polling and panel information ----

void KYController::RefreshUSBStatus() {
  device_->call(
      this, [](DeviceSession& s) { return s.poll(); },
      [this](const StatusChange& change) { applyStatus(change); });
}

void KYController::applyStatus(const StatusChange& change) {
  // Polls from the device thread and from a direct call may overtake each other: a poll
  // older than the last one shown changes nothing. Other operations publish states too;
  // the newest state is the one shown.
  if (change.state) {
    if (change.state->sequence <= lastPollSequence_)
      return;
    lastPollSequence_ = change.state->sequence;
    if (change.state->sequence > state_->sequence)
      state_ = change.state;
  }
  switch (change.kind) {
  case StatusChange::Lost:
    // The controller stopped answering: warn, lock the device buttons, start over.
    ui->tab_display->setCurrentIndex(5);
    enableDeviceWidgets(false, QString());
    ui->InfoTable->resetValues();
    resetParamTable();
    break;
  case StatusChange::SetUp:
    setUpDevice();
    break;
  default:
    break;
  }
  RefreshFPS();
}

void KYController::RefreshFPS() {
  const DeviceState& s = *state_;
  if (!s.ready)
    return;
  if (QTableWidgetItem* cell = ui->InfoTable->findCell(QStringLiteral("fps")))
    cell->setText(QString::number(s.info.fps));
  if (s.mcu2Present) {
    if (QTableWidgetItem* cell = ui->InfoTable->findCell(QStringLiteral("SlaveFW")))
      cell->setText(firmwareText(s.mcu2Name, s.mcu2VerMajor, s.mcu2VerMinor));
  }
  if (s.productLine == "KYM") {
    if (QTableWidgetItem* cell = ui->InfoTable->findCell(QStringLiteral("Timer")))
      cell->setText(timerText(s.info.timerCount));
  }
}

void KYController::fillInfoTable() {
  state_ = session_.state();
  const DeviceState& s = *state_;
  const DeviceInfo& info = s.info;
  Table_design* t = ui->InfoTable;
  auto set = [t](const char* name, const QString& text, bool withToolTip = false) {
    if (QTableWidgetItem* cell = t->findCell(QLatin1String(name))) {
      cell->setText(text);
      if (withToolTip)
        cell->setToolTip(text);
      return cell;
    }
    return static_cast<QTableWidgetItem*>(nullptr);
  };
  // A touch switch still on its way is newer than this state: the box keeps the choice.
  if (touchCalls_ == 0)
    ui->enable_checkbox->setChecked(info.touchEnabled != 0);
  set("Status", QStringLiteral("OK"));
  if (QTableWidgetItem* thresh = set("thresh", QString::number(info.threshold)))
    thresh->setFlags(thresh->flags() | Qt::ItemIsEditable);
  set("tx", QString::number(info.tx));
  set("rx", QString::number(info.rx));
  set("points", QString::number(info.points));
  set("HW", QString::fromStdString(s.productLine + s.loaderName));
  set("UserFW", firmwareText(s.userFirmwareName, info.userFwMajor, info.userFwMinor), true);
  set("CoreFW", firmwareText(s.coreFirmwareName, info.coreFwMajor, info.coreFwMinor), true);
  if (s.mcu2Present)
    set("SlaveFW", firmwareText(s.mcu2Name, s.mcu2VerMajor, s.mcu2VerMinor));
  if (s.productLine == "KYM")
    set("Timer", QStringLiteral("0s"));
  set("Pid", usbIdText(s.foundPid));
  set("Vid", usbIdText(s.foundVid));
  set("ID", QString::fromStdString(s.pcbId), true);
}

void KYController::ChangeEnable(int state) {
  const bool on = state != 0;
  ui->enable_checkbox->setEnabled(false);
  ++touchCalls_;
  device_->call(
      this,
      [on](DeviceSession& s) {
        const int r = s.setTouch(on);
        return r < 0 ? deviceErrorOr("touch output (0x01): failed") : std::string();
      },
      [this](const std::string& error) {
        if (!error.empty())
          warnPrintf("device: %s\n", error.c_str());
        --touchCalls_;
        state_ = session_.state();
        ui->enable_checkbox->setEnabled(true);
      });
}

// ---- Size ----

void KYController::fitToScreen() {
  // The side pages scroll when the window is lower than their content (a 1366 x 768
  // laptop): nothing is cut off, the verdict table stays reachable.
  for (int i = 0; i < ui->tabWidget->count(); ++i) {
    QWidget* page = ui->tabWidget->widget(i);
    if (qobject_cast<QScrollArea*>(page))
      continue;
    const QString text = ui->tabWidget->tabText(i);
    const QIcon icon = ui->tabWidget->tabIcon(i);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(page->objectName() + QStringLiteral("_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui->tabWidget->removeTab(i);
    // Buttons and tables keep their height: the page scrolls rather than squeezes.
    page->setMinimumHeight(page->sizeHint().height());
    scroll->setWidget(page);
    ui->tabWidget->insertTab(i, scroll, icon, text);
  }
  // The first size never exceeds the screen's work area.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize room = screen->availableGeometry().size();
    setMinimumSize(minimumSize().boundedTo(room));
    // The window opens maximised; its restored size fits too.
    const Qt::WindowStates state = windowState();
    resize(size().boundedTo(room));
    setWindowState(state);
  }
}

// ---- Title bar and language ----

void KYController::Lang_Change() {
  QToolButton* language = ui->title->languageButton();
  if (language->text() == QLatin1String("EN")) {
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
  ui->InfoTable->restoreValues(values);
}

// ---- Frameless window: move, resize, double click ----

void KYController::keyPressEvent(QKeyEvent* event) {
  // Escape would reject (close) the dialog, which is the whole program here.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void KYController::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
#ifndef Q_OS_WIN
  // Without hit-test messages the window's own mouse events are examined
  // before any widget sees them.
  if (!frameFilterInstalled_ && windowHandle()) {
    windowHandle()->installEventFilter(this);
    frameFilterInstalled_ = true;
  }
#endif
}

bool KYController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && frameMouseEvent(event))
    return true;
  return QDialog::eventFilter(watched, event);
}

bool KYController::frameMouseEvent(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Leave && edgeCursor_) {
    QGuiApplication::restoreOverrideCursor();
    edgeCursor_ = false;
    return false;
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return false;
  auto* me = static_cast<QMouseEvent*>(event);
  const QPoint pos = me->pos();
  const QWidget* under = childAt(pos);
  const FrameRegion region =
      frameRegionAt(pos, size(), frameBorder_, isMaximized(), under && under == ui->title);

  switch (type) {
  case QEvent::MouseButtonPress:
    if (me->button() != Qt::LeftButton)
      return false;
    if (region == FrameRegion::Caption) {
      captionPressed_ = true;
      captionPressPos_ = me->globalPos() - frameGeometry().topLeft();
      return true;
    }
    if (region != FrameRegion::None)
      return windowHandle()->startSystemResize(frameRegionEdges(region));
    return false;
  case QEvent::MouseMove:
    if (manualMove_ && (me->buttons() & Qt::LeftButton)) {
      move(me->globalPos() - captionPressPos_);
      return true;
    }
    if (captionPressed_ && (me->buttons() & Qt::LeftButton)) {
      if ((me->globalPos() - frameGeometry().topLeft() - captionPressPos_).manhattanLength() >=
          QApplication::startDragDistance()) {
        captionPressed_ = false;
        // Window systems without move requests: follow the mouse ourselves.
        manualMove_ = !windowHandle()->startSystemMove();
        if (manualMove_)
          move(me->globalPos() - captionPressPos_);
      }
      return true;
    }
    if (me->buttons() == Qt::NoButton) {
      const bool edge = region != FrameRegion::None && region != FrameRegion::Caption;
      if (edge) {
        Qt::CursorShape shape = Qt::SizeAllCursor;
        switch (region) {
        case FrameRegion::Left:
        case FrameRegion::Right:
          shape = Qt::SizeHorCursor;
          break;
        case FrameRegion::Top:
        case FrameRegion::Bottom:
          shape = Qt::SizeVerCursor;
          break;
        case FrameRegion::TopLeft:
        case FrameRegion::BottomRight:
          shape = Qt::SizeFDiagCursor;
          break;
        default:
          shape = Qt::SizeBDiagCursor;
          break;
        }
        if (edgeCursor_)
          QGuiApplication::changeOverrideCursor(shape);
        else
          QGuiApplication::setOverrideCursor(shape);
        edgeCursor_ = true;
      } else if (edgeCursor_) {
        QGuiApplication::restoreOverrideCursor();
        edgeCursor_ = false;
      }
    }
    return false;
  case QEvent::MouseButtonRelease:
    if (captionPressed_ || manualMove_) {
      captionPressed_ = false;
      manualMove_ = false;
      return true;
    }
    return false;
  case QEvent::MouseButtonDblClick:
    if (region == FrameRegion::Caption && me->button() == Qt::LeftButton) {
      captionPressed_ = false;
      ui->title->ResizeShow();
      return true;
    }
    return false;
  default:
    return false;
  }
}

#ifdef Q_OS_WIN
bool KYController::nativeEvent(const QByteArray& eventType, void* message, long* result) {
  MSG* msg = static_cast<MSG*>(message);
  if (msg->message == WM_NCHITTEST) {
    const QPoint pos = mapFromGlobal(QCursor::pos());
    const QWidget* under = childAt(pos);
    const FrameRegion region =
        frameRegionAt(pos, size(), frameBorder_, isMaximized(), under && under == ui->title);
    if (region != FrameRegion::None) {
      *result = static_cast<long>(region);
      return true;
    }
  } else if (msg->message == WM_NCLBUTTONDBLCLK) {
    ui->title->ResizeShow();
    return true;
  }
  return QDialog::nativeEvent(eventType, message, result);
}
#endif
