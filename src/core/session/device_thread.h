// The device thread: the periodic device work and the long operations of the desktop
// tool run here, never on the GUI thread.
#pragma once

#include "core/device/long_operation.h"
#include "core/session/device_session.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QThread;
class QTimer;
class DeviceWorker;

// A deliberate departure from running device reads on the GUI thread: a frame read of a
// TX 40 × RX 70 panel takes 60–100 ms at 1 ms per exchange and the detection read of a
// sensor test waits 0.5–10 s; on the GUI thread each would freeze the window. Here one
// thread (Qt Core only) runs every periodic read and every long operation, one at a time
// through the session, and hands results to the widgets as immutable snapshots through
// queued signals. The wire sequence, the periods and the texts stay as they were.
//
// The object itself lives on the thread that creates it (the GUI thread); its signals are
// emitted from the device thread and reach GUI receivers queued.
class DeviceThread : public QObject {
  Q_OBJECT
public:
  static constexpr int kStatusPeriodMs = 950;
  static constexpr int kFramePeriodMs = 400;
  static constexpr int kCdcPeriodMs = 950;

  explicit DeviceThread(DeviceSession& session, QObject* parent = nullptr);
  // Stops the thread cleanly (see stop()).
  ~DeviceThread() override;

  DeviceSession& session() { return session_; }

  // Starts the thread and the status poll.
  void start();
  // Cancels a running operation (it ends between steps), stops the timers, ends the
  // thread and waits for it. Safe to call twice.
  void stop();
  bool isRunning() const;

  // Stops the status poll, the frame reads and the CDC reads, and returns once the device
  // thread has taken that: no poll or frame is emitted after it (a window going away
  // quiets the thread before its pages go).
  void quiet();

  // The 950 ms status poll (on after start()).
  void setStatusPolling(bool on);
  // 'R' frame and point list every 400 ms (the 2D view and the test page).
  void setFrameReads(bool on);
  // 'R' frame every 950 ms for the CDC table.
  void setCdcReads(bool on);

  // Runs a long operation; returns its id (> 0), or 0 while another one runs.
  // operationStarted, operationProgress and operationFinished follow.
  int startOperation(std::unique_ptr<LongOperation> op);
  // Asks the running operation to end between its steps.
  void cancelOperation();
  bool operationRunning() const { return running_.load(); }

  // One-shot device work for a widget: work(session) runs on the device thread after
  // everything queued there before it (polls, the steps of a long operation, earlier
  // calls), never interleaved with another exchange; done(result) then runs on the
  // thread of this object (the GUI thread). Nothing runs when receiver is destroyed before
  // the work starts or the thread stops first; done never runs once receiver is gone or
  // the thread has stopped. false (and nothing queued) when the thread is not running.
  //   device->call(this, [](DeviceSession& s) { return s.setTouch(true); },
  //                [this](int r) { ... });
  template <class Work, class Done> bool call(QObject* receiver, Work work, Done done);
  // Calls queued and not answered yet (answered: done has run, or was dropped).
  int pendingCalls() const { return pending_; }

signals:
  // Every queued call has been answered.
  void callsAnswered();

  void statusPolled(const StatusChange& change);
  void frameRead(const FrameSnapshotPtr& frame);
  void frameReadFailed();
  void cdcFrameRead(const FrameSnapshotPtr& frame);
  void operationStarted(int id, const QString& name);
  void operationProgress(int id, const OperationProgress& progress);
  void operationFinished(int id, const OperationResult& result);

private:
  friend class DeviceWorker;
  // The work of one call, type-erased: runs on the device thread and gives back the
  // answer to run on the GUI thread.
  using CallJob = std::function<std::function<void()>(DeviceSession&)>;
  bool enqueue(QObject* receiver, CallJob job);
  std::atomic<bool> stopping_{false};
  int pending_ = 0;        // GUI thread only
  quint64 generation_ = 0; // counts stop(): answers of an earlier run are dropped
  DeviceSession& session_;
  QThread* thread_ = nullptr;
  DeviceWorker* worker_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> cancel_{false};
  int nextId_ = 1;
};

template <class Work, class Done> bool DeviceThread::call(QObject* receiver, Work work, Done done) {
  using R = std::invoke_result_t<Work&, DeviceSession&>;
  return enqueue(receiver,
                 [work = std::move(work),
                  done = std::move(done)](DeviceSession& s) mutable -> std::function<void()> {
                   if constexpr (std::is_void_v<R>) {
                     work(s);
                     return [done = std::move(done)]() mutable { done(); };
                   } else {
                     auto result = std::make_shared<R>(work(s));
                     return
                         [done = std::move(done), result]() mutable { done(std::move(*result)); };
                   }
                 });
}
