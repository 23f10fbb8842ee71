// The firmware server's plain-text request, its answer scanner, the online image fetch
// and the update check.
#include "core/update/firmware_server.h"

#include "core/config/network_settings.h"
#include "core/link/diagnostics.h"
#include "core/link/firmware_constants.h"
#include "core/net/http_client.h"
#include "core/update/firmware_image.h"
#include "core/update/update_config.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Asks the firmware server over https for an image or a version and turns the answer into result
// codes. A query becomes one "KEY:value" body; httpPost hands the answer over in pieces to a
// ServerAnswerScanner, which fills the caller's FirmwareImage or the two version numbers as data
// arrives, without storing the whole answer. fetchImage then converts and checks the text left in
// that image, while runUpdateCheck works on scratch images and keeps only the version numbers.
// Both pass a cancel flag down to the transfer.
constexpr size_t kTokenCapacity = 9999; // a 10,000-byte token buffer with its terminator
constexpr size_t kTokenFlushAtBlank = 9900;
constexpr size_t kMaxVersionToken = 9;

// A value that would change the body's structure (pieces are "KEY:value" joined by ",";
// the server splits a piece at its first colon, so a colon inside a value is carried).
bool breaksBody(const std::string& v) {
  // Unsigned, so that the bytes of UTF-8 text from 0x80 up are not negative and taken for control
  // characters.
  for (unsigned char ch : v)
    if (ch == ',' || ch < 0x20 || ch == 0x7F)
      return true;
  return false;
}

// Letters, digits, dots and hyphens only: url() pastes the host in unescaped, and a ':', '/' or
// '@' in it would change the port, the path or the host really asked.
bool validHost(const std::string& host) {
  if (host.empty())
    return false;
  for (unsigned char ch : host) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
    if (!ok)
      return false;
  }
  return true;
}

// The decimal number at the start of text (0 when none).
int32_t leadingNumber(const std::string& text) {
  // Stops at the first character that is not part of the number, so "12.3" gives 12.
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

} // namespace

FirmwareServerSettings FirmwareServerSettings::fromNetwork(const NetworkSettings& n) {
  FirmwareServerSettings s;
  s.host = n.firmwareHost.toStdString();
  s.port = n.firmwarePort;
  s.account = n.firmwareAccount.toStdString();
  s.password = n.firmwarePassword.toStdString();
  s.caFile = n.caFile.toStdString();
  s.pin = n.firmwarePin.toStdString();
  constexpr long kLongestLimitSeconds = 7L * 24 * 3600;
  s.totalTimeoutMs = std::min<long>(n.firmwareTransferLimitSeconds, kLongestLimitSeconds) * 1000;
  s.queryTimeoutMs = std::min<long>(n.firmwareQueryLimitSeconds, kLongestLimitSeconds) * 1000;
  return s;
}

FirmwareServerSettings FirmwareServerSettings::load() {
  return fromNetwork(NetworkSettings::load());
}

// Does not check the host; requestFirmwareServer calls validHost before it uses this address.
std::string FirmwareServerSettings::url() const {
  return "https://" + host + ":" + std::to_string(port) + "/?q=kyfirmware/jsonget";
}

// "A", "B" and "C" give "AB_C"; without a configured name the result is "AB", with no trailing
// underscore.
std::string composeFirmwareName(const std::string& productLine, const std::string& loaderName,
                                const std::string& configuredName) {
  std::string name = productLine + loaderName;
  if (!configuredName.empty())
    name += "_" + configuredName;
  return name;
}

