// TestDialog: the modal progress and result dialog of the sensor test.
#include "gui/sensortest/testdialog.h"

#include "ui_testdialog.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

// Shows the progress of one test and then its verdict. SetProcess moves the bar while the test
// runs; showVerdict stores the verdict, marks the dialog decided and has render() draw it from the
// stored copy, which a language change does again. Until then key presses close nothing;
// afterwards a key, the button or the one-shot timer hides the dialog. The auto-close time must be
// set before showVerdict, which reads it once.
TestDialog::TestDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TestDialog>()) {
  ui->setupUi(this);
  setFixedSize(379, 660);
  ui->reasonLabel->hide();
  ui->warningText->hide();
  // A title bar without close and context-help buttons: only "close" ends the dialog.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  connect(ui->pushButton, &QPushButton::clicked, this, &QWidget::hide);
  autoClose_ = new QTimer(this);
  autoClose_->setSingleShot(true);
  // Closing by hand also ends the countdown; a timer left running would hide the dialog again
  // after it had been reopened.
  connect(ui->pushButton, &QPushButton::clicked, autoClose_, &QTimer::stop);
  connect(autoClose_, &QTimer::timeout, this, [this] {
    if (ui->pushButton->isEnabled())
      hide();
  });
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

QLabel* TestDialog::reasonLabel() const {
  return ui->reasonLabel;
}

QPlainTextEdit* TestDialog::warningText() const {
  return ui->warningText;
}

QString TestDialog::verdictText(const QString& text) {
  // The verdicts as the engine names them (and files them, untranslated).
  static const char* const kVerdicts[] = {
      QT_TRANSLATE_NOOP("TestDialog", "OK"),
      QT_TRANSLATE_NOOP("TestDialog", "Open ciruit"),
      QT_TRANSLATE_NOOP("TestDialog", "Short ciruit"),
      QT_TRANSLATE_NOOP("TestDialog", "Out Flatness"),
      QT_TRANSLATE_NOOP("TestDialog", "Failed"),
  };
  // Whole, case-sensitive match, so the table's spelling has to equal the filed text; any other
  // text comes back untranslated.
  for (const char* v : kVerdicts)
    if (text == QLatin1String(v))
      return tr(v);
  return text;
}

void TestDialog::showVerdict(const Verdict& verdict) {
  verdict_ = verdict;
  decided_ = true;
  render();
  if (autoCloseSeconds_ > 0)
    autoClose_->start(autoCloseSeconds_ * 1000);
}

void TestDialog::render() {
  const Verdict& v = verdict_;
  QString text = verdictText(v.text);
  QString reason = v.reason;
  // An abort outranks a missing report: "Disconnect" appears with the given reason, whatever filed
  // says.
  if (v.aborted) {
    text = tr("Disconnect");
  } else if (!v.filed) {
    // Built before text is replaced, so the verdict survives in the reason: an unfiled "OK" with
    // reason "disk full" reads "OK, but the report could not be written.", then "disk full" on its
    // own line, under "Not filed".
    reason = tr("%1, but the report could not be written.").arg(text) +
             (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason);
    text = tr("Not filed");
  }
  // Compares the stored verdict, since text is already translated or replaced here.
  const bool ok = !v.aborted && v.filed && v.text == QLatin1String("OK");
  ui->label->setText(text);
  ui->label->setStyleSheet(ok ? QStringLiteral("background-color : green")
                              : QStringLiteral("background-color : red"));
  ui->reasonLabel->setText(reason);
  ui->reasonLabel->setVisible(!reason.isEmpty());
  ui->warningText->setPlainText(v.warnings.join(QLatin1Char('\n')));
  ui->warningText->setVisible(!v.warnings.isEmpty());
}

void TestDialog::SetProcess(int value) {
  ui->progressBar->setValue(value);
  // Paints at once instead of waiting for the event loop.
  repaint();
}

void TestDialog::keyPressEvent(QKeyEvent* event) {
  event->accept();
  const int key = event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (decided_ && ui->pushButton->isEnabled()) {
    if (enter || key == Qt::Key_Space || key == Qt::Key_Escape) {
      autoClose_->stop();
      hide();
    }
    return;
  }
  // A held key repeats; only its first press counts as a scan.
  if (enter && !event->isAutoRepeat())
    emit scanRefused();
}

void TestDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    // Puts the form's own texts back, so a verdict has to be drawn again after it.
    ui->retranslateUi(this);
    if (decided_)
      render();
  }
  QDialog::changeEvent(event);
}
