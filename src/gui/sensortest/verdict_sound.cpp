// The verdict sound, played with Qt Multimedia where the build has it.
#include "gui/sensortest/verdict_sound.h"

#include "core/link/diagnostics.h"

#include <QApplication>
#include <QFileInfo>
#include <QUrl>

#ifdef KY_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

// Plays the sound that goes with a verdict, by the configured mode. setSound prepares the file
// effects ahead of time, so play only has to pick one by the verdict and start it. In a build
// without multimedia support the file mode stays silent, while the beep works in either build.
VerdictSoundPlayer::VerdictSoundPlayer(QObject* parent) : QObject(parent) {}

void VerdictSoundPlayer::setSound(const VerdictSound& sound) {
  sound_ = sound;
#ifdef KY_HAVE_MULTIMEDIA
  // The pointers are cleared as well, because the return below for the other modes would leave
  // them dangling.
  delete okEffect_;
  delete ngEffect_;
  okEffect_ = ngEffect_ = nullptr;
  if (sound_.mode != VerdictSound::File)
    return;
  const auto make = [this](const QString& file) -> QSoundEffect* {
    if (file.isEmpty())
      return nullptr;
    if (!QFileInfo(file).isFile()) {
      warnPrintf("verdict sound: %s is no file\n", qPrintable(file));
      return nullptr;
    }
    auto* effect = new QSoundEffect(this);
    effect->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    // With the effect as context object, the connection ends when setSound deletes the effect.
    connect(effect, &QSoundEffect::statusChanged, effect, [effect, file] {
      if (effect->status() == QSoundEffect::Error)
        warnPrintf("verdict sound: %s cannot be played\n", qPrintable(file));
    });
    return effect;
  };
  okEffect_ = make(sound_.okFile);
  ngEffect_ = make(sound_.ngFile);
#endif
}

QString VerdictSoundPlayer::play(bool ok) {
  switch (sound_.mode) {
  case VerdictSound::Off:
    return QString();
  case VerdictSound::Beep:
    QApplication::beep();
    return QStringLiteral("beep");
  case VerdictSound::File:
    break;
  }
#ifdef KY_HAVE_MULTIMEDIA
  QSoundEffect* effect = ok ? okEffect_ : ngEffect_;
  // Null when no file is configured or setSound did not find it.
  if (!effect)
    return QString();
  effect->play();
  return ok ? sound_.okFile : sound_.ngFile;
#else
  (void)ok;
  return QString();
#endif
}

void VerdictSoundPlayer::refuse() {
  QApplication::beep();
}
