// The test-data upload: the payload of the last test and the one request that sends it.
#pragma once

#include "core/device/device_state.h"
#include "core/sensortest/sensor_outcome.h"
#include "core/upload/service_exchange.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <optional>

// "toolVersion" of every upload.
constexpr const char* kUploadToolVersion = "KYController " KY_VERSION;
// A result reason longer than this is cut to 97 characters and "...".
constexpr int kReasonMaxLength = 100;

struct UploadInputs {
  QString sensorKey;
  QString snCode;                // the adapter text that also keys the stored key
  DeviceState device;            // product line, loader, PCB identifier, fps, firmware versions
  TestOutcome test;              // the last test
  QString remarks;               // "userDefined"
  QString classify;              // "classify"
  std::optional<QByteArray> csv; // the content of Upload.csv; nothing when it cannot be read
};

// "1" for "OK", "-1" for "Open ciruit", "-2" for "Short ciruit", "-3" for "Out Flatness",
// "-1" for anything else (exact comparison).
QString detectionResultCode(const QString& resultText);
// The reason as uploaded: longer than 100 characters → its first 97 and "...".
QString uploadReason(const QString& reason);
// Name, a space, major "." minor (signed decimal).
QString uploadVersionText(const std::string& name, int major, int minor);
// 32 lower-case hexadecimal digits.
QString md5Hex(const QByteArray& data);
// The largest Upload.csv a test writes, with room to spare (a few hundred kB for the
// largest panel).
constexpr qint64 kMaxUploadCsvBytes = 16 << 20;

// Upload.csv as read for one upload: its bytes, or why it cannot be sent.
struct UploadCsv {
  std::optional<QByteArray> data;
  const char* reason = nullptr; // an accountText (context "LoginWidget"), %1 filled by detail
  QString detail;
  // The reason in English (translated: through the window's translation).
  QString text() const;
};
// Reads the test's data file (sent as the file part "sliceData") once, from where the test
// says it wrote it. Only the file the test wrote is sent: no file (the test wrote none, or
// the outcome names another file than a test's Upload.csv), a link in its place, a folder,
// a FIFO or other non-regular file, one larger than kMaxUploadCsvBytes, an empty one and
// one that holds binary data (control bytes other than tab, line feed and carriage
// return) each give no data and their own reason.
UploadCsv readUploadCsv(const TestOutcome& test);
// The payload: every member a text, "md5sum" of the very buffer that will be sent.
QJsonObject buildUploadPayload(const UploadInputs& in);

struct UploadResult {
  bool success = false; // the service answered a code of 20000..20099
  int code = 0;         // postForm's result
  QString message;      // the service's "msg" ("" when none came)
  QString refusal;      // why nothing was sent (the test's data file is missing)
  ExchangeInfo info;
};

// Posts the payload and the data file to "/authority_upload/". Clears the service message
// and the progress first; the answer's "msg" goes to serviceMessage(). Without the data
// file nothing is sent (a record without its data would be incomplete): the result then
// fails with `refusal` set.
UploadResult runUpload(const ServiceAddress& address, const QJsonObject& payload,
                       const std::optional<QByteArray>& csv,
                       const std::atomic<bool>* cancel = nullptr);
// What to tell the operator after a failed upload: the service's "msg", or why no answer
// came (untranslated English; the window translates the parts it knows).
QString uploadFailureReason(const UploadResult& result);
