// Device side: the calibration (start 0x02, status 0x54, write 0x03) with a scripted target
// sequence.
#include "sim/virtual_controller.h"

#include "core/link/protocol.h"

#include <QJsonArray>

#include <algorithm>
#include <memory>

namespace {

constexpr const char* kKey = "calibration";

// Scenario key "calibration" (every member optional):
//   targets               target codes asked for in order (-128..127), default [1, 2, 4, 3]
//   pollsPerTarget        status polls each target is held while its progress rises, 1..1000
//   progressMax           progress reported when a target is fully held, 0..32767 (150)
//   complete              answer 127 after the last target (true) or hold the last one
//   initialCode           status code before the first start (-128..127; 127 = left over)
//   staleCompletionPolls  polls after a start that still answer a left-over 127, 0..1000
struct CalScript {
  std::vector<int> targets{1, 2, 4, 3};
  int pollsPerTarget = 10;
  int progressMax = 150;
  bool complete = true;
  int initialCode = 0;
  int staleCompletionPolls = 0;
};

bool intMember(const QJsonObject& o, const char* name, int lo, int hi, int* out,
               std::string* error) {
  if (!o.contains(QLatin1String(name)))
    return true;
  const QJsonValue v = o.value(QLatin1String(name));
  const double d = v.toDouble(-1e18);
  if (!v.isDouble() || d != static_cast<double>(static_cast<long long>(d)) || d < lo || d > hi) {
    *error = std::string(kKey) + "." + name + " must be an integer " + std::to_string(lo) + ".." +
             std::to_string(hi);
    return false;
  }
  *out = static_cast<int>(d);
  return true;
}

bool readScript(const QJsonObject& raw, CalScript* s, std::string* error) {
  if (!raw.contains(QLatin1String(kKey)))
    return true;
  if (!raw.value(QLatin1String(kKey)).isObject()) {
    *error = std::string(kKey) + " must be an object";
    return false;
  }
  const QJsonObject o = raw.value(QLatin1String(kKey)).toObject();
  if (o.contains("targets")) {
    const QJsonValue t = o.value("targets");
    if (!t.isArray() || t.toArray().size() > 1000) {
      *error = std::string(kKey) + ".targets must be an array of at most 1000 codes";
      return false;
    }
    s->targets.clear();
    for (const QJsonValue& v : t.toArray()) {
      const double d = v.toDouble(1e9);
      if (!v.isDouble() || d != static_cast<double>(static_cast<int>(d)) || d < -128 || d > 127) {
        *error = std::string(kKey) + ".targets holds a code outside -128..127";
        return false;
      }
      s->targets.push_back(static_cast<int>(d));
    }
  }
  if (o.contains("complete") && !o.value("complete").isBool()) {
    *error = std::string(kKey) + ".complete must be true or false";
    return false;
  }
  s->complete = o.value("complete").toBool(true);
  return intMember(o, "pollsPerTarget", 1, 1000, &s->pollsPerTarget, error) &&
         intMember(o, "progressMax", 0, 32767, &s->progressMax, error) &&
         intMember(o, "initialCode", -128, 127, &s->initialCode, error) &&
         intMember(o, "staleCompletionPolls", 0, 1000, &s->staleCompletionPolls, error);
}

struct CalDevice {
  CalScript script;
  bool running = false;
  int poll = 0;
  int code = 0;
  int progress = 0;
};

} // namespace

bool checkCalibrationScenario(const QJsonObject& raw, std::string* error) {
  CalScript s;
  return readScript(raw, &s, error);
}

void installCalibrationCommands(VirtualController& vc) {
  auto dev = std::make_shared<CalDevice>();
  std::string error;
  readScript(vc.scenario().raw, &dev->script, &error); // checked when the scenario was read
  dev->code = dev->script.initialCode;
  vc.onSet(protocol::kCalibrationStart, [dev](VirtualController& c, const Report&) {
    dev->running = true;
    dev->poll = 0;
    c.answerWith(nullptr);
  });
  vc.onSet(protocol::kCalibrationStatus, [dev](VirtualController& c, const Report&) {
    CalDevice& d = *dev;
    if (d.running) {
      const CalScript& s = d.script;
      const int i = d.poll++ - s.staleCompletionPolls;
      const int t = i < 0 ? -1 : i / s.pollsPerTarget;
      if (i < 0) {
        d.code = 127;
        d.progress = 0;
      } else if (t < static_cast<int>(s.targets.size())) {
        d.code = s.targets[static_cast<size_t>(t)];
        d.progress = s.progressMax * (i % s.pollsPerTarget + 1) / s.pollsPerTarget;
      } else if (s.complete) {
        d.code = 127;
        d.progress = 0;
        d.running = false;
      } else {
        d.code = s.targets.empty() ? 0 : s.targets.back();
        d.progress = s.progressMax;
      }
    }
    Report a{};
    a[0] = static_cast<uint8_t>(static_cast<int8_t>(d.code));
    a[1] = static_cast<uint8_t>(d.progress & 0xFF);
    a[2] = static_cast<uint8_t>((d.progress >> 8) & 0xFF);
    a[3] = static_cast<uint8_t>(d.running ? 1 : 0);
    c.answerWith([a](Report& out) { out = a; });
  });
  vc.onSet(protocol::kCalibrationWrite, [dev](VirtualController& c, const Report& req) {
    c.blobs["calibration.payload"].assign(req.begin() + 2, req.begin() + 12);
    if (dev->running) {
      // Ended by the host before completion.
      dev->running = false;
      dev->code = 0;
      dev->progress = 0;
    }
    c.answerWith(nullptr);
  });
}
