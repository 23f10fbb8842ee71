// One block of a DAC table (one per controller chip) and the table sizes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

constexpr int kDacBlockCount = 12;
constexpr int kDacDataSize = 18080;
// Raw buffer that callers hand to a KY frame-set read.
constexpr int kDacRawSize = 41344;

struct DacBlock {
  uint16_t type = 0; // 1..3 in a valid block; 0 ends the list
  int16_t rows = 0;
  int16_t cols = 0;
  int16_t startPin = 0;
  int16_t endPin = 0;
  int16_t rowStart = 0;
  int16_t rowEnd = 0;
  std::array<uint8_t, kDacDataSize> data{};

  // Reads the seven little-endian header words (14 bytes) as the controller sends them.
  void setHeader(const uint8_t* p) {
    auto word = [p](int i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); };
    type = word(0);
    rows = static_cast<int16_t>(word(1));
    cols = static_cast<int16_t>(word(2));
    startPin = static_cast<int16_t>(word(3));
    endPin = static_cast<int16_t>(word(4));
    rowStart = static_cast<int16_t>(word(5));
    rowEnd = static_cast<int16_t>(word(6));
  }

  // The header claims rows × cols bytes; only the rows that lie inside data are
  // ever read, whatever the controller claimed.
  int storedRows() const {
    if (rows <= 0 || cols <= 0)
      return 0;
    return std::min<int>(rows, kDacDataSize / cols);
  }
  // Cell (row k, column j), 0 outside the stored data.
  int at(int k, int j) const {
    if (k < 0 || j < 0 || j >= cols)
      return 0;
    const long idx = static_cast<long>(k) * cols + j;
    return idx < kDacDataSize ? data[static_cast<size_t>(idx)] : 0;
  }
};

using DacTable = std::array<DacBlock, kDacBlockCount>;

// Number of blocks before the end of the list (first type 0, at most 12).
inline int dacBlockCount(const DacBlock* blocks) {
  int n = 0;
  while (n < kDacBlockCount && blocks[n].type != 0)
    ++n;
  return n;
}
