// The verdict and counters panel of the main window.
#include "gui/sensortest/verdict_panel.h"

#include "gui/sensortest/testdialog.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// Shows the last barcode with its verdict and reason beside two rows of counters. The show
// functions store what they are given and call render(), which rebuilds the texts from that state,
// so a language change needs nothing but another render(). The scan message is the exception: its
// text lives only in its label, and a new test or verdict clears it. Counters and verdict are
// stored apart, so either can change without disturbing the other.
QLabel* makeLabel(QWidget* parent, const char* name, int pointSize, bool bold) {
  auto* l = new QLabel(parent);
  l->setObjectName(QLatin1String(name));
  QFont f = l->font();
  // 0 keeps the label's inherited size; QFont accepts only sizes above zero.
  if (pointSize > 0)
    f.setPointSize(pointSize);
  f.setBold(bold);
  l->setFont(f);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  return l;
}

} // namespace

VerdictPanel::VerdictPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("verdictPanel"));
  // One strip across the window: the panel on the left, the verdict in the middle, the
  // counters on the right.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(12);
  barcode_ = makeLabel(this, "label_LastBarcode", 16, true);
  barcode_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  verdict_ = makeLabel(this, "label_LastVerdict", 26, true);
  verdict_->setMinimumSize(160, 50);
  reason_ = makeLabel(this, "label_LastReason", 11, true);
  reason_->setStyleSheet(QStringLiteral("color: #c00000;"));
  message_ = makeLabel(this, "label_ScanMessage", 0, true);
  message_->setStyleSheet(QStringLiteral("color: #c00000;"));
  // Undoes the wrapping makeLabel turned on, so the message stays on one line within the fixed
  // height.
  message_->setWordWrap(false);
  // The strip keeps its height whatever it shows.
  setFixedHeight(72);
  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  left->addWidget(barcode_);
  left->addWidget(message_);
  auto* middle = new QVBoxLayout;
  middle->setSpacing(0);
  middle->addWidget(verdict_);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addWidget(reason_);
  // Left, middle and right share the spare width 2:1:2; the counters, added without a stretch,
  // keep to the width they need.
  row->addLayout(left, 2);
  row->addLayout(middle, 1);
  row->addLayout(right, 2);

  auto* counts = new QGridLayout;
  counts->setContentsMargins(0, 0, 0, 0);
  counts->setHorizontalSpacing(6);
  counts->setVerticalSpacing(1);
  shiftTitle_ = makeLabel(this, "label_ShiftTitle", 0, true);
  shift_ = makeLabel(this, "label_ShiftCounts", 11, false);
  resetTitle_ = makeLabel(this, "label_ResetTitle", 0, true);
  sinceReset_ = makeLabel(this, "label_ResetCounts", 11, false);
  // The counters are read as lines of a table, so they give up makeLabel's centring and wrapping.
  for (QLabel* l : {shiftTitle_, resetTitle_, shift_, sinceReset_}) {
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setWordWrap(false);
  }
  resetButton_ = new QPushButton(this);
  resetButton_->setObjectName(QStringLiteral("pushButton_ResetCounters"));
  // Never the window's default button: a scan's Enter must not reach it.
  resetButton_->setAutoDefault(false);
  counts->addWidget(shiftTitle_, 0, 0);
  counts->addWidget(shift_, 0, 1);
  counts->addWidget(resetTitle_, 1, 0);
  counts->addWidget(sinceReset_, 1, 1);
  counts->addWidget(resetButton_, 1, 2);
  row->addLayout(counts);
  connect(resetButton_, &QPushButton::clicked, this, &VerdictPanel::resetRequested);
  // Titles, button text and placeholders are set only in render(), so the panel needs one pass
  // before anything is reported to it.
  render();
}

// One decimal for the yield: 92.46 gives "FPY 92.5%". Without a yield a dash stands in its place,
// so it can't be mistaken for 0%.
QString VerdictPanel::countsText(const ShiftCounts& c) {
  const std::optional<double> fpy = c.firstPassYield();
  return tr("tested %1 · OK %2 · NG %3 · FPY %4")
      .arg(c.tested)
      .arg(c.ok)
      .arg(c.ng)
      .arg(fpy ? QString::number(*fpy, 'f', 1) + QLatin1Char('%') : QStringLiteral("–"));
}

// The previous verdict and reason stay stored but are not drawn in this state; the next
// showVerdict overwrites them.
void VerdictPanel::showTesting(const QString& barcode) {
  shown_ = Shown::Testing;
  lastBarcode_ = barcode;
  message_->clear();
  render();
}

