// Device side of the signal commands: frames, frame sets, touch points, detection, serial log.
//
// Scenario keys read here (all optional; see tests/data/signal_*.json):
//   "panel":   {"baseline": 140, "noise": 2, "deltaNoise": 1, "noiseSeed": 1,
//               "defects": [{"kind": "openRx", "line": 5}, {"kind": "openTx", "line": 3},
//                           {"kind": "short", "axis": "rx"|"tx", "a": 7, "b": 8},
//                           {"kind": "patch", "tx0": 2, "tx1": 6, "rx0": 3, "rx1": 9, "delta":
//                           25}]}
//              Raw levels ('S'/'U' frames, DAC data) are baseline + noise + defects; 'R'
//              frames carry the touch signal around 0. Raw noise depends only on the seed
//              and the node (the same however many frames were read before); the touch
//              signal's noise changes every 100 ms of device time. Each defect has its
//              own signature: an open line reads low (and, on the chip pins, drives the
//              next pin high; along the chip rows it shows on the reference and spare
//              pins), a short shows only in the short-detection values, a patch raises
//              or lowers its nodes by "delta" (see tests/data/sensortest/README.md).
//              "uNoise" (0..60, default 0): scan noise of the KY 'U' frame against the
//              chip data; a shorted line's 'U' values then also swing by twice that from
//              node to node, and an open line's carry no noise (the two-pass test).
//   "chips":   [{"cols": 40, "startPin": 1, "endPin": 38}, ...] RX-side chips in order; pins
//              before startPin are reference pins, pins from endPin on are spare. Each
//              chip's valid pins are followed by one spare RX line. Default: chips of 40
//              pins with one reference pin and up to 37 valid pins. The spare pin at endPin
//              reads half the baseline (an open TX line raises it by 70); the pins after it
//              are not bonded and read the baseline with a fixed offset of -4..4.
//   "touches": [{"from": [x, y], "to": [x, y], "periodMs": 8000, "strength": 40}, ...] in
//              controller coordinates; a touch without "to" or period stands still.
//              Default: two touches moving over the panel; [] for none.
//   "uartLog": text of the serial-log answer (command 0x64), at most 64 bytes.
//   "detectNotReady": type-0 answers before the KY detection data (default 2).
//   "corruptPacket": index of a KYM input packet (counted from start) sent with a bad
//              report ID (default -1, none).
#include "sim/sim_panel.h"

#include "core/device/frame_codec.h"
#include "core/link/device_clock.h"
#include "core/link/protocol.h"
#include "sim/virtual_controller.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

int clampByte(int v) {
  return std::clamp(v, 0, 255);
}

std::vector<PanelModel::Chip> autoLayout(int lines) {
  std::vector<PanelModel::Chip> chips;
  int covered = 0;
  while (covered < lines && static_cast<int>(chips.size()) < 12) {
    const int valid = std::min(37, lines - covered);
    chips.push_back({40, 1, 1 + valid});
    covered += valid + 1; // valid lines plus the spare line behind them
  }
  return chips;
}

int maxCoordinateOf(int resolution) {
  switch (resolution) {
  case 8:
    return 8191;
  case 16:
    return 16383;
  case 32:
    return 32767;
  default:
    return 4095;
  }
}

} // namespace

