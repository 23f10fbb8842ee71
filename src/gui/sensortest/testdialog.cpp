// TestDialog: the modal progress and result dialog of the sensor test.
#include "gui/sensortest/testdialog.h"

#include "ui_testdialog.h"

#include <QKeyEvent>

TestDialog::TestDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TestDialog>()) {
  ui->setupUi(this);
  setFixedSize(379, 500);
  // A title bar without close and context-help buttons: only "close" ends the dialog.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  connect(ui->pushButton, &QPushButton::clicked, this, &QWidget::hide);
}

TestDialog::~TestDialog() = default;

QLabel* TestDialog::resultLabel() const {
  return ui->label;
}

QProgressBar* TestDialog::progressBar() const {
  return ui->progressBar;
}

QPushButton* TestDialog::closeButton() const {
  return ui->pushButton;
}

void TestDialog::showVerdict(const QString& text, bool aborted) {
  ui->label->setText(text);
  if (text == QLatin1String("OK"))
    ui->label->setStyleSheet(QStringLiteral("background-color : green"));
  else if (text == QLatin1String("Failed"))
    ui->label->setStyleSheet(QStringLiteral("background-color : red"));
  if (aborted) {
    ui->label->setStyleSheet(QStringLiteral("background-color : red"));
    ui->label->setText(tr("Disconnect"));
  }
}

void TestDialog::SetProcess(int value) {
  ui->progressBar->setValue(value);
  repaint();
}

void TestDialog::keyPressEvent(QKeyEvent* event) {
  event->accept();
}

void TestDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    // The result label keeps its verdict; only the fixed texts are translated again.
    const QString verdict = ui->label->text();
    const bool decided =
        ui->progressBar->value() == 100 && !verdict.contains(QLatin1String("<html>"));
    ui->retranslateUi(this);
    if (decided)
      ui->label->setText(verdict);
  }
  QDialog::changeEvent(event);
}
