// Margins per limit: each comparison an analysis makes against a limit goes through a
// MarginRecorder, which returns the comparison's outcome and keeps, per limit key, the value
// that came closest to the limit or went furthest past it. The verdict and the margin come
// from the one expression; recording allocates nothing.
#pragma once

#include "core/sensortest/configuration.h"

#include <QJsonArray>
#include <QString>

#include <array>
#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

// The limits the analyses compare against: Test.ini keys ("group/key") and built-in limits.
enum class LimitKey : uint8_t {
  ShortMaxRx,      // rx/Short Max
  ShortMaxTx,      // tx/Short Max
  MaxValueTx,      // tx/Max Value
  OpenThreshTx,    // tx/Open Thresh
  ChipEdgeRatio,   // rx/ChipEdge Ratio
  FEdgeThresh,     // rx/FEdge Thresh
  OverValue,       // rx/Over Value
  BackEndThresh,   // rx/BackEnd Thresh
  OpenLow,         // rx/Open Low
  OpenHigh,        // rx/Open High
  OpenThreshRx,    // rx/Open Thresh
  EdgeThresh,      // rx/Edge Thresh
  PlanenessBad,    // rx/Planeness Bad
  PlanThreshOn,    // rx/Plan Thresh On
  PlanFilmThresh,  // rx/Plan Film Thresh
  PlanenessNum,    // rx/Planeness Num
  ChipSignal,      // built-in: the whole-chip signal check
  ShortDifference, // built-in: two-pass short windows
  GradientStep,    // built-in: two-pass gradient steps (chip limits)
  ReferencePin,    // built-in: two-pass driven reference pin
  SparePin,        // built-in: two-pass unconnected spare pin
  RoughnessRatio,  // built-in: two-pass roughness of neighbouring lines
  SmoothRun,       // built-in: two-pass smooth stretch of a line
  Count
};

// The name of a key as records, history and kyctl show it.
const char* limitKeyName(LimitKey key);
// True for a key whose rule tolerates values past its limit (a count, a run or a pairing
// decides): a panel judged OK may show a negative margin on it.
bool limitKeyTolerant(LimitKey key);

// One key's extreme of one test.
struct LimitMargin {
  QString key;
  double value = 0;
  double limit = 0;
  double margin = 0; // in the limit's unit; positive inside, negative past it
  QString where;     // "TX3", "RX12", "TX3/RX12", "chip 1" or "" (the whole panel)
  QString pass;      // "x", "y" or "" (one pass)

  bool operator==(const LimitMargin& o) const {
    return key == o.key && value == o.value && limit == o.limit && margin == o.margin &&
           where == o.where && pass == o.pass;
  }
};

class MarginRecorder {
public:
  // A place in the pass's own coordinates: line r and column c of its result matrix.
  struct Where {
    uint8_t kind = 0; // 0 panel, 1 line, 2 column, 3 node, 4 chip
    int16_t a = 0;
    int16_t b = 0;
  };
  static Where panel() { return {}; }
  static Where line(int r) { return {1, static_cast<int16_t>(r), 0}; }
  static Where column(int c) { return {2, static_cast<int16_t>(c), 0}; }
  static Where node(int r, int c) { return {3, static_cast<int16_t>(r), static_cast<int16_t>(c)}; }
  static Where chip(int k) { return {4, static_cast<int16_t>(k), 0}; }

  // The pass the next comparisons belong to: its letter (0 for none) and whether its lines
  // are the panel's RX lines (the y pass) rather than its TX lines.
  void setPass(char letter, bool linesAreRx) {
    pass_ = letter;
    rxLines_ = linesAreRx;
  }

  // Each returns the comparison's outcome: true when the value is past the limit.
  // Fails when value > limit: margin limit - value.
  bool above(LimitKey k, double value, double limit, Where w) {
    note(k, value, limit, limit - value, w);
    return value > limit;
  }
  // Fails when value < limit: margin value - limit.
  bool below(LimitKey k, double value, double limit, Where w) {
    note(k, value, limit, value - limit, w);
    return value < limit;
  }
  // Fails when value >= limit (whole numbers): the boundary lies half a unit inside the
  // limit, so that the limit itself has a negative margin.
  bool reaches(LimitKey k, long value, long limit, Where w) {
    note(k, static_cast<double>(value), static_cast<double>(limit),
         static_cast<double>(limit - value) - 0.5, w);
    return value >= limit;
  }
  // Fails when value <= limit (whole numbers), likewise.
  bool fallsTo(LimitKey k, long value, long limit, Where w) {
    note(k, static_cast<double>(value), static_cast<double>(limit),
         static_cast<double>(value - limit) - 0.5, w);
    return value <= limit;
  }

