// CalChooseDia: the "Touch Rotation" dialog that turns panel and screen sizes, rotation and
// mirroring into the KYM controller's calibration points.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class CalChooseDia;
}
class DeviceThread;
class QPushButton;

class CalChooseDia : public QDialog {
  Q_OBJECT
public:
  // The session's parameter block gives txCount, rxCount and the calibration entries;
  // the device thread writes it.
  CalChooseDia(QWidget* parent, DeviceThread* device);
  ~CalChooseDia() override;

  Ui::CalChooseDia* form() const { return ui.get(); }
  // "Apply", for the main window's refresh after it.
  QPushButton* applyButton() const;

public slots:
  // Computes the points from the inputs and the block, writes them through the block.
  void Apply();
  // The diagonal or the ratio changed: panel and screen sizes follow.
  void CalculateSize();
  // A screen size changed: the diagonal follows.
  void CalculateInch();
  // Shows the page of the rotation inputs.
  void RotationPage();

protected:
  void mousePressEvent(QMouseEvent* event) override;

private:
  void showMessage(const QString& text, const char* colour);
  std::unique_ptr<Ui::CalChooseDia> ui;
  DeviceThread* device_;
  bool sizing_ = false;  // CalculateSize is at work: CalculateInch stays out
  bool inching_ = false; // CalculateInch is at work: CalculateSize stays out
};
