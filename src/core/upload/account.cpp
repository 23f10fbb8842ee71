// Login and registration decisions on the data service's codes.
#include "core/upload/account.h"

#include "core/config/config_dir.h"
#include "core/config/ini_file.h"
#include "core/config/ini_values.h"
#include "core/config/network_settings.h"
#include "core/upload/key_storage.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

// Turns the data service's answer codes into an AccountResult the caller can act on. Login with
// company and e-mail first asks for the company's key and then passes it through checkKey, as does
// a registration answered with a key, so LoggedIn comes from that one check. A registration
// awaiting approval instead leaves its company and e-mail on disk. The service contacts are read
// separately, with page defaults built on the service's address.
bool validEmail(const QString& email) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QString::fromLatin1(kEmailPattern)));
  return pattern.match(email).hasMatch();
}

AccountResult checkKey(const ServiceAddress& address, const QString& key) {
  AccountResult r;
  QString company;
  QString message = serviceMessage();
  const int code = verifySensorKey(address, key, &company, &message, &r.info);
  setServiceMessage(message);
  r.code = code;
  if (code == serviceCode::kNotFound) {
    r.kind = AccountResult::KeyError;
  } else if (code == -1) {
    r.kind = AccountResult::ConnectionFail;
  } else if (serviceCode::isSuccess(code)) {
    r.kind = AccountResult::LoggedIn;
    r.key = key;
    r.company = company;
  } else {
    r.kind = AccountResult::Refused;
  }
  return r;
}

AccountResult loginWithAccount(const ServiceAddress& address, const QString& company,
                               const QString& email) {
  AccountResult r;
  QString key;
  const QJsonObject form{{"company", company}, {"emailAddress", email}};
  const int code = postForm(address, form, serviceEndpoint::kLoginCompany,
                            QStringLiteral("sensorKey"), &key, nullptr, &r.info);
  r.code = code;
  if (code <= 0) {
    r.kind = AccountResult::ConnectionFail;
    return r;
  }
  if (code == serviceCode::kNotFound) {
    r.kind = AccountResult::NotRegistered;
    return r;
  }
  if (code == serviceCode::kMailboxMismatch) {
    r.kind = AccountResult::MailboxMismatch;
    return r;
  }
  if (!serviceCode::isSuccess(code)) {
    r.kind = AccountResult::Refused;
    return r;
  }
  return checkKey(address, key);
}

AccountResult registerAccount(const ServiceAddress& address, const QString& company,
                              const QString& email) {
  AccountResult r;
  QString key;
  const QJsonObject form{{"company", company}, {"emailAddress", email}};
  const int code = postForm(address, form, serviceEndpoint::kRegister, QStringLiteral("sensorKey"),
                            &key, nullptr, &r.info);
  r.code = code;
  if (code <= 0) {
    r.kind = AccountResult::ConnectionFail;
    return r;
  }
  if (code == serviceCode::kNotFound) {
    r.kind = AccountResult::CompanyExists;
    return r;
  }
  if (code == serviceCode::kRegistered) {
    AccountResult checked = checkKey(address, key);
    checked.viaRegistration = true;
    return checked;
  }
  if (!serviceCode::isSuccess(code)) {
    r.kind = AccountResult::Refused;
    return r;
  }
  r.kind = AccountResult::Pending;
  writeLoginInfo(company, email, &r.fileError);
  return r;
}

const char* pendingText(int code) {
  switch (code) {
  case serviceCode::kApprovalRefused:
    return accountText::kApprovalFailed;
  case serviceCode::kReRegistered:
    return accountText::kReRegistered;
  case serviceCode::kEmailChanged:
    return accountText::kEmailChanged;
  // registerAccount makes Pending of positive codes it does not list, so one without its own text,
  // such as 20001, reads as waiting.
  default:
    return accountText::kWaiting;
  }
}

ServiceContacts ServiceContacts::fromSettings() {
  const QString base = NetworkSettings::load().dataServiceUrl;
  // Only read; a file that is no regular file of bounded size is not opened.
  const QString path = configFile(QStringLiteral("Soft.ini"));
  QStringList warnings;
  const std::unique_ptr<QSettings> store = openIniStore(path, false, &warnings);
  for (const QString& w : warnings)
    warnConfigFile(w);
  auto value = [&store](const char* key, const QString& fallback) {
    const QString v =
        store->value(QStringLiteral("Software/Network/") + QLatin1String(key)).toString().trimmed();
    return v.isEmpty() ? fallback : v;
  };
  ServiceContacts c;
  c.email = value("Service E-mail", QString());
  c.telephone = value("Service Telephone", QString());
  c.webSite = value("Service Web Site", base);
  c.portalUrl = value("Service Portal", base + QStringLiteral("/crm/"));
  c.dataViewUrl = value("Service Data View", base + QStringLiteral("/data/"));
  return c;
}
