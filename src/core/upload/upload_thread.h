// Upload_thread: one test-data upload on a worker thread of its own (no device I/O).
#pragma once

#include "core/upload/upload_payload.h"

#include <QThread>

#include <atomic>

// Created per upload and started once. It owns copies of everything it sends and never
// touches a window: the outcome goes out through the queued signals done() and fail()
// and through serviceMessage(). It deletes itself when it has finished, so a window may
// go away while it runs; the window asks it to stop (requestCancel) when it closes.
class Upload_thread : public QThread {
  Q_OBJECT
public:
  Upload_thread(ServiceAddress address, QJsonObject payload, std::optional<QByteArray> csv);
  ~Upload_thread() override;

  // Stops the transfer at its next progress call (the upload then fails).
  void requestCancel() { cancel_.store(true); }
  // The outcome, once finished() was emitted.
  UploadResult result() const { return result_; }

  // Uploads still running (for tests and the program's end).
  static int running();
  // Cancels every running upload and waits for it (at most ms milliseconds each);
  // the program's end calls it so that no transfer outlives the application object.
  static void cancelAll(int ms);

signals:
  void done();
  void fail();

protected:
  void run() override;

private:
  ServiceAddress address_;
  QJsonObject payload_;
  std::optional<QByteArray> csv_;
  std::atomic<bool> cancel_{false};
  UploadResult result_;
};
