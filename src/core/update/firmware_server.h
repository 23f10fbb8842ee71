// The firmware server: its request body, the answer scanner, image fetch and update check.
#pragma once

#include "core/update/update_param.h"

#include <atomic>
#include <string>

class QString;
struct NetworkSettings;

// Where and how the firmware server is asked. The account and password never leave this
// struct except inside the request body, which is never printed, logged or traced.
struct FirmwareServerSettings {
  std::string host;
  int port = 1443;
  std::string account;
  std::string password;
  std::string caFile;
  // "sha256//<base64>": the server's public key must match; its certificate must still be
  // trusted but need not carry `host` (empty: the host name is verified).
  std::string pin;
  // A silent or stalled server fails the request instead of hanging the update; a slow
  // one that keeps sending is bounded only by totalTimeoutMs (0: no limit), a setting.
  long connectTimeoutMs = 15000;
  long lowSpeedBytesPerSecond = 16;
  long lowSpeedSeconds = 20;
  long totalTimeoutMs = 1800000;
  // The version query (kind "VERSION") answers a few bytes: a server that drips them
  // slower than any real one, but above the low-speed floor, is dropped after this long
  // (a setting, always > 0) instead of holding the check for the image download's limit.
  long queryTimeoutMs = 30000;

  // The "Network" settings of Soft.ini.
  static FirmwareServerSettings fromNetwork(const NetworkSettings& n);
  static FirmwareServerSettings load();
  // "https://<host>:<port>/?q=kyfirmware/jsonget"
  std::string url() const;
};

// One request: kind "FIRMWARE" or "VERSION", part type "user" or "core".
struct FirmwareQuery {
  std::string kind;
  std::string productLine;
  std::string loaderName;
  std::string firmwareName;
  std::string partType;
  std::string version; // the configured version; no VERSION piece when empty
  std::string pcbId;   // "ffff" is sent when empty
};

// productLine, loaderName, then "_" and the configured name when it is not empty.
std::string composeFirmwareName(const std::string& productLine, const std::string& loaderName,
                                const std::string& configuredName);

// Builds the plain-text request body. false and *error (naming the field, never its
// value) when a value holds "," or a control character, which would break the body's
// format, or when the body would not fit its 1000-byte buffer. A ":" is carried: the
// server splits each piece at its first colon.
bool buildRequestBody(const FirmwareServerSettings& server, const FirmwareQuery& q,
                      std::string* body, std::string* error);

// The write side of the transfer: collects the "data" string's hexadecimal text into the
// target image and the "ver" string's numbers. State lives in the scanner, one per request.
class ServerAnswerScanner {
public:
  // versionMajor/Minor keep their values unless the answer carries a "ver" string.
  ServerAnswerScanner(FirmwareImage& target, int32_t* versionMajor, int32_t* versionMinor);
  // One received piece; false when the image text would pass its capacity.
  bool feed(const char* data, size_t n);
  bool overflow() const { return overflow_; }

private:
  void processToken();
  FirmwareImage& target_;
  int32_t* major_;
  int32_t* minor_;
  std::string token_;
  bool inString_ = false;
  bool overflow_ = false;
};

struct ServerAnswer {
  int curlCode = -1; // 0: the transfer completed
  std::string error; // why it failed, for the operator (never the body)
  bool ok() const { return curlCode == 0 && error.empty(); }
};

// Sends one request and scans the answer into target (textLength, answerMode, hexText) and
// the version numbers. A refused body, a failed transfer, an answer over the size bound
// or an image text over its capacity fail it.
ServerAnswer requestFirmwareServer(const FirmwareServerSettings& server, const FirmwareQuery& q,
                                   FirmwareImage& target, int32_t* versionMajor,
                                   int32_t* versionMinor,
                                   const std::atomic<bool>* cancel = nullptr);

// What the server is asked about: the controller's identity from its last identification.
struct FirmwareIdentity {
  std::string productLine;
  std::string loaderName;
  std::string pcbId;
};

// What an image fetch leaves for the update object.
struct FetchStatus {
  UpdateCode outcome = UpdateCode::None; // Failed (transfer, trailer), SizeError
  // FirmwareServer (transfer), FileCheck (trailer), FileSize, each naming the configured name
  UpdateError error;
  std::string reason; // why, in words
  int32_t versionMajor = -1;
  int32_t versionMinor = -1;
};

// Online image fetch into target (request kind "FIRMWARE"): 1 loaded, -1 transfer failed,
// -2 trailer check failed, -3 size out of range.
int fetchImage(const FirmwareServerSettings& server, const FirmwareIdentity& id,
               FirmwareImage& target, const std::string& configuredName,
               const std::string& partType, const std::string& configuredVersion,
               FetchStatus& status, const std::atomic<bool>* cancel = nullptr);

// ---- The online update check ----

struct UpdateCheckRequest {
  FirmwareServerSettings server;
  FirmwareIdentity id;
  bool coreRequired = false;
  std::string confUserName;
  std::string confUserVersion;
  std::string confCoreName;
  std::string confCoreVersion;
};

// The check for a controller of this identity, with the server settings and the names
// and versions of kyctrl.conf.
UpdateCheckRequest updateCheckRequestFor(const FirmwareIdentity& id, bool coreRequired);

struct UpdateCheckAnswer {
  int outcome = 5; // 3: the server offers the configured firmware; 5: nothing offered or failed
  int userMajor = -1;
  int userMinor = -1;
  bool coreChecked = false;
  int coreMajor = -1;
  int coreMinor = -1;
  std::string error; // a failed transfer's reason
};

// Asks the server for the user part's version and, when a core part is required and the
// user part is offered, for the core part's. Uses its own answer buffer: an update that
// runs meanwhile is never touched.
UpdateCheckAnswer runUpdateCheck(const UpdateCheckRequest& request,
                                 const std::atomic<bool>* cancel = nullptr);
