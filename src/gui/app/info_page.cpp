// The information page: start-up, status polls, the information table and touch output.
#include "gui/app/info_page.h"

#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/session/device_thread.h"
#include "gui/app/window_context.h"
#include "gui/widgets/user_prompts.h"
#include "ui_kycontroller.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QSignalBlocker>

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

InfoPage::InfoPage(WindowContext& context) : ctx_(context) {
  Ui::KYControllerClass& ui = ctx_.ui;
  // Under the title bar, across the window: every tab shows it (in the loader the update's
  // tab comes up).
  deviceNote_ = new QLabel(&ctx_.window);
  deviceNote_->setObjectName(QStringLiteral("label_DeviceNote"));
  deviceNote_->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
  deviceNote_->setWordWrap(true);
  deviceNote_->hide();
  deviceNote_->setContentsMargins(6, 2, 6, 2);
  deviceNote_->installEventFilter(this);
  if (auto* column = qobject_cast<QBoxLayout*>(ctx_.window.layout()))
    column->insertWidget(column->indexOf(ui.title) + 1, deviceNote_);
  // No device yet.
  enableDeviceWidgets(false, QString());
  // The controller's USB port: a row of its own under the others (a station with several
  // controllers tells them apart by it).
  {
    const int row = ui.InfoTable->rowCount();
    ui.InfoTable->insertRow(row);
    // Found by its English name (registerCells remembers it); shown in the language in use.
    ui.InfoTable->setItem(row, 0, new QTableWidgetItem(QStringLiteral("Port")));
    portLabel_ = ui.InfoTable->item(row, 0);
    ui.InfoTable->setItem(row, 1, new QTableWidgetItem(QString()));
    ui.InfoTable->setSpan(row, 1, 1, ui.InfoTable->columnCount() - 1);
    // One row more in the same row height: the table grows by a row, it does not scroll.
    const int rows = ui.InfoTable->rowCount();
    ui.InfoTable->setMinimumHeight(ui.InfoTable->minimumHeight() * rows / (rows - 1));
  }
  ui.InfoTable->registerCells();
  portLabel_->setText(tr("Port"));
  ui.InfoTable->setSpan(7, 1, 1, 3);
  ui.InfoTable->setCellWidget(1, 1, ui.enable_checkbox);
  connect(&ctx_.device, &DeviceThread::statusPolled, this, &InfoPage::applyStatus);
  connect(ui.title->controllerBox(), QOverload<int>::of(&QComboBox::activated), this,
          &InfoPage::chooseController);
  connect(ui.enable_checkbox, &QCheckBox::stateChanged, this, &InfoPage::ChangeEnable);
}

void InfoPage::startUpDevice() {
  struct Answer {
    bool setUp = false;
    std::string error;
  };
  ctx_.device.call(
      this,
      [](DeviceSession& s) {
        Answer a;
        a.setUp = s.startUp();
        if (!a.setUp && s.state()->setUpFailed)
          a.error = deviceErrorOr("setting the controller up failed");
        return a;
      },
      [this](const Answer& a) {
        answered_ = true;
        if (!a.setUp) {
          // Nobody answered (a controller found but refused is said so), or the set-up
          // failed on the way.
          ctx_.state = ctx_.session.state();
          showDeviceMode();
          if (!a.error.empty())
            showSetUpFailure(a.error);
          return;
        }
        {
          // The box shows what the start-up read; showing it writes nothing.
          const QSignalBlocker quiet(ctx_.ui.enable_checkbox);
          setUpDevice();
        }
        // The online update check of the controller found at start.
        ctx_.updatePage->showControllerMode(
            StatusChange{StatusChange::SetUp, ctx_.state, nullptr, nullptr});
      });
}

