// 2D and DAC pictures, and the surface that shows them.
#include "gui/signal/signal_pictures.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

// Paints the live signal as grey cells with touch points, or the DAC table as coloured cells, on a
// surface chosen at run time. createPictureSurface takes a paint function, which the surface runs
// with a painter and its own rectangle at each repaint. Both frame types share the template
// paint2D through the overloads of sampleOf. DacPictureCache keeps the finished DAC picture
// between repaints.
int greyLevel(int sample) {
  // Saturates from 22 upwards, where 264 becomes 255; negative samples are black.
  return std::clamp(12 * sample, 0, 255);
}

QColor dacColour(int v) {
  if (v > 137)
    return QColor(255, 0, 50, (3 * v + 101) % 256);
  // The remainder of a negative number is negative in C++, hence the added 256: v = 60 gives -25
  // and so an alpha of 231.
  return QColor(50, 0, 255, ((155 - 3 * v) % 256 + 256) % 256);
}

namespace {

int sampleOf(const SignalFrame& f, int t, int r) {
  return f.sample(t, r);
}
int sampleOf(const FrameSnapshot& f, int t, int r) {
  return f.value(t, r);
}

// TX runs from left to right and RX from top to bottom. The painter's state is restored on both
// ways out.
template <typename Frame>
void paint2D(QPainter& p, const QRect& area, const Frame& frame, int tx, int rx,
             const PointList& points, int maxCoordinate) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(area, Qt::black);
  if (tx <= 0 || rx <= 0) {
    p.restore();
    return;
  }
  const int W = area.width();
  const int H = area.height();
  const float w = static_cast<float>(W) / tx;
  const float h = static_cast<float>(H) / rx;
  // Cell sizes are rounded down while positions come from the exact pitch, so thin black gaps can
  // remain. A width of 100 with 8 TX gives 12-pixel cells at 0, 12, 25 and 37, with pixel 24 left
  // black.
  const int cw = static_cast<int>(std::floor(w));
  const int ch = static_cast<int>(std::floor(h));
  for (int t = 0; t < tx; ++t) {
    const int x = area.left() + static_cast<int>(std::floor(t * w));
    for (int r = 0; r < rx; ++r) {
      const int g = greyLevel(sampleOf(frame, t, r));
      if (g == 0)
        continue; // already black
      const int y = area.top() + static_cast<int>(std::floor(r * h));
      p.fillRect(x, y, cw, ch, QColor(g, g, g));
    }
  }
  // Zero or less means no scale to divide by, so no points are drawn.
  if (maxCoordinate > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 0));
    // The reported count is capped at the array's size, so it cannot lead past the end.
    const int n = std::min<int>(points.count, static_cast<int>(points.points.size()));
    for (int i = 0; i < n; ++i) {
      const TouchPoint& pt = points.points[static_cast<size_t>(i)];
      // A coordinate beyond the scale is held at the edge of the area.
      const long x = std::clamp<long>(static_cast<long>(pt.x) * W / maxCoordinate, 0, W);
      const long y = std::clamp<long>(static_cast<long>(pt.y) * H / maxCoordinate, 0, H);
      p.drawEllipse(
          QRect(area.left() + static_cast<int>(x), area.top() + static_cast<int>(y), 30, 30));
    }
  }
  p.restore();
}

} // namespace

void paint2DPicture(QPainter& p, const QRect& area, const SignalFrame& frame, int tx, int rx,
                    const PointList& points, int maxCoordinate) {
  paint2D(p, area, frame, tx, rx, points, maxCoordinate);
}

void paint2DPicture(QPainter& p, const QRect& area, const FrameSnapshot& frame, int tx, int rx,
                    const PointList& points, int maxCoordinate) {
  paint2D(p, area, frame, tx, rx, points, maxCoordinate);
}

void fillOutlinedCell(QPainter& p, int x, int y, int w, int h, const QColor& c) {
  // A translucent rectangle filled and outlined in one colour shows the colour twice
  // where the one-pixel outline lies over the fill: along the top row and the left
  // column; a cell one pixel wide or high is only its outline. The same pixels come
  // from a few fills, at a fraction of a stroked rectangle's cost.
  if (w >= 2 && h >= 2) {
    p.fillRect(x, y, w, h, c);
    // In a 5 × 4 cell this doubles the first four pixels of the top row, and the next fill doubles
    // two pixels of the left column; the top right and bottom left corners stay single.
    p.fillRect(x, y, w == 2 ? 2 : w - 1, 1, c);
    if (h > 2)
      p.fillRect(x, y + 1, 1, h - 2, c);
  } else if (h == 1 && w >= 2) {
    p.fillRect(x, y, w, 1, c);
    // In a single line the inner pixels are doubled and the ends are not; with two pixels, the
    // second is doubled.
    p.fillRect(x + 1, y, std::max(1, w - 2), 1, c);
  } else if (w == 1 && h >= 2) {
    p.fillRect(x, y, 1, h, c);
    p.fillRect(x, y + 1, 1, std::max(1, h - 2), c);
  }
}

