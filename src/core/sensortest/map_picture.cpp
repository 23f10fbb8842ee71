// A small raster of the test map and a PNG encoder (zlib data through qCompress).
#include "core/sensortest/map_picture.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// 3 × 5 glyphs, one row per entry, bit 2 leftmost.
struct Glyph {
  char ch;
  // In '1', the row 6 (binary 110) sets the left and middle dots and the rows of 2 (010) only the
  // middle one.
  std::array<uint8_t, 5> rows;
};
// Holds only what the map prints: digits and the letters of "RX" and "TX". A new label needs its
// glyphs added here, since text() leaves a blank cell for a character it does not find.
const Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'R', {6, 5, 6, 5, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'T', {7, 2, 2, 2, 2}},
};

class Raster {
public:
  // Every byte starts at 0xff, so the picture is white wherever nothing is drawn.
  Raster(int w, int h) : w_(w), h_(h), rgb_(w * h * 3, '\xff') {}
  // Points outside the picture are dropped here, so the drawing methods need no clipping of their
  // own.
  void pixel(int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
      return;
    // Rows follow each other without padding, the layout encodePng() expects: in a picture 10
    // pixels wide, (2, 1) starts at byte 36.
    char* p = rgb_.data() + (static_cast<long>(y) * w_ + x) * 3;
    p[0] = static_cast<char>((c >> 16) & 0xFF);
    p[1] = static_cast<char>((c >> 8) & 0xFF);
    p[2] = static_cast<char>(c & 0xFF);
  }
  // Bresenham's algorithm in integers, both end points included. dy is kept negative so that one
  // error term serves both axes: (0,0) to (2,1) paints (0,0), (1,1) and (2,1).
  void line(int x0, int y0, int x1, int y1, uint32_t c) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      pixel(x0, y0, c);
      if (x0 == x1 && y0 == y1)
        break;
      // Taken once before both tests, because the first one changes err; when both hold, the step
      // is diagonal.
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  void square(int cx, int cy, int side, uint32_t fill) {
    const int x0 = cx - side / 2, y0 = cy - side / 2;
    // Both bounds are inclusive, so a square covers side + 1 pixels: side 10 centred on 50 spans
    // 45 to 55.
    for (int y = 0; y <= side; ++y)
      for (int x = 0; x <= side; ++x) {
        const bool edge = x == 0 || y == 0 || x == side || y == side;
        pixel(x0 + x, y0 + y, edge ? 0x000000 : fill);
      }
  }
  // Text with its top-left corner at (x, y), glyphs scaled by 2.
  void text(int x, int y, const char* s) {
    // A glyph is 6 pixels wide once doubled, which leaves a gap of 2 before the next.
    for (; *s; ++s, x += 8) {
      for (const Glyph& g : kGlyphs) {
        if (g.ch != *s)
          continue;
        // 4 >> col tests the dots from left to right, and k walks the 2 × 2 block of pixels each
        // dot becomes.
        for (int row = 0; row < 5; ++row)
          for (int col = 0; col < 3; ++col)
            if (g.rows[static_cast<size_t>(row)] & (4 >> col))
              for (int k = 0; k < 4; ++k)
                pixel(x + 2 * col + (k & 1), y + 2 * row + (k >> 1), 0x000000);
      }
    }
  }
  const QByteArray& rgb() const { return rgb_; }
  int width() const { return w_; }
  int height() const { return h_; }

private:
  int w_, h_;
  QByteArray rgb_;
};

// The CRC-32 that PNG prescribes, in its bit-reflected form. The table is built once, on the first
// call.
uint32_t crc32(const QByteArray& a) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : a)
    c = table[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

QByteArray be32(uint32_t v) {
  QByteArray b(4, '\0');
  qToBigEndian(v, reinterpret_cast<uchar*>(b.data()));
  return b;
}

// The length counts the data alone, while the checksum covers type and data. IEND therefore has
// length 0 but still a checksum over its four letters.
QByteArray chunk(const char* type, const QByteArray& data) {
  const QByteArray body = QByteArray(type, 4) + data;
  return be32(static_cast<uint32_t>(data.size())) + body + be32(crc32(body));
}

} // namespace

uint32_t mapColour(uint8_t code) {
  switch (code) {
  case kNodeGood:
    return 0xFFFFFF;
  case kNodeOpen:
    return 0x9932CC;
  case kNodeShort:
    return 0xFF0000;
  case kNodeSlightUneven:
  case kNodeSevereUneven:
    return 0xFFFF00;
  default:
    return 0x808080;
  }
}

// rgb must hold width × height × 3 bytes: mid() returns less past the end, and the rows would then
// be too short for the header's size.
QByteArray encodePng(int width, int height, const QByteArray& rgb) {
  QByteArray raw;
  raw.reserve((width * 3 + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw += '\0'; // filter type 0 (none) for every row
    raw += rgb.mid(y * width * 3, width * 3);
  }
  // qCompress puts the length in front of the zlib stream that PNG wants.
  const QByteArray zlib = qCompress(raw, 9).mid(4);
  QByteArray header = be32(static_cast<uint32_t>(width)) + be32(static_cast<uint32_t>(height));
  header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
  // The explicit length 8 takes the signature as raw bytes. IHDR has to come first and IEND last.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
         chunk("IEND", QByteArray());
}

QByteArray renderMapPng(const ResultMatrix& result) {
  // At least 1 each, so that an empty result does not divide by zero below and still gives a
  // picture.
  const int tx = std::max(result.lines(), 1), rx = std::max(result.columns(), 1);
  // Large panels get a smaller pitch so that the picture stays a few megabytes.
  const int pitch = std::clamp(1600 / std::max(tx, rx), 6, 16);
  // Pitch 16 gives side 10 and pitch 6 gives side 4, so some grid line stays visible between
  // neighbouring squares.
  const int side = std::max(pitch * 2 / 3, 3);
  const int origin = 50;
  // A 40 × 70 result has pitch 16 and a picture of 1184 × 704 pixels, with 30 pixels beyond the
  // last node's centre.
  Raster img(origin + (rx - 1) * pitch + 30, origin + (tx - 1) * pitch + 30);
  img.line(0, 0, origin, origin, 0x000000);
  img.text(30, 4, "RX");
  img.text(2, 30, "TX");
  for (int i = 1; i <= result.lines(); ++i) {
    const int y = origin + (i - 1) * pitch;
    int x0 = origin;
    if (i % 5 == 0) {
      const QByteArray n = QByteArray::number(i);
      // Each further digit moves the start 8 pixels left, so the last digit stays at x = 30 and
      // the grid line can begin at 38.
      img.text(30 - 8 * (n.size() - 1), y - 5, n.constData());
      x0 = 38;
    }
    img.line(x0, y, origin + (rx - 1) * pitch, y, 0x000000);
  }
  for (int j = 1; j <= result.columns(); ++j) {
    const int x = origin + (j - 1) * pitch;
    int y0 = origin;
    if (j % 5 == 0) {
      img.text(x - 3, 20, QByteArray::number(j).constData());
      y0 = 32;
    }
    img.line(x, y0, x, origin + (tx - 1) * pitch, 0x000000);
  }
  // Drawn after the grid, so that the squares cover the crossings. Indices here start at 0, the
  // printed numbers at 1.
  for (int t = 0; t < result.lines(); ++t)
    for (int r = 0; r < result.columns(); ++r)
      img.square(origin + r * pitch, origin + t * pitch, side, mapColour(result.at(t, r)));
  return encodePng(img.width(), img.height(), img.rgb());
}
