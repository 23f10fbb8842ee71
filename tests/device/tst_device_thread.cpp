// The device thread: status polls off the GUI thread, long operations with progress,
// cancel and a clean stop; runOperation on the virtual clock.
#include "core/session/device_thread.h"
#include "support/device_rig.h"

#include <QSignalSpy>
#include <QtTest>

#include <future>
#include <thread>

namespace {

struct Count : OperationData {
  int n = 0;
};

// Steps `steps` times, `delay` ms apart, reporting each step; records its threads.
class CountingOperation : public LongOperation {
public:
  CountingOperation(int steps, int delay, bool pauses = true)
      : steps_(steps), delay_(delay), pauses_(pauses) {}
  std::string name() const override { return "counting"; }
  bool pausesPolling() const override { return pauses_; }
  StepResult step(OperationContext& ctx) override {
    threads.push_back(std::this_thread::get_id());
    auto c = std::make_shared<Count>();
    c->n = ++done_;
    ctx.progress(done_ * 100 / steps_, "step " + std::to_string(done_), c);
    if (done_ < steps_)
      return StepResult::again(delay_);
    OperationResult r;
    r.ok = true;
    r.code = done_;
    return StepResult::finish(r);
  }
  OperationResult cancelled(OperationContext&) override {
    cancelledAfter = done_;
    OperationResult r;
    r.message = "stopped";
    return r;
  }
  static inline std::vector<std::thread::id> threads;
  static inline int cancelledAfter = -1;

private:
  int steps_, delay_;
  bool pauses_;
  int done_ = 0;
};

} // namespace

class TestDeviceThread : public QObject {
  Q_OBJECT

private slots:
  void init() {
    CountingOperation::threads.clear();
    CountingOperation::cancelledAfter = -1;
  }

  void runOperationWaitsOnTheDeviceClock() {
    auto vc = freshSimulator(builtinScenario("ky"));
    DeviceSession session;
    CountingOperation op(5, 600);
    std::vector<int> percents;
    const int64_t before = deviceClock().nowMs();
    const OperationResult r = runOperation(
        op, session, [&](const OperationProgress& p) { percents.push_back(p.percent); });
    QVERIFY(r.ok);
    QCOMPARE(r.code, 5);
    QCOMPARE(deviceClock().nowMs() - before, int64_t(4 * 600));
    QCOMPARE(percents, (std::vector<int>{20, 40, 60, 80, 100}));
    std::atomic<bool> cancel{true};
    CountingOperation never(5, 600);
    const OperationResult c = runOperation(never, session, {}, &cancel);
    QVERIFY(c.cancelled);
    QCOMPARE(CountingOperation::cancelledAfter, 0);
  }

