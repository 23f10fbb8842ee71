// libcurl behind httpPost: verification on, time limits, bounded answers, no logging.
#include "core/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Must run before the first curl_easy_init. call_once makes simultaneous first calls wait until
// the setup is done.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// Carries the state of one httpPost call into the libcurl callbacks. The pointers are borrowed
// from that call and are used only while its transfer runs.
struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResult* result = nullptr;
  size_t received = 0;
  bool abortedBySink = false;
};

// libcurl treats a return value other than the size offered as a write error and ends the
// transfer. The limit is tested before delivery, so the piece that crosses it is dropped: with a
// limit of 100, pieces of 60 and 50 leave 60 bytes in the body. An answer of exactly the limit
// passes.
size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->received += n;
  if (t->received > t->request->maxAnswerBytes) {
    t->result->tooLarge = true;
    return 0; // ends the transfer with a write error
  }
  if (t->request->onData) {
    if (!t->request->onData(data, n)) {
      t->abortedBySink = true;
      return 0;
    }
    return n;
  }
  t->result->body.append(data, n);
  return n;
}

// libcurl also calls this while no data moves, so a cancel takes effect on a stalled transfer too.
// The total can be 0 while the upload size is not yet known.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t upTotal, curl_off_t upNow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->request->cancel && t->request->cancel->load())
    return 1; // aborts the transfer
  if (t->request->onUploadProgress)
    t->request->onUploadProgress(static_cast<int64_t>(upTotal), static_cast<int64_t>(upNow));
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

// Returns that come before the transfer leave curlCode at -1, so ok() is false for them as well.
// The request must stay unchanged during the call, because the body and the callbacks are used in
// place.
HttpResult httpPost(const HttpRequest& request) {
  globalInit();
  HttpResult result;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.error = "cannot create a transfer";
    return result;
  }
  // libcurl would take any other text for the path of a key file.
  if (!request.pinnedPublicKey.empty() && !isPublicKeyPin(request.pinnedPublicKey)) {
    result.error = "the public-key pin is not of the form sha256//<base64>";
    return result;
  }
  CURL* c = curl.get();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.request = &request;
  transfer.result = &result;

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // several threads make requests.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  // Only HTTPS: nothing goes out in clear, not even after a redirect.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  if (request.pinnedPublicKey.empty()) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  } else {
    // The key is checked during the handshake, before anything is sent: a peer whose
    // key does not match fails the transfer, so the name check may give way to it.
    curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, request.pinnedPublicKey.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (!request.caFile.empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  if (request.totalTimeoutMs > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
  // The two values work as a pair: 100 bytes per second and 30 seconds abort a transfer that stays
  // below that speed for that long.
  if (request.lowSpeedSeconds > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // libcurl calls the progress function only when this is 0; without it neither cancel nor
  // onUploadProgress would work.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  // curl_slist_append returns the head of the extended list, so ownership is handed out and taken
  // back for each header. libcurl does not copy the list, which therefore has to outlive the
  // transfer.
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& h : request.headers)
    headers.reset(curl_slist_append(headers.release(), h.c_str()));
  if (headers)
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, MimeDeleter> mime;
  if (!request.form.empty()) {
    mime.reset(curl_mime_init(c));
    for (const HttpFormPart& p : request.form) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, p.name.c_str());
      // The explicit size lets the data contain zero bytes; libcurl makes its own copy.
      curl_mime_data(part, p.data.data(), p.data.size());
      if (!p.fileName.empty())
        curl_mime_filename(part, p.fileName.c_str());
      if (!p.contentType.empty())
        curl_mime_type(part, p.contentType.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  } else {
    // The size is given so that a body with zero bytes is not cut short. CURLOPT_POSTFIELDS keeps
    // only the pointer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
  }

  const CURLcode rc = curl_easy_perform(c);
  result.curlCode = static_cast<int>(rc);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  // Tested first because passing the limit also ends in a write error, whose general text would
  // hide the reason.
  if (result.tooLarge) {
    result.error = "the answer is larger than " + std::to_string(request.maxAnswerBytes) + " bytes";
    if (result.curlCode == 0)
      result.curlCode = static_cast<int>(CURLE_WRITE_ERROR);
  } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
    result.error = "cancelled";
  } else if (rc != CURLE_OK) {
    // The buffer started out empty, so a first byte other than zero means libcurl wrote a detailed
    // message.
    result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
  }
  return result;
}

// Each round checks one pin and moves past its ";". A single pin is 8 + 44 = 52 characters long
// and two joined are 105. Empty text, or a ";" at the end, fails because the next prefix is
// absent.
bool isPublicKeyPin(const std::string& text) {
  static const std::string prefix = "sha256//";
  constexpr size_t kDigestChars = 44; // base64 of 32 bytes, with its one "="
  size_t at = 0;
  for (;;) {
    if (text.compare(at, prefix.size(), prefix) != 0)
      return false;
    at += prefix.size();
    // Without a further ";" find returns npos, and min turns that into the end of the text.
    const size_t end = std::min(text.find(';', at), text.size());
    if (end - at != kDigestChars)
      return false;
    for (size_t i = at; i < end; ++i) {
      const unsigned char ch = static_cast<unsigned char>(text[i]);
      const bool base64 = std::isalnum(ch) || ch == '+' || ch == '/' || (ch == '=' && i + 1 == end);
      if (!base64)
        return false;
    }
    if (end == text.size())
      return true;
    at = end + 1;
  }
}

// Works byte by byte, so a space becomes %20 and a two-byte UTF-8 character becomes two escapes,
// such as %C3%A9. The unsigned type keeps ch >> 4 within the digit table.
std::string urlEncode(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += digits[ch >> 4];
      out += digits[ch & 15];
    }
  }
  return out;
}
