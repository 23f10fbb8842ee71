// JSON answers of the sensor data service and its two request forms, over the one HTTPS client.
#include "core/upload/service_exchange.h"

#include "core/config/network_settings.h"
#include "core/net/http_client.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

struct ServiceState {
  std::mutex mutex;
  QString message;
  std::atomic<int> progress{0};
};

ServiceState& state() {
  static ServiceState s;
  return s;
}

// The number a member holds when it is an integer; JSON numbers with a fraction are not.
bool integerValue(const QJsonValue& v, qint64* out) {
  if (!v.isDouble())
    return false;
  const double d = v.toDouble();
  if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
    return false;
  *out = static_cast<qint64>(d);
  return true;
}

bool outsideSuccessRange(qint64 v) {
  return v < 20000 || v > 20099;
}

HttpRequest baseRequest(const ServiceAddress& address, const char* endpoint) {
  HttpRequest r;
  r.url = address.url(endpoint).toStdString();
  r.caFile = address.caFile.toStdString();
  r.connectTimeoutMs = address.timeoutMs;
  r.totalTimeoutMs = address.timeoutMs;
  r.maxAnswerBytes = kServiceAnswerMaxBytes;
  return r;
}

// An address nothing may be sent to: the reason goes to info.
bool refused(const ServiceAddress& address, ExchangeInfo* info) {
  const QString why = address.problem();
  if (why.isEmpty())
    return false;
  info->addressRefused = true;
  info->transferError = why;
  return true;
}

// The answer of one attempt: only what a completed transfer delivered counts.
QByteArray answerOf(const HttpResult& res, ExchangeInfo* info) {
  ++info->attempts;
  info->transferOk = res.ok();
  info->transferError = res.ok() ? QString() : QString::fromStdString(res.error);
  QByteArray answer = res.ok() ? QByteArray::fromStdString(res.body) : QByteArray();
  // Some service front ends put a UTF-8 byte-order mark before the JSON: it is no part of
  // the answer, for every request alike.
  if (answer.startsWith("\xEF\xBB\xBF"))
    answer.remove(0, 3);
  info->validAnswer = false;
  info->serviceCode = 0;
  const QJsonDocument doc = QJsonDocument::fromJson(answer);
  qint64 code = 0;
  if (doc.isObject() && integerValue(doc.object().value(QStringLiteral("code")), &code) &&
      code >= std::numeric_limits<int>::min() && code <= std::numeric_limits<int>::max()) {
    info->validAnswer = true;
    info->serviceCode = static_cast<int>(code);
  }
  return answer;
}

} // namespace

QString ServiceAddress::problem() const {
  const QUrl url(baseUrl, QUrl::StrictMode);
  // ".invalid" never resolves: the site has not set its service's address yet.
  if (isPlaceholderHost(url.host()))
    return QStringLiteral("the \"Data Service\" setting is still the placeholder \"%1\": set "
                          "the service's address (Soft.ini, Network group)")
        .arg(baseUrl);
  if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
    return QString();
  return QStringLiteral("the \"Data Service\" setting \"%1\" is not an https:// address")
      .arg(baseUrl);
}

ServiceAddress ServiceAddress::fromSettings() {
  const NetworkSettings n = NetworkSettings::load();
  ServiceAddress a{n.dataServiceUrl, n.caFile};
  if (n.dataServiceTimeoutMs > 0)
    a.timeoutMs = n.dataServiceTimeoutMs;
  return a;
}

QString serviceMessage() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().message;
}

void setServiceMessage(const QString& text) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().message = text;
}

int uploadProgress() {
  return state().progress.load();
}

void setUploadProgress(int percent) {
  state().progress.store(std::clamp(percent, 0, 100));
}

std::mutex& serviceLock() {
  static std::mutex m;
  return m;
}

void resetServiceState() {
  setServiceMessage(QString());
  setUploadProgress(0);
}

