// CheckOutEdit: a single-line text field that checks its whole text against a pattern.
#pragma once

#include <QLineEdit>
#include <QRegularExpression>

class CheckOutEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit CheckOutEdit(QWidget* parent = nullptr);

  // Replaces the pattern (matched against the whole text) and the tool tip message.
  void setPattern(const QString& pattern, const QString& message);
  void replaceMessage(const QString& message);
  void setChecking(bool on);
  // True when checking is off, otherwise whether the whole text matches.
  bool isValid() const;
  void markInvalid();

  QString message() const { return message_; }
  bool checking() const { return checking_; }

public slots:
  void CheckInput();

private:
  QRegularExpression pattern_;
  QString message_;
  bool checking_ = true;
};
