// The signal views: display modes, the repaint cycle, the 2D/DAC pictures, the CDC table's
// lock buttons, the line selection and the serial-log button.
#include "gui/signal/signal_page.h"

#include "core/session/device_thread.h"
#include "gui/app/window_context.h"
#include "gui/signal/noise_dialog.h"
#include "gui/signal/repaint_cycle.h"
#include "gui/signal/semaphoredia.h"
#include "gui/signal/signal_pictures.h"
#include "gui/widgets/user_prompts.h"
#include "ui_kycontroller.h"

#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>

SignalPage::SignalPage(WindowContext& context) : ctx_(context) {
  Ui::KYControllerClass& ui = ctx_.ui;
  // The side column of the start page is shown only by the 1D view; one row every 36
  // pixels.
  ui.widget->hide();
  QWidget* const column[] = {ui.Label_OneDShowType, ui.comboboxXY,  ui.Label_OneDShowIndex,
                             ui.LineditIndex,       ui.label_Max,   ui.label_MaxNum,
                             ui.label_Min,          ui.label_MinNum};
  for (int i = 0; i < 8; ++i)
    column[i]->setGeometry(0, 36 * i, 70, 30);
  ui.LineditIndex->setText(QString::number(lineIndex));

  makePictureSurface();
  ui.MaxButton->setCheckable(true);
  ui.MinButton->setCheckable(true);
  connect(&ctx_.device, &DeviceThread::frameRead, this, &SignalPage::showFrame);
  connect(&ctx_.repaintTimer, &QTimer::timeout, this, &SignalPage::repaint);
  connect(ui.Button_2D, &QAbstractButton::clicked, this, &SignalPage::Show2DPic);
  connect(ui.Button_3D, &QAbstractButton::clicked, this, &SignalPage::Show3DPic);
  connect(ui.Button_1D, &QAbstractButton::clicked, this, &SignalPage::Show1DPic);
  connect(ui.DACBu, &QAbstractButton::clicked, this, &SignalPage::ShowDACPic);
  connect(ui.tab_display, &QStackedWidget::currentChanged, this, &SignalPage::Dispaly_chagnge);
  connect(ui.comboboxXY, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &SignalPage::ChangeType);
  connect(ui.LineditIndex, &QLineEdit::textChanged, this, &SignalPage::ChangeIndex);
  connect(ui.Uart_Button, &QAbstractButton::clicked, this, &SignalPage::Get_Uart);
  connect(ui.NoiseBu, &QAbstractButton::clicked, this, &SignalPage::showNoise);
}

void SignalPage::showNoise() {
  if (!noiseDialog) {
    noiseDialog = new NoiseDialog(&ctx_.window, &ctx_.device);
    noiseDialog->setAttribute(Qt::WA_DeleteOnClose);
  }
  noiseDialog->show();
  noiseDialog->raise();
  noiseDialog->activateWindow();
}

SignalPage::~SignalPage() {
  delete noiseDialog.data(); // its capture is cancelled before the device thread stops
  if (SemaphoreDia* t = signalTable.data()) {
    disconnect(t, nullptr, this, nullptr);
    delete t;
  }
}

void SignalPage::makePictureSurface() {
  // widget_2D becomes the picture surface; it paints the picture of the current mode
  // from the newest snapshots: the last frame with its points, the session's DAC table.
  QWidget* old = ctx_.ui.widget_2D;
  // The surface belongs to the window, which outlives the page: once the page is gone
  // it paints nothing.
  auto dacCache = std::make_shared<DacPictureCache>();
  const QPointer<SignalPage> page(this);
  QWidget* surface = createPictureSurface(
      old->parentWidget(), [this, page, dacCache](QPainter& p, const QRect& area) {
        if (!page)
          return;
        const DeviceState& state = *ctx_.state;
        if (!state.ready || (displayMode != 1 && displayMode != 6)) {
          p.fillRect(area, ctx_.window.palette().window());
          return;
        }
        if (displayMode == 1) {
          const FrameSnapshotPtr f = lastFrame;
          static const FrameSnapshot none;
          const FrameSnapshot& frame = f ? *f : none;
          paint2DPicture(p, area, frame, state.info.tx, state.info.rx, frame.points,
                         state.maxCoordinate);
        } else {
          const DacTablePtr table = ctx_.session.dacTable();
          if (!table) {
            p.fillRect(area, Qt::white);
            return;
          }
          dacCache->paint(p, area, table);
        }
      });
  surface->setObjectName(QStringLiteral("widget_2D"));
  surface->setSizePolicy(old->sizePolicy());
  if (QLayout* layout = old->parentWidget()->layout())
    delete layout->replaceWidget(old, surface);
  delete old;
  ctx_.ui.widget_2D = surface;
}

void SignalPage::readDacTable() {
  callLogged(
      ctx_.device, this, [](DeviceSession& s) { return s.readDacTable(); },
      "frame set (0x60/0x61): read failed",
      [this] {
        if (displayMode == 6)
          ctx_.ui.widget_2D->update();
      });
}

void SignalPage::setDisplayMode(int mode) {
  displayMode = mode;
  // The device thread reads frames while the 2D picture or the test page is shown.
  ctx_.device.setFrameReads(displayMode == 1 || displayMode == 2);
}

// ---- Mode selection ----

void SignalPage::Show2DPic() {
  setDisplayMode(1);
  ctx_.ui.tab_display->setCurrentIndex(2);
  ctx_.window.update();
}

