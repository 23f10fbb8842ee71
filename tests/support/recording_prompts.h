// A UserPrompts fake for window tests: records every prompt and answers from a script.
#pragma once

#include "gui/widgets/user_prompts.h"

#include <QQueue>
#include <QStringList>
#include <QVector>

#include <functional>

struct RecordedPrompt {
  QString kind; // "message", "open", "save", "directory", "password"
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  QString text;
};

class RecordingPrompts : public UserPrompts {
public:
  QVector<RecordedPrompt> shown;
  // Answers, used in order; when empty: the default button (or Ok) and empty paths.
  QQueue<QMessageBox::StandardButton> buttons;
  QQueue<QString> paths;
  // Typed passwords, used in order; when empty the password prompt is cancelled.
  QQueue<QString> passwords;
  // Runs while a message box is "open" (before it is answered): what happens meanwhile.
  std::function<void()> whileOpen;
  int withdrawals = 0;

  QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon icon, const QString& title,
                                      const QString& text, QMessageBox::StandardButtons,
                                      QMessageBox::StandardButton defaultButton) override {
    shown.push_back({QStringLiteral("message"), icon, title, text});
    if (whileOpen) {
      const std::function<void()> meanwhile = std::move(whileOpen);
      whileOpen = nullptr;
      const int before = withdrawals;
      meanwhile();
      if (withdrawals != before) {
        if (!buttons.isEmpty())
          buttons.dequeue();
        return QMessageBox::NoButton;
      }
    }
    if (!buttons.isEmpty())
      return buttons.dequeue();
    return defaultButton != QMessageBox::NoButton ? defaultButton : QMessageBox::Ok;
  }
  void withdrawMessages(QWidget*) override { ++withdrawals; }
  QString openFileName(QWidget*, const QString& caption, const QString&, const QString&) override {
    return path(QStringLiteral("open"), caption);
  }
  QString saveFileName(QWidget*, const QString& caption, const QString&, const QString&) override {
    return path(QStringLiteral("save"), caption);
  }
  QString existingDirectory(QWidget*, const QString& caption, const QString&) override {
    return path(QStringLiteral("directory"), caption);
  }

  QString password(QWidget*, const QString& title, const QString& label, bool* ok) override {
    shown.push_back({QStringLiteral("password"), QMessageBox::NoIcon, title, label});
    *ok = !passwords.isEmpty();
    return *ok ? passwords.dequeue() : QString();
  }

  // The texts of the message boxes shown so far.
  QStringList messages() const {
    QStringList out;
    for (const RecordedPrompt& p : shown)
      if (p.kind == QLatin1String("message"))
        out << p.text;
    return out;
  }
  void clear() { shown.clear(); }

private:
  QString path(const QString& kind, const QString& caption) {
    shown.push_back({kind, QMessageBox::NoIcon, caption, QString()});
    return paths.isEmpty() ? QString() : paths.dequeue();
  }
};
