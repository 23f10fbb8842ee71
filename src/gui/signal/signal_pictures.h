// The 2D grey-level picture with touch points and the DAC picture, painted into any QPainter.
#pragma once

#include "core/device/dac_block.h"
#include "core/device/device_info.h"
#include "core/session/device_session.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>

class QPainter;
class QWidget;

// A frame as the pictures read it: signed samples at t × stride + origin + r.
struct SignalFrame {
  const uint8_t* data = nullptr;
  int size = 0;
  int stride = 0;
  int origin = 0;
  int sample(int t, int r) const {
    const long idx = static_cast<long>(t) * stride + origin + r;
    return data && idx >= 0 && idx < size ? static_cast<int8_t>(data[idx]) : 0;
  }
};

// Grey level of a sample: 12 × s limited to 0..255 (0 and below black, 22 and above white).
int greyLevel(int sample);
// Colour of a DAC value: above 137 red (255, 0, 50) with alpha (3v + 101) mod 256,
// otherwise blue (50, 0, 255) with alpha (155 - 3v) mod 256.
QColor dacColour(int value);

// Black area, one grey cell per node (TX left to right, RX top to bottom), then a
// red 30 × 30 circle per touch point at (x × W / maxCoordinate, y × H / maxCoordinate).
void paint2DPicture(QPainter& painter, const QRect& area, const SignalFrame& frame, int tx, int rx,
                    const PointList& points, int maxCoordinate);
// The same from a frame snapshot (its signed samples).
void paint2DPicture(QPainter& painter, const QRect& area, const FrameSnapshot& frame, int tx,
                    int rx, const PointList& points, int maxCoordinate);

// White area; picture columns are the rows of the blocks (rows of block 0), picture
// rows the columns of all blocks stacked in block order.
// Each cell is filled and outlined in its translucent colour (drawn with fills, see
// fillOutlinedCell).
void paintDacPicture(QPainter& painter, const QRect& area, const DacBlock* blocks);
// The pixels of a w × h cell at (x, y) filled and outlined in colour c, as a filled
// rectangle with a one-pixel outline of the same colour leaves them.
void fillOutlinedCell(QPainter& painter, int x, int y, int w, int h, const QColor& c);

// The DAC picture drawn once per table and size, then copied: the table changes only
// after a (re)connection while the picture repaints with the window.
class DacPictureCache {
public:
  void paint(QPainter& painter, const QRect& area, const DacTablePtr& table);

private:
  DacTablePtr table_;
  QImage image_;
};

// The drawing surface of the pictures: an OpenGL widget where OpenGL works, a plain
// widget otherwise (software rendering, e.g. under Xvfb). It paints with `painter`.
using PictureFn = std::function<void(QPainter&, const QRect&)>;
QWidget* createPictureSurface(QWidget* parent, PictureFn painter);
