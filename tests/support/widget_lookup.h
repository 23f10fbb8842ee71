// Finds a named child widget of a window under test; a missing one ends the test run.
#pragma once

#include <QObject>
#include <QWidget>
#include <QtGlobal>

template <typename T = QWidget> T* requireChild(const QObject& window, const char* name) {
  T* c = window.findChild<T*>(name);
  if (!c)
    qFatal("no widget %s", name);
  return c;
}
