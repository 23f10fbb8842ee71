// LoginWidget: login, registration and approval pages, the stored key, the upload page.
#include "gui/upload/loginwidget.h"

#include "core/history/station_history.h"
#include "core/link/diagnostics.h"
#include "core/upload/key_storage.h"
#include "core/upload/upload_payload.h"
#include "core/upload/upload_thread.h"
#include "gui/widgets/checkoutedit.h"
#include "gui/widgets/user_prompts.h"
#include "ui_loginwidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTimer>

namespace {

// These values are the page order of stackedWidget in the form and go straight to setCurrentIndex,
// so moving a page there means renumbering here.
enum Page { LoginPage = 0, ProgressPage = 1, ApprovalPage = 2, UploadPage = 3 };

// Translates in the "LoginWidget" context, so the free helpers here and the accountText constants
// use the same translation entries as the class.
QString text(const char* source) {
  return QCoreApplication::translate("LoginWidget", source);
}

// "Connection Fail", and why when the address itself was refused (the operator can mend
// that setting; a failed transfer says no more than the text).
QString connectionFail(const ExchangeInfo& info) {
  const QString t = text(accountText::kConnectionFail);
  return info.addressRefused ? t + QStringLiteral(" (%1)").arg(info.transferError) : t;
}

// A link whose address and text are ours; both are escaped all the same.
QString link(const QString& url, const QString& label) {
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), label.toHtmlEscaped());
}

// The requests of the login page run on the GUI thread; the operator sees they do.
class WaitCursor {
public:
  // Qt keeps override cursors on a stack, so each push needs one pop. The destructor does it on
  // every way out of a scope, early returns included, and copying is barred because a copy would
  // pop twice.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// A failed write is only logged: the classification is a convenience for the next window, and an
// upload goes on without it.
void keepClassification(const QString& classify) {
  QString error;
  if (!writeClassify(classify, &error))
    warnPrintf("upload: %s\n", qPrintable(error));
}

// A code outside the success family: nothing of the answer is kept.
QString refusal(const AccountResult& r) {
  return text(accountText::kServiceRefused).arg(r.shownCode());
}

QString orDash(const QString& s) {
  return s.isEmpty() ? QStringLiteral("-") : s;
}

} // namespace

