// The virtual controller's panel: signal levels, chip layout, touches and detection data.
#pragma once

#include "sim/scenario.h"

#include <cstdint>
#include <string>
#include <vector>

class PanelModel {
public:
  struct Chip {
    int cols = 40;
    int startPin = 1; // pins before it are reference pins
    int endPin = 38;  // exclusive; the pins from here on are spare
  };
  struct Defect {
    std::string kind; // "openRx", "openTx", "short" (axis "rx"/"tx"), "patch"
    std::string axis = "rx";
    int line = 0, a = 0, b = 0;
    int tx0 = 0, tx1 = 0, rx0 = 0, rx1 = 0, delta = 0;
  };
  struct Touch {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int periodMs = 0; // 0: stands still at (x0, y0)
    int strength = 40;
  };
  struct Point {
    int x = 0;
    int y = 0;
  };

  explicit PanelModel(const Scenario& s);

  int tx() const { return tx_; }
  int rx() const { return rx_; }
  int maxCoordinate() const { return maxCoordinate_; }

  // Raw level of node (t, r), 0..255 ('S'/'U' frames). Its noise is a fixed pattern of
  // the seed and the node: the same whatever was read before.
  int rawLevel(int t, int r) const;
  // Level of node (t, r) in a KY 'U' frame: the raw level with the 'U' frame's own scan
  // noise ("uNoise"), absent on open lines; shorted lines swing from node to node.
  int uLevel(int t, int r) const;
  // Signed touch signal of node (t, r) ('R' frames) at time nowMs; its noise changes
  // every 100 ms of device time.
  int delta(int t, int r, int64_t nowMs) const;
  // The same for the touch points of that time (a frame computes them once).
  int delta(int t, int r, int64_t nowMs, const std::vector<Point>& touchPoints) const;
  // Touch points in controller coordinates at time nowMs.
  std::vector<Point> points(int64_t nowMs) const;

  // Chip layout over `lines` panel lines (RX for bank 0, TX for bank 1).
  const std::vector<Chip>& chips() const { return chips_; }
  const std::vector<Chip>& txChips() const { return txChips_; }
  // Panel line of pin c of chip k, -1 for reference and spare pins.
  static int lineOfPin(const std::vector<Chip>& chips, int k, int c);
  // Data of one DAC block (rows × cols, row-major): bank 0 rows are TX lines and
  // columns RX-side pins; bank 1 rows are RX lines and columns TX-side pins. Defects
  // as the chips see them: an open line on the pins reads low and drives the next
  // pin high; an open line along the rows reads low on every pin and shows on the
  // reference pins (low) and the spare pins (high) of that row.
  std::vector<uint8_t> blockData(int bank, int k) const;
  // Short-detection values: one per RX pin of the chips, one per TX or RX line.
  int shortValue(bool txAxis, int line) const;

  int detectNotReady() const { return detectNotReady_; }
  const std::string& uartLog() const { return uartLog_; }
  int corruptPacket() const { return corruptPacket_; }

private:
  int noise(uint32_t frameNo, int t, int r, int amplitude, uint32_t salt) const;
  int pinLevel(int bank, int row, int line) const;
  bool isOpen(bool txAxis, int line) const;
  bool isShort(bool txAxis, int line) const;

  int tx_, rx_, maxCoordinate_;
  int baseline_ = 140;
  int noise_ = 2;
  int uNoise_ = 0;
  int deltaNoise_ = 1;
  uint32_t seed_ = 1;
  std::vector<Defect> defects_;
  std::vector<Touch> touches_;
  std::vector<Chip> chips_, txChips_;
  int detectNotReady_ = 2;
  std::string uartLog_;
  int corruptPacket_ = -1;
};