// ok alone decides between green "OK" and red "NG"; the verdict text is kept untranslated and
// translated on each render.
void VerdictPanel::showVerdict(const QString& barcode, bool ok, const QString& verdict,
                               const QString& reason) {
  shown_ = Shown::Verdict;
  lastBarcode_ = barcode;
  lastOk_ = ok;
  lastVerdict_ = verdict;
  lastReason_ = reason;
  message_->clear();
  render();
}

// Leaves the barcode, verdict and counters as they are. Empty text hides the label, and a language
// change does not retranslate a message already showing.
void VerdictPanel::showMessage(const QString& text) {
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
}

// Replaces both rows together. A non-empty error takes precedence over any counts passed with it;
// a missing count without an error shows as "…".
void VerdictPanel::showCounts(const std::optional<ShiftCounts>& shift, const QDateTime& shiftStart,
                              const std::optional<ShiftCounts>& sinceReset, const QDateTime& reset,
                              const QString& error) {
  shiftCounts_ = shift;
  shiftStart_ = shiftStart;
  resetCounts_ = sinceReset;
  reset_ = reset;
  countsError_ = error;
  render();
}

// render() never touches the button's visibility, so this setting holds until the next call.
void VerdictPanel::setResetAllowed(bool allowed) {
  resetButton_->setVisible(allowed);
}

void VerdictPanel::render() {
  const QString noBarcode = tr("(no barcode)");
  switch (shown_) {
  case Shown::Nothing:
    barcode_->setText(tr("Scan a barcode to test"));
    verdict_->setText(QStringLiteral("—"));
    verdict_->setStyleSheet(QStringLiteral("color: #808080;"));
    reason_->clear();
    break;
  case Shown::Testing:
    barcode_->setText(lastBarcode_.isEmpty() ? noBarcode : lastBarcode_);
    verdict_->setText(tr("Testing…"));
    verdict_->setStyleSheet(QStringLiteral("color: #404040;"));
    reason_->clear();
    break;
  case Shown::Verdict:
    barcode_->setText(lastBarcode_.isEmpty() ? noBarcode : lastBarcode_);
    verdict_->setText(lastOk_ ? tr("OK") : tr("NG"));
    verdict_->setStyleSheet(lastOk_ ? QStringLiteral("color: white; background-color: #1a8f2a;")
                                    : QStringLiteral("color: white; background-color: #c00000;"));
    reason_->setText(lastOk_ ? QString()
                             : QStringList{TestDialog::verdictText(lastVerdict_), lastReason_}
                                   .filter(QRegularExpression(QStringLiteral("\\S")))
                                   .join(QStringLiteral(": ")));
    break;
  }
  // Has to follow the switch, which sets or clears the reason this test looks at.
  reason_->setVisible(!reason_->text().isEmpty());
  message_->setVisible(!message_->text().isEmpty());

  shiftTitle_->setText(
      shiftStart_.isValid()
          ? tr("Shift since %1:").arg(shiftStart_.toString(QStringLiteral("HH:mm")))
          : tr("Shift:"));
  // The reset time is converted to local time and carries its date, as it may lie days back; the
  // shift start is printed in the time it came with, hours and minutes only.
  resetTitle_->setText(
      reset_.isValid()
          ? tr("Since %1:").arg(reset_.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
          : tr("Since reset:"));
  resetButton_->setText(tr("Reset"));
  resetButton_->setToolTip(tr("Start the counters below the shift's again from now"));
  if (!countsError_.isEmpty()) {
    shift_->setText(tr("history not readable"));
    // The row says only that reading failed; the cause is in the tool tip of the shift counts.
    shift_->setToolTip(countsError_);
    sinceReset_->setText(tr("history not readable"));
  } else {
    // Clears the cause of an earlier failure, which would otherwise stay on good counts.
    shift_->setToolTip(QString());
    shift_->setText(shiftCounts_ ? countsText(*shiftCounts_) : QStringLiteral("…"));
    sinceReset_->setText(resetCounts_ ? countsText(*resetCounts_) : QStringLiteral("…"));
  }
}

void VerdictPanel::changeEvent(QEvent* event) {
  // Translated texts are made only in render(), so running it again is enough to switch the
  // language.
  if (event->type() == QEvent::LanguageChange)
    render();
  QWidget::changeEvent(event);
}
