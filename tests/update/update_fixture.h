// Firmware images for the update tests: raw firmware the virtual controller recognises,
// image files and server answers made from it.
#pragma once

#include "core/update/firmware_image.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Raw firmware of `size` bytes that opens with the virtual controller's application
// descriptor "KYFW:<name>:<major>.<minor>", then pseudo-random bytes.
inline std::vector<uint8_t> simFirmware(const std::string& name, int major, int minor, int size,
                                        unsigned seed = 7) {
  const std::string head =
      "KYFW:" + name + ":" + std::to_string(major) + "." + std::to_string(minor);
  std::vector<uint8_t> fw(head.begin(), head.end());
  fw.push_back(0);
  std::mt19937 rng(seed);
  while (static_cast<int>(fw.size()) < size)
    fw.push_back(static_cast<uint8_t>(rng() & 0xFF));
  fw.resize(static_cast<size_t>(size));
  return fw;
}

// Writes the image file (firmware and trailer, 16 numbers a line) into folder.
inline void writeImageFile(const QString& folder, const QString& name,
                           const std::vector<uint8_t>& firmware) {
  const std::vector<uint8_t> image = appendTrailer(firmware);
  const std::string text = imageText(image.data(), image.size(), 16);
  QFile f(QDir(folder).filePath(name));
  if (!f.open(QIODevice::WriteOnly))
    qFatal("cannot write %s", qPrintable(name));
  f.write(text.data(), static_cast<qint64>(text.size()));
}

// The firmware server's answer text for an image: {"data":"XX XX ..."}.
inline QString serverImageAnswer(const std::vector<uint8_t>& firmware) {
  const std::vector<uint8_t> image = appendTrailer(firmware);
  return QStringLiteral("{\"data\":\"") +
         QString::fromStdString(imageText(image.data(), image.size(), 0)) + QStringLiteral("\"}");
}