  // The extreme of one key over a loop, kept apart from the recorder (in registers: no
  // store the loop's own writes could alias) and handed to it when the loop is done.
  class Extreme {
  public:
    Extreme(MarginRecorder& to, LimitKey key) : to_(to), key_(key) {}
    ~Extreme() {
      if (set_)
        to_.note(key_, value_, limit_, margin_, where_);
    }
    Extreme(const Extreme&) = delete;
    Extreme& operator=(const Extreme&) = delete;
    bool above(double value, double limit, Where w) {
      keep(value, limit, limit - value, w);
      return value > limit;
    }
    bool below(double value, double limit, Where w) {
      keep(value, limit, value - limit, w);
      return value < limit;
    }
    bool reaches(long value, long limit, Where w) {
      keep(static_cast<double>(value), static_cast<double>(limit),
           static_cast<double>(limit - value) - 0.5, w);
      return value >= limit;
    }
    bool fallsTo(long value, long limit, Where w) {
      keep(static_cast<double>(value), static_cast<double>(limit),
           static_cast<double>(value - limit) - 0.5, w);
      return value <= limit;
    }

  private:
    void keep(double value, double limit, double margin, Where w) {
      if (set_ && !(margin < margin_))
        return;
      set_ = true;
      value_ = value;
      limit_ = limit;
      margin_ = margin;
      where_ = w;
    }
    MarginRecorder& to_;
    LimitKey key_;
    bool set_ = false;
    double value_ = 0, limit_ = 0, margin_ = 0;
    Where where_;
  };

  // The same for whole numbers compared with ">" (the hottest loops): the margin stays an
  // integer until the loop is done.
  class IntExtreme {
  public:
    IntExtreme(MarginRecorder& to, LimitKey key) : to_(to), key_(key) {}
    ~IntExtreme() {
      if (margin_ != kNone)
        to_.note(key_, value_, static_cast<double>(value_) + margin_, margin_, where_);
    }
    IntExtreme(const IntExtreme&) = delete;
    IntExtreme& operator=(const IntExtreme&) = delete;
    // Fails when value > limit: margin limit - value.
    bool above(int value, int limit, Where w) {
      const long margin = static_cast<long>(limit) - value;
      if (margin < margin_) {
        margin_ = margin;
        value_ = value;
        where_ = w;
      }
      return margin < 0;
    }

    // For a loop that keeps its own smallest margin (so that it stays vectorised): whether
    // it would be the new extreme, and taking it with its value and place.
    bool improves(long margin) const { return margin < margin_; }
    void take(int value, long margin, Where w) {
      margin_ = margin;
      value_ = value;
      where_ = w;
    }

  private:
    static constexpr long kNone = LONG_MAX;
    MarginRecorder& to_;
    LimitKey key_;
    long margin_ = kNone;
    int value_ = 0;
    Where where_;
  };

  bool any() const;
  // The keys compared, in key order.
  std::vector<LimitMargin> margins() const;

private:
  struct Slot {
    bool set = false;
    bool rxLines = false;
    char pass = 0;
    Where where;
    double value = 0, limit = 0, margin = 0;
  };
  // The comparison's cost: one load and one compare; a new extreme is stored out of line.
  void note(LimitKey k, double value, double limit, double margin, Where w) {
    if (margin < best_[static_cast<size_t>(k)])
      store(k, value, limit, margin, w);
  }
  void store(LimitKey k, double value, double limit, double margin, Where w);
  void storeInline(LimitKey k, double value, double limit, double margin, Where w) {
    Slot& s = slots_[static_cast<size_t>(k)];
    best_[static_cast<size_t>(k)] = margin;
    s.set = true;
    s.value = value;
    s.limit = limit;
    s.margin = margin;
    s.where = w;
    s.pass = pass_;
    s.rxLines = rxLines_;
  }

  std::array<double, static_cast<size_t>(LimitKey::Count)> best_ = initialBest();
  std::array<Slot, static_cast<size_t>(LimitKey::Count)> slots_{};
  static std::array<double, static_cast<size_t>(LimitKey::Count)> initialBest() {
    std::array<double, static_cast<size_t>(LimitKey::Count)> a;
    a.fill(std::numeric_limits<double>::infinity());
    return a;
  }
  char pass_ = 0;
  bool rxLines_ = false;
};

// The margins as records and kyctl analyse --json show them: a list of objects with
// "key", "value", "limit", "margin", "where" and "pass".
QJsonArray marginsJson(const std::vector<LimitMargin>& margins);
// Reads such a list; false and *error (why) when an entry is not one.
bool marginsFromJson(const QJsonArray& list, std::vector<LimitMargin>* out, std::string* error);

// A short, stable hash of the limits in force (the Test.ini section as the method read it,
// after defaults): 12 hex digits.
QString limitsHash(const ConfigSection& limits);
