// The sensor data service: its JSON answers and the requests the login and the upload make.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <mutex>

// Endpoints below the service's base address.
namespace serviceEndpoint {
constexpr const char* kVerifyKey = "/client/verify_sensorKey/";
constexpr const char* kLoginCompany = "/client/login_company/";
constexpr const char* kRegister = "/client/register/";
constexpr const char* kUpload = "/authority_upload/";
} // namespace serviceEndpoint

// Every request is bounded by this total time (also the upload of the data file).
constexpr long kServiceTimeoutMs = 2000;
// A longer answer fails the request.
constexpr size_t kServiceAnswerMaxBytes = 1 << 20;
// postForm sends a request at most this often (the first attempt and three repeats).
constexpr int kServiceAttempts = 4;

// Where the service is: base address and extra CA file, from the "Network" settings.
struct ServiceAddress {
  QString baseUrl; // scheme, host, optional port; no trailing "/"
  QString caFile;  // extra certificate authorities (empty: the system's only)
  // The total time of one request. kServiceTimeoutMs unless the optional "Data Service
  // Time-out" setting (milliseconds, never written by default) says otherwise: a site
  // behind a slow link, and tests that would rather not wait for the real one.
  long timeoutMs = kServiceTimeoutMs;
  static ServiceAddress fromSettings();
  QString url(const char* endpoint) const { return baseUrl + QLatin1String(endpoint); }
  // Why nothing may be sent to this address (empty: it is an https address with a host).
  // The key, the company and the e-mail never go out in clear.
  QString problem() const;
};

// What happened on the wire, for messages and tests (never holds request data).
struct ExchangeInfo {
  int attempts = 0;            // requests sent
  bool transferOk = false;     // the last attempt's transfer completed
  QString transferError;       // why it did not ("SSL certificate problem ...", "timed out")
  bool addressRefused = false; // nothing was sent: the address is not usable (transferError)
  bool validAnswer = false;    // the last answer was a JSON object with an integer "code"
  int serviceCode = 0;         // that code (when validAnswer)
};

// The file part of the upload form: sent from memory, so what was checked is what is sent.
struct FormFile {
  QString partName; // "sliceData"
  QString fileName; // "Upload.csv"
  QByteArray data;
};

// ---- Process-wide state of the exchange (one owner; tests reset it) ----
// The service's last "msg" text as the key checks and the upload left it.
QString serviceMessage();
void setServiceMessage(const QString& text);
// Percentage 0..100 of the current upload (written by the transfer, read by the window).
int uploadProgress();
void setUploadProgress(int percent);
// Held while one member of an answer is examined.
std::mutex& serviceLock();
void resetServiceState();

// Looks the member `name` up in an answer, walking the members in ascending byte order of
// their names (UTF-8). Results:
//   -3  the answer is not a JSON object (or no member matched);
//    1  a member whose name contains `name` holds text: copied to *out (the last one wins);
//    V  the integer value of a member whose name contains `name`;
//   -2  a member whose name contains "code" holds an integer outside 20000..20099, and no
//       matching member follows it in the walk.
// An empty `name` matches every member.
int getJsonField(const QString& name, const QByteArray& answer, QString* out);

// Both requests drop a UTF-8 byte-order mark before an answer's JSON.
// Checks a sensorKey with the service: -1 when the address is refused (problem()), the
// transfer failed or the answer is not a service answer (a JSON object with an integer
// "code"), otherwise the "code" lookup of getJsonField. *company gets the answer's "company" text,
// *message its "msg" text.
int verifySensorKey(const ServiceAddress& address, const QString& key, QString* company,
                    QString* message, ExchangeInfo* info = nullptr);

// Posts a multipart form: one text part per member of `fields` (in ascending byte order of
// the names; a member that is not text gives an empty part), then `file` when given. The
// "msg" text and then the text of `member` go to *out. Returns the "code" lookup of
// getJsonField (-3 when the transfer failed or the answer is not a JSON object); an answer
// with a failing code and no "msg" is asked again, at most kServiceAttempts times in all,
// and then gives -2 (-1 when the last repeat's transfer failed, or at once, with nothing
// sent, when the address is refused). Upload progress goes to
// uploadProgress(). `cancel` stops the transfer (result -3, like a failed transfer).
int postForm(const ServiceAddress& address, const QJsonObject& fields, const char* endpoint,
             const QString& member, QString* out, const FormFile* file = nullptr,
             ExchangeInfo* info = nullptr, const std::atomic<bool>* cancel = nullptr);