PanelModel::PanelModel(const Scenario& s)
    : tx_(std::max(s.tx, 0)), rx_(std::max(s.rx, 0)),
      maxCoordinate_(maxCoordinateOf(s.resolution)) {
  const QJsonObject panel = s.raw.value("panel").toObject();
  baseline_ = panel.value("baseline").toInt(140);
  noise_ = std::max(0, panel.value("noise").toInt(2));
  uNoise_ = std::clamp(panel.value("uNoise").toInt(0), 0, 60);
  deltaNoise_ = std::max(0, panel.value("deltaNoise").toInt(1));
  seed_ = static_cast<uint32_t>(panel.value("noiseSeed").toInt(1));
  for (const QJsonValue& v : panel.value("defects").toArray()) {
    const QJsonObject o = v.toObject();
    Defect d;
    d.kind = o.value("kind").toString().toStdString();
    d.axis = o.value("axis").toString("rx").toStdString();
    d.line = o.value("line").toInt();
    d.a = o.value("a").toInt();
    d.b = o.value("b").toInt();
    d.tx0 = o.value("tx0").toInt();
    d.tx1 = o.value("tx1").toInt();
    d.rx0 = o.value("rx0").toInt();
    d.rx1 = o.value("rx1").toInt();
    d.delta = o.value("delta").toInt();
    defects_.push_back(d);
  }
  if (s.raw.contains("chips")) {
    for (const QJsonValue& v : s.raw.value("chips").toArray()) {
      const QJsonObject o = v.toObject();
      Chip c;
      c.cols = std::clamp(o.value("cols").toInt(40), 1, 255);
      c.startPin = std::clamp(o.value("startPin").toInt(1), 0, c.cols);
      c.endPin = std::clamp(o.value("endPin").toInt(c.cols - 2), c.startPin, c.cols);
      if (chips_.size() < 12)
        chips_.push_back(c);
    }
  } else {
    chips_ = autoLayout(rx_);
  }
  txChips_ = autoLayout(tx_);
  if (s.raw.contains("touches")) {
    for (const QJsonValue& v : s.raw.value("touches").toArray()) {
      const QJsonObject o = v.toObject();
      const QJsonArray from = o.value("from").toArray();
      const QJsonArray to = o.value("to").toArray();
      Touch t;
      t.x0 = from.at(0).toInt();
      t.y0 = from.at(1).toInt();
      t.x1 = to.isEmpty() ? t.x0 : to.at(0).toInt();
      t.y1 = to.isEmpty() ? t.y0 : to.at(1).toInt();
      t.periodMs = std::max(0, o.value("periodMs").toInt(0));
      t.strength = o.value("strength").toInt(40);
      touches_.push_back(t);
    }
  } else {
    const int m = maxCoordinate_;
    touches_.push_back({m / 5, m * 3 / 10, m * 4 / 5, m * 7 / 10, 8000, 40});
    touches_.push_back({m / 2, m / 5, m * 3 / 10, m * 4 / 5, 6000, 36});
  }
  uartLog_ = s.raw.value("uartLog").toString("uart: boot ok, scan running\r\n").toStdString();
  detectNotReady_ = std::max(0, s.raw.value("detectNotReady").toInt(2));
  corruptPacket_ = s.raw.value("corruptPacket").toInt(-1);
}

int PanelModel::noise(uint32_t frameNo, int t, int r, int amplitude, uint32_t salt) const {
  if (amplitude <= 0)
    return 0;
  const uint64_t h =
      mix((static_cast<uint64_t>(seed_) << 32) ^ (static_cast<uint64_t>(salt) << 56) ^
          (static_cast<uint64_t>(frameNo) << 20) ^ (static_cast<uint64_t>(t) << 10) ^
          static_cast<uint64_t>(r));
  return static_cast<int>(h % static_cast<uint64_t>(2 * amplitude + 1)) - amplitude;
}

bool PanelModel::isOpen(bool txAxis, int line) const {
  const char* kind = txAxis ? "openTx" : "openRx";
  return std::any_of(defects_.begin(), defects_.end(),
                     [&](const Defect& d) { return d.kind == kind && d.line == line; });
}

bool PanelModel::isShort(bool txAxis, int line) const {
  const char* axis = txAxis ? "tx" : "rx";
  return std::any_of(defects_.begin(), defects_.end(), [&](const Defect& d) {
    return d.kind == "short" && d.axis == axis && (d.a == line || d.b == line);
  });
}

int PanelModel::rawLevel(int t, int r) const {
  if (isOpen(true, t) || isOpen(false, r))
    return clampByte(baseline_ - 90 + noise(0, t, r, noise_, 1));
  int v = baseline_ + noise(0, t, r, noise_, 1);
  // A short leaves the raw levels alone: only the detection values show it.
  for (const Defect& d : defects_)
    if (d.kind == "patch" && t >= d.tx0 && t <= d.tx1 && r >= d.rx0 && r <= d.rx1)
      v += d.delta;
  return clampByte(v);
}

int PanelModel::uLevel(int t, int r) const {
  // An open line carries no signal, so no scan noise either.
  if (uNoise_ == 0 || isOpen(true, t) || isOpen(false, r))
    return rawLevel(t, r);
  int v = rawLevel(t, r) + noise(0, t, r, uNoise_, 6);
  // A shorted line picks up its partner's drive: its values swing from node to node.
  if (isShort(true, t))
    v += (r % 2 == 0 ? -2 : 2) * uNoise_;
  if (isShort(false, r))
    v += (t % 2 == 0 ? -2 : 2) * uNoise_;
  return clampByte(v);
}