void paintDacPicture(QPainter& p, const QRect& area, const DacBlock* blocks) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(area, Qt::white);
  const int count = dacBlockCount(blocks);
  // The first block sets the number of picture columns, and every block is read with that many
  // rows.
  const int C = count > 0 ? blocks[0].rows : 0;
  long R = 0;
  // Negative counts add nothing, which matches the loop below that skips such blocks.
  for (int b = 0; b < count; ++b)
    R += std::max<int>(blocks[b].cols, 0);
  if (C < 1 || R < 1) {
    p.restore();
    return;
  }
  const long W = area.width();
  const long H = area.height();
  long g = 0; // picture row
  for (int b = 0; b < count; ++b) {
    const DacBlock& block = blocks[b];
    for (int k = 0; k < block.cols; ++k, ++g) {
      // Both edges come from the running index, so neighbours share an edge and the last row ends
      // at H: a height of 100 over 3 rows gives 0, 33, 66 and 100.
      const int y0 = static_cast<int>(g * H / R);
      const int y1 = static_cast<int>((g + 1) * H / R);
      for (int i = 0; i < C; ++i) {
        const int x0 = static_cast<int>(i * W / C);
        const int x1 = static_cast<int>((i + 1) * W / C);
        if (x1 <= x0 || y1 <= y0)
          continue; // narrower than a pixel
        fillOutlinedCell(p, area.left() + x0, area.top() + y0, x1 - x0, y1 - y0,
                         dacColour(block.at(i, k)));
      }
    }
  }
  p.restore();
}

void DacPictureCache::paint(QPainter& p, const QRect& area, const DacTablePtr& table) {
  // Tables are compared by pointer, so new contents must arrive as a new table; values changed in
  // place would not show until a resize.
  if (table != table_ || image_.size() != area.size()) {
    table_ = table;
    // A new QImage holds undefined pixels; paintDacPicture covers them with white first.
    image_ = QImage(area.size(), QImage::Format_RGB32);
    QPainter ip(&image_);
    paintDacPicture(ip, QRect(QPoint(0, 0), area.size()), table->data());
  }
  p.drawImage(area.topLeft(), image_);
}

namespace {

class PlainSurface : public QWidget {
public:
  PlainSurface(QWidget* parent, PictureFn fn) : QWidget(parent), fn_(std::move(fn)) {
    // Qt then skips clearing the background, so the paint function must cover the whole rectangle,
    // as both pictures do with their first fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    fn_(p, rect());
  }

private:
  PictureFn fn_;
};

class GlSurface : public QOpenGLWidget {
public:
  GlSurface(QWidget* parent, PictureFn fn) : QOpenGLWidget(parent), fn_(std::move(fn)) {}

protected:
  void paintGL() override {
    QPainter p(this);
    fn_(p, rect());
  }

private:
  PictureFn fn_;
};

bool openGlWorks() {
  // The probe runs once, on first use, and its answer holds for the rest of the process.
  static const bool works = [] {
    if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
        QGuiApplication::platformName() == QLatin1String("minimal"))
      return false;
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface))
      return false;
    // A software renderer (Mesa's llvmpipe under Xvfb, for one) paints through OpenGL
    // far slower than the raster engine paints a plain widget.
    const auto* renderer =
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // A missing renderer name becomes an empty string, which counts as unusable below.
    const QByteArray name = QByteArray(renderer ? renderer : "").toLower();
    context.doneCurrent();
    return !(name.isEmpty() || name.contains("llvmpipe") || name.contains("softpipe") ||
             name.contains("software") || name.contains("swrast"));
  }();
  return works;
}

} // namespace

QWidget* createPictureSurface(QWidget* parent, PictureFn painter) {
  // Any non-empty value of the variable forces the plain widget, and the OpenGL probe is then not
  // run at all.
  if (qEnvironmentVariableIsEmpty("KY_NO_OPENGL") && openGlWorks())
    return new GlSurface(parent, std::move(painter));
  return new PlainSurface(parent, std::move(painter));
}
