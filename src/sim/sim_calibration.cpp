// Device side: the calibration (start 0x02, status 0x54, write 0x03) with a scripted target
// sequence.
#include "sim/sim_panel.h"
#include "sim/virtual_controller.h"

#include "core/link/protocol.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr const char* kCalibrationKey = "calibration";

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
    *error = std::string(kCalibrationKey) + "." + name + " must be an integer " +
             std::to_string(lo) + ".." + std::to_string(hi);
    return false;
  }
  *out = static_cast<int>(d);
  return true;
}

bool readScript(const QJsonObject& raw, CalScript* s, std::string* error) {
  if (!raw.contains(QLatin1String(kCalibrationKey)))
    return true;
  if (!raw.value(QLatin1String(kCalibrationKey)).isObject()) {
    *error = std::string(kCalibrationKey) + " must be an object";
    return false;
  }
  const QJsonObject o = raw.value(QLatin1String(kCalibrationKey)).toObject();
  if (o.contains("targets")) {
    const QJsonValue t = o.value("targets");
    if (!t.isArray() || t.toArray().size() > 1000) {
      *error = std::string(kCalibrationKey) + ".targets must be an array of at most 1000 codes";
      return false;
    }
    s->targets.clear();
    for (const QJsonValue& v : t.toArray()) {
      const double d = v.toDouble(1e9);
      if (!v.isDouble() || d != static_cast<double>(static_cast<int>(d)) || d < -128 || d > 127) {
        *error = std::string(kCalibrationKey) + ".targets holds a code outside -128..127";
        return false;
      }
      s->targets.push_back(static_cast<int>(d));
    }
  }
  if (o.contains("complete") && !o.value("complete").isBool()) {
    *error = std::string(kCalibrationKey) + ".complete must be true or false";
    return false;
  }
  s->complete = o.value("complete").toBool(true);
  return intMember(o, "pollsPerTarget", 1, 1000, &s->pollsPerTarget, error) &&
         intMember(o, "progressMax", 0, 32767, &s->progressMax, error) &&
         intMember(o, "initialCode", -128, 127, &s->initialCode, error) &&
         intMember(o, "staleCompletionPolls", 0, 1000, &s->staleCompletionPolls, error);
}

// The touches of an accuracy check after the calibration. With "verifyOffset" or
// "verifyMisclicks" in the scenario the point list (0x51) answers them instead of the
// panel's "touches": each touch is down for kVerifyDownReads reads after kVerifyUpReads
// reads without one, at the next verification target (15 %/85 % of the screen's width and
// height for the four corners, clockwise from the top left, then the centre) plus the
// offset, in controller coordinates of a display at orientation 0. The first N touches
// ("verifyMisclicks") land half a screen away instead and do not move on to the next
// target. After the fifth target the sequence starts again (without the misclicks).
//   verifyOffset     [dx, dy] in screen pixels, -10000..10000 each (default [0, 0])
//   verifyMisclicks  0..100 (default 0)
//   verifyScreen     [width, height] in pixels of the screen the targets are on, 1..20000
//                    each (default [1920, 1080])
constexpr int kVerifyUpReads = 2;
constexpr int kVerifyDownReads = 3;

struct VerifyScript {
  bool on = false;
  int dx = 0;
  int dy = 0;
  int misclicks = 0;
  int width = 1920;
  int height = 1080;
};

bool pairMember(const QJsonObject& o, const char* name, int lo, int hi, int* a, int* b,
                std::string* error) {
  if (!o.contains(QLatin1String(name)))
    return true;
  const QJsonValue v = o.value(QLatin1String(name));
  const QJsonArray arr = v.toArray();
  const auto whole = [&](const QJsonValue& x) {
    const double d = x.toDouble(1e18);
    return x.isDouble() && d == std::floor(d) && d >= lo && d <= hi;
  };
  if (!v.isArray() || arr.size() != 2 || !whole(arr[0]) || !whole(arr[1])) {
    *error = std::string(name) + " must be two integers " + std::to_string(lo) + ".." +
             std::to_string(hi);
    return false;
  }
  *a = arr[0].toInt();
  *b = arr[1].toInt();
  return true;
}