bool buildRequestBody(const FirmwareServerSettings& server, const FirmwareQuery& q,
                      std::string* body, std::string* error) {
  // An empty identifier is sent as "ffff", so the PCBID piece is present in every body.
  const std::string pcb = q.pcbId.empty() ? std::string("ffff") : q.pcbId;
  const std::pair<const char*, const std::string*> fields[] = {
      {"account", &server.account}, {"password", &server.password},
      {"request kind", &q.kind},    {"product line", &q.productLine},
      {"loader", &q.loaderName},    {"firmware name", &q.firmwareName},
      {"part type", &q.partType},   {"PCB identifier", &pcb},
      {"version", &q.version}};
  // All values are checked before anything is joined, and *body is written only on success. The
  // message names the field and not its value, so a refused password does not show up in an error
  // text.
  for (const auto& f : fields) {
    if (breaksBody(*f.second)) {
      *error = std::string("the ") + f.first +
               " holds a character the firmware request cannot carry (\",\" or a control "
               "character)";
      return false;
    }
  }
  std::string b = "USERNAME:" + server.account + ",PASSWORD:" + server.password + ",REQ:" + q.kind +
                  ",PRODUCTLINE:" + q.productLine + ",LOADER:" + q.loaderName +
                  ",FIRMWARENAME:" + q.firmwareName + ",TYPE:" + q.partType + ",PCBID:" + pcb;
  // VERSION is the one optional piece: without a version the key is left out altogether.
  if (!q.version.empty())
    b += ",VERSION:" + q.version;
  // The server's buffer holds 1000 bytes with the terminator.
  if (b.size() >= static_cast<size_t>(firmware::kMaxRequestBodyBytes)) {
    *error = "the firmware request would be longer than " +
             std::to_string(firmware::kMaxRequestBodyBytes - 1) + " bytes";
    return false;
  }
  *body = std::move(b);
  return true;
}

// ---- Answer scanner ----

ServerAnswerScanner::ServerAnswerScanner(FirmwareImage& target, int32_t* versionMajor,
                                         int32_t* versionMinor)
    : target_(target), major_(versionMajor), minor_(versionMinor) {
  // Emptied here so that text from an earlier answer cannot mix with this one. imageBytes is left
  // alone; hexTextToImage clears it. The scanner keeps a reference to the target and both version
  // pointers, so these must outlive it.
  target_.textLength = 0;
  target_.answerMode = 0;
  target_.hexText.clear();
}

// A piece may end anywhere, even inside a string: inString_ and token_ carry over to the next
// call. Returns false once the text limit is hit, and keeps doing so.
bool ServerAnswerScanner::feed(const char* data, size_t n) {
  for (size_t i = 0; i < n && !overflow_; ++i) {
    const char ch = data[i];
    if (ch == '"') {
      // An opening quote starts a new token, a closing one hands it on. Characters outside quotes,
      // such as colons and braces, are skipped, so keys and values arrive here as the same kind of
      // token.
      inString_ = !inString_;
      if (inString_)
        token_.clear();
      else
        processToken();
      continue;
    }
    if (!inString_)
      continue;
    token_ += ch;
    // Long strings (the image text) are handed on in pieces: at a blank once the token
    // is long, and in any case before the token buffer would overflow.
    if ((token_.size() > kTokenFlushAtBlank && ch == ' ') || token_.size() >= kTokenCapacity) {
      // Handing on part of a string leaves the image text intact, because mode 1 appends character
      // by character: a piece that ends at a blank takes the blank along, and the next piece
      // continues right after it.
      processToken();
      token_.clear();
    }
  }
  return !overflow_;
}

void ServerAnswerScanner::processToken() {
  // No case returns to mode 0, so whichever of "data" and "ver" comes first decides how all later
  // strings of this answer are read.
  switch (target_.answerMode) {
  case 0:
    if (token_ == "data")
      target_.answerMode = 1;
    else if (token_ == "ver")
      target_.answerMode = 2;
    break;
  case 1:
    // Keeps only upper-case hexadecimal digits and blanks; anything else in the string is dropped
    // before hexTextToImage sees the text.
    for (char ch : token_) {
      if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || ch == ' ') {
        if (target_.hexText.size() >= static_cast<size_t>(firmware::kHexTextCapacity)) {
          overflow_ = true;
          return;
        }
        target_.hexText += ch;
      }
    }
    break;
  case 2:
    // Longer tokens are not taken for a version and leave the numbers as they were.
    if (token_.size() <= kMaxVersionToken) {
      if (target_.hexText.size() + token_.size() >
          static_cast<size_t>(firmware::kHexTextCapacity)) {
        overflow_ = true;
        return;
      }
      // For "1.20" the major number stops at the dot and is 1, and the minor number is read after
      // the last dot and is 20; "1.2.7" gives 1 and 7.
      target_.hexText += token_;
      *major_ = leadingNumber(target_.hexText);
      const size_t dot = token_.rfind('.');
      *minor_ = dot == std::string::npos ? leadingNumber(target_.hexText)
                                         : leadingNumber(token_.substr(dot + 1));
    }
    break;
  default:
    break;
  }
  target_.textLength = static_cast<int32_t>(target_.hexText.size());
}

