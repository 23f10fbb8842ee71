// Upload_thread: runs one upload, reports through queued signals, deletes itself.
#include "core/upload/upload_thread.h"

#include "core/link/diagnostics.h"

#include <QCoreApplication>

#include <mutex>
#include <set>

namespace {

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

std::set<Upload_thread*>& registry() {
  static std::set<Upload_thread*> threads;
  return threads;
}

void cancelAtExit() {
  Upload_thread::cancelAll(5000);
}

} // namespace

Upload_thread::Upload_thread(ServiceAddress address, QJsonObject payload,
                             std::optional<QByteArray> csv)
    : address_(std::move(address)), payload_(std::move(payload)), csv_(std::move(csv)) {
  static std::once_flag once;
  // Registered once per process, however many uploads are created; the routine runs when the
  // application object is destroyed.
  std::call_once(once, [] { qAddPostRoutine(cancelAtExit); });
  // Because the object deletes itself, it must be created with new and not be deleted by its
  // creator as well.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().insert(this);
}

Upload_thread::~Upload_thread() {
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(this);
  }
  // Only reached after finished(); a thread object is never destroyed while it runs.
  requestCancel();
  // Returns at once for a thread that was never started; otherwise it covers the short stretch
  // between finished() and the thread's real end.
  wait();
}

// Counts objects from construction to destruction, so a finished upload still counts until its
// deferred deletion has run.
int Upload_thread::running() {
  std::lock_guard<std::mutex> lock(registryMutex());
  return static_cast<int>(registry().size());
}

void Upload_thread::cancelAll(int ms) {
  std::set<Upload_thread*> threads;
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    threads = registry();
  }
  // Threads are cancelled and awaited one after another, so the limits add up: three stuck uploads
  // at 5000 ms can take 15 seconds.
  for (Upload_thread* t : threads) {
    t->requestCancel();
    t->wait(static_cast<unsigned long>(ms));
  }
}

void Upload_thread::run() {
  // result_ is stored before either signal is emitted, so a slot that receives one can read
  // result().
  result_ = runUpload(address_, payload_, csv_, &cancel_);
  if (result_.success) {
    diagPrintf("upload: done (code %d)\n", result_.code);
    emit done();
  } else {
    diagPrintf("upload: failed (code %d)\n", result_.code);
    emit fail();
  }
}
