// Noise statistics per node over many frames, and the capture that reads them.
#include "signal_fixture.h"

#include "core/device/frame_noise.h"
#include "core/link/device_clock.h"
#include "core/session/device_session.h"

#include <QtTest>

#include <cmath>
#include <vector>

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// A session on a fresh virtual controller, set up as kyctl sets it up.
struct NoiseRig {
  std::shared_ptr<VirtualController> vc;
  DeviceSession session;
  explicit NoiseRig(const QByteArray& json) {
    resetConnectionState();
    vc = freshSimulator(scenarioFromJson(json.constData()));
    QVERIFY(session.openForCommandLine());
  }
  ~NoiseRig() { resetConnectionState(); }
};

} // namespace

class TestFrameNoise : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { deviceClock().setVirtual(true); }

  // One node's samples over the frames: the population sigma (dividing by N), and a large
  // level with a small swing keeps its precision.
  void nodeStatistics_data() {
    QTest::addColumn<std::vector<int>>("samples");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("hi");
    QTest::newRow("textbook") << std::vector<int>{2, 4, 4, 4, 5, 5, 7, 9} << 5.0 << 2.0 << 2 << 9;
    QTest::newRow("one frame") << std::vector<int>{-7} << -7.0 << 0.0 << -7 << -7;
    QTest::newRow("two frames divide by 2, not 1")
        << std::vector<int>{0, 2} << 1.0 << 1.0 << 0 << 2;
    QTest::newRow("negative") << std::vector<int>{-128, 127} << -0.5 << 127.5 << -128 << 127;
    std::vector<int> high;
    for (int i = 0; i < 10000; ++i)
      high.push_back(32766 + (i % 2));
    QTest::newRow("high level, small swing") << high << 32766.5 << 0.5 << 32766 << 32767;
  }
  void nodeStatistics() {
    QFETCH(std::vector<int>, samples);
    QFETCH(double, mean);
    QFETCH(double, sigma);
    QFETCH(int, lo);
    QFETCH(int, hi);
    // Node (1, 2) of a 2 x 3 panel carries the samples; the others stay 0.
    NoiseAccumulator s(2, 3);
    for (int v : samples) {
      int16_t frame[6] = {};
      frame[5] = static_cast<int16_t>(v);
      QVERIFY(s.add(frame, 6));
    }
    QCOMPARE(s.frames(), static_cast<int>(samples.size()));
    QVERIFY(std::abs(s.mean(1, 2) - mean) < 1e-9);
    QVERIFY2(std::abs(s.sigma(1, 2) - sigma) < 1e-9, qPrintable(QString::number(s.sigma(1, 2))));
    QCOMPARE(s.min(1, 2), lo);
    QCOMPARE(s.max(1, 2), hi);
    QCOMPARE(s.peakToPeak(1, 2), hi - lo);
    QCOMPARE(s.sigma(0, 0), 0.0);
    QCOMPARE(s.max(0, 0), 0);
    QCOMPARE(s.maxSigma(), std::max(sigma, 0.0));
  }

  void refusesFramesOfAnotherSize() {
    NoiseAccumulator s(2, 3);
    const int16_t small[5] = {1, 2, 3, 4, 5};
    QVERIFY(!s.add(small, 5));
    QCOMPARE(s.frames(), 0);
    QCOMPARE(s.sigma(0, 0), 0.0);
    QCOMPARE(s.mean(5, 0), 0.0); // outside the panel
  }

  // The worst nodes by sigma, then by peak-to-peak, then in node order.
  void worstNodes() {
    NoiseAccumulator s(2, 2);
    const int16_t a[4] = {0, 0, 0, 10};
    const int16_t b[4] = {4, 0, 2, -10};
    const int16_t c[4] = {0, 0, 0, 10};
    const int16_t d[4] = {4, 0, 2, -10};
    for (const int16_t* f : {a, b, c, d})
      QVERIFY(s.add(f, 4));
    const auto worst = s.worst(3);
    QCOMPARE(worst.size(), size_t(3));
    QCOMPARE(worst[0].t * 2 + worst[0].r, 3); // sigma 10
    QCOMPARE(worst[1].t * 2 + worst[1].r, 0); // sigma 2
    QCOMPARE(worst[2].t * 2 + worst[2].r, 2); // sigma 1
    QCOMPARE(worst[0].peakToPeak, 20);
    QCOMPARE(s.worst(10).size(), size_t(4));
  }

  void shadeRunsFromWhiteToRed() {
    QCOMPARE(noiseShade(0, 5), 0xffffffu);
    QCOMPARE(noiseShade(5, 5), 0xff0032u);
    QCOMPARE(noiseShade(50, 5), 0xff0032u);
    QCOMPARE(noiseShade(3, 0), 0xffffffu);
    const uint32_t half = noiseShade(2.5, 5);
    QCOMPARE(half >> 16, 0xffu);
    QVERIFY((half >> 8 & 0xff) > 120 && (half >> 8 & 0xff) < 135);
  }

  // The capture reads one frame per step and counts each node's samples: a node whose
  // level does not change has sigma 0 and its level as mean.
  void captureOverTheVirtualController() {
    NoiseRig rig(quietPanel(6, 9, R"("touches":[{"from":[2000,2000]}])"));
    NoiseCaptureOperation op('R', 30, 100);
    int reports = 0;
    const OperationResult r = runOperation(
        op, rig.session, [&](const OperationProgress& p) { reports += p.percent >= 0; });
    QVERIFY2(r.ok, r.message.c_str());
    const auto* data = dynamic_cast<const NoiseData*>(r.data.get());
    QVERIFY(data);
    QCOMPARE(data->stats.frames(), 30);
    QCOMPARE(data->stats.tx(), 6);
    QCOMPARE(data->stats.rx(), 9);
    QCOMPARE(reports, 30);
    // A still touch on a quiet panel: every node the same in every frame.
    QCOMPARE(data->stats.maxSigma(), 0.0);
    const auto frame = rig.session.readFrame('R', false);
    QVERIFY(frame);
    for (int t = 0; t < 6; ++t)
      for (int r2 = 0; r2 < 9; ++r2)
        QCOMPARE(data->stats.mean(t, r2), double(frame->value(t, r2)));
    int touched = 0;
    for (int t = 0; t < 6; ++t)
      for (int r2 = 0; r2 < 9; ++r2)
        touched = std::max(touched, data->stats.max(t, r2));
    QVERIFY(touched > 20); // the frames carried the touch, not zeros
  }

  void captureRefusals_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("why");
    QTest::newRow("0 x 0 panel") << QByteArray(R"({"tx":0,"rx":0})") << 10 << "no frame to read";
    QTest::newRow("no frames") << quietPanel(4, 4) << 0 << "1 to 10000";
    QTest::newRow("too many frames") << quietPanel(4, 4) << kMaxNoiseFrames + 1 << "1 to 10000";
  }
  void captureRefusals() {
    QFETCH(QByteArray, scenario);
    QFETCH(int, frames);
    QFETCH(QString, why);
    NoiseRig rig(scenario);
    rig.vc->clearExchanges();
    NoiseCaptureOperation op('S', frames);
    const OperationResult r = runOperation(op, rig.session);
    QVERIFY(!r.ok);
    QVERIFY2(QString::fromStdString(r.message).contains(why), r.message.c_str());
    QCOMPARE(countExchanges(*rig.vc, 'S', 'S'), 0); // no frame was asked for
  }

  // A read that fails half-way ends the capture with the step that failed.
  void failedReadEndsTheCapture() {
    NoiseRig rig(quietPanel(4, 4));
    NoiseCaptureOperation op('U', 50);
    int seen = 0;
    const OperationResult r = runOperation(op, rig.session, [&](const OperationProgress&) {
      if (++seen == 10)
        rig.vc->unplug();
    });
    QVERIFY(!r.ok);
    QVERIFY2(QString::fromStdString(r.message).contains("frame 'U'"), r.message.c_str());
  }
};

QTEST_GUILESS_MAIN(TestFrameNoise)
#include "tst_frame_noise.moc"