std::vector<PanelModel::Point> PanelModel::points(int64_t nowMs) const {
  std::vector<Point> out;
  for (const Touch& t : touches_) {
    double f = 0;
    if (t.periodMs > 0) {
      const double phase = static_cast<double>(nowMs % t.periodMs) / t.periodMs;
      f = phase < 0.5 ? 2 * phase : 2 - 2 * phase; // there and back again
    }
    Point p;
    p.x = std::clamp(static_cast<int>(std::lround(t.x0 + (t.x1 - t.x0) * f)), 0, maxCoordinate_);
    p.y = std::clamp(static_cast<int>(std::lround(t.y0 + (t.y1 - t.y0) * f)), 0, maxCoordinate_);
    out.push_back(p);
  }
  return out;
}

int PanelModel::delta(int t, int r, int64_t nowMs) const {
  return delta(t, r, nowMs, points(nowMs));
}

int PanelModel::delta(int t, int r, int64_t nowMs, const std::vector<Point>& pts) const {
  if (isOpen(true, t) || isOpen(false, r))
    return 0; // a broken line carries no signal
  double v = noise(static_cast<uint32_t>(nowMs / 100), t, r, deltaNoise_, 2);
  if (tx_ > 0 && rx_ > 0) {
    for (size_t i = 0; i < pts.size(); ++i) {
      // Node centre in controller coordinates; the bump spans about two nodes.
      const double ct = (pts[i].x * static_cast<double>(tx_) / maxCoordinate_) - 0.5;
      const double cr = (pts[i].y * static_cast<double>(rx_) / maxCoordinate_) - 0.5;
      const double d2 = (t - ct) * (t - ct) + (r - cr) * (r - cr);
      v += touches_[i].strength * std::exp(-d2 / 2.0);
    }
  }
  return std::clamp(static_cast<int>(std::lround(v)), -128, 127);
}

int PanelModel::lineOfPin(const std::vector<Chip>& chips, int k, int c) {
  if (k < 0 || k >= static_cast<int>(chips.size()))
    return -1;
  const Chip& chip = chips[static_cast<size_t>(k)];
  if (c < chip.startPin || c >= chip.endPin)
    return -1;
  int line = 0;
  for (int i = 0; i < k; ++i) {
    const Chip& before = chips[static_cast<size_t>(i)];
    line += before.endPin - before.startPin + 1; // valid lines and the spare line
  }
  return line + c - chip.startPin;
}

int PanelModel::pinLevel(int bank, int row, int line) const {
  // The pins of bank 0 are RX lines, those of bank 1 TX lines.
  const bool pinsTx = bank == 1;
  const int t = bank == 0 ? row : line, r = bank == 0 ? line : row;
  if (isOpen(pinsTx, line))
    return clampByte(baseline_ - 45 + noise(0, t, r, noise_, 1));
  if (line > 0 && isOpen(pinsTx, line - 1))
    return clampByte(baseline_ + 45 + noise(0, t, r, noise_, 1));
  return rawLevel(t, r);
}

std::vector<uint8_t> PanelModel::blockData(int bank, int k) const {
  const std::vector<Chip>& layout = bank == 0 ? chips_ : txChips_;
  const Chip& chip = layout[static_cast<size_t>(k)];
  const int rows = bank == 0 ? tx_ : rx_;
  const int lines = bank == 0 ? rx_ : tx_;
  std::vector<uint8_t> data(static_cast<size_t>(rows) * chip.cols);
  for (int row = 0; row < rows; ++row) {
    // An open line along the rows leaves its reference pins undriven (low) and its
    // spare pins uncoupled (high).
    const bool rowOpen = isOpen(bank == 0, row);
    for (int c = 0; c < chip.cols; ++c) {
      int v;
      const int line = lineOfPin(layout, k, c);
      if (c < chip.startPin)
        v = clampByte((rowOpen ? 100 : 200) + noise(0, row, c, noise_, 3)); // reference pin
      else if (c > chip.endPin)
        // The pins beyond the first spare one are not bonded: they float near the panel's
        // level, each with an offset of its own, and are too few to set the baseline.
        v = clampByte(baseline_ + (c * 5) % 9 - 4 + noise(0, row, c, noise_, 4));
      else if (line < 0 || line >= lines)
        v = clampByte(baseline_ / 2 + (rowOpen ? 70 : 0) + noise(0, row, c, noise_, 4)); // spare
      else
        v = pinLevel(bank, row, line);
      data[static_cast<size_t>(row) * chip.cols + c] = static_cast<uint8_t>(v);
    }
  }
  return data;
}