void InfoPage::setUpDevice() {
  ctx_.state = ctx_.session.state();
  enableDeviceWidgets(true, QString::fromStdString(ctx_.state->productLine));
  ctx_.ui.Uart_Button->setEnabled(ctx_.state->serialLogRead);
  ctx_.paramsPage->showParamTable(ctx_.session.params());
  fillInfoTable();
  refreshControllerChoice();
}

void InfoPage::refreshControllerChoice() {
  ctx_.device.call(
      this, [](DeviceSession& s) { return s.attachedControllers(); },
      [this](const std::vector<HidInterfaceInfo>& list) {
        QComboBox* box = ctx_.ui.title->controllerBox();
        const QSignalBlocker quiet(box);
        box->clear();
        const std::string held = ctx_.state->path;
        for (const HidInterfaceInfo& c : list) {
          const std::string text = c.port.empty() ? c.path : c.port + " (" + c.path + ")";
          box->addItem(QString::fromStdString(text), QString::fromStdString(c.path));
          if (c.path == held)
            box->setCurrentIndex(box->count() - 1);
        }
        box->setToolTip(tr("The controller this window uses"));
        box->setVisible(list.size() > 1);
      });
}

void InfoPage::chooseController(int index) {
  QComboBox* box = ctx_.ui.title->controllerBox();
  const std::string path = box->itemData(index).toString().toStdString();
  if (path.empty() || (ctx_.state->ready && path == ctx_.state->path))
    return;
  box->setEnabled(false);
  ctx_.device.call(
      this, [path](DeviceSession& s) { return s.useController(path); },
      [this, box](const StatusChange& change) {
        box->setEnabled(true);
        if (change.kind != StatusChange::SetUp) {
          // Nothing held now: the table and the buttons say so, as after an unplug.
          enableDeviceWidgets(false, QString());
          ctx_.ui.InfoTable->resetValues();
          ctx_.paramsPage->resetParamTable();
        }
        applyStatus(change);
        showHeldController();
      });
}

void InfoPage::enableDeviceWidgets(bool enable, const QString& productLine) {
  Ui::KYControllerClass& ui = ctx_.ui;
  for (QRadioButton* b : {ui.Button_1D, ui.Button_2D, ui.DACBu}) {
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(true);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui.Button_1D, ui.Button_2D, ui.DACBu, ui.CalibBu, ui.NoiseBu, ui.AccuracyBu,
           ui.Uart_Button, ui.MaxButton, ui.MinButton, ui.User_Button, ui.toolButton_Test,
           ui.toolButton_Update, ui.toolButton_OfflineUpdate, ui.toolButton_Import,
           ui.toolButton_Export, ui.toolButton_Refresh})
    w->setEnabled(enable);
  ui.RotateBu->setEnabled(enable && productLine == QLatin1String("KYM"));
  showDeviceMode();
}

