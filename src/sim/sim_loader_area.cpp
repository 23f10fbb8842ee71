// Device side: the loader parameter area (command 0x56), sent in pages of 60 bytes.
#include "sim/virtual_controller.h"

#include "core/link/protocol.h"

#include <QJsonArray>

#include <algorithm>

namespace {

constexpr int kPageData = 60;
constexpr const char* kBlobKey = "loaderArea";

// The area of a controller whose scenario names none: a small, plausible block.
std::vector<uint8_t> defaultArea() {
  return {0x56, 0x33, 0x03, 0x30, 0x01, 0x00, 0x00, 0x00,
          0x00, 0x10, 0x00, 0x00, 0x28, 0x18, 0x00, 0x00};
}

// Scenario key "loaderArea": an array of byte values or a string of hex digits
// (blanks allowed between bytes).
std::vector<uint8_t> scenarioArea(const Scenario& s) {
  const QJsonValue v = s.raw.value(kBlobKey);
  std::vector<uint8_t> out;
  if (v.isArray()) {
    for (const QJsonValue& b : v.toArray())
      out.push_back(static_cast<uint8_t>(b.toInt() & 0xFF));
    return out;
  }
  if (v.isString()) {
    const QByteArray hex = v.toString().remove(' ').toLatin1();
    const QByteArray bytes = QByteArray::fromHex(hex);
    out.assign(bytes.begin(), bytes.end());
    return out;
  }
  return defaultArea();
}

} // namespace

void installLoaderAreaCommands(VirtualController& vc) {
  vc.blobs[kBlobKey] = scenarioArea(vc.scenario());
  vc.onSet(protocol::kLoaderArea, [](VirtualController& c, const Report& req) {
    const std::vector<uint8_t>& area = c.blobs[kBlobKey];
    // The length field is 16 bits wide; an area is never larger on a controller.
    const int length = static_cast<int>(std::min<size_t>(area.size(), 0xFFFF));
    const int pages = std::max(1, (length + kPageData - 1) / kPageData);
    std::vector<Report> answers;
    for (int n = 0; n < pages; ++n) {
      Report r{};
      r[0] = static_cast<uint8_t>(length & 0xFF);
      r[1] = static_cast<uint8_t>(length >> 8);
      r[2] = req[0];
      r[3] = static_cast<uint8_t>(n);
      for (int k = 0; k < kPageData; ++k) {
        const int at = n * kPageData + k;
        if (at >= length)
          break;
        r[4 + k] = area[static_cast<size_t>(at)];
      }
      answers.push_back(r);
    }
    c.queueAnswers(std::move(answers));
  });
}
