// Hit-test regions of the frameless main window.
#include "gui/widgets/window_frame.h"

#include "gui/widgets/titlebar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QWidget>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#include <windowsx.h>
#endif

// Finds out which part of a frameless window lies under the pointer, turns that into moves,
// resizes and cursor shapes, and puts tab pages into scroll areas so that the window can fit a
// small screen. Outside Windows the mouse events come through an event filter on the native
// window: regionAt passes the position to frameRegionAt, and frameMouseEvent acts on the region.
// On Windows the region itself is the answer to the hit-test message. A caption press waits in
// captionPressed_ until the drag is long enough, then becomes a system move or, failing that,
// manualMove_. retranslatePageTitles relies on the property that fitPagesToScreen stores.
FrameRegion frameRegionAt(QPoint pos, QSize windowSize, int border, bool maximised,
                          bool onTitleBarItself) {
  FrameRegion result = onTitleBarItself ? FrameRegion::Caption : FrameRegion::None;
  // A maximised window has no resize band, so only the caption can be hit.
  if (maximised)
    return result;
  const int x = pos.x();
  const int y = pos.y();
  const int w = windowSize.width();
  const int h = windowSize.height();
  // With border 8 and width 800, x from 1 to 7 is left and x from 793 to 799 is right.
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
  // The corners come last so that they overwrite the single edges: at (3, 3) the result goes from
  // Left to Top to TopLeft.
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
  // None and Caption have no edges and give the empty set.
  default:
    return {};
  }
}

// The window becomes the parent and so deletes this object with itself. The filter on the widget
// is there to see its Show event.
FramelessWindow::FramelessWindow(QWidget* window, titleBar* title, int border)
    : QObject(window), window_(window), title_(title), border_(border) {
  window->installEventFilter(this);
}

FrameRegion FramelessWindow::regionAt(QPoint pos) const {
  // childAt gives the deepest child, or null where there is none. Over a label of the title bar it
  // gives the label, so that spot is no caption and the label keeps its clicks.
  const QWidget* under = window_->childAt(pos);
  return frameRegionAt(pos, window_->size(), border_, window_->isMaximized(),
                       under && under == title_);
}

bool FramelessWindow::eventFilter(QObject* watched, QEvent* event) {
#ifndef Q_OS_WIN
  // The native window exists only once the widget has been created, which is so by the time it is
  // shown. The flag stops later Show events from installing the filter again.
  if (watched == window_ && event->type() == QEvent::Show && !filterInstalled_ &&
      window_->windowHandle()) {
    window_->windowHandle()->installEventFilter(this);
    filterInstalled_ = true;
  }
#endif
  // Only events of the native window are examined, so the copy that Qt then sends to the widget is
  // not handled a second time. True ends the event here.
  if (watched == window_->windowHandle() && frameMouseEvent(event))
    return true;
  return QObject::eventFilter(watched, event);
}

