// The device thread's worker: timers of the periodic reads and the step loop of long operations.
#include "core/session/device_thread.h"

#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/session/collect_thread.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

// Lives on the device thread; every slot runs there.
class DeviceWorker : public QObject {
public:
  explicit DeviceWorker(DeviceThread& owner) : owner_(owner) {}

  void init() {
    status_ = new QTimer(this);
    status_->setInterval(DeviceThread::kStatusPeriodMs);
    connect(status_, &QTimer::timeout, this, &DeviceWorker::statusTick);
    frames_ = new QTimer(this);
    frames_->setInterval(DeviceThread::kFramePeriodMs);
    connect(frames_, &QTimer::timeout, this, &DeviceWorker::frameTick);
    step_ = new QTimer(this);
    step_->setSingleShot(true);
    connect(step_, &QTimer::timeout, this, &DeviceWorker::runStep);
  }

  void setStatus(bool on) { on ? status_->start() : status_->stop(); }
  void setFrames(bool on) { on ? frames_->start() : frames_->stop(); }

  void setCdc(bool on) {
    if (on && !cdc_) {
      cdc_ = new CollectThread(this, owner_.session_, 'R');
      connect(cdc_, &CollectThread::success, &owner_, &DeviceThread::cdcFrameRead,
              Qt::DirectConnection);
      cdc_->paused = paused();
      cdc_->SelectFunc();
    } else if (!on && cdc_) {
      delete cdc_;
      cdc_ = nullptr;
    }
  }

  void begin(int id, LongOperation* op) {
    op_.reset(op);
    opId_ = id;
    if (cdc_)
      cdc_->paused = paused();
    emit owner_.operationStarted(id, QString::fromStdString(op_->name()));
    step_->start(0);
  }

  void shutdown() {
    // A cancel request ends a running operation between its steps.
    if (op_) {
      step_->stop();
      finish(cancelledResult());
    }
    status_->stop();
    frames_->stop();
    setCdc(false);
  }

private:
  bool paused() const { return op_ && op_->pausesPolling(); }

  OperationContext context() {
    const int id = opId_;
    DeviceThread* owner = &owner_;
    return OperationContext(
        owner_.session_,
        [owner, id](const OperationProgress& p) { emit owner->operationProgress(id, p); },
        owner_.cancel_);
  }

  OperationResult cancelledResult() {
    OperationContext ctx = context();
    OperationResult r = op_->cancelled(ctx);
    r.cancelled = true;
    return r;
  }

  void runStep() {
    if (!op_)
      return;
    if (owner_.cancel_.load()) {
      finish(cancelledResult());
      return;
    }
    OperationContext ctx = context();
    StepResult s = op_->step(ctx);
    if (s.done)
      finish(std::move(s.result));
    else
      step_->start(std::max(0, s.delayMs));
  }

  void finish(OperationResult r) {
    const int id = opId_;
    op_.reset();
    opId_ = 0;
    if (cdc_)
      cdc_->paused = false;
    owner_.cancel_ = false;
    owner_.running_ = false;
    if (!r.ok && !r.cancelled && !r.message.empty())
      diagPrintf("device: %s\n", r.message.c_str());
    emit owner_.operationFinished(id, r);
  }

  void statusTick() {
    if (paused())
      return;
    const StatusChange change = owner_.session_.poll();
    if (change.kind == StatusChange::Lost || change.kind == StatusChange::NoDevice ||
        change.kind == StatusChange::SetUpFailed) {
      const std::string e = lastDeviceError();
      if (change.kind != StatusChange::NoDevice && !e.empty())
        diagPrintf("device: %s\n", e.c_str());
    }
    emit owner_.statusPolled(change);
  }

  void frameTick() {
    if (paused())
      return;
    // A failed read has closed the connection; the status poll notices it.
    if (FrameSnapshotPtr frame = owner_.session_.readFrame('R', true))
      emit owner_.frameRead(frame);
    else
      emit owner_.frameReadFailed();
  }

  DeviceThread& owner_;
  QTimer* status_ = nullptr;
  QTimer* frames_ = nullptr;
  QTimer* step_ = nullptr;
  CollectThread* cdc_ = nullptr;
  std::unique_ptr<LongOperation> op_;
  int opId_ = 0;
};

