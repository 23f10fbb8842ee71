// Hit-test regions of the frameless main window: caption and the resize band along its edges.
#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <Qt>

class QEvent;
class QTabWidget;
class QWidget;
class titleBar;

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

// Moves and resizes a frameless window: a press on the caption starts a move once
// dragged, a press on an edge a system resize, a double click on the caption maximises
// or restores; the cursor shows the edge under it. Without hit-test messages (all but
// Windows) the window's own mouse events are examined before any widget sees them.
class FramelessWindow : public QObject {
public:
  FramelessWindow(QWidget* window, titleBar* title, int border);
#ifdef Q_OS_WIN
  // The window's WM_NCHITTEST and WM_NCLBUTTONDBLCLK messages: true when answered.
  bool nativeEvent(void* message, long* result);
#endif

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool frameMouseEvent(QEvent* event);
  FrameRegion regionAt(QPoint pos) const;

  QWidget* window_;
  titleBar* title_;
  int border_;
  bool captionPressed_ = false;
  bool manualMove_ = false;
  QPoint captionPressPos_;
  bool edgeCursor_ = false;
  bool filterInstalled_ = false;
};

// The side pages of a tab widget in scroll areas (named "<page>_scroll"): a window lower
// than their content (a 1366 x 768 laptop) scrolls them rather than squeezing or cutting
// them off. Then the window's first size is bounded by the screen's work area.
// Each scroll area keeps its page's title as the .ui gave it.
void fitPagesToScreen(QTabWidget* pages, QWidget* window);
// The titles of the pages fitPagesToScreen wrapped, translated anew in `context` (the
// generated retranslation looks for the pages themselves and no longer finds them).
void retranslatePageTitles(QTabWidget* pages, const char* context);
