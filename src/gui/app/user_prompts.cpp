// The real message boxes and file dialogs behind the UserPrompts seam.
#include "gui/app/user_prompts.h"

#include <QFileDialog>

namespace {
// Keeps the one UserPrompts object that the whole program asks, and lets setUserPrompts() exchange
// it. The base class shows modal Qt dialogs and returns the answer once they close; a replacement
// overrides its methods. The slot is filled on first use and never set to null by the setter, so
// userPrompts() dereferences it without a check.
std::unique_ptr<UserPrompts>& slot() {
  static std::unique_ptr<UserPrompts> prompts = std::make_unique<UserPrompts>();
  return prompts;
}
} // namespace

QMessageBox::StandardButton UserPrompts::message(QWidget* parent, QMessageBox::Icon icon,
                                                 const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, title, text, buttons, parent);
  if (defaultButton != QMessageBox::NoButton)
    box.setDefaultButton(defaultButton);
  // exec() returns the pressed standard button as an int.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString UserPrompts::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) {
  // A cancelled dialog gives a null string.
  return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString UserPrompts::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString UserPrompts::existingDirectory(QWidget* parent, const QString& caption,
                                       const QString& dir) {
  return QFileDialog::getExistingDirectory(parent, caption, dir);
}

// The reference is good only until the next setUserPrompts(), so fetch it anew for each use.
UserPrompts& userPrompts() {
  return *slot();
}

void setUserPrompts(std::unique_ptr<UserPrompts> prompts) {
  // The assignment destroys the previous object; null installs the dialogs again.
  slot() = prompts ? std::move(prompts) : std::make_unique<UserPrompts>();
}