void SignalPage::ShowDACPic() {
  setDisplayMode(6);
  ctx_.ui.tab_display->setCurrentIndex(2);
  ctx_.window.update();
}

void SignalPage::Show3DPic() {
  setDisplayMode(3);
  ctx_.ui.tab_display->setCurrentIndex(0);
  ctx_.window.update();
}

void SignalPage::Show1DPic() {
  Ui::KYControllerClass& ui = ctx_.ui;
  ui.tab_display->setCurrentIndex(4);
  setDisplayMode(-1);
  // The scroll area deletes the table it held when it takes the new one.
  // The table starts from the last frame read (zeros when there is none of this size).
  FrameSnapshotPtr initial = ctx_.session.lastFrame();
  const int tx = std::max<int>(ctx_.state->info.tx, 0);
  const int rx = std::max<int>(ctx_.state->info.rx, 0);
  if (!initial || initial->tx != tx || initial->rx != rx) {
    auto zero = std::make_shared<FrameSnapshot>();
    zero->tx = tx;
    zero->rx = rx;
    zero->stride = rx;
    zero->values.assign(static_cast<size_t>(tx) * static_cast<size_t>(rx), 0);
    initial = zero;
  }
  signalTable = new SemaphoreDia(&ctx_.window, &ctx_.device, initial);
  ui.area_CDC->setWidget(signalTable);
  signalTable->show();
  ctx_.window.update();
  // A new table starts live: the lock buttons say so.
  ui.MaxButton->setChecked(false);
  ui.MinButton->setChecked(false);
  ui.MaxButton->setVisible(true);
  ui.MinButton->setVisible(true);
  connect(ui.MaxButton, &QAbstractButton::clicked, this, &SignalPage::SetCDCModelMax,
          Qt::UniqueConnection);
  connect(ui.MinButton, &QAbstractButton::clicked, this, &SignalPage::SetCDCModelMin,
          Qt::UniqueConnection);
  connect(signalTable, &SemaphoreDia::Destory, this, &SignalPage::SetVisdisable);
}

void SignalPage::Dispaly_chagnge(int index) {
  if (index != 4 && signalTable) {
    delete signalTable.data();
    signalTable = nullptr;
  }
  ctx_.window.update();
}

void SignalPage::SetVisdisable() {
  ctx_.ui.MaxButton->hide();
  ctx_.ui.MinButton->hide();
}

void SignalPage::SetCDCModelMax() {
  if (signalTable)
    signalTable->setHoldMode(ctx_.ui.MaxButton->isChecked() ? 1 : 0);
  ctx_.ui.MinButton->setChecked(false);
}

void SignalPage::SetCDCModelMin() {
  if (signalTable)
    signalTable->setHoldMode(ctx_.ui.MinButton->isChecked() ? 2 : 0);
  ctx_.ui.MaxButton->setChecked(false);
}

// ---- Repaint cycle ----

void SignalPage::repaint() {
  // Cells and the test map repaint themselves when they change; the columns follow a change.
  Table_design* info = ctx_.ui.InfoTable;
  if (takeColumnWidthChange(info)) {
    info->resizeColumnToContents(0);
    info->resizeColumnToContents(2);
  }
  paintSignalModes();
  refreshLivePicture(ctx_.ui.widget_2D);
}

void SignalPage::showFrame(const FrameSnapshotPtr& frame) {
  lastFrame = frame;
  if (displayMode == 1 || displayMode == 2)
    ctx_.ui.widget_2D->update();
}

void SignalPage::paintSignalModes() {
  Ui::KYControllerClass& ui = ctx_.ui;
  const bool ready = ctx_.state->ready;
  switch (displayMode) {
  case 1:
    ui.widget->hide();
    ui.scrollArea->hide();
    ui.scrollArea_2->hide();
    if (ready)
      ui.widget_2D->update();
    break;
  case 6:
    if (ready)
      ui.widget_2D->update();
    break;
  case -1:
    ui.widget->hide();
    ui.scrollArea->hide();
    ui.scrollArea_2->hide();
    break;
  default:
    break;
  }
  previousMode = displayMode;
}

// ---- Line selection ----

void SignalPage::ChangeType(int index) {
  lineAxis = index == 0 ? QStringLiteral("X") : QStringLiteral("Y");
}

void SignalPage::ChangeIndex(const QString& text) {
  Ui::KYControllerClass& ui = ctx_.ui;
  const int n = text.toInt(); // 0 when it is not a number
  const DeviceInfo& info = ctx_.state->info;
  const int limit = ui.comboboxXY->currentIndex() == 0 ? info.rx : info.tx;
  if (n > limit) {
    const QString message =
        tr("This number should be in the range of 1 to") + QString::number(limit);
    userPrompts().message(&ctx_.window, QMessageBox::Critical, tr("Critical"), message);
    // Putting the old index back must not run this check a second time.
    const QSignalBlocker block(ui.LineditIndex);
    ui.LineditIndex->setText(QString::number(lineIndex));
    return;
  }
  lineIndex = n;
}

// ---- Serial log ----

void SignalPage::Get_Uart() {
  ctx_.ui.Uart_Button->setEnabled(false);
  callLogged(
      ctx_.device, this, [](DeviceSession& s) { return s.readSerialLog(); },
      "serial log (0x64): read failed",
      [this] { ctx_.ui.Uart_Button->setEnabled(ctx_.state->ready && ctx_.state->serialLogRead); });
}
