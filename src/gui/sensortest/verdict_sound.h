// The sound of a verdict: nothing, the system beep, or a sound file for OK and one for NG.
// A missing audio device or file is never an error for the test: the sound is skipped
// (logged once) and nothing waits for it.
#pragma once

#include "core/sensortest/configuration.h"

#include <QObject>

class QSoundEffect;

class VerdictSoundPlayer : public QObject {
  Q_OBJECT
public:
  explicit VerdictSoundPlayer(QObject* parent = nullptr);
  void setSound(const VerdictSound& sound);
  // Starts the sound of the verdict and returns at once; what it played ("beep", the
  // file's path, or empty for none).
  QString play(bool ok);
  // The short sound of a refused scan.
  static void refuse();

private:
  VerdictSound sound_;
  QSoundEffect* okEffect_ = nullptr;
  QSoundEffect* ngEffect_ = nullptr;
};
