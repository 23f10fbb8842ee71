// UserPrompts: the one seam through which the windows ask the operator (message boxes,
// file and folder dialogs). Tests install a recording fake that answers from a script.
#pragma once

#include <QMessageBox>
#include <QString>

#include <memory>

class QWidget;

class UserPrompts {
public:
  virtual ~UserPrompts() = default;
  // A message box; returns the button chosen.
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
};

// The process-wide prompts: the real dialogs unless a test installed others.
UserPrompts& userPrompts();
// Installs prompts (nullptr restores the real dialogs).
void setUserPrompts(std::unique_ptr<UserPrompts> prompts);