int PanelModel::shortValue(bool txAxis, int line) const {
  if (isShort(txAxis, line))
    return 40;
  return clampByte(120 + noise(0, txAxis ? 1 : 0, line, noise_, 5));
}

namespace {

struct PanelState {
  explicit PanelState(const Scenario& s)
      : model(s), endlessDetection(s.raw.value("sensorTest").toObject().value("kymDetection") ==
                                   QLatin1String("endless")) {}
  PanelModel model;
  int headerBlock = 0; // KY: block named by the last 0x60
  long packetsSent = 0;
  // "sensorTest": {"kymDetection": "endless"}: the KYM detection never sends its end packet.
  bool endlessDetection = false;
  bool streaming = false;
  // A new request ends a stream that never ended by itself.
  void stopStream(VirtualController& vc) {
    if (streaming)
      vc.streamInput(nullptr);
    streaming = false;
  }
};

// KY frames: 64-byte answers holding the scrambled frame bytes.
void queueKyFrame(VirtualController& vc, PanelState& st, uint8_t kind) {
  const PanelModel& m = st.model;
  const int tx = m.tx(), rx = m.rx();
  std::vector<uint8_t> bytes;
  if (kind == 'R') {
    bytes.assign(static_cast<size_t>(rx + 2) * (tx + 1), 0);
    const int64_t now = deviceClock().nowMs();
    const std::vector<PanelModel::Point> pts = m.points(now);
    for (int t = 0; t < tx; ++t)
      for (int r = 0; r < rx; ++r)
        bytes[static_cast<size_t>((t + 1) * (rx + 2) + 1 + r)] =
            static_cast<uint8_t>(static_cast<int8_t>(m.delta(t, r, now, pts)));
  } else {
    // TX rows of RX samples in either scan direction (with TX and RX exchanged the host
    // transposes the frame itself).
    bytes.resize(static_cast<size_t>(tx) * rx);
    for (int t = 0; t < tx; ++t)
      for (int r = 0; r < rx; ++r)
        bytes[static_cast<size_t>(t * rx + r)] =
            static_cast<uint8_t>(kind == 'U' ? m.uLevel(t, r) : m.rawLevel(t, r));
  }
  bytes.resize((bytes.size() + 63) / 64 * 64, 0);
  std::vector<Report> answers(bytes.size() / 64);
  for (size_t i = 0; i < bytes.size(); ++i)
    answers[i / 64][i % 64] = framecodec::scramble(kind, bytes[i]);
  vc.queueAnswers(std::move(answers));
}

class PacketWriter {
public:
  PacketWriter(VirtualController& vc, PanelState& st) : vc_(vc), st_(st) {}
  void send(Report p) {
    p[0] = protocol::kKymReportId;
    if (st_.packetsSent++ == st_.model.corruptPacket())
      p[0] = 0;
    vc_.queueInput(p);
  }
  // Packets of `kind` carrying `data` in chunks of `chunk` bytes from byte `at`;
  // the last one gets status `last`.
  void stream(uint8_t kind, const std::vector<uint8_t>& data, int chunk, int at, uint8_t last,
              int extraByte = -1) {
    const size_t n = std::max<size_t>(1, (data.size() + chunk - 1) / chunk);
    for (size_t i = 0; i < n; ++i) {
      Report p{};
      p[1] = i + 1 == n && last ? last : kind;
      p[2] = static_cast<uint8_t>(i >> 8);
      p[3] = static_cast<uint8_t>(i & 0xFF);
      if (extraByte >= 0)
        p[4] = static_cast<uint8_t>(extraByte);
      for (int j = 0; j < chunk && i * chunk + j < data.size(); ++j)
        p[static_cast<size_t>(at + j)] = data[i * chunk + static_cast<size_t>(j)];
      send(p);
    }
  }

private:
  VirtualController& vc_;
  PanelState& st_;
};

void queueKymFrame(VirtualController& vc, PanelState& st, uint8_t kind) {
  const PanelModel& m = st.model;
  const int tx = m.tx(), rx = m.rx();
  const int64_t now = deviceClock().nowMs();
  const std::vector<PanelModel::Point> pts = m.points(now);
  // With the mode flag set the controller drops the last column of every row.
  const int width = vc.scenario().modeFlags & 0x04 && rx > 0 ? rx - 1 : rx;
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(tx) * width);
  for (int t = 0; t < tx; ++t)
    for (int r = 0; r < width; ++r)
      bytes.push_back(kind == 'R'
                          ? static_cast<uint8_t>(static_cast<int8_t>(m.delta(t, r, now, pts)))
                          : static_cast<uint8_t>(m.rawLevel(t, r)));
  PacketWriter(vc, st).stream(1, bytes, 60, 4, 0x81);
}

