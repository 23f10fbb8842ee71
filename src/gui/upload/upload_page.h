// The upload part of the main window: the Upload button opens the account and upload
// window for the last test.
#pragma once

#include <QObject>
#include <QPointer>

struct WindowContext;
class QWidget;

class UploadPage : public QObject {
  Q_OBJECT
public:
  explicit UploadPage(WindowContext& context);

  // The account and upload window while it is open (a LoginWidget).
  QPointer<QWidget> loginWindow;

public slots:
  // UploadButton: opens the account and upload window for the last test (raises the
  // one already open).
  void UploadTestResult();

private:
  WindowContext& ctx_;
};