DeviceThread::DeviceThread(DeviceSession& session, QObject* parent)
    : QObject(parent), session_(session) {
  qRegisterMetaType<OperationProgress>();
  qRegisterMetaType<OperationResult>();
}

DeviceThread::~DeviceThread() {
  stop();
}

void DeviceThread::start() {
  if (thread_)
    return;
  thread_ = new QThread(this);
  thread_->setObjectName(QStringLiteral("device"));
  worker_ = new DeviceWorker(*this);
  worker_->moveToThread(thread_);
  connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_->start();
  QMetaObject::invokeMethod(
      worker_, [w = worker_] { w->init(); }, Qt::BlockingQueuedConnection);
  setStatusPolling(true);
}

void DeviceThread::stop() {
  if (!thread_)
    return;
  cancel_ = true;
  // Calls still queued on the device thread are skipped; answers still on their way here
  // are dropped (they belong to this run).
  stopping_ = true;
  ++generation_;
  QMetaObject::invokeMethod(
      worker_, [w = worker_] { w->shutdown(); }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
  worker_ = nullptr; // deleted by the thread's finished signal
  cancel_ = false;
  stopping_ = false;
  if (pending_ != 0) {
    pending_ = 0;
    emit callsAnswered();
  }
}

bool DeviceThread::isRunning() const {
  return thread_ && thread_->isRunning();
}

void DeviceThread::quiet() {
  if (!worker_)
    return;
  QMetaObject::invokeMethod(
      worker_,
      [w = worker_] {
        w->setStatus(false);
        w->setFrames(false);
        w->setCdc(false);
      },
      Qt::BlockingQueuedConnection);
}

void DeviceThread::setStatusPolling(bool on) {
  if (worker_)
    QMetaObject::invokeMethod(worker_, [w = worker_, on] { w->setStatus(on); });
}

void DeviceThread::setFrameReads(bool on) {
  if (worker_)
    QMetaObject::invokeMethod(worker_, [w = worker_, on] { w->setFrames(on); });
}

void DeviceThread::setCdcReads(bool on) {
  if (worker_)
    QMetaObject::invokeMethod(worker_, [w = worker_, on] { w->setCdc(on); });
}

int DeviceThread::startOperation(std::unique_ptr<LongOperation> op) {
  if (!worker_ || !op || running_.exchange(true))
    return 0;
  cancel_ = false;
  const int id = nextId_++;
  LongOperation* raw = op.release();
  QMetaObject::invokeMethod(worker_, [w = worker_, id, raw] { w->begin(id, raw); });
  return id;
}

namespace {
// What the two threads share of one call: whether its receiver is gone (set on the GUI
// thread, read on the device thread) and the receiver itself (read on the GUI thread only).
struct CallTicket {
  std::atomic<bool> receiverGone{false};
  QPointer<QObject> receiver;
  QMetaObject::Connection watch;
};
} // namespace

bool DeviceThread::enqueue(QObject* receiver, CallJob job) {
  if (!worker_ || !receiver)
    return false;
  auto ticket = std::make_shared<CallTicket>();
  ticket->receiver = receiver;
  // The connection holds the ticket: it lives as long as the watch does, even for a call
  // that stop() dropped on the device thread.
  ticket->watch =
      connect(receiver, &QObject::destroyed, this, [ticket] { ticket->receiverGone = true; });
  ++pending_;
  const quint64 generation = generation_;
  QMetaObject::invokeMethod(worker_, [this, ticket, generation, job = std::move(job)] {
    // On the device thread, between two other pieces of device work.
    std::function<void()> answer;
    if (!ticket->receiverGone.load() && !stopping_.load())
      answer = job(session_);
    // Back to this object's thread; this object outlives the device thread (stop() waits
    // for it), so the answer always has somewhere to go.
    QMetaObject::invokeMethod(
        this,
        [this, ticket, generation, answer = std::move(answer)] {
          disconnect(ticket->watch);
          if (generation != generation_)
            return; // stop() has dropped it already
          if (answer && ticket->receiver) {
            const QPointer<DeviceThread> self(this);
            answer();
            if (!self || generation != generation_)
              return; // the answer closed the window, or stopped the thread
          }
          if (--pending_ == 0)
            emit callsAnswered();
        },
        Qt::QueuedConnection);
  });
  return true;
}

void DeviceThread::cancelOperation() {
  if (running_.load())
    cancel_ = true;
}