bool FramelessWindow::frameMouseEvent(QEvent* event) {
  const QEvent::Type type = event->type();
  // Override cursors form a stack for the whole application. edgeCursor_ says that one of them is
  // ours, so that each push is matched by one restore.
  if (type == QEvent::Leave && edgeCursor_) {
    QGuiApplication::restoreOverrideCursor();
    edgeCursor_ = false;
    return false;
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return false;
  auto* me = static_cast<QMouseEvent*>(event);
  const FrameRegion region = regionAt(me->pos());

  switch (type) {
  case QEvent::MouseButtonPress:
    if (me->button() != Qt::LeftButton)
      return false;
    if (region == FrameRegion::Caption) {
      captionPressed_ = true;
      // The pointer's offset inside the frame: a press at (500, 300) on a frame at (400, 280)
      // stores (100, 20). With the pointer at (530, 310) a manual move then puts the frame at
      // (430, 290).
      captionPressPos_ = me->globalPos() - window_->frameGeometry().topLeft();
      return true;
    }
    // If the window system refuses the resize, false lets the press go on to the widgets.
    if (region != FrameRegion::None)
      return window_->windowHandle()->startSystemResize(frameRegionEdges(region));
    return false;
  case QEvent::MouseMove:
    if (manualMove_ && (me->buttons() & Qt::LeftButton)) {
      window_->move(me->globalPos() - captionPressPos_);
      return true;
    }
    if (captionPressed_ && (me->buttons() & Qt::LeftButton)) {
      // The window has not moved yet, so this difference is the pointer's way since the press:
      // (506, 304) against the press at (500, 300) gives (6, 4), a length of 10.
      if ((me->globalPos() - window_->frameGeometry().topLeft() - captionPressPos_)
              .manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the move is requested, because the window system may keep the button's
        // release to itself.
        captionPressed_ = false;
        // Window systems without move requests: follow the mouse ourselves.
        manualMove_ = !window_->windowHandle()->startSystemMove();
        if (manualMove_)
          window_->move(me->globalPos() - captionPressPos_);
      }
      return true;
    }
    // The shape changes only while no button is down, so it stays put during a drag.
    if (me->buttons() == Qt::NoButton) {
      const bool edge = region != FrameRegion::None && region != FrameRegion::Caption;
      if (edge) {
        Qt::CursorShape shape = Qt::SizeAllCursor;
        switch (region) {
        case FrameRegion::Left:
        case FrameRegion::Right:
          shape = Qt::SizeHorCursor;
          break;
        case FrameRegion::Top:
        case FrameRegion::Bottom:
          shape = Qt::SizeVerCursor;
          break;
        case FrameRegion::TopLeft:
        case FrameRegion::BottomRight:
          shape = Qt::SizeFDiagCursor;
          break;
        // TopRight and BottomLeft are what is left here.
        default:
          shape = Qt::SizeBDiagCursor;
          break;
        }
        // Going from one edge to another replaces our cursor; a second push would need a second
        // restore.
        if (edgeCursor_)
          QGuiApplication::changeOverrideCursor(shape);
        else
          QGuiApplication::setOverrideCursor(shape);
        edgeCursor_ = true;
      } else if (edgeCursor_) {
        QGuiApplication::restoreOverrideCursor();
        edgeCursor_ = false;
      }
    }
    return false;
  case QEvent::MouseButtonRelease:
    // The press was kept from the widgets, so the release that ends it is kept from them too.
    if (captionPressed_ || manualMove_) {
      captionPressed_ = false;
      manualMove_ = false;
      return true;
    }
    return false;
  case QEvent::MouseButtonDblClick:
    if (region == FrameRegion::Caption && me->button() == Qt::LeftButton) {
      captionPressed_ = false;
      title_->ResizeShow();
      return true;
    }
    return false;
  default:
    return false;
  }
}

#ifdef Q_OS_WIN
bool FramelessWindow::nativeEvent(void* message, long* result) {
  MSG* msg = static_cast<MSG*>(message);
  if (msg->message == WM_NCHITTEST) {
    // The values of FrameRegion are the hit-test codes, so the region can be returned as it is.
    // None is left to the default handling.
    const FrameRegion region = regionAt(window_->mapFromGlobal(QCursor::pos()));
    if (region != FrameRegion::None) {
      *result = static_cast<long>(region);
      return true;
    }
  } else if (msg->message == WM_NCLBUTTONDBLCLK) {
    title_->ResizeShow();
    return true;
  }
  return false;
}
#endif

namespace {
// The dynamic property of a wrapping scroll area that holds its page's untranslated title.
const char* const kSourceTitle = "sourceTitle";

// Keeps a page as tall as its contents want whenever they change (a row, a button or a
// note added after the window was built): the page scrolls rather than squeezes them.
class KeepFullHeight : public QObject {
public:
  explicit KeepFullHeight(QWidget* page) : QObject(page) {
    page->installEventFilter(this);
    fit(page);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends LayoutRequest when a layout needs redoing. The event is not consumed, so the page
    // still handles it itself.
    if (event->type() == QEvent::LayoutRequest)
      fit(static_cast<QWidget*>(watched));
    return false;
  }

private:
  static void fit(QWidget* page) {
    const int wanted = page->sizeHint().height();
    // Setting the height only when it differs keeps the fit from causing further layout rounds.
    if (page->minimumHeight() != wanted)
      page->setMinimumHeight(wanted);
  }
};
} // namespace

void fitPagesToScreen(QTabWidget* pages, QWidget* window) {
  for (int i = 0; i < pages->count(); ++i) {
    QWidget* page = pages->widget(i);
    // A page that is a scroll area already stays as it is, so a second call does not wrap twice.
    if (qobject_cast<QScrollArea*>(page))
      continue;
    // Text and icon belong to the tab and are gone after removeTab, so they are read first.
    const QString text = pages->tabText(i);
    const QIcon icon = pages->tabIcon(i);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(page->objectName() + QStringLiteral("_scroll"));
    scroll->setProperty(kSourceTitle, text);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pages->removeTab(i);
    // Buttons and tables keep their height: the page scrolls rather than squeezes.
    new KeepFullHeight(page);
    // removeTab does not delete the page; from here on the scroll area owns it. Inserting at i
    // keeps the order of the tabs.
    scroll->setWidget(page);
    pages->insertTab(i, scroll, icon, text);
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize room = screen->availableGeometry().size();
    // The minimum size shrinks first, since resize cannot go below it: 1400 x 900 in a work area
    // of 1366 x 728 becomes 1366 x 728.
    window->setMinimumSize(window->minimumSize().boundedTo(room));
    // The window opens maximised; its restored size fits too.
    const Qt::WindowStates state = window->windowState();
    window->resize(window->size().boundedTo(room));
    window->setWindowState(state);
  }
}

void retranslatePageTitles(QTabWidget* pages, const char* context) {
  for (int i = 0; i < pages->count(); ++i) {
    // Translation starts from the stored source text, not from the text shown, so the language can
    // change repeatedly. Pages without the property keep their titles.
    const QVariant source = pages->widget(i)->property(kSourceTitle);
    if (source.isValid())
      pages->setTabText(
          i, QCoreApplication::translate(context, source.toString().toUtf8().constData()));
  }
}
