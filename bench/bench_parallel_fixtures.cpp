// One station testing several fixtures at once: 1, 2, 4 and 8 `kyctl --real-time test`
// processes side by side, each on a virtual controller of its own at 1 ms per exchange,
// all filing into the one station folder (reports and history database). The counter
// "per_one" is the wall time of the round divided by that of one test alone: 1.0 when the
// fixtures do not slow each other down (goal: at most 1.05 at 4, 1.10 at 8, on a machine
// with as many cores).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kFixtures = 8;

QString kyctlPath() {
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
         QStringLiteral("/../bin/kyctl");
}

// The station folder: a configuration folder and one scenario per fixture (a good panel,
// each with its own noise), made once.
struct Station {
  QTemporaryDir dir;
  bool ok = false;
  Station() {
    ok = dir.isValid() && QDir(dir.path()).mkpath(QStringLiteral("config"));
    for (int i = 1; ok && i <= kFixtures; ++i) {
      QFile f(scenario(i));
      ok = f.open(QIODevice::WriteOnly) &&
           f.write(QStringLiteral(
                       "{\"variant\": \"KY\", \"tx\": 24, \"rx\": 33, \"latencyMs\": 1,\n"
                       " \"userFirmware\": {\"name\": \"touch_a\", \"major\": 2, \"minor\": 7},\n"
                       " \"coreFirmware\": {\"name\": \"c1\", \"major\": 1, \"minor\": 4},\n"
                       " \"chips\": [{\"cols\": 20, \"startPin\": 1, \"endPin\": 17},\n"
                       "           {\"cols\": 20, \"startPin\": 1, \"endPin\": 17}],\n"
                       " \"touches\": [],\n"
                       " \"panel\": {\"baseline\": 140, \"noise\": 2, \"noiseSeed\": %1, "
                       "\"defects\": []}}\n")
                       .arg(i)
                       .toUtf8()) > 0;
    }
  }
  QString scenario(int fixture) const {
    return dir.filePath(QStringLiteral("fixture-%1.json").arg(fixture));
  }
};

Station& station() {
  static Station s;
  return s;
}

// Runs `count` tests at once; the wall time in seconds, or a negative value (and *error)
// when one did not pass.
double runRound(int count, int round, QString* error) {
  Station& s = station();
  std::vector<std::unique_ptr<QProcess>> tests;
  QElapsedTimer clock;
  clock.start();
  for (int i = 1; i <= count; ++i) {
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(s.dir.path());
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(kyctlPath(),
             {QStringLiteral("--config-dir"), s.dir.filePath("config"),
              QStringLiteral("--simulate=") + s.scenario(i), QStringLiteral("--real-time"),
              QStringLiteral("test"), QStringLiteral("--barcode"),
              QStringLiteral("R%1-F%2-N%3").arg(round).arg(i).arg(count)});
    tests.push_back(std::move(p));
  }
  bool passed = true;
  for (auto& p : tests) {
    if (!p->waitForFinished(120000) || p->exitStatus() != QProcess::NormalExit ||
        p->exitCode() != 0) {
      if (passed && error)
        *error = QStringLiteral("a test did not pass (%1): %2")
                     .arg(p->exitCode())
                     .arg(QString::fromLocal8Bit(p->readAll()).right(300));
      passed = false;
      p->kill();
      p->waitForFinished(5000);
    }
  }
  return passed ? clock.nsecsElapsed() / 1e9 : -1;
}

// One test alone, the best of three: what the rounds are compared with.
double oneTest(QString* error) {
  static double best = -1;
  static int round = 0;
  if (best > 0)
    return best;
  for (int i = 0; i < 3; ++i) {
    const double t = runRound(1, --round, error);
    if (t < 0)
      return -1;
    best = best < 0 ? t : std::min(best, t);
  }
  return best;
}

void BM_ParallelFixtures(benchmark::State& state) {
  if (!station().ok || !QFileInfo(kyctlPath()).isExecutable()) {
    state.SkipWithError("cannot set up the station folder or find kyctl");
    return;
  }
  QString error;
  const double one = oneTest(&error);
  if (one < 0) {
    state.SkipWithError(qPrintable(error));
    return;
  }
  const int count = static_cast<int>(state.range(0));
  static int round = 0;
  double total = 0;
  int rounds = 0;
  for (auto _ : state) {
    const double t = runRound(count, ++round, &error);
    if (t < 0) {
      state.SkipWithError(qPrintable(error));
      return;
    }
    state.SetIterationTime(t);
    total += t;
    ++rounds;
  }
  state.counters["one_test_s"] = one;
  state.counters["per_one"] = total / rounds / one;
}
BENCHMARK(BM_ParallelFixtures)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
