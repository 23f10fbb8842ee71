// Login with a key or with company and e-mail, and registration: the decisions on the
// service's codes that the account window and kyctl share.
#pragma once

#include "core/upload/service_exchange.h"

#include <QString>
#include <QtGlobal>

// Codes of the sensor data service the account acts on.
namespace serviceCode {
constexpr int kNotFound = 4003;    // company not registered, wrong key, company already registered
constexpr int kRegistered = 20000; // registration answered with a key
constexpr int kReRegistered = 20006;    // registration repeated: waiting again
constexpr int kApprovalRefused = 20007; // the service operator refused the registration
constexpr int kMailboxMismatch = 20008; // the e-mail is not the company's
constexpr int kEmailChanged = 20009;    // the company's e-mail was changed: waiting again
constexpr int kNeedsAttention = 20010;  // the account needs the service operator's attention
// The success family: every other code marks a failed request, for the login, the
// registration and the upload alike.
constexpr int kSuccessFirst = 20000;
constexpr int kSuccessLast = 20099;
constexpr bool isSuccess(int code) {
  return code >= kSuccessFirst && code <= kSuccessLast;
}
} // namespace serviceCode

// The operator's texts (translated by the account window, context "LoginWidget"; kyctl
// prints them as they stand).
namespace accountText {
constexpr const char* kConnectionFail = QT_TRANSLATE_NOOP("LoginWidget", "Connection Fail");
constexpr const char* kEnterKey = QT_TRANSLATE_NOOP("LoginWidget", "Please Enter Your Secret Key");
constexpr const char* kNotRegistered =
    QT_TRANSLATE_NOOP("LoginWidget", "The company is not registered");
constexpr const char* kMailboxMismatch =
    QT_TRANSLATE_NOOP("LoginWidget", "Mailbox mismatch registration");
constexpr const char* kKeyError = QT_TRANSLATE_NOOP("LoginWidget", "Secret Key Error");
constexpr const char* kCompanyExists =
    QT_TRANSLATE_NOOP("LoginWidget", "Cannot register an existing company!");
constexpr const char* kRegisteredKeyFailed =
    QT_TRANSLATE_NOOP("LoginWidget", "Failed to get correct secret key.Use key in your E-mail");
constexpr const char* kWaiting =
    QT_TRANSLATE_NOOP("LoginWidget", "Waiting for the approval of the marketing department");
constexpr const char* kApprovalFailed = QT_TRANSLATE_NOOP("LoginWidget", "Approval Failed");
constexpr const char* kReRegistered =
    QT_TRANSLATE_NOOP("LoginWidget", "Re-register Successfully!\nWaiting for the approval");
constexpr const char* kEmailChanged =
    QT_TRANSLATE_NOOP("LoginWidget", "Email Changed successfully!\nWaiting for the approval");
constexpr const char* kContactMarketing =
    QT_TRANSLATE_NOOP("LoginWidget", ".Please contact the marketing department");
constexpr const char* kLoginTitle =
    QT_TRANSLATE_NOOP("LoginWidget", "Login successfully!Upload now");
constexpr const char* kRegisterTitle =
    QT_TRANSLATE_NOOP("LoginWidget", "Register successfully!Upload now");
constexpr const char* kPleaseTest = QT_TRANSLATE_NOOP("LoginWidget", "Please Test!");
constexpr const char* kUploadSuccess = QT_TRANSLATE_NOOP("LoginWidget", "Upload Success");
constexpr const char* kUploadFailed = QT_TRANSLATE_NOOP("LoginWidget", "Uplaod Failed: ");
constexpr const char* kUploadCsvMissing =
    QT_TRANSLATE_NOOP("LoginWidget", "the test's Upload.csv is missing; run the test again");
constexpr const char* kUploadCsvLink =
    QT_TRANSLATE_NOOP("LoginWidget", "the test's Upload.csv is a symbolic link, not the file the "
                                     "test wrote; run the test again");
constexpr const char* kUploadCsvFolder = QT_TRANSLATE_NOOP(
    "LoginWidget", "the test's Upload.csv is a folder, not a file; run the test again");
constexpr const char* kUploadCsvFifo = QT_TRANSLATE_NOOP(
    "LoginWidget", "the test's Upload.csv is a FIFO, not a file; run the test again");
constexpr const char* kUploadCsvOtherKind = QT_TRANSLATE_NOOP(
    "LoginWidget", "the test's Upload.csv is not a regular file; run the test again");
constexpr const char* kUploadCsvTooLarge =
    QT_TRANSLATE_NOOP("LoginWidget", "the test's Upload.csv is larger than %1 bytes, more than a "
                                     "test writes; run the test again");
constexpr const char* kUploadCsvEmpty =
    QT_TRANSLATE_NOOP("LoginWidget", "the test's Upload.csv is empty; run the test again");
constexpr const char* kUploadCsvBinary =
    QT_TRANSLATE_NOOP("LoginWidget", "the test's Upload.csv holds binary data, not the test's "
                                     "text; run the test again");
constexpr const char* kUploadCsvUnreadable =
    QT_TRANSLATE_NOOP("LoginWidget", "the test's Upload.csv cannot be read (%1)");
constexpr const char* kIncorrectEmail = QT_TRANSLATE_NOOP("LoginWidget", "Incorrect E-mail Format");
constexpr const char* kMailboxLink =
    QT_TRANSLATE_NOOP("LoginWidget", "Login CRM to retrieve the email");
constexpr const char* kServiceRefused =
    QT_TRANSLATE_NOOP("LoginWidget", "The service refused the request (code %1)");
} // namespace accountText

