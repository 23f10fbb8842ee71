// Builds the upload payload from the last test and the device state, and sends it.
#include "core/upload/upload_payload.h"

#include "core/link/regular_file.h"
#include "core/sensortest/sensor_reports.h"
#include "core/upload/account.h"

#include <QCryptographicHash>
#include <QFile>

QString detectionResultCode(const QString& resultText) {
  // The comparison is exact, so these spellings have to match the text the test produces: "Short
  // circuit" would fall through to "-1".
  if (resultText == QLatin1String("OK"))
    return QStringLiteral("1");
  if (resultText == QLatin1String("Short ciruit"))
    return QStringLiteral("-2");
  if (resultText == QLatin1String("Out Flatness"))
    return QStringLiteral("-3");
  return QStringLiteral("-1"); // "Open ciruit" and everything else
}

QString uploadReason(const QString& reason) {
  // Exactly 100 characters pass unchanged; 150 become 97 plus the three dots, so the result never
  // exceeds kReasonMaxLength.
  if (reason.size() <= kReasonMaxLength)
    return reason;
  return reason.left(kReasonMaxLength - 3) + QStringLiteral("...");
}

QString uploadVersionText(const std::string& name, int major, int minor) {
  // An empty name still leaves the leading space: ("", 1, 5) gives " 1.5".
  return QString::fromStdString(name) + QLatin1Char(' ') + QString::number(major) +
         QLatin1Char('.') + QString::number(minor);
}

QString md5Hex(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QString UploadCsv::text() const {
  if (!reason)
    return QString();
  const QString t = QString::fromLatin1(reason);
  return t.contains(QLatin1String("%1")) ? t.arg(detail) : t;
}

namespace {

// Text as the test writes it: printable characters, tabs and line ends.
bool holdsBinary(const QByteArray& data) {
  for (const char c : data) {
    const auto ch = static_cast<unsigned char>(c);
    if ((ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || ch == 0x7F)
      return true;
  }
  return false;
}

} // namespace

UploadCsv readUploadCsv(const TestOutcome& test) {
  UploadCsv r;
  const QString path = test.uploadCsvPath;
  if (!testfiles::isUploadCsvPath(path)) {
    r.reason = accountText::kUploadCsvMissing;
    return r;
  }
  QByteArray data;
  QString error;
  FileProblem problem = FileProblem::None;
  if (!readOwnFile(path, kMaxUploadCsvBytes, &data, &error, &problem)) {
    switch (problem) {
    case FileProblem::Missing:
      r.reason = accountText::kUploadCsvMissing;
      break;
    case FileProblem::Link:
      r.reason = accountText::kUploadCsvLink;
      break;
    case FileProblem::Folder:
      r.reason = accountText::kUploadCsvFolder;
      break;
    case FileProblem::Fifo:
      r.reason = accountText::kUploadCsvFifo;
      break;
    case FileProblem::Device:
    case FileProblem::Socket:
    case FileProblem::OtherKind:
      r.reason = accountText::kUploadCsvOtherKind;
      break;
    case FileProblem::TooLarge:
      r.reason = accountText::kUploadCsvTooLarge;
      r.detail = QString::number(kMaxUploadCsvBytes);
      break;
    case FileProblem::None:
    case FileProblem::SystemError:
      r.reason = accountText::kUploadCsvUnreadable;
      r.detail = error;
      break;
    }
    return r;
  }
  if (data.isEmpty()) {
    r.reason = accountText::kUploadCsvEmpty;
    return r;
  }
  if (holdsBinary(data)) {
    r.reason = accountText::kUploadCsvBinary;
    return r;
  }
  r.data = std::move(data);
  return r;
}

// Every value is turned into text, numbers such as fps included, because postForm sends an empty
// part for a member that is not text. The order of assignment is irrelevant, as postForm walks the
// names in byte order.
QJsonObject buildUploadPayload(const UploadInputs& in) {
  const DeviceState& d = in.device;
  const TestOutcome& t = in.test;
  QJsonObject p;
  p["sensorKey"] = in.sensorKey;
  p["SNCode"] = in.snCode;
  p["boardModel"] = QString::fromStdString(d.productLine + d.loaderName);
  p["boardID"] = QString::fromStdString(d.pcbId);
  p["detectionResult"] = detectionResultCode(t.resultText);
  p["resultReson"] = uploadReason(t.resultReason);
  p["FPS"] = QString::number(d.info.fps);
  p["toolVersion"] = QString::fromLatin1(kUploadToolVersion);
  p["userVersion"] = uploadVersionText(d.userFirmwareName, d.info.userFwMajor, d.info.userFwMinor);
  p["coreVersion"] = uploadVersionText(d.coreFirmwareName, d.info.coreFwMajor, d.info.coreFwMinor);
  p["ADCSpec"] = t.adcSpecText;
  p["DACSpec"] = t.dacSpecText;
  // runUpload takes the csv separately and does not compare it with this sum, so the caller must
  // hand both functions the same buffer.
  p["md5sum"] = in.csv ? md5Hex(*in.csv) : QString();
  p["resultDAC"] = t.dacResultText;
  p["sliceCode"] = t.barcodeText;
  p["planeness"] = t.uniformityText;
  p["userDefined"] = in.remarks;
  p["classify"] = in.classify;
  return p;
}

UploadResult runUpload(const ServiceAddress& address, const QJsonObject& payload,
                       const std::optional<QByteArray>& csv, const std::atomic<bool>* cancel) {
  UploadResult r;
  setServiceMessage(QString());
  setUploadProgress(0);
  if (!csv) {
    r.refusal = QString::fromLatin1(accountText::kUploadCsvMissing);
    return r;
  }
  const FormFile file{QStringLiteral("sliceData"), QStringLiteral("Upload.csv"), *csv};
  QString message;
  r.code = postForm(address, payload, serviceEndpoint::kUpload, QStringLiteral("msg"), &message,
                    &file, &r.info, cancel);
  r.message = message;
  setServiceMessage(message);
  r.success = serviceCode::isSuccess(r.code);
  if (r.success)
    setUploadProgress(100);
  return r;
}

// The order matters: the first cause that applies wins, so the service's own text hides the code,
// and a failed or cancelled transfer is reported before the answer is judged.
QString uploadFailureReason(const UploadResult& result) {
  if (!result.refusal.isEmpty())
    return result.refusal;
  if (!result.message.isEmpty())
    return result.message;
  if (!result.info.transferOk)
    return QString::fromLatin1(accountText::kConnectionFail) +
           (result.info.transferError.isEmpty()
                ? QString()
                : QStringLiteral(" (%1)").arg(result.info.transferError));
  if (!result.info.validAnswer)
    return QStringLiteral("the service's answer is not a valid answer");
  // Shows the code from the wire, since result.code may be a lookup result: a service code of
  // 20150 without "msg" comes back from postForm as -2.
  return QStringLiteral("the service refused the upload (code %1)").arg(result.info.serviceCode);
}
