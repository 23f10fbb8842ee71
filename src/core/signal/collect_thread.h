// CollectThread: the worker object that reads an 'R' frame every 950 ms on its own thread.
#pragma once

#include <QObject>

#include <cstdint>

class Collect;
class QTimer;

class CollectThread : public QObject {
  Q_OBJECT
public:
  // The 950 ms timer runs from SelectFunc on the worker thread; frames are read
  // only once SelectFunc has connected it (kind 'R').
  // The facade names the one the table was opened for; every read takes the facade
  // that is current when it runs, so a facade replaced meanwhile is never touched.
  CollectThread(QObject* parent, Collect* facade, uint8_t kind);
  ~CollectThread() override;

  uint8_t kind() const { return kind_; }

signals:
  void success();
  void fail();

public slots:
  // Connects the timer to CollectMatrix for kind 'R' (run on the worker thread).
  void SelectFunc();
  // One 'R' frame read: success() when it worked, fail() otherwise (also when the
  // thread is asked to stop while another operation holds the device).
  void CollectMatrix();

private:
  uint8_t kind_;
  QTimer* timer_;
};
