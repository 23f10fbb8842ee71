// titleBar: the frameless main window's own title bar (logo, caption, language and window buttons).
#pragma once

#include <QFrame>
#include <memory>

namespace Ui {
class titleBar;
}
class QComboBox;
class QLabel;
class QToolButton;

class titleBar : public QFrame {
  Q_OBJECT
public:
  explicit titleBar(QWidget* parent = nullptr);
  ~titleBar() override;

  QToolButton* languageButton() const;
  // Opens the Station page; it stays on the title bar whatever the controller does.
  QToolButton* stationButton() const;
  QToolButton* resizeButton() const;
  // The engineer lock: hidden while no engineer password is set; otherwise it says which
  // mode the window is in and switches it (the window's lock connects to it).
  QToolButton* lockButton() const;
  void showLockMode(bool lockSet, bool engineer);
  QLabel* nameLabel() const;
  // The choice of controller beside the caption; hidden unless several are attached.
  QComboBox* controllerBox() const;

public slots:
  // Toggles the top-level window between maximised and normal.
  void ResizeShow();

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  // The Station button's own texts in the language in use, wide enough for them (the
  // title bar's buttons are otherwise 48 pixels wide).
  void retranslateStation();
  void retranslateLock();
  // A button's width for its text (the title bar's buttons are otherwise 48 pixels wide).
  static void fitWidth(QToolButton* button);

  bool lockSet_ = false;
  bool engineer_ = true;

  std::unique_ptr<Ui::titleBar> ui;
  QComboBox* controllerBox_ = nullptr;
};
