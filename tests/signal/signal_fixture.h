// Shared fixture of the signal tests: a facade on a fresh virtual controller.
#pragma once

#include "support/device_rig.h"

#include "core/device/collect.h"

#include <memory>

// Builds the controller from a JSON scenario, then a facade of its variant that has
// read the device information (TX/RX counts, dataReady, modeFlags).
struct SignalRig {
  std::shared_ptr<VirtualController> vc;
  std::unique_ptr<Collect> facade;

  explicit SignalRig(const QByteArray& json) {
    resetConnectionState();
    vc = freshSimulator(scenarioFromJson(json.constData()));
    facade = makeFacade(vc->isKym());
    facade->readDeviceInfo();
    vc->clearExchanges();
  }
  ~SignalRig() {
    facade.reset();
    resetConnectionState();
  }

  // Exchanges of one kind ('S' set, 'G' get, 'I' input) carrying `command`.
  int count(char kind, uint8_t command) const { return countExchanges(*vc, kind, command); }
};

// Controller coordinates that put a touch on the centre of node (t, r).
inline int touchX(int t, int tx, int maxCoordinate) {
  return static_cast<int>((t + 0.5) * maxCoordinate / tx + 0.5);
}

// A quiet panel (no noise, no touches) of the given size; `extra` adds keys.
inline QByteArray quietPanel(int tx, int rx, const QByteArray& extra = {}, bool kym = false) {
  // `extra` may bring its own panel or touches; a key must not appear twice.
  QByteArray j = "{\"tx\":" + QByteArray::number(tx) + ",\"rx\":" + QByteArray::number(rx);
  if (!extra.contains("\"panel\""))
    j += ",\"panel\":{\"noise\":0,\"deltaNoise\":0}";
  if (!extra.contains("\"touches\""))
    j += ",\"touches\":[]";
  if (kym)
    j += R"(,"variant":"KYM","usage":83,"productLine":"KYM","identity":"Mirelvatone2021.5")";
  if (!extra.isEmpty())
    j += "," + extra;
  return j + "}";
}