LoginWidget::LoginWidget(std::optional<TestOutcome> test,
                         std::function<DeviceStatePtr()> deviceState, QWidget* parent)
    : QWidget(parent, Qt::Dialog), ui(std::make_unique<Ui::LoginWidget>()),
      address_(ServiceAddress::fromSettings()), contacts_(ServiceContacts::fromSettings()),
      test_(std::move(test)), deviceState_(std::move(deviceState)) {
  // 1. Controls, upload page, remarks, connections; no login before an input.
  ui->setupUi(this);
  ui->stackedWidget->setCurrentIndex(UploadPage);
  ui->FileNameEdit->setText(test_ ? test_->folderName : QString());
  ui->SupportPa->hide();
  ui->LoginTab->setCurrentIndex(0);
  for (QLabel* l : {ui->contactMailLa, ui->supportMailLa})
    l->setText(orDash(contacts_.email));
  for (QLabel* l : {ui->contactPhoneLa, ui->supportPhoneLa})
    l->setText(orDash(contacts_.telephone));
  for (QLabel* l : {ui->contactWebLa, ui->supportWebLa})
    l->setText(orDash(contacts_.webSite));
  ui->ApprovalProIcon->setIcon(QIcon(QStringLiteral(":/test/res/Review.png")));
  progressTimer_ = new QTimer(this);
  connect(ui->LoginBu, &QPushButton::clicked, this, &LoginWidget::LoginStart);
  connect(ui->RegisterBu, &QPushButton::clicked, this, &LoginWidget::RegisterStart);
  connect(ui->CancelBu, &QPushButton::clicked, this, &QWidget::close);
  connect(ui->OkBu, &QPushButton::clicked, this, &QWidget::close);
  connect(ui->ReuploadBu, &QPushButton::clicked, this, &LoginWidget::Reupload);
  connect(ui->UploadBu, &QPushButton::clicked, this, &LoginWidget::UploadTestData);
  connect(progressTimer_, &QTimer::timeout, this, &LoginWidget::RefreshProgress);
  for (CheckOutEdit* e : {ui->emailEdit, ui->CompanyEdit, ui->KeyEdit})
    connect(e, &QLineEdit::textChanged, this, &LoginWidget::LoginBuCheck);
  connect(ui->LoginTab, &QTabWidget::currentChanged, this, &LoginWidget::LoginBuCheck);
  // The key is masked while it is typed; the one who types it may look at it.
  connect(ui->ShowKeyBu, &QToolButton::toggled, this, [this](bool shown) {
    ui->KeyEdit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    ui->ShowKeyBu->setText(shown ? tr("Hide") : tr("Show"));
  });
  ui->LoginBu->setEnabled(false);
  ui->RegisterBu->setEnabled(false);

  // 2. Nothing to upload before a test.
  if (!test_ || test_->resultText.isEmpty())
    showUploadBlock(text(accountText::kPleaseTest));

  // 3. Progress every 200 ms; the key and company fields take any text, the e-mail
  // must look like one.
  progressTimer_->start(200);
  ui->KeyEdit->setChecking(false);
  ui->CompanyEdit->setChecking(false);
  ui->emailEdit->setPattern(QString::fromLatin1(kEmailPattern), text(accountText::kIncorrectEmail));

  // 4. A stored key is checked with the service at once.
  QString keyFileProblem;
  const std::optional<QString> stored = readStoredKeyLine(&keyFileProblem);
  if (stored) {
    setWindowTitle(tr("Upload"));
    currentKey = decryptKey(*stored);
    if (!usableKey(currentKey)) {
      // Stored on another PC (or damaged): it is not sent anywhere; log in again.
      currentKey.clear();
      ui->stackedWidget->setCurrentIndex(LoginPage);
      ui->LoginLa->setText(tr("The stored secret key cannot be read on this PC. Please log in."));
      return;
    }
    AccountResult r;
    {
      WaitCursor wait;
      r = checkKey(address_, currentKey);
    }
    companyName = r.company;
    ui->CompanyLa->setText(companyName);
    if (r.kind == AccountResult::KeyError) {
      ui->stackedWidget->setCurrentIndex(LoginPage);
    } else if (r.kind == AccountResult::Refused) {
      ui->stackedWidget->setCurrentIndex(LoginPage);
      ui->LoginLa->setText(refusal(r));
    } else if (r.kind == AccountResult::ConnectionFail) {
      showUploadBlock(connectionFail(r.info));
    } else if (r.needsAttention()) {
      showNeedsAttention();
    } else {
      for (const QString& line : readClassifyLines()) {
        const int i = ui->ClassifyCBox->findText(line);
        if (i >= 0)
          ui->ClassifyCBox->setCurrentIndex(i);
      }
    }
    return;
  }

  // 5. No stored key: log in, or follow a registration that awaits approval. Something
  // other than the stored key in its place is named, so that the operator can mend it.
  ui->stackedWidget->setCurrentIndex(LoginPage);
  if (!keyFileProblem.isEmpty())
    ui->LoginLa->setText(tr("The stored secret key cannot be read (%1: %2). Please log in.")
                             .arg(QString::fromLatin1(loginFiles::kLogin), keyFileProblem));
  if (ReadLoginInfo()) {
    WaitCursor wait;
    Register();
  }
}

// upload_ is a QPointer and turns null once the thread object is deleted, so a finished upload is
// not touched here.
LoginWidget::~LoginWidget() {
  // An upload still running stops at its next progress call and then deletes itself;
  // nothing of it refers to this window.
  if (upload_)
    upload_->requestCancel();
}

