// CheckOutEdit: black border while the text matches, red border and a tool tip when not.
#include "gui/widgets/checkoutedit.h"

#include <QToolTip>

namespace {
QRegularExpression anchored(const QString& pattern) {
  // The whole text must match, whatever anchors the pattern itself carries.
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}
} // namespace

CheckOutEdit::CheckOutEdit(QWidget* parent)
    : QLineEdit(parent), pattern_(anchored(QStringLiteral("^.{1,}$"))), message_(tr("Illegal!")) {
  if (objectName().isEmpty())
    setObjectName(QStringLiteral("CheckOutEdit"));
  resize(400, 24);
  connect(this, &QLineEdit::textChanged, this, &CheckOutEdit::CheckInput);
}

void CheckOutEdit::setPattern(const QString& pattern, const QString& message) {
  pattern_ = anchored(pattern);
  message_ = message;
}

void CheckOutEdit::replaceMessage(const QString& message) {
  message_ = message;
}

void CheckOutEdit::setChecking(bool on) {
  checking_ = on;
}

bool CheckOutEdit::isValid() const {
  if (!checking_)
    return true;
  return pattern_.isValid() && pattern_.match(text()).hasMatch();
}

void CheckOutEdit::markInvalid() {
  setStyleSheet(QStringLiteral("border:1px solid red"));
}

void CheckOutEdit::CheckInput() {
  if (isValid()) {
    setStyleSheet(QStringLiteral("border:1px solid black"));
    QToolTip::hideText();
  } else {
    QToolTip::showText(mapToGlobal(QPoint(10, 10)), message_, this);
    setStyleSheet(QStringLiteral("border:1px solid red"));
  }
}