std::array<uint8_t, 14> header(int rows, const PanelModel::Chip& c) {
  std::array<uint8_t, 14> h{};
  const int words[7] = {1, rows, c.cols, c.startPin, c.endPin, 0, rows};
  for (int i = 0; i < 7; ++i) {
    h[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(words[i] & 0xFF);
    h[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>((words[i] >> 8) & 0xFF);
  }
  return h;
}

// One DAC bank as KYM packets: per block a header (kind 3), then its data (kind 4).
void queueKymBank(PacketWriter& w, PanelState& st, int bank, uint8_t lastStatus) {
  const PanelModel& m = st.model;
  const auto& layout = bank == 0 ? m.chips() : m.txChips();
  const int rows = bank == 0 ? m.tx() : m.rx();
  for (size_t k = 0; k < layout.size(); ++k) {
    Report h{};
    h[1] = 3;
    h[2] = static_cast<uint8_t>((bank << 7) | static_cast<int>(k));
    const auto words = header(rows, layout[k]);
    std::copy(words.begin(), words.end(), h.begin() + 4);
    w.send(h);
    const bool last = k + 1 == layout.size();
    w.stream(4, m.blockData(bank, static_cast<int>(k)), 59, 5, last ? lastStatus : 0,
             (bank << 7) | static_cast<int>(k));
  }
}

// KY detection data: RX pin values from byte 0, TX line values at 60 × s, in
// 60-byte packets; the last packet's type (3) ends the controller's answers.
std::vector<Report> kyDetectionAnswers(const PanelState& st) {
  const PanelModel& m = st.model;
  std::vector<uint8_t> buffer(960, 0);
  int pins = 0;
  const auto& chips = m.chips();
  for (size_t k = 0; k < chips.size(); ++k) {
    for (int c = 0; c < chips[k].cols && pins < 960; ++c, ++pins) {
      const int line = PanelModel::lineOfPin(chips, static_cast<int>(k), c);
      buffer[static_cast<size_t>(pins)] =
          static_cast<uint8_t>(line >= 0 && line < m.rx() ? m.shortValue(false, line) : 120);
    }
  }
  // The host finds the TX values at 60 × s, s derived from the count in byte 1.
  int count = 0, s = 0;
  for (int d = 1; d < 16; ++d) {
    const int c = d * (d + pins) / 60;
    const int sd = c + std::min(c, 1);
    if (60 * sd >= pins && 60 * sd + m.tx() <= 960) {
      count = d;
      s = sd;
      break;
    }
  }
  for (int t = 0; t < m.tx() && 60 * s + t < 960; ++t)
    buffer[static_cast<size_t>(60 * s + t)] = static_cast<uint8_t>(m.shortValue(true, t));
  const int used = std::max(pins, 60 * s + m.tx());
  const int packets = std::clamp((used + 59) / 60, 1, 16);
  std::vector<Report> answers;
  for (int i = 0; i < m.detectNotReady(); ++i)
    answers.push_back(Report{}); // type 0: not ready yet
  Report sum{};
  sum[0] = 4;
  sum[1] = static_cast<uint8_t>(count << 4);
  for (int j = 0; j < count && 6 + 6 * j < 64; ++j)
    sum[static_cast<size_t>(6 + 6 * j)] = 10;
  answers.push_back(sum);
  for (int n = 0; n < packets; ++n) {
    Report p{};
    p[0] = n + 1 == packets ? 3 : 2;
    p[1] = static_cast<uint8_t>(count << 4);
    p[2] = static_cast<uint8_t>(n);
    std::memcpy(p.data() + 4, buffer.data() + 60 * n, 60);
    answers.push_back(p);
  }
  return answers;
}

void queueKymDetection(VirtualController& vc, PanelState& st) {
  const PanelModel& m = st.model;
  PacketWriter w(vc, st);
  queueKymBank(w, st, 0, 0);
  queueKymBank(w, st, 1, 0);
  std::vector<uint8_t> txValues, rxValues;
  for (int t = 0; t < std::min(m.tx(), 180); ++t)
    txValues.push_back(static_cast<uint8_t>(m.shortValue(true, t)));
  for (int r = 0; r < std::min(m.rx(), 300); ++r)
    rxValues.push_back(static_cast<uint8_t>(m.shortValue(false, r)));
  w.stream(5, txValues, 60, 4, 0x85);
  w.stream(6, rxValues, 60, 4, 0x86);
  if (st.endlessDetection) {
    // The end packet never comes: packets of a kind the host ignores follow for ever.
    auto counter = std::make_shared<uint16_t>(0);
    vc.streamInput([counter](Report& out) {
      out = Report{};
      out[0] = protocol::kKymReportId;
      out[1] = 7;
      out[2] = static_cast<uint8_t>(*counter >> 8);
      out[3] = static_cast<uint8_t>(*counter & 0xFF);
      ++*counter;
      return true;
    });
    st.streaming = true;
    return;
  }
  Report end{};
  end[1] = 0x80;
  w.send(end);
}

} // namespace

void installPanelCommands(VirtualController& vc) {
  auto st = std::make_shared<PanelState>(vc.scenario());
  for (uint8_t kind : {uint8_t('R'), uint8_t('S'), uint8_t('U')}) {
    vc.onSet(kind, [st, kind](VirtualController& c, const Report&) {
      st->stopStream(c);
      if (c.isKym())
        queueKymFrame(c, *st, kind);
      else
        queueKyFrame(c, *st, kind);
    });
  }
  vc.onSet(protocol::kPointList, [st](VirtualController& c, const Report&) {
    const std::vector<PanelModel::Point> pts = st->model.points(deviceClock().nowMs());
    Report r{};
    const int n = std::min<int>(static_cast<int>(pts.size()), 15);
    r[0] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
      const size_t at = static_cast<size_t>(1 + 4 * i);
      r[at] = static_cast<uint8_t>(pts[i].x & 0xFF);
      r[at + 1] = static_cast<uint8_t>((pts[i].x >> 8) & 0xFF);
      r[at + 2] = static_cast<uint8_t>(pts[i].y & 0xFF);
      r[at + 3] = static_cast<uint8_t>((pts[i].y >> 8) & 0xFF);
    }
    c.queueAnswers({r});
  });
  vc.onSet(protocol::kFrameSetHeader, [st](VirtualController& c, const Report& req) {
    st->headerBlock = req[2];
    Report r{};
    // With TX and RX exchanged the chips scan the TX lines along the RX lines.
    const bool exchanged = c.scanDirection == 1;
    const auto& chips = exchanged ? st->model.txChips() : st->model.chips();
    if (req[2] < chips.size()) {
      const auto h = header(exchanged ? st->model.rx() : st->model.tx(), chips[req[2]]);
      std::copy(h.begin(), h.end(), r.begin());
    }
    c.queueAnswers({r});
  });
  vc.onSet(protocol::kFrameSetData, [st](VirtualController& c, const Report&) {
    st->stopStream(c);
    if (c.isKym()) {
      PacketWriter w(c, *st);
      queueKymBank(w, *st, 0, 0x84);
      return;
    }
    const int bank = c.scanDirection == 1 ? 1 : 0;
    const auto& chips = bank == 1 ? st->model.txChips() : st->model.chips();
    if (st->headerBlock >= static_cast<int>(chips.size())) {
      c.answerWith(nullptr);
      return;
    }
    const std::vector<uint8_t> data = st->model.blockData(bank, st->headerBlock);
    std::vector<Report> answers((data.size() + 63) / 64);
    for (size_t i = 0; i < data.size(); ++i)
      answers[i / 64][i % 64] = data[i];
    c.queueAnswers(std::move(answers));
  });
  vc.onSet(protocol::kDetectionStart, [st](VirtualController& c, const Report&) {
    st->stopStream(c);
    if (c.isKym())
      queueKymDetection(c, *st);
    else
      c.answerWith(nullptr);
  });
  vc.onSet(protocol::kDetectionData,
           [st](VirtualController& c, const Report&) { c.queueAnswers(kyDetectionAnswers(*st)); });
  vc.onSet(protocol::kSerialLog, [st](VirtualController& c, const Report&) {
    Report r{};
    const std::string& text = st->model.uartLog();
    std::memcpy(r.data(), text.data(), std::min<size_t>(text.size(), 64));
    c.queueAnswers({r});
  });
}
