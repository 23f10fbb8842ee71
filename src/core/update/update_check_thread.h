// The online update check's own thread: asks the firmware server, never touches the
// controller or an update's state.
#pragma once

#include "core/update/firmware_server.h"

#include <QMetaType>
#include <QThread>

#include <atomic>
#include <cstdint>

// One check at a time. A check is tagged with the caller's generation so the caller can
// drop an answer that arrives after the controller it was asked for went away, or while an
// update runs. Destroying the thread cancels a running check and waits for it.
class UpdateCheckThread : public QThread {
  Q_OBJECT
public:
  explicit UpdateCheckThread(QObject* parent = nullptr);
  ~UpdateCheckThread() override;

  // Starts a check; false (and nothing happens) while one still runs.
  bool startCheck(const UpdateCheckRequest& request, uint64_t generation);
  // Asks a running check to end (its transfer stops at the next progress call).
  void cancel() { cancel_ = true; }

signals:
  // Emitted on the check's thread when it has ended (also when cancelled).
  void checked(quint64 generation, const UpdateCheckAnswer& answer, bool cancelled);

protected:
  void run() override;

private:
  UpdateCheckRequest request_;
  uint64_t generation_ = 0;
  std::atomic<bool> cancel_{false};
};

Q_DECLARE_METATYPE(UpdateCheckAnswer)