// ---- Requests ----

ServerAnswer requestFirmwareServer(const FirmwareServerSettings& server, const FirmwareQuery& q,
                                   FirmwareImage& target, int32_t* versionMajor,
                                   int32_t* versionMinor, const std::atomic<bool>* cancel) {
  ServerAnswer a;
  ServerAnswerScanner scanner(target, versionMajor, versionMinor);
  // The address is a host name only: the scheme is always https.
  if (!validHost(server.host)) {
    a.error = "the \"Firmware Server\" setting \"" + server.host +
              "\" is not a host name (the server is always asked over https)";
    return a;
  }
  if (isPlaceholderHost(QString::fromStdString(server.host))) {
    a.error = "the \"Firmware Server\" setting is still the placeholder \"" + server.host +
              "\": set the server's address (Soft.ini, Network group)";
    return a;
  }
  if (!server.pin.empty() && !isPublicKeyPin(server.pin)) {
    a.error = "the \"Firmware Server Pin\" setting is not of the form sha256//<base64>";
    return a;
  }
  HttpRequest r;
  if (!buildRequestBody(server, q, &r.body, &a.error))
    return a;
  r.url = server.url();
  // The body goes out as POST fields, as the server has always received it: with the
  // type a form post carries, whatever the body's own format.
  r.headers = {"Content-Type: application/x-www-form-urlencoded"};
  r.caFile = server.caFile;
  r.pinnedPublicKey = server.pin;
  r.connectTimeoutMs = server.connectTimeoutMs;
  r.lowSpeedBytesPerSecond = server.lowSpeedBytesPerSecond;
  r.lowSpeedSeconds = server.lowSpeedSeconds;
  // Only an image download may take the long transfer limit; a query ends at its own
  // short one (or the transfer limit, when that is shorter still).
  if (q.kind == "FIRMWARE") {
    r.totalTimeoutMs = server.totalTimeoutMs;
  } else {
    r.totalTimeoutMs = server.queryTimeoutMs > 0 ? server.queryTimeoutMs : 30000;
    if (server.totalTimeoutMs > 0)
      r.totalTimeoutMs = std::min(r.totalTimeoutMs, server.totalTimeoutMs);
  }
  r.maxAnswerBytes = static_cast<size_t>(firmware::kMaxServerAnswerBytes);
  r.onData = [&scanner](const char* data, size_t n) { return scanner.feed(data, n); };
  r.cancel = cancel;
  const HttpResult res = httpPost(r);
  a.curlCode = res.curlCode;
  if (scanner.overflow()) {
    a.error = "the answer's image text is longer than " +
              std::to_string(firmware::kHexTextCapacity) + " characters";
    if (a.curlCode == 0)
      a.curlCode = -1;
  } else if (!res.ok()) {
    a.error = res.error.empty() ? "the transfer failed" : res.error;
    if (a.curlCode == 0)
      a.curlCode = -1;
  }
  return a;
}

