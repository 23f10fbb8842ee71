// Hit-test regions of the frameless main window.
#include "gui/widgets/window_frame.h"

// Maps a position to a region of the window, and a region to the edges that a resize moves.
// frameRegionAt() starts from Caption or None and lets later tests overwrite earlier ones, so a
// corner beats the two edges that meet there. frameRegionEdges() then translates the region into
// Qt's edge flags.
FrameRegion frameRegionAt(QPoint pos, QSize windowSize, int border, bool maximised,
                          bool onTitleBarItself) {
  FrameRegion result = onTitleBarItself ? FrameRegion::Caption : FrameRegion::None;
  if (maximised)
    return result;
  const int x = pos.x();
  const int y = pos.y();
  const int w = windowSize.width();
  const int h = windowSize.height();
  // With border 8 and width 800, left means x from 1 to 7 and right means x from 793 to 799; 0 and
  // 800 belong to neither.
  const bool left = 0 < x && x < border;
  const bool right = w - border < x && x < w;
  const bool top = 0 < y && y < border;
  const bool bottom = h - border < y && y < h;
  if (left)
    result = FrameRegion::Left;
  if (right)
    result = FrameRegion::Right;
  if (top)
    result = FrameRegion::Top;
  if (bottom)
    result = FrameRegion::Bottom;
  if (left && top)
    result = FrameRegion::TopLeft;
  if (right && top)
    result = FrameRegion::TopRight;
  if (left && bottom)
    result = FrameRegion::BottomLeft;
  if (right && bottom)
    result = FrameRegion::BottomRight;
  return result;
}

Qt::Edges frameRegionEdges(FrameRegion region) {
  switch (region) {
  case FrameRegion::Left:
    return Qt::LeftEdge;
  case FrameRegion::Right:
    return Qt::RightEdge;
  case FrameRegion::Top:
    return Qt::TopEdge;
  case FrameRegion::Bottom:
    return Qt::BottomEdge;
  case FrameRegion::TopLeft:
    return Qt::TopEdge | Qt::LeftEdge;
  case FrameRegion::TopRight:
    return Qt::TopEdge | Qt::RightEdge;
  case FrameRegion::BottomLeft:
    return Qt::BottomEdge | Qt::LeftEdge;
  case FrameRegion::BottomRight:
    return Qt::BottomEdge | Qt::RightEdge;
  default:
    return {};
  }
}