  void operationRunsOnTheDeviceThread() {
    auto vc = freshSimulator(builtinScenario("ky"));
    DeviceSession session;
    DeviceThread device(session);
    device.start();
    QSignalSpy started(&device, &DeviceThread::operationStarted);
    QSignalSpy progress(&device, &DeviceThread::operationProgress);
    QSignalSpy finished(&device, &DeviceThread::operationFinished);
    const int id = device.startOperation(std::make_unique<CountingOperation>(3, 10));
    QVERIFY(id > 0);
    QCOMPARE(device.startOperation(std::make_unique<CountingOperation>(1, 0)), 0); // one at a time
    QVERIFY(finished.wait(5000));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().at(1).toString(), QString("counting"));
    QCOMPARE(progress.count(), 3);
    const auto last = progress.last().at(1).value<OperationProgress>();
    QCOMPARE(last.percent, 100);
    QCOMPARE(last.step, std::string("step 3"));
    QCOMPARE(std::dynamic_pointer_cast<const Count>(last.data)->n, 3);
    const auto result = finished.first().at(1).value<OperationResult>();
    QVERIFY(result.ok);
    QCOMPARE(finished.first().at(0).toInt(), id);
    QVERIFY(!device.operationRunning());
    for (const auto& t : CountingOperation::threads)
      QVERIFY(t != std::this_thread::get_id());
    device.stop();
  }

  void cancelEndsBetweenSteps() {
    auto vc = freshSimulator(builtinScenario("ky"));
    DeviceSession session;
    DeviceThread device(session);
    device.start();
    QSignalSpy progress(&device, &DeviceThread::operationProgress);
    QSignalSpy finished(&device, &DeviceThread::operationFinished);
    device.startOperation(std::make_unique<CountingOperation>(1000, 20));
    QVERIFY(progress.wait(5000));
    device.cancelOperation();
    QVERIFY(finished.wait(5000));
    const auto result = finished.first().at(1).value<OperationResult>();
    QVERIFY(result.cancelled);
    QVERIFY(!result.ok);
    QVERIFY(CountingOperation::cancelledAfter > 0 && CountingOperation::cancelledAfter < 1000);
    device.stop();
  }

  // Stopping the thread (the window closes) ends a running operation between its steps
  // and returns; the operation reports that it was cancelled.
  void stopEndsARunningOperation() {
    auto vc = freshSimulator(builtinScenario("ky"));
    DeviceSession session;
    auto device = std::make_unique<DeviceThread>(session);
    device->start();
    QSignalSpy progress(device.get(), &DeviceThread::operationProgress);
    device->startOperation(std::make_unique<CountingOperation>(1000, 20));
    QVERIFY(progress.wait(5000));
    device->stop();
    QVERIFY(!device->isRunning());
    QVERIFY(CountingOperation::cancelledAfter > 0);
    device.reset();
  }

  // The status poll runs on the device thread and pauses while an operation that asks
  // for it runs.
  void statusPollPausesForOperations() {
    auto vc = freshSimulator(builtinScenario("ky"));
    DeviceSession session;
    QVERIFY(session.startUp());
    DeviceThread device(session);
    QSignalSpy polled(&device, &DeviceThread::statusPolled);
    device.start();
    QVERIFY(polled.wait(3000));
    const auto change = polled.first().first().value<StatusChange>();
    QCOMPARE(change.kind, StatusChange::Live);
    QVERIFY(change.state->ready);
    QSignalSpy finished(&device, &DeviceThread::operationFinished);
    polled.clear();
    device.startOperation(std::make_unique<CountingOperation>(120, 20)); // ~2.4 s
    QVERIFY(finished.wait(10000));
    QCOMPARE(polled.count(), 0);
    polled.clear();
    device.startOperation(std::make_unique<CountingOperation>(120, 20, false));
    QVERIFY(finished.wait(10000));
    QVERIFY(polled.count() >= 1);
    device.stop();
  }

  // Once quiet() has returned, neither a status poll nor a frame is emitted (nothing is on
  // its way to a window being deleted), and the thread still runs operations.
  void quietEndsThePeriodicReads() {
    auto vc = freshSimulator(builtinScenario("ky"));
    DeviceSession session;
    QVERIFY(session.startUp());
    DeviceThread device(session);
    QSignalSpy polled(&device, &DeviceThread::statusPolled);
    QSignalSpy frames(&device, &DeviceThread::frameRead);
    device.start();
    device.setFrameReads(true);
    QVERIFY(polled.wait(3000));
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 3000);
    device.quiet();
    QCoreApplication::processEvents(); // what was emitted before quiet() returned
    polled.clear();
    frames.clear();
    QTest::qWait(1500); // more than a poll's and two frames' periods
    QCOMPARE(polled.count(), 0);
    QCOMPARE(frames.count(), 0);
    QSignalSpy finished(&device, &DeviceThread::operationFinished);
    QVERIFY(device.startOperation(std::make_unique<CountingOperation>(3, 1)) > 0);
    QVERIFY(finished.wait(5000));
    device.stop();
  }

  // One-shot calls: the work on the device thread, one after the other in the order
  // queued; each answer on the GUI thread, in the same order; the last answer says so.
  void callsRunInOrderAndAnswerOnTheGuiThread() {
    auto vc = freshSimulator(builtinScenario("ky"));
    DeviceSession session;
    QVERIFY(session.startUp());
    DeviceThread device(session);
    QObject receiver;
    QVERIFY(!device.call(
        &receiver, [](DeviceSession&) { return 0; }, [](int) {})); // not started
    device.start();
    device.setStatusPolling(false);
    std::vector<std::thread::id> workThreads;
    std::vector<int> answers;
    bool voidAnswered = false;
    for (int i = 0; i < 3; ++i)
      QVERIFY(device.call(
          &receiver,
          [i, &workThreads](DeviceSession& s) {
            workThreads.push_back(std::this_thread::get_id());
            return s.setTouch(i % 2 == 0) * 10 + i;
          },
          [&answers](int r) { answers.push_back(r); }));
    QVERIFY(device.call(
        &receiver, [](DeviceSession&) {}, [&voidAnswered] { voidAnswered = true; }));
    QCOMPARE(device.pendingCalls(), 4);
    QSignalSpy answered(&device, &DeviceThread::callsAnswered);
    QVERIFY(answered.wait(5000));
    QCOMPARE(answered.count(), 1);
    QCOMPARE(device.pendingCalls(), 0);
    QCOMPARE(answers, (std::vector<int>{10, 11, 12}));
    QVERIFY(voidAnswered);
    QCOMPARE(workThreads.size(), size_t(3));
    for (const auto& t : workThreads)
      QVERIFY(t != std::this_thread::get_id());
    QCOMPARE(vc->touchEnabled, true);
    device.stop();
  }

  // A receiver destroyed before its work starts: the work never runs. Destroyed after the
  // work but before the answer: the answer is dropped. Either way the call is answered.
  void callsOfADestroyedReceiverAreDropped() {
    auto vc = freshSimulator(builtinScenario("ky"));
    DeviceSession session;
    DeviceThread device(session);
    device.start();
    device.setStatusPolling(false);
    QObject keeper;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> firstRan{false};
    device.call(
        &keeper,
        [gate, &firstRan](DeviceSession&) {
          firstRan = true;
          gate.wait();
        },
        [] {});
    auto before = std::make_unique<QObject>();
    std::atomic<bool> workRan{false};
    bool answerRan = false;
    device.call(
        before.get(), [&workRan](DeviceSession&) { workRan = true; },
        [&answerRan] { answerRan = true; });
    QTRY_VERIFY(firstRan.load());
    before.reset(); // while the device thread is still busy with the first call
    release.set_value();
    QSignalSpy answered(&device, &DeviceThread::callsAnswered);
    QVERIFY(answered.wait(5000));
    QVERIFY(!workRan.load());
    QVERIFY(!answerRan);

    auto after = std::make_unique<QObject>();
    std::atomic<bool> ran{false};
    device.call(
        after.get(), [&ran](DeviceSession&) { ran = true; }, [&answerRan] { answerRan = true; });
    while (!ran.load())
      std::this_thread::yield(); // the answer is on its way; no event is processed here
    after.reset();
    QVERIFY(answered.wait(5000));
    QVERIFY(!answerRan);
    QCOMPARE(device.pendingCalls(), 0);
    device.stop();
  }

  // Stopping the thread skips the calls still queued and drops every answer.
  void stopDropsQueuedCalls() {
    auto vc = freshSimulator(builtinScenario("ky"));
    DeviceSession session;
    DeviceThread device(session);
    device.start();
    device.setStatusPolling(false);
    QObject receiver;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> firstRan{false};
    std::atomic<bool> secondRan{false};
    int answers = 0;
    device.call(
        &receiver,
        [gate, &firstRan](DeviceSession&) {
          firstRan = true;
          gate.wait();
        },
        [&answers] { ++answers; });
    device.call(
        &receiver, [&secondRan](DeviceSession&) { secondRan = true; }, [&answers] { ++answers; });
    QTRY_VERIFY(firstRan.load());
    // stop() waits for the device thread, which finishes the first call first.
    std::thread opener([&release] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release.set_value();
    });
    device.stop();
    opener.join();
    QCOMPARE(device.pendingCalls(), 0);
    QCoreApplication::processEvents();
    QVERIFY(!secondRan.load());
    QCOMPARE(answers, 0);
  }
};

QTEST_GUILESS_MAIN(TestDeviceThread)
#include "tst_device_thread.moc"
