// The update check's thread.
#include "core/update/update_check_thread.h"

// Runs one server check at a time: startCheck() stores the request while no thread is running, and
// run() emits the answer with its generation.
UpdateCheckThread::UpdateCheckThread(QObject* parent) : QThread(parent) {
  static const int registered = qRegisterMetaType<UpdateCheckAnswer>();
  (void)registered;
}

UpdateCheckThread::~UpdateCheckThread() {
  cancel_ = true;
  wait();
}

bool UpdateCheckThread::startCheck(const UpdateCheckRequest& request, uint64_t generation) {
  if (isRunning())
    return false;
  wait(); // a check that just ended has left run()
  request_ = request;
  generation_ = generation;
  // Cleared before start(), or a cancel meant for the previous check would reach this one.
  cancel_ = false;
  start();
  return true;
}

void UpdateCheckThread::run() {
  const UpdateCheckAnswer answer = runUpdateCheck(request_, &cancel_);
  emit checked(generation_, answer, cancel_.load());
}