void InfoPage::showDeviceMode() {
  Ui::KYControllerClass& ui = ctx_.ui;
  const DeviceState& s = *ctx_.state;
  const bool loader = s.inLoader();
  // Operator mode: no parameter write either (the table, the board type, the threshold).
  const bool writable = !loader && ctx_.engineerMode;
  if (QTableWidgetItem* thresh = ui.InfoTable->findCell(QStringLiteral("thresh"))) {
    if (!writable)
      thresh->setFlags(thresh->flags() & ~Qt::ItemIsEditable);
    else if (s.ready)
      thresh->setFlags(thresh->flags() | Qt::ItemIsEditable);
  }
  if (loader) {
    // The update buttons, the parameter reload and export stay: they work in the loader.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui.toolButton_Test, ui.CalibBu, ui.RotateBu, ui.NoiseBu, ui.AccuracyBu,
             ui.toolButton_Import, ui.Button_TestImport, ui.Button_1D, ui.Button_2D, ui.DACBu,
             ui.MaxButton, ui.MinButton})
      w->setEnabled(false);
    if (QTableWidgetItem* thresh = ui.InfoTable->findCell(QStringLiteral("thresh")))
      thresh->setFlags(thresh->flags() & ~Qt::ItemIsEditable);
  }
  // The pages after this one are made later.
  if (ctx_.paramsPage)
    ctx_.paramsPage->setBlockWritable(writable);
  if (ctx_.keysPage)
    ctx_.keysPage->showApplicationMode(!loader);
  // Each state of the controller reads differently, and its page comes up as it begins.
  DeviceMode mode = DeviceMode::Connected;
  if (loader)
    mode = DeviceMode::Loader;
  else if (!s.ready && s.accessRefusedError != 0)
    mode = DeviceMode::Refused;
  else if (!s.ready && !s.connectProblem.empty())
    mode = DeviceMode::NotOpened;
  else if (!s.ready && !s.setUpFailed && answered_)
    mode = DeviceMode::None;
  const bool changed = mode != shownMode_;
  shownMode_ = mode;
  showDeviceNote();
  if (!changed)
    return;
  if (mode == DeviceMode::Loader) {
    // The firmware update is on the second tab.
    ui.tabWidget->setCurrentIndex(1);
  } else if (mode == DeviceMode::None || mode == DeviceMode::Refused) {
    ui.tab_display->setCurrentIndex(5); // the safety warning: how to connect
    ui.tabWidget->setCurrentIndex(0);
  }
}

void InfoPage::showDeviceNote() {
  switch (shownMode_) {
  case DeviceMode::Loader:
    deviceNote_->setText(tr("Controller in its loader — update its firmware"));
    deviceNote_->setToolTip(tr("The controller is in its loader. Test, Calib, Rotate, the "
                               "signal views and the parameter and key-region writes need its "
                               "firmware; they come back once it runs again."));
    break;
  case DeviceMode::Refused:
    deviceNote_->setText(
        tr("A controller was found, but access to it was refused (error %1): install the "
           "package's udev rule, then unplug the controller and plug it in again.")
            .arg(ctx_.state->accessRefusedError));
    deviceNote_->setToolTip(QString());
    break;
  case DeviceMode::NotOpened:
    // In use by another program, or --device names none or several of the controllers.
    deviceNote_->setText(tr("The controller is not opened: %1")
                             .arg(QString::fromStdString(ctx_.state->connectProblem)));
    deviceNote_->setToolTip(QString());
    break;
  case DeviceMode::None:
    deviceNote_->setText(tr("No controller connected — plug one in or check the cable"));
    deviceNote_->setToolTip(QString());
    break;
  default:
    deviceNote_->hide();
    return;
  }
  deviceNote_->show();
}

bool InfoPage::eventFilter(QObject* watched, QEvent* event) {
  // The note and the port row's name follow the language.
  if (watched == deviceNote_ && event->type() == QEvent::LanguageChange) {
    showDeviceNote();
    portLabel_->setText(tr("Port"));
  }
  return QObject::eventFilter(watched, event);
}

// ---- Status polling and panel information ----

void InfoPage::RefreshUSBStatus() {
  ctx_.device.call(
      this, [](DeviceSession& s) { return s.poll(); },
      [this](const StatusChange& change) { applyStatus(change); });
}

void InfoPage::applyStatus(const StatusChange& change) {
  // Polls from the device thread and from a direct call may overtake each other: a poll
  // older than the last one shown changes nothing. Other operations publish states too;
  // the newest state is the one shown.
  if (change.state) {
    if (change.state->sequence <= lastPollSequence_)
      return;
    lastPollSequence_ = change.state->sequence;
    if (change.state->sequence > ctx_.state->sequence)
      ctx_.state = change.state;
  }
  answered_ = true;
  switch (change.kind) {
  case StatusChange::Lost:
    // The controller stopped answering: warn, lock the device buttons, start over.
    ctx_.ui.tab_display->setCurrentIndex(5);
    enableDeviceWidgets(false, QString());
    ctx_.ui.InfoTable->resetValues();
    ctx_.paramsPage->resetParamTable();
    showHeldController();
    break;
  case StatusChange::SetUp:
    setUpDevice();
    break;
  case StatusChange::SetUpFailed:
    showSetUpFailure(std::string());
    break;
  default:
    showDeviceMode();
    break;
  }
  RefreshFPS();
}

