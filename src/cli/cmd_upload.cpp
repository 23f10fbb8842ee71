// kyctl login, register and upload: the sensor data service from the command line.
#include "cli/cli.h"

#include "core/history/station_history.h"
#include "core/link/device_error.h"
#include "core/upload/account.h"
#include "core/upload/key_storage.h"
#include "core/upload/upload_payload.h"

#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>

namespace cli {

namespace {

// Service texts may hold anything: no control characters reach the terminal.
std::string printable(const QString& text) {
  // Works on a copy and swaps one character for one space, so the length stays the same: "a\nb"
  // becomes "a b".
  QString out = text;
  for (QChar& c : out)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      c = QLatin1Char(' ');
  return out.toStdString();
}

// One struct serves all three commands. The Given flags tell an absent option from one with an
// empty value, which the text alone cannot: for upload, --remarks "" sends empty remarks, while no
// --remarks at all takes the test's folder name.
struct Options {
  QString key;
  bool keyGiven = false;
  QString company;
  bool companyGiven = false;
  QString email;
  bool emailGiven = false;
  QString classify;
  bool classifyGiven = false;
  QString remarks;
  bool remarksGiven = false;
};

// Reads "--name VALUE" pairs; `allowed` lists the names the command takes.
bool parseOptions(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                  Options* o, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool known = false;
    for (const std::string& n : allowed)
      known = known || n == a;
    if (!known) {
      *error = "unknown argument " + a;
      return false;
    }
    // A name at the very end has no value to take: for "--company Acme --email" the loop stops
    // here at i = 2 with a size of 3.
    if (i + 1 >= args.size()) {
      *error = a + " needs a value";
      return false;
    }
    // The ++i consumes the value, so the next round starts at the following name. The value is
    // taken as it stands, even when it begins with a dash, which "--key -" relies on. An option
    // given twice keeps its last value.
    const QString v = QString::fromStdString(args[++i]);
    if (a == "--key") {
      o->key = v;
      o->keyGiven = true;
    } else if (a == "--company") {
      o->company = v;
      o->companyGiven = true;
    } else if (a == "--email") {
      o->email = v;
      o->emailGiven = true;
    } else if (a == "--classify") {
      o->classify = v;
      o->classifyGiven = true;
    } else if (a == "--remarks") {
      o->remarks = v;
      o->remarksGiven = true;
    }
  }
  return true;
}

// "--key -" reads the key from standard input, so that it need not stand on a command line.
bool resolveKey(Options* o, std::string* error) {
  // A key from the command line passes through unchanged; trimming applies to the standard input
  // form alone.
  if (o->key != QLatin1String("-"))
    return true;
  std::string line;
  // Fails when input ends before any character. An empty line succeeds and leaves an empty key,
  // which cmdLogin refuses afterwards.
  if (!std::getline(std::cin, line)) {
    *error = "no key on standard input";
    return false;
  }
  // Trimming also drops the carriage return that a Windows line ending leaves behind after
  // getline.
  o->key = QString::fromStdString(line).trimmed();
  return true;
}

// These words become the "status" field of the JSON output, so scripts may compare against them.
// The switch has no default, which lets a compiler warn when a new kind is added without a word;
// the empty text after it covers a value outside the enumeration.
const char* kindName(AccountResult::Kind k) {
  switch (k) {
  case AccountResult::LoggedIn:
    return "logged in";
  case AccountResult::ConnectionFail:
    return "connection failed";
  case AccountResult::NotRegistered:
    return "not registered";
  case AccountResult::MailboxMismatch:
    return "mailbox mismatch";
  case AccountResult::KeyError:
    return "key error";
  case AccountResult::CompanyExists:
    return "company exists";
  case AccountResult::Pending:
    return "pending";
  case AccountResult::Refused:
    return "refused";
  }
  return "";
}

std::string connectionText(const ExchangeInfo& info) {
  std::string t = accountText::kConnectionFail;
  // Two failures get a detail in brackets: a transfer that broke off with an error text, and a
  // transfer that completed but brought something other than a service answer. A broken transfer
  // without a text leaves the plain message.
  if (!info.transferOk && !info.transferError.isEmpty())
    t += " (" + printable(info.transferError) + ")";
  else if (info.transferOk && !info.validAnswer)
    t += " (the answer is not a service answer)";
  return t;
}

// Stores the verified key; prints the outcome. Exit 0 only when the key is stored.
int finishAccount(Context& ctx, const AccountResult& r) {
  // Each branch below adds to this object and may set the error text. An empty error means success
  // from here to the end: it decides the printed lines and the exit code.
  QJsonObject o{{"status", kindName(r.kind)}, {"code", r.code}};
  std::string error;
  switch (r.kind) {
  case AccountResult::LoggedIn: {
    QString storeError;
    // Storing comes before any success field is set. If it fails, the status is overwritten and
    // the branch is left early, so the output does not name a key file that was not written,
    // although the service accepted the key.
    if (!storeSensorKey(r.key, &storeError)) {
      o["status"] = "key not stored";
      error = "the key was verified but cannot be stored: " + printable(storeError);
      break;
    }
    o["company"] = r.company;
    o["keyFile"] = loginFiles::kLogin;
    o["message"] = serviceMessage();
    o["needsAttention"] = r.needsAttention();
    break;
  }
  case AccountResult::ConnectionFail:
    error = connectionText(r.info);
    break;
  case AccountResult::NotRegistered:
    error = accountText::kNotRegistered;
    break;
  case AccountResult::MailboxMismatch:
    error = accountText::kMailboxMismatch;
    break;
  case AccountResult::KeyError:
    // The same kind has two texts, because a key that fails right after a registration was
    // supplied by the service and not typed by the user.
    error = r.viaRegistration ? accountText::kRegisteredKeyFailed : accountText::kKeyError;
    break;
  case AccountResult::CompanyExists:
    error = accountText::kCompanyExists;
    break;
  case AccountResult::Refused:
    // The constant is turned into a QString so that arg() can put the shown code into its
    // placeholder.
    error = QString::fromLatin1(accountText::kServiceRefused).arg(r.shownCode()).toStdString();
    break;
  case AccountResult::Pending:
    // A pending registration counts as an error for the exit code, since no key is stored yet. A
    // problem with the info file is appended and does not replace the approval state.
    o["approval"] = pendingText(r.code);
    o["infoFile"] = loginFiles::kLoginInfo;
    error = std::string("registration pending: ") + printable(pendingText(r.code));
    if (!r.fileError.isEmpty())
      error += "; " + printable(r.fileError);
    break;
  }
  if (!error.empty())
    o["error"] = QString::fromStdString(error);
  // JSON is printed for success and failure alike. In text mode a failure prints nothing here,
  // because fail() receives the message at the end.
  if (ctx.json) {
    printJson(o);
  } else if (error.empty()) {
    printLine("logged in: " + printable(r.company));
    printLine(std::string("key stored in ") + loginFiles::kLogin);
  }
  // The notice goes to standard error and leaves the login successful: the key is stored.
  // cmdUpload refuses to send while the account is in this state.
  if (r.needsAttention() && error.empty())
    std::fprintf(stderr, "kyctl: %s%s\n", printable(serviceMessage()).c_str(),
                 accountText::kContactMarketing);
  return error.empty() ? Ok : fail(DataError, error);
}

int cmdLogin(Context& ctx, const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!parseOptions(args, {"--key", "--company", "--email"}, &o, &error))
    return fail(UsageError, error);
  // The two sides are equal when both forms are mixed or neither is given, and both are wrong.
  // With --key alone it is true against false and passes; with --key and --email it is true
  // against true and stops.
  if (o.keyGiven == (o.companyGiven || o.emailGiven))
    return fail(UsageError, "login takes --key KEY, or --company NAME and --email ADDRESS");
  const ServiceAddress address = ServiceAddress::fromSettings();
  if (o.keyGiven) {
    if (!resolveKey(&o, &error))
      return fail(UsageError, error);
    // Tested after resolveKey, so it catches both --key "" and an empty line from standard input.
    if (o.key.isEmpty())
      return fail(UsageError, accountText::kEnterKey);
    return finishAccount(ctx, checkKey(address, o.key));
  }
  // The earlier test lets a lone --company or a lone --email through; this one demands the pair.
  if (!o.companyGiven || !o.emailGiven)
    return fail(UsageError, "login with an account takes --company NAME and --email ADDRESS");
  if (!validEmail(o.email))
    return fail(UsageError, accountText::kIncorrectEmail);
  return finishAccount(ctx, loginWithAccount(address, o.company, o.email));
}

