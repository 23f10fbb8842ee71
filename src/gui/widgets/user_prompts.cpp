// The real message boxes and file dialogs behind the UserPrompts seam.
#include "gui/widgets/user_prompts.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {
// Shows message boxes and file dialogs through one process-wide object that can be swapped.
// Callers reach it by userPrompts(), and saveFileNameWithSuffix() goes the same way, so an
// installed replacement answers there too. message() waits in a nested event loop;
// withdrawMessages(), called while that loop runs, rejects the box and leaves its address in
// withdrawn_ for message() to find.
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
  open_.append(&box);
  const int answer = box.exec();
  open_.removeAll(&box);
  // A rejected box also ends exec(), so only withdrawn_ tells a withdrawal from a cancel. The
  // entry must go as well, because a later box may get the same stack address.
  return withdrawn_.removeAll(&box) > 0 ? QMessageBox::NoButton
                                        : static_cast<QMessageBox::StandardButton>(answer);
}

void UserPrompts::withdrawMessages(QWidget* parent) {
  for (const QPointer<QMessageBox>& box : open_) {
    if (!box || box->parentWidget() != parent)
      continue;
    withdrawn_.append(box.data());
    box->reject();
  }
}

QString UserPrompts::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) {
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

QString saveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter, const QString& suffix) {
  const QString path = userPrompts().saveFileName(parent, caption, dir, filter);
  // With suffix "json", "scan" becomes "scan.json" while "scan.txt" stays; a cancelled dialog
  // stays empty.
  if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
    return path;
  return path + QLatin1Char('.') + suffix;
}

UserPrompts& userPrompts() {
  return *slot();
}

// Replacing destroys the old object, so no reference from userPrompts() may be kept across this
// call.
void setUserPrompts(std::unique_ptr<UserPrompts> prompts) {
  slot() = prompts ? std::move(prompts) : std::make_unique<UserPrompts>();
}
