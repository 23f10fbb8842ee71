// Device side of the sensor test: the scan direction (command 0x11) and the ready flag.
//
// Scenario keys read here (all optional; see tests/data/sensortest/README.md):
//   "sensorTest": {"readyAfterMs": 2000}
//       The controller drops its ready flag (device information byte 15) on every 0x11
//       and raises it again this many milliseconds later; -1: it never rises again.
//   "sensorTest": {"kymDetection": "endless"}
//       A KYM controller never ends its detection stream (command 0x13): after the banks
//       and the short values it keeps sending packets the host ignores ("normal": it ends
//       with the 0x80 packet, the default).
//   "modeFlags": 1 (a key of the scenario itself) makes the controller ask for the
//       two-pass test (byte 18 of the device information).
// While the direction is 1 the controller sends its chip frames with the RX lines as rows
// and the TX lines on the pins; its 'U'/'S' frames stay TX rows of RX samples (see the
// panel commands).
#include "sim/virtual_controller.h"

#include "core/link/device_clock.h"
#include "core/link/protocol.h"

#include <QJsonObject>

namespace {

constexpr int kDefaultReadyAfterMs = 2000;
constexpr int kMaxReadyAfterMs = 600000;

int readyAfterMs(const Scenario& s) {
  return s.raw.value("sensorTest").toObject().value("readyAfterMs").toInt(kDefaultReadyAfterMs);
}

} // namespace

bool checkSensorTestKeys(const QJsonObject& scenario, std::string* error) {
  if (!scenario.contains("sensorTest"))
    return true;
  const QJsonValue v = scenario.value("sensorTest");
  if (!v.isObject()) {
    *error = "\"sensorTest\" must be an object";
    return false;
  }
  const QJsonObject o = v.toObject();
  if (o.contains("readyAfterMs")) {
    const QJsonValue r = o.value("readyAfterMs");
    const double d = r.toDouble(-2);
    if (!r.isDouble() || d != static_cast<int>(d) || d < -1 || d > kMaxReadyAfterMs) {
      *error = "\"sensorTest\" \"readyAfterMs\" must be -1 (never) or 0..600000";
      return false;
    }
  }
  if (o.contains("kymDetection")) {
    const QString mode = o.value("kymDetection").toString();
    if (mode != QLatin1String("normal") && mode != QLatin1String("endless")) {
      *error = "\"sensorTest\" \"kymDetection\" must be \"normal\" or \"endless\"";
      return false;
    }
  }
  return true;
}

void installSensorTestCommands(VirtualController& vc) {
  vc.onSet(protocol::kScanDirection, [](VirtualController& c, const Report& req) {
    c.scanDirection = req[2] == 1 ? 1 : 0;
    // New test data are prepared in the new direction: not ready until they are.
    c.dataReady = 0;
    const int after = readyAfterMs(c.scenario());
    c.readyAtMs = after < 0 ? -1 : deviceClock().nowMs() + after;
    c.answerWith(nullptr);
  });
}
