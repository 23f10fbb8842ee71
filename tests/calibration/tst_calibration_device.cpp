// The calibration sequence and the rotation write against the virtual controller.
#include "core/calibration/calibration_operation.h"
#include "core/calibration/rotation_math.h"
#include "core/link/device_error.h"
#include "core/session/device_session.h"
#include "support/device_rig.h"

#include <QtTest>

namespace {

// Feature sets of the trace as "CC" (command byte) with their payload bytes 2..11.
struct TraceSet {
  int command;
  QByteArray args; // bytes 2..11 as hex
};

QVector<TraceSet> traceSets(const QString& path) {
  QVector<TraceSet> out;
  for (const WireEvent& e : wireReports(readWireTrace(path), "SET"))
    out.push_back({e.byte1(), e.data.mid(4, 20).toLatin1()});
  return out;
}

int countCommand(const QVector<TraceSet>& sets, int command) {
  int n = 0;
  for (const TraceSet& s : sets)
    n += s.command == command;
  return n;
}

} // namespace

class TestCalibrationDevice : public QObject {
  Q_OBJECT

  SessionRig rig_;
  std::shared_ptr<VirtualController> vc_;
  DeviceSession* session_ = nullptr;

  // A controller with this scenario, opened as kyctl opens it, with a trace.
  void open(const char* scenario) {
    QVERIFY(rig_.open(scenario));
    vc_ = rig_.vc;
    session_ = rig_.session.get();
  }
  QString tracePath() const { return rig_.tracePath(); }
  CalPayload storedPayload() {
    std::lock_guard<std::recursive_mutex> l(vc_->lock());
    const std::vector<uint8_t>& b = vc_->blobs["calibration.payload"];
    return b.size() == 10 ? CalPayload::fromBytes(b.data()) : CalPayload{};
  }

private slots:
  void cleanup() {
    session_ = nullptr;
    vc_.reset();
    rig_.close();
  }

  // The whole wire sequence: touch off, status, start, polls, one write, touch on.
  void completes() {
    open(R"({"calibration": {"targets": [1, 2, 4, 3], "pollsPerTarget": 3}})");
    auto control = std::make_shared<CalibrationControl>(fullRangePayload(16383));
    CalibrationOperation op(control);
    const int64_t sleptBefore = deviceClock().totalSleptMs();
    QVector<int> codes;
    int maxProgress = -1;
    const OperationResult r = runOperation(op, *session_, [&](const OperationProgress& p) {
      if (const auto* s = dynamic_cast<const CalibrationSnapshot*>(p.data.get())) {
        if (codes.isEmpty() || codes.last() != s->targetCode)
          codes << s->targetCode;
        maxProgress = std::max(maxProgress, s->progress);
      }
    });
    QVERIFY2(r.ok, r.message.c_str());
    QCOMPARE(r.code, int(CalCompleted));
    QCOMPARE(codes, (QVector<int>{1, 2, 4, 3, 127}));
    QCOMPARE(maxProgress, 150);

    const QVector<TraceSet> sets = traceSets(tracePath());
    QVector<int> order;
    for (const TraceSet& s : sets)
      if (order.isEmpty() || order.last() != s.command)
        order << s.command;
    QCOMPARE(order, (QVector<int>{0x01, 0x54, 0x02, 0x54, 0x03, 0x01}));
    QCOMPARE(sets.first().args.left(2), QByteArray("00")); // touch off
    QCOMPARE(sets.last().args.left(2), QByteArray("01"));  // touch on
    QCOMPARE(countCommand(sets, 0x03), 1);
    // calDone 1, areaMode 0, 0..16383 both ways.
    QCOMPARE(sets[sets.size() - 2].args, QByteArray("01000000ff3f0000ff3f"));
    // 12 polls for the targets, the one answering 127; one status read before the start.
    QCOMPARE(countCommand(sets, 0x54), 1 + 13);
    QCOMPARE(storedPayload().calDone, uint8_t(1));
    // The polls are 80 ms apart on the device clock: one wait after the start, one after
    // each poll but the last.
    QCOMPARE(deviceClock().totalSleptMs() - sleptBefore, int64_t(13 * 80));
  }