void InfoPage::RefreshFPS() {
  const DeviceState& s = *ctx_.state;
  if (!s.ready)
    return;
  Table_design* t = ctx_.ui.InfoTable;
  if (QTableWidgetItem* cell = t->findCell(QStringLiteral("fps")))
    cell->setText(QString::number(s.info.fps));
  if (s.mcu2Present) {
    if (QTableWidgetItem* cell = t->findCell(QStringLiteral("SlaveFW")))
      cell->setText(firmwareText(s.mcu2Name, s.mcu2VerMajor, s.mcu2VerMinor));
  }
  if (s.productLine == "KYM") {
    if (QTableWidgetItem* cell = t->findCell(QStringLiteral("Timer")))
      cell->setText(timerText(s.info.timerCount));
  }
}

void InfoPage::fillInfoTable() {
  ctx_.state = ctx_.session.state();
  const DeviceState& s = *ctx_.state;
  const DeviceInfo& info = s.info;
  Table_design* t = ctx_.ui.InfoTable;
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
    ctx_.ui.enable_checkbox->setChecked(info.touchEnabled != 0);
  set("Status", QStringLiteral("OK"));
  // The threshold is a parameter write: none while the controller runs its loader.
  if (QTableWidgetItem* thresh = set("thresh", QString::number(info.threshold));
      thresh && !s.inLoader() && ctx_.engineerMode)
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
  showHeldController();
}

void InfoPage::showHeldController() {
  const DeviceState& s = *ctx_.state;
  QString name = QStringLiteral("KYController ") + QLatin1String(KY_VERSION);
  QString where;
  if (s.ready && !s.path.empty()) {
    where = s.port.empty() ? QString::fromStdString(s.path)
                           : QString::fromStdString(s.port + " (" + s.path + ")");
    name += QStringLiteral(" - ") + where;
  }
  ctx_.ui.title->nameLabel()->setText(name);
  ctx_.ui.title->nameLabel()->setToolTip(where);
  if (QTableWidgetItem* cell = ctx_.ui.InfoTable->findCell(QStringLiteral("Port"))) {
    cell->setText(where);
    cell->setToolTip(where);
  }
}

void InfoPage::showSetUpFailure(const std::string& error) {
  // The controller answered but its set-up did not complete: the device buttons stay off
  // and the next status poll tries again.
  if (!error.empty())
    warnPrintf("device: %s\n", error.c_str());
  if (QTableWidgetItem* cell = ctx_.ui.InfoTable->findCell(QStringLiteral("Status")))
    cell->setText(tr("Set-up failed"));
}

void InfoPage::ChangeEnable(int state) {
  const bool on = state != 0;
  QCheckBox* box = ctx_.ui.enable_checkbox;
  box->setEnabled(false);
  ++touchCalls_;
  ctx_.device.call(
      this,
      [on](DeviceSession& s) {
        return s.setTouch(on) < 0 ? deviceErrorOr("touch output (0x01): failed") : std::string();
      },
      [this, box](const std::string& error) {
        --touchCalls_;
        ctx_.state = ctx_.session.state();
        box->setEnabled(true);
        if (error.empty())
          return;
        warnPrintf("device: %s\n", error.c_str());
        // The box shows what the controller kept.
        {
          const QSignalBlocker quiet(box);
          box->setChecked(ctx_.state->info.touchEnabled != 0);
        }
        userPrompts().message(
            &ctx_.window, QMessageBox::Warning, tr("Warning"),
            tr("The touch output could not be switched:\n%1").arg(QString::fromStdString(error)));
      });
}
