// titleBar: builds its widgets, maximises the top-level window and toggles its state.
#include "gui/widgets/titlebar.h"

#include "ui_titlebar.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>

#ifdef Q_OS_WIN
#include <cstdio>
#include <windows.h>
#endif

titleBar::titleBar(QWidget* parent) : QFrame(parent), ui(std::make_unique<Ui::titleBar>()) {
  ui->setupUi(this);
  // Maximised from the start: the main window opens maximised when it is shown.
  window()->setWindowState(window()->windowState() | Qt::WindowMaximized);
  ui->ResizeBu->setIcon(QIcon(QStringLiteral(":/title/res/min.png")));
  retranslateStation();
  retranslateLock();
  // Between the caption and the buttons, where the spacer was: the spacer goes after it.
  controllerBox_ = new QComboBox(this);
  controllerBox_->setObjectName(QStringLiteral("ControllerBox"));
  controllerBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  controllerBox_->hide();
  if (QLayoutItem* spacer = ui->gridLayout->itemAtPosition(0, 2)) {
    ui->gridLayout->removeItem(spacer);
    auto* row = new QHBoxLayout;
    row->addWidget(controllerBox_);
    row->addItem(spacer);
    ui->gridLayout->addLayout(row, 0, 2);
  }
  connect(ui->CloseBu, &QToolButton::clicked, this, [this] { window()->close(); });
  connect(ui->MinsizeBu, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
  connect(ui->ResizeBu, &QToolButton::clicked, this, &titleBar::ResizeShow);
#ifdef Q_OS_WIN
  // Let the system commands reach the window even from lower-integrity processes.
  const BOOL res = ChangeWindowMessageFilterEx(reinterpret_cast<HWND>(window()->winId()),
                                               WM_SYSCOMMAND, MSGFLT_ALLOW, nullptr);
  std::printf("ChangeWindowMessageFilterEx res=%d\n", res ? 1 : 0);
#endif
}

titleBar::~titleBar() = default;

QComboBox* titleBar::controllerBox() const {
  return controllerBox_;
}

QToolButton* titleBar::languageButton() const {
  return ui->LanguageBu;
}
QToolButton* titleBar::stationButton() const {
  return ui->StationBu;
}
QToolButton* titleBar::lockButton() const {
  return ui->LockBu;
}

void titleBar::showLockMode(bool lockSet, bool engineer) {
  lockSet_ = lockSet;
  engineer_ = engineer;
  retranslateLock();
}

QToolButton* titleBar::resizeButton() const {
  return ui->ResizeBu;
}
QLabel* titleBar::nameLabel() const {
  return ui->Name;
}

void titleBar::ResizeShow() {
  QWidget* top = window();
  if (top->isMaximized()) {
    top->showNormal();
    ui->ResizeBu->setIcon(QIcon(QStringLiteral(":/title/res/max.png")));
  } else {
    top->showMaximized();
    ui->ResizeBu->setIcon(QIcon(QStringLiteral(":/title/res/min.png")));
  }
}

void titleBar::paintEvent(QPaintEvent*) {
  // Style sheets reach a plain frame's background only through the style.
  QStyleOption opt;
  opt.initFrom(this);
  QPainter p(this);
  style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}

void titleBar::changeEvent(QEvent* event) {
  // The caption keeps the version the main window set; only the Station button follows
  // the language.
  if (event->type() == QEvent::LanguageChange) {
    retranslateStation();
    retranslateLock();
  }
  QFrame::changeEvent(event);
}

void titleBar::retranslateStation() {
  QToolButton* b = ui->StationBu;
  b->setText(tr("Station"));
  b->setToolTip(tr("The station's latest tests, yields and failing lines"));
  fitWidth(b);
}

void titleBar::retranslateLock() {
  QToolButton* b = ui->LockBu;
  b->setVisible(lockSet_);
  if (engineer_) {
    b->setText(tr("Engineer: Lock"));
    b->setToolTip(tr("Engineer mode. Click to return to operator mode."));
  } else {
    b->setText(tr("Operator: Unlock"));
    b->setToolTip(tr("Operator mode: Set, parameter writes and import, board type, firmware "
                     "update, key regions, calibration and rotation need the engineer "
                     "password. Click to enter it."));
  }
  fitWidth(b);
}

void titleBar::fitWidth(QToolButton* b) {
  const int width = std::max(48, b->fontMetrics().horizontalAdvance(b->text()) + 16);
  b->setStyleSheet(QStringLiteral("QToolButton{width:%1px;}").arg(width));
}
