// Shared fixtures of the device tests: a fresh simulator under the virtual clock, a
// session opened as kyctl opens it (the trace reader is support/wire_trace_reader.h).
#pragma once

#include "core/device/collect.h"
#include "core/link/device_clock.h"
#include "core/link/usb_hid.h"
#include "core/link/wire_trace.h"
#include "core/session/device_session.h"
#include "core/update/update_config.h"
#include "sim/sim_backend.h"
#include "support/test_facade.h"
#include "support/wire_trace_reader.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

inline std::shared_ptr<VirtualController> freshSimulator(const Scenario& s) {
  wiretrace::close();
  deviceClock().setVirtual(true);
  deviceClock().resetVirtualTime();
  updateConfig::reset();
  return installSimulator(s);
}

inline Scenario scenarioFromJson(const char* json) {
  Scenario s;
  std::string error;
  if (!parseScenario(QByteArray(json), &s, &error))
    qFatal("bad test scenario: %s", error.c_str());
  return s;
}

// Exchanges of one kind ('S' set, 'G' get, 'O' output, 'I' input) carrying `command`.
inline int countExchanges(const VirtualController& vc, char kind, uint8_t command) {
  return vc.exchangeCount(kind, command);
}

// A virtual controller opened as kyctl opens it (a session set up without the serial
// log), with the wire trace going to a file of its own. The tests of core operations
// drive the session with runOperation.
class SessionRig {
public:
  // false when the scenario's controller did not answer.
  bool open(const char* scenarioJson) {
    close();
    vc = freshSimulator(scenarioFromJson(scenarioJson));
    resetConnectionState();
    session = std::make_unique<DeviceSession>();
    if (!session->openForCommandLine())
      return false;
    QFile::remove(tracePath());
    return wiretrace::open(tracePath().toStdString());
  }
  void close() {
    session.reset();
    vc.reset();
    wiretrace::close();
    resetConnectionState();
  }
  QString tracePath() const { return dir_.filePath("trace.log"); }

  std::shared_ptr<VirtualController> vc;
  std::unique_ptr<DeviceSession> session;

private:
  QTemporaryDir dir_;
};
