// KYController: display modes, the repaint cycle, the 2D/DAC pictures, the CDC table's
// lock buttons, the line selection and the serial-log button.
#include "gui/app/kycontroller.h"

#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/signal/signal_logs.h"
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

#include <cstdio>

// Switches the window between its signal views and keeps the visible one fresh. The mode buttons
// set displayMode, which decides whether the device thread reads frames, which picture the shared
// 2D surface paints and which widgets are hidden. New frames arrive through showFrame, while the
// repaint timer and paint events both go through paintSignalModes. The CDC table lives only while
// its page is current: Show1DPic builds it and leaving the page deletes it. Device reads run as
// calls on the device thread, with a second callback that updates the widgets.
void KYController::connectSignalViews() {
  // widget_2D becomes the picture surface; it paints the picture of the current mode
  // from the newest snapshots: the last frame with its points, the session's DAC table.
  QWidget* old = ui->widget_2D;
  // The paint callback holds a shared reference, so the cache lives as long as the callback and is
  // reused from one paint to the next.
  auto dacCache = std::make_shared<DacPictureCache>();
  QWidget* surface =
      createPictureSurface(old->parentWidget(), [this, dacCache](QPainter& p, const QRect& area) {
        if (!state_->ready || (displayMode != 1 && displayMode != 6)) {
          p.fillRect(area, palette().window());
          return;
        }
        if (displayMode == 1) {
          // The local shared pointer keeps this frame alive for the whole paint. Before the first
          // frame, the empty static snapshot stands in for it.
          const FrameSnapshotPtr f = lastFrame;
          static const FrameSnapshot none;
          const FrameSnapshot& frame = f ? *f : none;
          paint2DPicture(p, area, frame, state_->info.tx, state_->info.rx, frame.points,
                         state_->maxCoordinate);
        } else {
          const DacTablePtr table = session_.dacTable();
          if (!table) {
            p.fillRect(area, Qt::white);
            return;
          }
          dacCache->paint(p, area, table);
        }
      });
  surface->setObjectName(QStringLiteral("widget_2D"));
  surface->setSizePolicy(old->sizePolicy());
  // replaceWidget hands back the old layout item, which the caller must delete. That does not
  // delete the old widget, hence the separate delete below.
  if (QLayout* layout = old->parentWidget()->layout())
    delete layout->replaceWidget(old, surface);
  delete old;
  // Later code reaches the surface through the ui pointer, which would otherwise dangle after the
  // delete.
  ui->widget_2D = surface;

  ui->MaxButton->setCheckable(true);
  ui->MinButton->setCheckable(true);
  connect(repaintTimer_, &QTimer::timeout, this, &KYController::repaint);
  connect(ui->Button_2D, &QAbstractButton::clicked, this, &KYController::Show2DPic);
  connect(ui->Button_3D, &QAbstractButton::clicked, this, &KYController::Show3DPic);
  connect(ui->Button_1D, &QAbstractButton::clicked, this, &KYController::Show1DPic);
  connect(ui->DACBu, &QAbstractButton::clicked, this, &KYController::ShowDACPic);
  connect(ui->tab_display, &QStackedWidget::currentChanged, this, &KYController::Dispaly_chagnge);
  connect(ui->comboboxXY, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &KYController::ChangeType);
  connect(ui->LineditIndex, &QLineEdit::textChanged, this, &KYController::ChangeIndex);
  connect(ui->Uart_Button, &QAbstractButton::clicked, this, &KYController::Get_Uart);
}

KYController::SignalTableGuard::~SignalTableGuard() {
  if (SemaphoreDia* t = table->data()) {
    // Disconnecting first keeps signals sent during the table's destruction, such as Destory, from
    // reaching the owner's slots.
    QObject::disconnect(t, nullptr, owner, nullptr);
    delete t;
  }
}

void KYController::readDacTable() {
  device_->call(
      this,
      [](DeviceSession& s) {
        return s.readDacTable() < 0 ? deviceErrorOr("frame set (0x60/0x61): read failed")
                                    : std::string();
      },
      [this](const std::string& error) {
        if (!error.empty())
          warnPrintf("device: %s\n", error.c_str());
        // Only mode 6 shows the DAC table, so other modes need no repaint. The update also follows
        // a failed read.
        if (displayMode == 6)
          ui->widget_2D->update();
      });
}

void KYController::updateFrameReads() {
  // Mode 1 paints live frames and mode 2 is set by a running sensor test; other modes stop the
  // reads. Callers must set displayMode first.
  if (device_)
    device_->setFrameReads(displayMode == 1 || displayMode == 2);
}

// ---- Mode selection ----

void KYController::Show2DPic() {
  displayMode = 1;
  updateFrameReads();
  // Changing the page runs Dispaly_chagnge at once, which deletes an open CDC table. Coming from
  // the DAC picture the page is already 2 and no signal comes, so update() is called here as well.
  ui->tab_display->setCurrentIndex(2);
  update();
}

void KYController::ShowDACPic() {
  displayMode = 6;
  updateFrameReads();
  ui->tab_display->setCurrentIndex(2);
  update();
}

void KYController::Show3DPic() {
  displayMode = 3;
  updateFrameReads();
  ui->tab_display->setCurrentIndex(0);
  update();
}