  // A 127 still answered after the start belongs to the last calibration.
  void leftOverCompletion() {
    open(R"({"calibration": {"targets": [5], "pollsPerTarget": 2, "initialCode": 127,
             "staleCompletionPolls": 3}})");
    auto control = std::make_shared<CalibrationControl>(fullRangePayload(16383));
    CalibrationOperation op(control);
    QVector<int> codes;
    const OperationResult r = runOperation(op, *session_, [&](const OperationProgress& p) {
      if (const auto* s = dynamic_cast<const CalibrationSnapshot*>(p.data.get()))
        codes << s->targetCode;
    });
    QCOMPARE(r.code, int(CalCompleted));
    QCOMPARE(codes, (QVector<int>{127, 127, 127, 5, 5, 127}));
    QCOMPARE(countCommand(traceSets(tracePath()), 0x03), 1);
  }

  // Quit writes the payload as it stands (with the drawn area) once, then touch on.
  void quitWritesCurrentPayload() {
    open(R"({"calibration": {"targets": [1, 2], "pollsPerTarget": 50}})");
    CalPayload area = fullRangePayload(16383);
    auto control = std::make_shared<CalibrationControl>(area);
    area.areaMode = 1;
    area.xMin = 1638;
    area.xMax = 8191;
    area.yMin = 2047;
    area.yMax = 8191;
    CalibrationOperation op(control);
    int polls = 0;
    const OperationResult r = runOperation(op, *session_, [&](const OperationProgress& p) {
      if (!dynamic_cast<const CalibrationSnapshot*>(p.data.get()))
        return;
      if (++polls == 3)
        control->setPayload(area);
      if (polls == 5)
        control->requestQuit();
    });
    QVERIFY(r.ok);
    QCOMPARE(r.code, int(CalQuit));
    const QVector<TraceSet> sets = traceSets(tracePath());
    QCOMPARE(countCommand(sets, 0x03), 1);
    QCOMPARE(sets[sets.size() - 2].args, QByteArray("00016606ff1fff07ff1f"));
    QCOMPARE(sets.last().command, 0x01);
    QCOMPARE(storedPayload().areaMode, uint8_t(1));
    QCOMPARE(storedPayload().calDone, uint8_t(0));
    QCOMPARE(op.writtenPayload().xMin, int16_t(1638));
  }

  // The window going away with the program cancels: the same single write, touch on.
  void cancelFinishesOnce() {
    open(R"({"calibration": {"targets": [1], "pollsPerTarget": 100}})");
    auto control = std::make_shared<CalibrationControl>(fullRangePayload(16383));
    CalibrationOperation op(control);
    std::atomic<bool> cancel{false};
    int polls = 0;
    const OperationResult r = runOperation(
        op, *session_,
        [&](const OperationProgress& p) {
          if (dynamic_cast<const CalibrationSnapshot*>(p.data.get()) && ++polls == 4)
            cancel = true;
        },
        &cancel);
    QVERIFY(r.cancelled);
    const QVector<TraceSet> sets = traceSets(tracePath());
    QCOMPARE(countCommand(sets, 0x03), 1);
    QCOMPARE(sets.last().command, 0x01);
    QCOMPARE(sets.last().args.left(2), QByteArray("01"));
  }

  // Failures: no start, a controller that goes away, one that never completes.
  void failures_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("unplugAfterPolls"); // -1 before the start
    QTest::addColumn<int>("maxPolls");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("writes"); // 0x03 writes that reached the controller
    QTest::addColumn<QString>("message");
    QTest::newRow("no controller at the start")
        << R"({"calibration": {}})" << -1 << 0 << int(CalStartFailed) << 0
        << "starting the calibration (0x02)";
    QTest::newRow("controller lost while polling")
        << R"({"calibration": {"pollsPerTarget": 100}})" << 3 << 0 << int(CalNoAnswer) << 0
        << "the controller stopped answering";
    QTest::newRow("never completes")
        << R"({"calibration": {"targets": [1], "complete": false}})" << 1000 << 40
        << int(CalTimedOut) << 1 << "not completed in time";
  }
  void failures() {
    QFETCH(QString, scenario);
    QFETCH(int, unplugAfterPolls);
    QFETCH(int, maxPolls);
    QFETCH(int, writes);
    QFETCH(QString, message);
    open(scenario.toUtf8().constData());
    if (unplugAfterPolls < 0)
      vc_->unplug();
    auto control = std::make_shared<CalibrationControl>(fullRangePayload(16383));
    CalibrationOperation::Options o;
    o.maxPolls = maxPolls;
    o.maxFailedPolls = 5;
    CalibrationOperation op(control, o);
    int polls = 0;
    const OperationResult r = runOperation(op, *session_, [&](const OperationProgress& p) {
      if (dynamic_cast<const CalibrationSnapshot*>(p.data.get()) && ++polls == unplugAfterPolls)
        vc_->unplug();
    });
    QVERIFY(!r.ok);
    QTEST(r.code, "code");
    QVERIFY2(QString::fromStdString(r.message).contains(message), r.message.c_str());
    QCOMPARE(countExchanges(*vc_, 'S', 0x03), writes);
  }

  // A controller that reports progress beyond 150 is drawn full, not beyond.
  void progressHeld() {
    open(R"({"calibration": {"targets": [1], "pollsPerTarget": 2, "progressMax": 400}})");
    auto control = std::make_shared<CalibrationControl>(fullRangePayload(16383));
    CalibrationOperation op(control);
    QVector<int> progress;
    runOperation(op, *session_, [&](const OperationProgress& p) {
      if (const auto* s = dynamic_cast<const CalibrationSnapshot*>(p.data.get()))
        if (s->targetCode == 1)
          progress << s->progress;
    });
    QCOMPARE(progress, (QVector<int>{150, 150}));
  }

  void scenarioKeysChecked_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("names");
    QTest::newRow("polls 0") << R"({"calibration": {"pollsPerTarget": 0}})"
                             << "calibration.pollsPerTarget";
    QTest::newRow("code 200") << R"({"calibration": {"targets": [1, 200]}})"
                              << "calibration.targets";
    QTest::newRow("text") << R"({"calibration": {"initialCode": "x"}})"
                          << "calibration.initialCode";
    QTest::newRow("not an object") << R"({"calibration": 3})"
                                   << "calibration";
  }
  void scenarioKeysChecked() {
    QFETCH(QString, json);
    QFETCH(QString, names);
    Scenario s;
    std::string error;
    QVERIFY(!parseScenario(json.toUtf8(), &s, &error));
    QVERIFY2(QString::fromStdString(error).startsWith(names), error.c_str());
  }

  // The rotation's points reach the KYM block in one block write.
  void rotationWritesBlock() {
    open(R"({"variant": "KYM", "tx": 40, "rx": 24})");
    const ParamSnapshotPtr block = session_->params();
    QVERIFY(block->complete());
    const RotationPoints p =
        computeRotationPoints(RotationInput{3093, 1739, 3119, 1766, 40, 24, 2, CalFlip::None});
    std::vector<std::pair<std::string, int32_t>> values;
    QVERIFY(rotationParamValues(p, block->params, &values));
    QCOMPARE(session_->setParams(values), 1);
    QCOMPARE(countExchanges(*vc_, 'S', 0x0F), 4); // four KYM pages, once
    for (const auto& v : values)
      QCOMPARE(vc_->paramValue(v.first), v.second);
    QCOMPARE(vc_->paramValue("calibrateX1"), 9053); // old bottom right
    QCOMPARE(session_->params()->params[static_cast<size_t>(block->find("calibrateY4"))].value,
             523);
    // A name the block does not hold: nothing written.
    vc_->clearExchanges();
    QCOMPARE(session_->setParams({{"calibrateX1", 1}, {"noSuchEntry", 2}}), -2);
    QCOMPARE(countExchanges(*vc_, 'S', 0x0F), 0);
    QCOMPARE(vc_->paramValue("calibrateX1"), 9053);
  }
};

QTEST_GUILESS_MAIN(TestCalibrationDevice)
#include "tst_calibration_device.moc"