// Nothing in this class enables these controls again, so a block lasts as long as the window, even
// through a later login.
void LoginWidget::showUploadBlock(const QString& message) {
  ui->UploadLa->setText(message);
  ui->UploadBu->setEnabled(false);
  ui->FileNameEdit->setEnabled(false);
  ui->ClassifyCBox->setEnabled(false);
}

// flags is a bit mask of the buttons to disable: 1 is LoginBu, 2 is RegisterBu, so 3 means both.
void LoginWidget::markFieldError(CheckOutEdit* field, const QString& message, int flags) {
  ui->LoginLa->setText(message);
  field->setStyleSheet(QStringLiteral("border:1px solid red"));
  if (flags & 1)
    ui->LoginBu->setEnabled(false);
  if (flags & 2)
    ui->RegisterBu->setEnabled(false);
}

void LoginWidget::showMailboxLink() {
  ui->HttpLa_2->setText(link(contacts_.portalUrl, text(accountText::kMailboxLink)));
}

// The explanation comes from serviceMessage(), text shared with the upload code, so this has to
// run before UploadTestData empties it.
void LoginWidget::showNeedsAttention() {
  ui->SupportPa->show();
  showUploadBlock(serviceMessage() + text(accountText::kContactMarketing));
}

// The caller sets currentKey and companyName first, as both are used here. A key that cannot be
// stored does not stop the login: it stays in currentKey and uploads from this window use it.
void LoginWidget::finishLogin(int code, const QString& title) {
  QString error;
  if (!storeSensorKey(currentKey, &error)) {
    warnPrintf("login: the key was not stored: %s\n", qPrintable(error));
    userPrompts().message(this, QMessageBox::Warning, tr("Login"),
                          tr("The secret key cannot be stored (%1). It is used until this "
                             "window closes; log in again next time.")
                              .arg(error));
  }
  setWindowTitle(title);
  ui->CompanyLa->setText(companyName);
  ui->stackedWidget->setCurrentIndex(UploadPage);
  if (code == serviceCode::kNeedsAttention)
    showNeedsAttention();
}

// On the key tab registration is off, because it needs a company and an e-mail. On the account tab
// one test governs both buttons, and any edit there also clears the last error text.
void LoginWidget::LoginBuCheck() {
  if (ui->LoginTab->currentIndex() == 0) {
    ui->RegisterBu->setEnabled(false);
    ui->LoginBu->setEnabled(ui->KeyEdit->isValid());
  } else {
    const bool ok = ui->CompanyEdit->isValid() && ui->emailEdit->isValid();
    ui->LoginBu->setEnabled(ok);
    ui->RegisterBu->setEnabled(ok);
    ui->LoginLa->clear();
  }
}

void LoginWidget::LoginStart() {
  WaitCursor wait;
  ui->LoginBu->setEnabled(false);
  Login();
  ui->LoginBu->setEnabled(true);
}

void LoginWidget::RegisterStart() {
  WaitCursor wait;
  ui->RegisterBu->setEnabled(false);
  Register();
  ui->RegisterBu->setEnabled(true);
}

void LoginWidget::Login() {
  AccountResult r;
  if (ui->LoginTab->currentIndex() == 0) {
    if (ui->KeyEdit->text().isEmpty()) {
      ui->LoginLa->setText(text(accountText::kEnterKey));
      return;
    }
    r = checkKey(address_, ui->KeyEdit->text());
  } else {
    r = loginWithAccount(address_, ui->CompanyEdit->text(), ui->emailEdit->text());
  }
  switch (r.kind) {
  case AccountResult::ConnectionFail:
    ui->LoginLa->setText(connectionFail(r.info));
    break;
  case AccountResult::NotRegistered:
    markFieldError(ui->CompanyEdit, text(accountText::kNotRegistered), 1);
    break;
  case AccountResult::MailboxMismatch:
    markFieldError(ui->emailEdit, text(accountText::kMailboxMismatch), 3);
    showMailboxLink();
    break;
  case AccountResult::KeyError:
    markFieldError(ui->KeyEdit, text(accountText::kKeyError), 1);
    break;
  case AccountResult::LoggedIn:
    currentKey = r.key;
    companyName = r.company;
    finishLogin(r.code, text(accountText::kLoginTitle));
    break;
  case AccountResult::Refused:
    ui->LoginLa->setText(refusal(r));
    break;
  case AccountResult::CompanyExists:
  case AccountResult::Pending:
    break; // registration only
  }
}