int cmdRegister(Context& ctx, const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!parseOptions(args, {"--company", "--email"}, &o, &error))
    return fail(UsageError, error);
  // Without options, company and e-mail come from the kept registration and then take the same
  // path as typed ones, including the e-mail check. Giving just one of the two is refused and is
  // not completed from the file.
  if (!o.companyGiven && !o.emailGiven) {
    // Follows the registration that awaits approval.
    if (!readLoginInfo(&o.company, &o.email))
      return fail(UsageError, std::string("register takes --company NAME and --email ADDRESS "
                                          "(no registration awaits approval in ") +
                                  loginFiles::kLoginInfo + ")");
  } else if (!o.companyGiven || !o.emailGiven) {
    return fail(UsageError, "register takes --company NAME and --email ADDRESS");
  }
  if (!validEmail(o.email))
    return fail(UsageError, accountText::kIncorrectEmail);
  // A key that comes back at once is stored by finishAccount exactly as after a login.
  return finishAccount(ctx, registerAccount(ServiceAddress::fromSettings(), o.company, o.email));
}

int cmdUpload(Context& ctx, const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!parseOptions(args, {"--classify", "--remarks"}, &o, &error))
    return fail(UsageError, error);
  // The comparison is exact, so "01" or "1 " is refused.
  if (o.classifyGiven && !QStringList({"", "1", "2", "3"}).contains(o.classify))
    return fail(UsageError, "--classify takes 1, 2, 3 or an empty text");

  // The last test of this working folder.
  QString outcomeProblem;
  const std::optional<TestOutcome> test =
      loadTestOutcome(QStringLiteral("./test/last_test.json"), &outcomeProblem);
  // A problem with the file is reported before the test for a missing outcome, which would
  // otherwise hide the reason.
  if (!outcomeProblem.isEmpty())
    return fail(DataError, std::string(accountText::kPleaseTest) +
                               " (./test/last_test.json: " + printable(outcomeProblem) + ")");
  if (!test || test->resultText.isEmpty())
    return fail(DataError, std::string(accountText::kPleaseTest) +
                               " (no test outcome in ./test/last_test.json)");
  // Its data file, read once: that very buffer is digested and sent.
  const UploadCsv file = readUploadCsv(*test);
  // Empty when the data file was refused; file.text() then gives the reason. The reference stays
  // valid because file lives until the function returns.
  const std::optional<QByteArray>& csv = file.data;
  if (!csv)
    return fail(DataError, printable(file.text()));

  // The stored key, verified.
  QString keyFileProblem;
  // Three outcomes are kept apart: a file that cannot be read, no stored line, and a line to
  // decrypt. The first two give different advice to the user.
  const std::optional<QString> line = readStoredKeyLine(&keyFileProblem);
  if (!keyFileProblem.isEmpty())
    return fail(DataError, std::string("the stored key cannot be read (") + loginFiles::kLogin +
                               ": " + printable(keyFileProblem) + "): run kyctl login again");
  if (!line)
    return fail(DataError, std::string("not logged in (no ") + loginFiles::kLogin +
                               "): run kyctl login first");
  const QString key = decryptKey(*line);
  if (!usableKey(key))
    return fail(DataError, "the stored key cannot be read on this PC: run kyctl login again");
  const ServiceAddress address = ServiceAddress::fromSettings();
  // The stored key is checked with the service at each upload. A connection failure says nothing
  // about the key, so that message does not ask for a new login, as the key error does. The result
  // also supplies the company name for the JSON output.
  const AccountResult account = checkKey(address, key);
  if (account.kind == AccountResult::ConnectionFail)
    return fail(DataError, connectionText(account.info));
  if (account.kind == AccountResult::KeyError)
    return fail(DataError, std::string(accountText::kKeyError) + ": run kyctl login again");
  if (account.kind == AccountResult::Refused)
    return fail(
        DataError,
        QString::fromLatin1(accountText::kServiceRefused).arg(account.shownCode()).toStdString() +
            ": the stored key is not accepted");
  if (account.needsAttention())
    return fail(DataError, printable(serviceMessage()) + accountText::kContactMarketing);

  // The controller the panel was tested on: board, PCB identifier, live frame rate.
  if (!ctx.open())
    return DataError;
  // One poll has to deliver a live state; any other kind ends the command before a payload is
  // built.
  const StatusChange live = ctx.session.poll();
  if (live.kind != StatusChange::Live)
    return failStep("reading device information (0x50) failed");
  // An empty text means that the identity can be sent; otherwise it holds the reason for stopping.
  const std::string unsent = unsentIdentityReason(*live.state);
  if (!unsent.empty())
    return fail(DataError, "nothing uploaded: " + unsent);

  UploadInputs in;
  in.sensorKey = key;
  readAdapterAddress(&in.snCode);
  in.device = *live.state;
  in.test = *test;
  in.remarks = o.remarksGiven ? o.remarks : test->folderName;
  // An explicit value, even an empty one, wins over the file. From the file the last matching line
  // stays: "1", "x", "3" gives "3", and an empty line counts as a match.
  if (o.classifyGiven) {
    in.classify = o.classify;
  } else {
    // As the window preselects it: the last line of classify.ini that names an item.
    for (const QString& c : readClassifyLines())
      if (QStringList({"", "1", "2", "3"}).contains(c))
        in.classify = c;
  }
  in.csv = csv;
  const QJsonObject payload = buildUploadPayload(in);
  QString classifyError;
  // Written before the upload, so the choice is remembered even when sending fails. Failing to
  // write it is just a warning and does not stop the upload.
  if (!writeClassify(in.classify, &classifyError))
    std::fprintf(stderr, "kyctl: %s\n", printable(classifyError).c_str());

  const UploadResult r = runUpload(address, payload, in.csv);
  QJsonObject out{{"status", r.success ? "uploaded" : "failed"},
                  {"code", r.code},
                  {"message", r.message},
                  {"md5sum", payload.value("md5sum")},
                  {"company", account.company}};
  if (!r.success)
    out["error"] = uploadFailureReason(r);
  if (ctx.json)
    printJson(out);
  else if (r.success)
    printLine("uploaded: " + printable(r.message));
  // The history record is marked after acceptance alone, so a failed upload leaves it unmarked.
  if (r.success)
    noteUploaded(test->recordPath, HistorySettings::load());
  if (!r.success)
    return fail(DataError, "upload failed: " + printable(uploadFailureReason(r)));
  return Ok;
}

} // namespace

