// The device catalogue of tests/data/devices: one scenario file per kind of controller.
#pragma once

#include "sim/scenario.h"

#include <QDir>
#include <QStringList>
#include <QtGlobal>
#include <QtTest>

// File names of the catalogue, sorted ("ky.json", "ky_loader.json", ...).
inline QStringList deviceCatalogue() {
  const QStringList names =
      QDir(QStringLiteral(KY_TEST_DATA "/devices")).entryList({"*.json"}, QDir::Files, QDir::Name);
  if (names.isEmpty())
    qFatal("the device catalogue %s is empty", KY_TEST_DATA "/devices");
  return names;
}

// "ky.json" or "ky": the file of that device.
inline QString deviceCataloguePath(const QString& name) {
  return QStringLiteral(KY_TEST_DATA "/devices/") + name +
         (name.endsWith(QLatin1String(".json")) ? QString() : QStringLiteral(".json"));
}

inline Scenario catalogueScenario(const QString& name) {
  Scenario s;
  std::string error;
  if (!loadScenario(deviceCataloguePath(name).toStdString(), &s, &error))
    qFatal("catalogue device %s: %s", qPrintable(name), error.c_str());
  return s;
}

// For _data(): a QString column "device" with one row per catalogue file.
inline void addCatalogueRows() {
  QTest::addColumn<QString>("device");
  for (const QString& name : deviceCatalogue())
    QTest::newRow(qPrintable(name)) << name;
}
