// Hit-test regions of the frameless main window: caption and the resize band along its edges.
#pragma once

#include <QPoint>
#include <QSize>
#include <Qt>

// The platform's standard hit-test codes (HTCAPTION, HTLEFT, ... on Windows).
enum class FrameRegion {
  None = 0,
  Caption = 2,
  Left = 10,
  Right = 11,
  Top = 12,
  TopLeft = 13,
  TopRight = 14,
  Bottom = 15,
  BottomLeft = 16,
  BottomRight = 17,
};

// Which part of the window lies at pos (window coordinates). onTitleBarItself:
// the deepest visible widget there is the title bar (not one of its labels or
// buttons). Edges are tested only when the window is not maximised, in the
// order left, right, top, bottom, then the corners; every bound is strict.
FrameRegion frameRegionAt(QPoint pos, QSize windowSize, int border, bool maximised,
                          bool onTitleBarItself);

// The edges a system resize starts from for a region (none for Caption/None).
Qt::Edges frameRegionEdges(FrameRegion region);
