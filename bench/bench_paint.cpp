// Painting the 2D picture of a TX 40 x RX 70 frame at 1474 x 920, the DAC picture of 12 blocks,
// and one tick of the main window's repaint timer with what it paints.
#include "core/link/device_clock.h"
#include "core/link/usb_hid.h"
#include "core/session/device_session.h"
#include "core/session/device_thread.h"
#include "gui/app/kycontroller.h"
#include "gui/signal/signal_pictures.h"
#include "sim/sim_backend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

// A fresh connection to a virtual KY controller of TX 40 x RX 70, on the virtual clock.
void installPanel40x70() {
  resetConnectionState();
  deviceClock().setVirtual(true);
  Scenario s = builtinScenario("ky");
  s.tx = 40;
  s.rx = 70;
  installSimulator(s);
}

void BM_Paint2D(benchmark::State& state) {
  installPanel40x70();
  FrameSnapshotPtr frame;
  {
    DeviceSession session;
    if (session.openForCommandLine())
      frame = session.readFrame('R', true);
  }
  if (!frame) {
    state.SkipWithError("reading the frame failed");
    return;
  }
  QImage img(1474, 920, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&img);
    paint2DPicture(p, img.rect(), *frame, 40, 70, frame->points, frame->maxCoordinate);
  }
  resetConnectionState();
}
BENCHMARK(BM_Paint2D)->Unit(benchmark::kMillisecond);

void BM_PaintDac12(benchmark::State& state) {
  auto table = std::make_unique<DacTable>();
  uint32_t x = 12345;
  for (DacBlock& b : *table) {
    b.type = 1;
    b.rows = 40;
    b.cols = 40;
    for (int i = 0; i < 40 * 40; ++i) {
      x = x * 1103515245u + 12345u;
      b.data[static_cast<size_t>(i)] = static_cast<uint8_t>(120 + (x >> 16) % 40);
    }
  }
  QImage img(1474, 920, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&img);
    paintDacPicture(p, img.rect(), table->data());
  }
}
BENCHMARK(BM_PaintDac12)->Unit(benchmark::kMillisecond);

// What the picture surface does while the table is unchanged: copy the cached picture.
void BM_PaintDac12Cached(benchmark::State& state) {
  auto table = std::make_shared<DacTable>();
  for (DacBlock& b : *table) {
    b.type = 1;
    b.rows = 40;
    b.cols = 40;
  }
  const DacTablePtr shown = table;
  DacPictureCache cache;
  QImage img(1474, 920, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&img);
    cache.paint(p, img.rect(), shown);
  }
}
BENCHMARK(BM_PaintDac12Cached)->Unit(benchmark::kMillisecond);

// One tick of the main window's 400 ms repaint timer (a TX 40 x RX 70 controller, the window at
// 1474 x 920) and the paints it causes: on the start page (nothing changes) and with the 2D
// picture shown (its frame reads stopped, so that only the tick paints).
void BM_WindowTick(benchmark::State& state) {
  installPanel40x70();
  QTemporaryDir dir; // the window writes its start-up log into the working folder
  const QString home = QDir::currentPath();
  QDir::setCurrent(dir.path());
  {
    KYController w;
    w.deviceThread()->setStatusPolling(false);
    for (QTimer* t : w.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
      if (t->interval() == 400)
        t->stop(); // the ticks are the benchmark's
    w.resize(1474, 920);
    w.show();
    // The start-up answers from the device thread; the picture needs its first frame.
    const auto waitUntil = [](const std::function<bool()>& done) {
      QElapsedTimer t;
      t.start();
      while (!done() && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    waitUntil([&w] { return w.deviceThread()->pendingCalls() == 0; });
    if (state.range(0) == 1) {
      if (auto* b = w.findChild<QAbstractButton*>(QStringLiteral("Button_2D")))
        b->click();
      waitUntil([&w] { return w.signalPage().lastFrame != nullptr; });
      w.deviceThread()->setFrameReads(false);
    }
    for (int i = 0; i < 20; ++i) {
      w.repaint();
      QApplication::processEvents();
    }
    for (auto _ : state) {
      w.repaint();
      QApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }
  QDir::setCurrent(home);
  resetConnectionState();
}
BENCHMARK(BM_WindowTick)->Arg(0)->Arg(1)->ArgName("picture")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
