// UserPrompts: the one seam through which the windows ask the operator (message boxes,
// file and folder dialogs). Tests install a recording fake that answers from a script.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

class UserPrompts {
public:
  virtual ~UserPrompts() = default;
  // A message box; returns the button chosen, or NoButton when the question was
  // withdrawn while it was open.
  virtual QMessageBox::StandardButton
  message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
          QMessageBox::StandardButtons buttons = QMessageBox::Ok,
          QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
  // File dialogs; an empty text when the operator cancels.
  virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter);
  virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter);
  virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir);
  // A password, typed without showing it; *ok false when the operator cancels.
  virtual QString password(QWidget* parent, const QString& title, const QString& label, bool* ok);
  // Closes the message boxes of parent that are still open (their question no longer
  // applies); their message() returns NoButton.
  virtual void withdrawMessages(QWidget* parent);

private:
  QList<QPointer<QMessageBox>> open_;
  QList<QMessageBox*> withdrawn_;
};

// The process-wide prompts: the real dialogs unless a test installed others.
UserPrompts& userPrompts();
// A save dialog through userPrompts(); a name chosen without an extension gets
// ".<suffix>", so that the file shows up under the import dialog's filter.
QString saveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter, const QString& suffix);
// Installs prompts (nullptr restores the real dialogs).
void setUserPrompts(std::unique_ptr<UserPrompts> prompts);
