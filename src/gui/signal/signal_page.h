// The signal views of the main window: display modes, the 2D and DAC pictures, the CDC
// table with its lock buttons, the line selection, the serial log, and the repaint cycle.
#pragma once

#include "gui/app/window_context.h"

#include "core/session/device_session.h"

#include <QObject>
#include <QPointer>
#include <QString>

class SemaphoreDia;
class NoiseDialog;

class SignalPage : public QObject, public SignalPageActions {
  Q_OBJECT
public:
  explicit SignalPage(WindowContext& context);
  // The CDC table goes with the page, without telling it.
  ~SignalPage() override;

  // -1 start page or CDC table, 1 2D picture, 2 sensor test, 3 3D page, 6 DAC picture.
  int displayMode = -1;
  int previousMode = 0;
  // The last frame read for the 2D picture.
  FrameSnapshotPtr lastFrame;
  // The CDC table while page 4 shows it.
  QPointer<SemaphoreDia> signalTable;
  // The Noise dialog while it is open (one at a time).
  QPointer<NoiseDialog> noiseDialog;
  QString lineAxis = QStringLiteral("X");
  int lineIndex = 1;

  // Switches the display mode (and the device thread's frame reads with it).
  void setDisplayMode(int mode) override;
  // After a set-up: the DAC table (the status poll reads it itself).
  void readDacTable();
  // The mode actions of the window's repaint (its paintEvent).
  void paintSignalModes();

public slots:
  void Show2DPic();
  void Show3DPic();
  // The CDC table on page 4 (a new one replaces the old), with the lock buttons.
  void Show1DPic();
  void ShowDACPic();
  // Every 400 ms: the information table's columns after a change, the mode actions and
  // the live picture; the device thread reads a frame and the point list every 400 ms
  // while the 2D picture or the test is shown.
  void repaint();
  // A frame (with points) read by the device thread: the 2D picture shows it.
  void showFrame(const FrameSnapshotPtr& frame);
  // Leaving page 4 destroys the CDC table.
  void Dispaly_chagnge(int index);
  void SetCDCModelMax();
  void SetCDCModelMin();
  void SetVisdisable();
  void ChangeType(int index);
  void ChangeIndex(const QString& text);
  void Get_Uart();
  // "Noise": the dialog that captures N frames and shows the sigma map.
  void showNoise();

private:
  // Replaces widget_2D by the picture surface, which paints the current mode's picture.
  void makePictureSurface();

  WindowContext& ctx_;
};
