// The real message boxes and file dialogs behind the UserPrompts seam.
#include "gui/widgets/user_prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QSpacerItem>

#include <algorithm>

namespace {
std::unique_ptr<UserPrompts>& slot() {
  static std::unique_ptr<UserPrompts> prompts = std::make_unique<UserPrompts>();
  return prompts;
}

// Room for a window frame's icon and its three buttons beside the title; a box made wider
// for its title stops at kTitleBoxLimit.
constexpr int kTitleFrameRoom = 150;
constexpr int kTitleBoxLimit = 720;

int titleRoomOf(const QMessageBox& box) {
  // The window manager's title font is not known here: the box's own font in bold, and
  // room for the frame's icon and its three buttons beside it.
  QFont font = box.font();
  font.setBold(true);
  return std::min(QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleFrameRoom,
                  kTitleBoxLimit);
}

void keepTitleWhole(QMessageBox& box) {
  // A message box is as narrow as its text; a short text ("Empty Input") left the window
  // manager room for "Wa…ing" only. The box sizes itself from its layout, so the width
  // goes in as a spacer across the layout's columns.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid)
    return;
  grid->addItem(new QSpacerItem(titleRoomOf(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

QMessageBox::StandardButton UserPrompts::message(QWidget* parent, QMessageBox::Icon icon,
                                                 const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, title, text, buttons, parent);
  if (defaultButton != QMessageBox::NoButton)
    box.setDefaultButton(defaultButton);
  keepTitleWhole(box);
  open_.append(&box);
  const int answer = box.exec();
  open_.removeAll(&box);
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

QString UserPrompts::password(QWidget* parent, const QString& title, const QString& label,
                              bool* ok) {
  return QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), ok);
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