// Returns 1 on success, -1 when the request failed, -2 for a bad trailer and -3 for a wrong size;
// each failure also fills outcome, error and reason in status. The order of the checks matters: a
// text with a bad trailer and a wrong length is reported as -2.
int fetchImage(const FirmwareServerSettings& server, const FirmwareIdentity& id,
               FirmwareImage& target, const std::string& configuredName,
               const std::string& partType, const std::string& configuredVersion,
               FetchStatus& status, const std::atomic<bool>* cancel) {
  FirmwareQuery q;
  q.kind = "FIRMWARE";
  q.productLine = id.productLine;
  q.loaderName = id.loaderName;
  q.firmwareName = composeFirmwareName(id.productLine, id.loaderName, configuredName);
  q.partType = partType;
  q.version = configuredVersion;
  q.pcbId = id.pcbId;
  const ServerAnswer a =
      requestFirmwareServer(server, q, target, &status.versionMajor, &status.versionMinor, cancel);
  if (!a.ok()) {
    status.outcome = UpdateCode::Failed;
    status.error = UpdateError(UpdateFailure::FirmwareServer);
    status.reason = "firmware server: " + a.error;
    return -1;
  }
  if (!hexTextToImage(target)) {
    status.outcome = UpdateCode::SizeError;
    status.error = UpdateError(UpdateFailure::FileSize, configuredName);
    status.reason = "the " + partType + " image holds more than " +
                    std::to_string(firmware::kImageCapacity) + " bytes";
    return -3;
  }
  // Examined separately because checkTrailer gives only a yes or no, and the reason below needs to
  // tell differing check bytes from a missing trailer.
  const TrailerState trailer = examineTrailer(target.imageBytes.data(), target.imageBytes.size());
  if (!checkTrailer(target)) {
    status.error = UpdateError(UpdateFailure::FileCheck, configuredName);
    status.outcome = UpdateCode::Failed;
    status.reason = target.textLength == 0 ? "the server's answer holds no " + partType + " image"
                                           : "the " + partType + " image's " +
                                                 (trailer == TrailerState::FoldDiffers
                                                      ? std::string("trailer check bytes differ")
                                                      : std::string("trailer is missing"));
    return -2;
  }
  // textLength still counts the trailer, as checkTrailer shortens imageLength only. With two
  // digits a byte and single blanks between, n bytes take 3n - 1 characters: 4,128 bytes make
  // 12,383.
  if (target.textLength < firmware::kMinServerTextChars ||
      target.textLength > firmware::kMaxServerTextChars) {
    status.outcome = UpdateCode::SizeError;
    status.error = UpdateError(UpdateFailure::FileSize, configuredName);
    status.reason = "the " + partType + " image text of " + std::to_string(target.textLength) +
                    " characters is outside " + std::to_string(firmware::kMinServerTextChars) +
                    ".." + std::to_string(firmware::kMaxServerTextChars);
    return -3;
  }
  return 1;
}

// ---- Update check ----

namespace {

int checkOne(const UpdateCheckRequest& req, const std::string& name, const std::string& type,
             const std::string& version, int* major, int* minor, std::string* error,
             const std::atomic<bool>* cancel) {
  FirmwareQuery q;
  q.kind = "VERSION";
  q.productLine = req.id.productLine;
  q.loaderName = req.id.loaderName;
  q.firmwareName = composeFirmwareName(req.id.productLine, req.id.loaderName, name);
  q.partType = type;
  q.version = version;
  q.pcbId = req.id.pcbId;
  FirmwareImage answer; // the check's own buffer
  // -1 means no version was received; the scanner writes both numbers only when it meets a version
  // string.
  int32_t ma = -1;
  int32_t mi = -1;
  const ServerAnswer a = requestFirmwareServer(req.server, q, answer, &ma, &mi, cancel);
  *major = ma;
  *minor = mi;
  if (!a.ok()) {
    *error = a.error;
    return 5;
  }
  // 3: the server named a version, where one number above 0 is enough (0.5 counts). 5: no usable
  // version, the same code as for a failed request, but *error stays untouched.
  return (ma > 0 || mi > 0) ? 3 : 5;
}

} // namespace

UpdateCheckAnswer runUpdateCheck(const UpdateCheckRequest& req, const std::atomic<bool>* cancel) {
  diagPrintf("check thread\n");
  UpdateCheckAnswer r;
  r.outcome = checkOne(req, req.confUserName, "user", req.confUserVersion, &r.userMajor,
                       &r.userMinor, &r.error, cancel);
  // The core part is asked for only after the user part gave 3, and its result replaces the
  // outcome: with a core required, 3 means both parts were answered. coreChecked tells whether the
  // core numbers come from a request.
  if (r.outcome == 3 && req.coreRequired) {
    r.coreChecked = true;
    r.outcome = checkOne(req, req.confCoreName, "core", req.confCoreVersion, &r.coreMajor,
                         &r.coreMinor, &r.error, cancel);
  }
  diagPrintf("%d\n", r.outcome);
  return r;
}

// Gathers the settings and configured names into one request up front; runUpdateCheck then works
// from that request and reads no configuration itself.
UpdateCheckRequest updateCheckRequestFor(const FirmwareIdentity& id, bool coreRequired) {
  UpdateCheckRequest r;
  r.server = FirmwareServerSettings::load();
  r.id = id;
  r.coreRequired = coreRequired;
  r.confUserName = updateConfig::value("USER_NAME");
  r.confUserVersion = updateConfig::value("USER_VER");
  r.confCoreName = updateConfig::value("CORE_NAME");
  r.confCoreVersion = updateConfig::value("CORE_VER");
  return r;
}
