// The one HTTPS client of the program (libcurl): firmware server and sensor data service.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One part of a multipart form. With a file name the data go as a file part (sent
// from memory: what was read is what is sent).
struct HttpFormPart {
  std::string name;
  std::string data;
  std::string fileName;
  std::string contentType;
};

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;
  std::string body;                // POST fields, when `form` is empty
  std::vector<HttpFormPart> form;  // multipart form (MIME) when not empty
  long connectTimeoutMs = 10000;   // establishing the connection
  long totalTimeoutMs = 0;         // the whole transfer; 0: no cap
  long lowSpeedBytesPerSecond = 0; // abort when slower than this ...
  long lowSpeedSeconds = 0;        // ... for this long (0: no low-speed abort)
  size_t maxAnswerBytes = 1 << 20; // a longer answer fails the request
  std::string caFile;              // extra certificate authorities (PEM); the peer is
                                   // verified in every case
  // "sha256//<base64>" (several joined by ";"): the peer's public key must be one of
  // these. The peer is still verified against the certificate authorities; a matching
  // key then stands for the host name, which need not match the URL's (a factory
  // server addressed by a name its certificate does not carry). Empty: the host name
  // is verified.
  std::string pinnedPublicKey;
  // When set, the answer is handed over piece by piece instead of collected in
  // HttpResult::body; returning false aborts the transfer.
  std::function<bool(const char* data, size_t size)> onData;
  // Upload progress (bytes of the request body).
  std::function<void(int64_t total, int64_t sent)> onUploadProgress;
  const std::atomic<bool>* cancel = nullptr; // set: the transfer stops at its next progress call
};

struct HttpResult {
  int curlCode = -1; // 0: the transfer completed
  long status = 0;   // HTTP status (callers judge answers by their content)
  std::string body;
  bool tooLarge = false; // the answer passed maxAnswerBytes
  std::string error;     // readable reason when the transfer failed
  bool ok() const { return curlCode == 0 && !tooLarge; }
};

// Sends a POST request. Never writes the request or the answer anywhere (they may hold
// secrets). Thread-safe: each call has its own transfer handle.
HttpResult httpPost(const HttpRequest& request);

// Whether text is a public-key pin as HttpRequest::pinnedPublicKey takes it:
// "sha256//" and 44 base64 characters, several joined by ";".
bool isPublicKeyPin(const std::string& text);

// Percent-encodes text for an application/x-www-form-urlencoded body.
std::string urlEncode(const std::string& text);