bool readVerifyScript(const QJsonObject& raw, VerifyScript* v, std::string* error) {
  v->on = raw.contains("verifyOffset") || raw.contains("verifyMisclicks");
  if (!pairMember(raw, "verifyOffset", -10000, 10000, &v->dx, &v->dy, error) ||
      !pairMember(raw, "verifyScreen", 1, 20000, &v->width, &v->height, error))
    return false;
  if (raw.contains("verifyMisclicks")) {
    const QJsonValue m = raw.value("verifyMisclicks");
    const double d = m.toDouble(-1);
    if (!m.isDouble() || d != std::floor(d) || d < 0 || d > 100) {
      *error = "verifyMisclicks must be an integer 0..100";
      return false;
    }
    v->misclicks = m.toInt();
  }
  return true;
}

struct VerifyDevice {
  VerifyScript script;
  int maxCoordinate = 4095;
  int reads = 0;   // point-list reads of the current touch cycle
  int touches = 0; // touches made so far
  int target = 0;  // 0..4
};

// The screen point of the current touch, and whether it is a misclick.
void verifyTouchAt(const VerifyDevice& d, double* sx, double* sy) {
  const double fx[5] = {0.15, 0.85, 0.85, 0.15, 0.5};
  const double fy[5] = {0.15, 0.15, 0.85, 0.85, 0.5};
  const VerifyScript& s = d.script;
  const double tx = static_cast<int>(s.width * fx[d.target]);
  const double ty = static_cast<int>(s.height * fy[d.target]);
  if (d.touches < s.misclicks) {
    *sx = std::fmod(tx + s.width / 2.0, s.width);
    *sy = ty;
    return;
  }
  *sx = tx + s.dx;
  *sy = ty + s.dy;
}

void installVerifyTouches(VirtualController& vc, const VerifyScript& script) {
  auto dev = std::make_shared<VerifyDevice>();
  dev->script = script;
  dev->maxCoordinate = PanelModel(vc.scenario()).maxCoordinate();
  vc.onSet(protocol::kPointList, [dev](VirtualController& c, const Report&) {
    VerifyDevice& d = *dev;
    Report r{};
    const int at = d.reads++;
    if (at >= kVerifyUpReads) {
      double sx = 0;
      double sy = 0;
      verifyTouchAt(d, &sx, &sy);
      const double e = d.maxCoordinate;
      const int x =
          std::clamp(static_cast<int>(std::lround(sx * e / d.script.width)), 0, d.maxCoordinate);
      const int y =
          std::clamp(static_cast<int>(std::lround(sy * e / d.script.height)), 0, d.maxCoordinate);
      r[0] = 1;
      r[1] = static_cast<uint8_t>(x & 0xFF);
      r[2] = static_cast<uint8_t>((x >> 8) & 0xFF);
      r[3] = static_cast<uint8_t>(y & 0xFF);
      r[4] = static_cast<uint8_t>((y >> 8) & 0xFF);
      if (at + 1 >= kVerifyUpReads + kVerifyDownReads) {
        // The finger lifts after this read.
        if (d.touches >= d.script.misclicks)
          d.target = (d.target + 1) % 5;
        ++d.touches;
        d.reads = 0;
        if (d.target == 0 && d.touches > d.script.misclicks)
          d.script.misclicks = 0; // the next round has none
      }
    }
    c.queueAnswers({r});
  });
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
  VerifyScript v;
  return readScript(raw, &s, error) && readVerifyScript(raw, &v, error);
}

void installCalibrationCommands(VirtualController& vc) {
  auto dev = std::make_shared<CalDevice>();
  std::string error;
  readScript(vc.scenario().raw, &dev->script, &error); // checked when the scenario was read
  dev->code = dev->script.initialCode;
  VerifyScript verify;
  if (readVerifyScript(vc.scenario().raw, &verify, &error) && verify.on)
    installVerifyTouches(vc, verify);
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
