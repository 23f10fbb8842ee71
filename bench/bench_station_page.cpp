// The Station page over a million rows with the margins of every limit key: the longest the
// GUI thread goes without serving its event loop from opening the page (30 days shown)
// until the charts and the margins are filled.
#include "bench/history_seed.h"
#include "gui/history/stationpage.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_StationPageOpen(benchmark::State& state) {
  const QString path = seededHistoryWithMargins(static_cast<int>(state.range(0)));
  if (path.isEmpty()) {
    state.SkipWithError("cannot seed the history");
    return;
  }
  HistorySettings settings;
  settings.station = QStringLiteral("st0");
  settings.database = path;
  double worstMs = 0, busyMs = 0, buildMs = 0, figuresMs = 0, readyMs = 0;
  // In the desktop tool the page opens in a running program: fonts, styles and the chart
  // classes are loaded. One opening first, not measured, does the same here.
  {
    StationPage warm(settings);
    warm.show();
    QEventLoop loop;
    QObject::connect(&warm, &StationPage::shown, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::processEvents();
  }
  for (auto _ : state) {
    QElapsedTimer total, gap;
    total.start();
    gap.start();
    double stall = 0, busy = 0, figures = -1;
    double cpuMark = threadCpuMs();
    const StationPage* shownPage = nullptr;
    // Every millisecond the event loop should get round to this. The wall-clock gap also
    // holds the time the system gave other programs; the GUI thread's own CPU time between
    // two rounds is the work it did without serving its events.
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      stall = std::max(stall, gap.nsecsElapsed() / 1e6);
      gap.restart();
      const double cpu = threadCpuMs();
      busy = std::max(busy, cpu - cpuMark);
      cpuMark = cpu;
      // The 30 days' figures and table are on screen (the distributions follow).
      if (figures < 0 && shownPage && shownPage->snapshot() &&
          shownPage->snapshot()->periodIndex == StationPage::Last30Days)
        figures = total.nsecsElapsed() / 1e6;
    });
    QElapsedTimer build;
    build.start();
    StationPage page(settings);
    shownPage = &page;
    page.findChild<QComboBox*>(QStringLiteral("stationPeriod"))
        ->setCurrentIndex(StationPage::Last30Days);
    page.show();
    buildMs = std::max(buildMs, build.nsecsElapsed() / 1e6);
    QEventLoop loop;
    int shown = 0;
    QObject::connect(&page, &StationPage::shown, [&] {
      // The first snapshot is the period the page opened with; the second the 30 days
      // (shown once their distributions are). The repaint that follows it is measured too.
      if (++shown == 2)
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    gap.restart();
    cpuMark = threadCpuMs();
    tick.start();
    loop.exec();
    tick.stop();
    worstMs = std::max(worstMs, stall);
    busyMs = std::max(busyMs, busy);
    figuresMs = std::max(figuresMs, figures);
    readyMs = std::max(readyMs, total.nsecsElapsed() / 1e6);
  }
  state.counters["gui_busy_ms"] = busyMs;         // longest GUI-thread work between two rounds
  state.counters["gui_stall_ms"] = worstMs;       // longest event-loop gap (wall clock)
  state.counters["construct_ms"] = buildMs;       // the page's constructor on the GUI thread
  state.counters["figures_ready_ms"] = figuresMs; // until the 30 days' figures are on screen
  state.counters["charts_ready_ms"] = readyMs;    // until the 30 days' charts and distributions are
}
BENCHMARK(BM_StationPageOpen)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