void LoginWidget::Register() {
  const AccountResult r = registerAccount(address_, ui->CompanyEdit->text(), ui->emailEdit->text());
  switch (r.kind) {
  case AccountResult::ConnectionFail:
    if (r.viaRegistration) {
      ui->stackedWidget->setCurrentIndex(ApprovalPage);
      ui->ApprovalProLa->setText(connectionFail(r.info));
    } else {
      ui->LoginLa->setText(connectionFail(r.info));
    }
    break;
  case AccountResult::CompanyExists:
    markFieldError(ui->CompanyEdit, text(accountText::kCompanyExists), 2);
    showMailboxLink();
    break;
  case AccountResult::KeyError:
    ui->stackedWidget->setCurrentIndex(ApprovalPage);
    ui->ApprovalProLa->setText(text(accountText::kRegisteredKeyFailed));
    break;
  case AccountResult::LoggedIn:
    currentKey = r.key;
    companyName = r.company;
    finishLogin(r.code, text(accountText::kRegisterTitle));
    break;
  case AccountResult::Pending:
    ui->ApprovalProLa->setText(text(accountText::kWaiting));
    ui->ApprovalProIcon->setIcon(QIcon(QStringLiteral(":/test/res/Review.png")));
    ui->stackedWidget->setCurrentIndex(ApprovalPage);
    if (!r.fileError.isEmpty()) {
      warnPrintf("registration: %s\n", qPrintable(r.fileError));
      userPrompts().message(
          this, QMessageBox::Warning, tr("Register"),
          tr("The registration cannot be kept for the next start (%1).").arg(r.fileError));
    }
    ui->ApprovalProLa->setText(text(pendingText(r.code)));
    if (r.code == serviceCode::kApprovalRefused)
      ui->ApprovalProIcon->setIcon(QIcon(QStringLiteral(":/test/res/ApprovalFail.png")));
    break;
  case AccountResult::Refused:
    if (r.viaRegistration) {
      ui->stackedWidget->setCurrentIndex(ApprovalPage);
      ui->ApprovalProLa->setText(refusal(r));
    } else {
      ui->LoginLa->setText(refusal(r));
    }
    break;
  case AccountResult::NotRegistered:
  case AccountResult::MailboxMismatch:
    break; // login only
  }
}

// The current field texts are passed in and written back only when readLoginInfo succeeds, so a
// failed read leaves the tab and the fields alone.
bool LoginWidget::ReadLoginInfo() {
  QString company = ui->CompanyEdit->text();
  QString email = ui->emailEdit->text();
  if (!readLoginInfo(&company, &email))
    return false;
  ui->LoginTab->setCurrentIndex(1);
  ui->CompanyEdit->setText(company);
  ui->emailEdit->setText(email);
  return true;
}

void LoginWidget::Reupload() {
  ui->stackedWidget->setCurrentIndex(LoginPage);
  ui->LoginTab->setCurrentIndex(1);
  ReadLoginInfo();
  // Called directly because Qt sends no change signal when the tab and the texts are already the
  // same, and the buttons would then keep their old state.
  LoginBuCheck();
}

// Progress is polled from a shared value rather than signalled, so the bar can lag by up to one
// 200 ms timer period.
void LoginWidget::RefreshProgress() {
  ui->progressBar->setValue(uploadProgress());
}