void KYController::Show1DPic() {
  ui->tab_display->setCurrentIndex(4);
  displayMode = -1;
  updateFrameReads();
  // The scroll area deletes the table it held when it takes the new one.
  // The table starts from the last frame read (zeros when there is none of this size).
  FrameSnapshotPtr initial = session_.lastFrame();
  // Negative sizes are clamped because the cast to size_t below would turn them into a huge
  // allocation. With tx 4 and rx 6 the blank frame gets 24 zeros and a stride of 6.
  const int tx = std::max<int>(state_->info.tx, 0);
  const int rx = std::max<int>(state_->info.rx, 0);
  if (!initial || initial->tx != tx || initial->rx != rx) {
    auto zero = std::make_shared<FrameSnapshot>();
    zero->tx = tx;
    zero->rx = rx;
    zero->stride = rx;
    zero->values.assign(static_cast<size_t>(tx) * static_cast<size_t>(rx), 0);
    initial = zero;
  }
  signalTable = new SemaphoreDia(this, device_, initial);
  ui->area_CDC->setWidget(signalTable);
  signalTable->show();
  update();
  // A new table starts live: the lock buttons say so.
  ui->MaxButton->setChecked(false);
  ui->MinButton->setChecked(false);
  // Shown only after setWidget: a Destory signal from the replaced table would run SetVisdisable
  // and hide the buttons again.
  ui->MaxButton->setVisible(true);
  ui->MinButton->setVisible(true);
  // This method runs on each click of the 1D button. Without UniqueConnection the slot would be
  // connected again and run several times per click.
  connect(ui->MaxButton, &QAbstractButton::clicked, this, &KYController::SetCDCModelMax,
          Qt::UniqueConnection);
  connect(ui->MinButton, &QAbstractButton::clicked, this, &KYController::SetCDCModelMin,
          Qt::UniqueConnection);
  connect(signalTable, &SemaphoreDia::Destory, this, &KYController::SetVisdisable);
}

void KYController::Dispaly_chagnge(int index) {
  if (index != 4 && signalTable) {
    delete signalTable.data();
    signalTable = nullptr;
  }
  update();
}

void KYController::SetVisdisable() {
  ui->MaxButton->hide();
  ui->MinButton->hide();
}

void KYController::SetCDCModelMax() {
  // Hold mode 1 belongs to the Max button, 2 to the Min button, and 0 returns the table to live
  // values when the button is released.
  if (signalTable)
    signalTable->setHoldMode(ui->MaxButton->isChecked() ? 1 : 0);
  // setChecked does not emit clicked, so SetCDCModelMin does not run and reset the hold mode just
  // set.
  ui->MinButton->setChecked(false);
}

void KYController::SetCDCModelMin() {
  if (signalTable)
    signalTable->setHoldMode(ui->MinButton->isChecked() ? 2 : 0);
  ui->MaxButton->setChecked(false);
}

// ---- Repaint cycle ----

void KYController::repaint() {
  // Cells and the test map repaint themselves when they change; the columns follow a change.
  if (takeColumnWidthChange(ui->InfoTable)) {
    ui->InfoTable->resizeColumnToContents(0);
    ui->InfoTable->resizeColumnToContents(2);
  }
  paintSignalModes();
  refreshLivePicture(ui->widget_2D);
}

void KYController::showFrame(const FrameSnapshotPtr& frame) {
  // The frame is kept in all modes, so switching to the 2D picture has something to paint at once.
  lastFrame = frame;
  if (displayMode == 1 || displayMode == 2)
    ui->widget_2D->update();
}

void KYController::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  paintSignalModes();
}

void KYController::paintSignalModes() {
  const bool ready = state_->ready;
  // Mode 2 falls to the default branch, so the test map's scroll area that setUpTestPage shows
  // stays visible.
  switch (displayMode) {
  case 1:
    ui->widget->hide();
    ui->scrollArea->hide();
    ui->scrollArea_2->hide();
    if (ready)
      ui->widget_2D->update();
    break;
  case 6:
    if (ready)
      ui->widget_2D->update();
    break;
  case -1:
    ui->widget->hide();
    ui->scrollArea->hide();
    ui->scrollArea_2->hide();
    break;
  default:
    break;
  }
  previousMode = displayMode;
}

// ---- Line selection ----

void KYController::ChangeType(int index) {
  lineAxis = index == 0 ? QStringLiteral("X") : QStringLiteral("Y");
}

void KYController::ChangeIndex(const QString& text) {
  const int n = text.toInt(); // 0 when it is not a number
  const DeviceInfo& info = state_->info;
  // X lines are bounded by rx and Y lines by tx. With rx 30 and tx 16, "20" is accepted for X but
  // refused for Y.
  const int limit = ui->comboboxXY->currentIndex() == 0 ? info.rx : info.tx;
  if (n > limit) {
    const QString message =
        tr("This number should be in the range of 1 to") + QString::number(limit);
    userPrompts().message(this, QMessageBox::Critical, tr("Critical"), message);
    // Putting the old index back must not run this check a second time.
    const QSignalBlocker block(ui->LineditIndex);
    ui->LineditIndex->setText(QString::number(lineIndex));
    return;
  }
  lineIndex = n;
}

// ---- Serial log ----

void KYController::Get_Uart() {
  // The button stays off until the read ends, so a second click cannot queue another one.
  ui->Uart_Button->setEnabled(false);
  device_->call(
      this,
      [](DeviceSession& s) {
        return s.readSerialLog() < 0 ? deviceErrorOr("serial log (0x64): read failed")
                                     : std::string();
      },
      [this](const std::string& error) {
        if (!error.empty())
          warnPrintf("device: %s\n", error.c_str());
        // The state is looked at when the read ends, not when it started: a controller lost
        // meanwhile leaves the button off.
        ui->Uart_Button->setEnabled(state_->ready && state_->serialLogRead);
      });
}
