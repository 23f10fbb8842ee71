// LoginWidget: the account window (key, company and e-mail, registration, approval) that
// ends on the upload page of the last test.
#pragma once

#include "core/sensortest/sensor_outcome.h"
#include "core/session/device_session.h"
#include "core/upload/account.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class LoginWidget;
}
class CheckOutEdit;
class QTimer;
class Upload_thread;

class LoginWidget : public QWidget {
  Q_OBJECT
public:
  // test: the last test (nothing before the first one); deviceState: the device state the
  // upload describes, asked for when the operator presses Upload. Checks a stored key with
  // the service at once (under a wait cursor, at most the service's time-out).
  LoginWidget(std::optional<TestOutcome> test, std::function<DeviceStatePtr()> deviceState,
              QWidget* parent = nullptr);
  ~LoginWidget() override;

  QString currentKey;  // the sensorKey in use
  QString companyName; // as the key check answered it

public slots:
  void Login();
  void LoginStart();
  void Register();
  void RegisterStart();
  void RefreshProgress();
  void LoginBuCheck();
  bool ReadLoginInfo();
  void Reupload();
  void UploadTestData();
  void UploadSuccess();
  void UploadFail();

signals:
  // The upload cut the test's result reason to the length the service takes.
  void resultReasonShortened(const QString& reason);

private:
  void showUploadBlock(const QString& message);
  void markFieldError(CheckOutEdit* field, const QString& message, int flags);
  void finishLogin(int code, const QString& title);
  void showMailboxLink();
  void showNeedsAttention();

  std::unique_ptr<Ui::LoginWidget> ui;
  QTimer* progressTimer_ = nullptr;
  QPointer<Upload_thread> upload_;
  ServiceAddress address_;
  ServiceContacts contacts_;
  std::optional<TestOutcome> test_;
  std::function<DeviceStatePtr()> deviceState_;
};