void LoginWidget::UploadTestData() {
  if (!test_ || test_->resultText.isEmpty()) {
    showUploadBlock(text(accountText::kPleaseTest));
    return;
  }
  // The test's data file, read once: that very buffer is digested and sent. Without it
  // the record would go out incomplete: nothing is sent.
  const UploadCsv file = readUploadCsv(*test_);
  const std::optional<QByteArray>& csv = file.data;
  if (!csv) {
    keepClassification(ui->ClassifyCBox->currentText());
    QString why = text(file.reason);
    if (why.contains(QLatin1String("%1")))
      why = why.arg(file.detail);
    ui->UploadLa->setText(text(accountText::kUploadFailed) + why);
    return;
  }

  // The controller's values go with the test: one that could not be read is never sent.
  const DeviceStatePtr device = deviceState_ ? deviceState_() : nullptr;
  const std::string unsent = device ? unsentIdentityReason(*device) : "no controller is set up";
  if (!unsent.empty()) {
    ui->UploadLa->setText(tr("Nothing uploaded: %1").arg(QString::fromStdString(unsent)));
    return;
  }
  // 1. The progress page, fresh.
  ui->stackedWidget->setCurrentIndex(ProgressPage);
  ui->ProgressLa->setStyleSheet(QString());
  ui->ProgressLa->setText(tr("Uploading..."));
  ui->HttpLa->clear();
  setUploadProgress(0);
  ui->progressBar->setValue(0);

  // 2./3. The payload; the data file is read once and that very buffer is digested and sent.
  UploadInputs in;
  in.sensorKey = currentKey;
  readAdapterAddress(&in.snCode);
  in.device = *device;
  const QString reason = uploadReason(test_->resultReason);
  if (reason != test_->resultReason) {
    test_->resultReason = reason;
    emit resultReasonShortened(reason);
  }
  in.test = *test_;
  in.remarks = ui->FileNameEdit->text();
  in.classify = ui->ClassifyCBox->currentText();
  in.csv = csv;
  const QJsonObject payload = buildUploadPayload(in);

  // 4. The upload on its own thread; the failure text of an earlier upload is gone.
  setServiceMessage(QString());
  if (upload_)
    upload_->requestCancel();
  auto* thread = new Upload_thread(address_, payload, in.csv);
  connect(thread, &Upload_thread::done, this, &LoginWidget::UploadSuccess);
  connect(thread, &Upload_thread::fail, this, &LoginWidget::UploadFail);
  upload_ = thread;
  thread->start(QThread::InheritPriority);

  // 5. The classification is kept for the next upload, whatever this one's outcome.
  keepClassification(in.classify);
}

void LoginWidget::UploadSuccess() {
  if (sender() != upload_.data())
    return; // an upload this window has given up
  // The last timer tick may be older than the final progress value, so the bar is brought up to
  // date here.
  ui->progressBar->setValue(uploadProgress());
  ui->ProgressLa->setStyleSheet(QStringLiteral("color:Black"));
  ui->ProgressLa->setText(text(accountText::kUploadSuccess));
  ui->HttpLa->setText(link(contacts_.dataViewUrl, tr(" View The Data")));
  if (test_)
    noteUploaded(test_->recordPath, HistorySettings::load());
}

void LoginWidget::UploadFail() {
  if (sender() != upload_.data())
    return;
  // UploadBu was not disabled for the upload, so the operator can try again from this page.
  ui->stackedWidget->setCurrentIndex(UploadPage);
  QString reason = serviceMessage();
  if (reason.isEmpty() && upload_) {
    const UploadResult r = upload_->result();
    // The service code is quoted only when the transfer worked and the answer was valid; otherwise
    // there is no meaningful code and the connection text is used.
    if (!r.info.transferOk || !r.info.validAnswer)
      reason = text(accountText::kConnectionFail);
    else
      reason = tr("the service refused the upload (code %1)").arg(r.info.serviceCode);
  }
  ui->UploadLa->setText(text(accountText::kUploadFailed) + reason);
  ui->HttpLa->clear();
}