// The e-mail pattern of the account page.
constexpr const char* kEmailPattern = "^\\w+([-+.]\\w+)*@\\w+([-.]\\w+)*\\.\\w+([-.]\\w+)*$";
bool validEmail(const QString& email);

struct AccountResult {
  enum Kind {
    LoggedIn,        // the key was verified: key, company, code
    ConnectionFail,  // a request had no service answer (see info)
    NotRegistered,   // login with company and e-mail: 4003
    MailboxMismatch, // login with company and e-mail: 20008
    KeyError,        // the key check said 4003
    CompanyExists,   // registration: 4003
    Pending,         // registration awaits approval (code: which state); loginInfo.ini written
    Refused,         // the service answered a code outside the success family (no key kept)
  };
  Kind kind = ConnectionFail;
  int code = 0;                 // the deciding code (the key check's when LoggedIn)
  QString key;                  // LoggedIn: the verified key
  QString company;              // LoggedIn: the company the key belongs to
  bool viaRegistration = false; // the key came from a registration answer (20000)
  QString fileError;            // Pending: loginInfo.ini could not be written
  ExchangeInfo info;            // the deciding request
  // The code to name to the operator: the answer's own "code" when it had one.
  int shownCode() const { return info.validAnswer ? info.serviceCode : code; }
  // A login that succeeded, but whose uploads the service operator has to clear first.
  bool needsAttention() const { return kind == LoggedIn && code == serviceCode::kNeedsAttention; }
};

// Checks a key: LoggedIn (a code of the success family), KeyError (4003), Refused (any
// other code) or ConnectionFail.
// The key check's "msg" goes to serviceMessage().
AccountResult checkKey(const ServiceAddress& address, const QString& key);
// Asks the service for the company's key, then checks it.
AccountResult loginWithAccount(const ServiceAddress& address, const QString& company,
                               const QString& email);
// Registers the company: CompanyExists, ConnectionFail, a key (20000, then checked:
// LoggedIn, KeyError, Refused or ConnectionFail with viaRegistration set), Pending (another
// code of the success family), for which loginInfo.ini keeps company and e-mail so that
// the approval can be followed, or Refused (any other code).
AccountResult registerAccount(const ServiceAddress& address, const QString& company,
                              const QString& email);
// The approval text of a pending registration's code.
const char* pendingText(int code);

// How the operator reaches the service operator, and the service's web pages. Optional
// keys of the "Network" group of Soft.ini ("Service E-mail", "Service Telephone",
// "Service Web Site", "Service Portal", "Service Data View"); the pages default to the
// service's own address (base, base + "/crm/", base + "/data/").
struct ServiceContacts {
  QString email;
  QString telephone;
  QString webSite;
  QString portalUrl;   // where a company finds its registered e-mail
  QString dataViewUrl; // where the uploaded data are shown
  static ServiceContacts fromSettings();
};