int getJsonField(const QString& name, const QByteArray& answer, QString* out) {
  if (answer.isEmpty() || answer.at(0) != '{')
    return -3;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(answer, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return -3;
  const QJsonObject object = doc.object();
  // The walk goes in ascending byte order of the UTF-8 names (the order the service's
  // answers are read in), sorted here rather than taken from QJsonObject's storage.
  std::vector<std::pair<QByteArray, QString>> names;
  for (auto it = object.begin(); it != object.end(); ++it)
    names.emplace_back(it.key().toUtf8(), it.key());
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  int result = -3;
  for (const auto& [bytes, key] : names) {
    std::lock_guard<std::mutex> lock(serviceLock());
    const QJsonValue value = object.value(key);
    qint64 number = 0;
    const bool isInteger = integerValue(value, &number);
    if (key.contains(name)) {
      if (value.isString()) {
        if (out)
          *out = value.toString();
        result = 1;
      } else if (isInteger) {
        // A code that does not fit the result is no success either.
        result =
            (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
                ? -2
                : static_cast<int>(number);
        continue;
      }
    }
    if (key.contains(QLatin1String("code")) && isInteger && outsideSuccessRange(number))
      result = -2;
  }
  return result;
}

int verifySensorKey(const ServiceAddress& address, const QString& key, QString* company,
                    QString* message, ExchangeInfo* info) {
  ExchangeInfo local;
  ExchangeInfo* inf = info ? info : &local;
  *inf = ExchangeInfo();
  if (refused(address, inf))
    return -1;
  HttpRequest r = baseRequest(address, serviceEndpoint::kVerifyKey);
  r.headers = {"Accept: */*"};
  // The key is form-encoded: a "+" or "&" in it must reach the service as itself.
  r.body = "sensorKey=" + urlEncode(key.toUtf8().toStdString());
  const QByteArray answer = answerOf(httpPost(r), inf);
  // A failed transfer, or an answer that is not the service's (an error page of a proxy),
  // is no verdict on the key.
  if (!inf->transferOk || !inf->validAnswer)
    return -1;
  getJsonField(QStringLiteral("company"), answer, company);
  getJsonField(QStringLiteral("msg"), answer, message);
  return getJsonField(QStringLiteral("code"), answer, message);
}

int postForm(const ServiceAddress& address, const QJsonObject& fields, const char* endpoint,
             const QString& member, QString* out, const FormFile* file, ExchangeInfo* info,
             const std::atomic<bool>* cancel) {
  ExchangeInfo local;
  ExchangeInfo* inf = info ? info : &local;
  *inf = ExchangeInfo();
  if (refused(address, inf))
    return -1;
  HttpRequest r = baseRequest(address, endpoint);
  std::vector<std::pair<QByteArray, QString>> names;
  for (auto it = fields.begin(); it != fields.end(); ++it)
    names.emplace_back(it.key().toUtf8(), it.key());
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [bytes, key] : names) {
    const QJsonValue v = fields.value(key);
    r.form.push_back(
        {bytes.toStdString(), v.isString() ? v.toString().toUtf8().toStdString() : "", "", ""});
  }
  // The file part carries what a part read from a file carries: its name and the type
  // of arbitrary bytes.
  if (file)
    r.form.push_back({file->partName.toUtf8().toStdString(), file->data.toStdString(),
                      file->fileName.toUtf8().toStdString(), "application/octet-stream"});
  r.onUploadProgress = [](int64_t total, int64_t sent) {
    if (total > 0)
      setUploadProgress(static_cast<int>(sent * 100 / total));
  };
  r.cancel = cancel;

  QString scratch;
  for (int attempt = 1;; ++attempt) {
    // Each attempt has its own answer: nothing of an earlier one is taken for it.
    const QByteArray answer = answerOf(httpPost(r), inf);
    const int rc = getJsonField(QStringLiteral("msg"), answer, out);
    if (rc != -2) {
      getJsonField(member, answer, out);
      return getJsonField(QStringLiteral("code"), answer, &scratch);
    }
    if (!inf->transferOk)
      return -1;
    if (attempt >= kServiceAttempts || (cancel && cancel->load()))
      return -2;
  }
}