// This object is built during static initialisation, before main() searches the command table.
// Each entry joins a name, a summary, the help text and the handler.
static const Registration uploadCommands({
    {"login", "log in to the sensor data service and store the key",
     "usage: kyctl [OPTIONS] login --key KEY|-\n"
     "       kyctl [OPTIONS] login --company NAME --email ADDRESS\n\n"
     "Checks the secret key with the sensor data service (with company and e-mail: asks\n"
     "the service for the company's key first) and stores it encrypted in\n"
     "./config/login.ini of the current folder, readable by its owner only. \"--key -\"\n"
     "reads the key from standard input. The service's address and CA file are the\n"
     "\"Network\" settings of Soft.ini. The key and the e-mail are never printed.\n"
     "With --json: {status, code, company, message, needsAttention, keyFile} or\n"
     "{status, code, error}. Exit 0 only when the key was verified and stored.\n",
     cmdLogin, 400},
    {"register", "register a company with the sensor data service",
     "usage: kyctl [OPTIONS] register --company NAME --email ADDRESS\n"
     "       kyctl [OPTIONS] register\n\n"
     "Registers the company. When the service answers with a key it is checked and\n"
     "stored as by login (exit 0). When the registration awaits the approval of the\n"
     "service operator, company and e-mail are kept in ./config/loginInfo.ini and the\n"
     "state is printed (exit 1); without arguments the registration kept there is sent\n"
     "again to follow its approval. With --json: {status, code, approval, error, ...}.\n",
     cmdRegister, 410},
    {"upload", "upload the last test of this folder to the sensor data service",
     "usage: kyctl [OPTIONS] upload [--classify 1|2|3|\"\"] [--remarks TEXT]\n\n"
     "Uploads the last sensor test of the current folder (./test/last_test.json and\n"
     "./test/Upload.csv) with the stored key (kyctl login) and the connected\n"
     "controller's board model, PCB identifier, frame rate and firmware versions.\n"
     "Nothing is sent unless ./test/Upload.csv is the file the test wrote: a link, a\n"
     "folder, a FIFO, an empty, binary or oversized file is named and refused.\n"
     "--remarks defaults to the test's folder name, --classify to the last one used\n"
     "(./config/classify.ini, which the upload updates). With --json: {status, code,\n"
     "message, md5sum, company, error}. Exit 0 only when the service accepted it.\n",
     cmdUpload, 420},
});

} // namespace cli
