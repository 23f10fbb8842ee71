// Device side: identity, device information, touch enable and PCB identifier.
#include "sim/virtual_controller.h"

#include "core/link/device_clock.h"
#include "core/link/protocol.h"

#include <cstring>

namespace {

// Builds the 64-byte answers with which the simulated controller describes itself, and registers
// the handlers that send them. The answer builders start from a zeroed report and fill it at fixed
// offsets from the scenario and the controller's live state, so a field that is not written reads
// as zero. The touch enable request only changes state, which later device information answers
// show. Text fields need one byte more than their length limit, because the terminator is written
// behind the copied characters.
void putString(Report& r, int offset, const std::string& s, int maxLen) {
  const int n = std::min<int>(static_cast<int>(s.size()), maxLen);
  std::memcpy(r.data() + offset, s.data(), static_cast<size_t>(n));
  r[static_cast<size_t>(offset + n)] = 0;
}

void put16(Report& r, int offset, int v) {
  r[static_cast<size_t>(offset)] = static_cast<uint8_t>(v & 0xFF);
  r[static_cast<size_t>(offset + 1)] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void put32(Report& r, int offset, int32_t v) {
  for (int i = 0; i < 4; ++i)
    r[static_cast<size_t>(offset + i)] =
        static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

Report identityAnswer(const VirtualController& vc) {
  const Scenario& s = vc.scenario();
  Report r{};
  // An identity of 20 characters runs into the product line, as on the wire.
  putString(r, 0, s.identity, 20);
  // Must follow the identity: 20 identity characters put their terminator at byte 20, and this
  // write replaces it.
  putString(r, 20, s.productLine, 7);
  putString(r, 28, s.loaderName, 3);
  if (vc.inLoader()) {
    putString(r, 32, "loader", 7);
    if (s.productLine == "KYM")
      put32(r, 52, s.blockSize);
  } else {
    putString(r, 32, "app", 7);
    putString(r, 40, s.userFirmware.name, 9);
    if (s.coreFirmware)
      putString(r, 50, s.coreFirmware->name, vc.inLoader() ? 1 : 9);
  }
  // Outside the mode branch, so the loader's answer carries this mark too.
  if (s.coreFirmware) {
    r[60] = '+';
    r[61] = 'c';
    r[62] = 0;
  }
  r[63] = static_cast<uint8_t>(s.resolution);
  return r;
}

Report deviceInfoAnswer(VirtualController& vc) {
  const Scenario& s = vc.scenario();
  Report r{};
  // The reported frame rate wanders by a frame or two, as a real scan does.
  const int jitter = (vc.deviceInfoReads++ % 3) - 1;
  // The jitter runs through -1, 0 and 1, so a rate of 120 reads 119, 120, 121; a rate of 0 stays
  // 0.
  put16(r, 0, s.fps > 0 ? s.fps + jitter : 0);
  put16(r, 2, s.tx);
  put16(r, 4, s.rx);
  put16(r, 6, s.points);
  r[11] = static_cast<uint8_t>(s.userFirmware.major);
  r[12] = static_cast<uint8_t>(s.userFirmware.minor);
  if (s.coreFirmware) {
    r[13] = static_cast<uint8_t>(s.coreFirmware->major);
    r[14] = static_cast<uint8_t>(s.coreFirmware->minor);
  }
  r[15] = static_cast<uint8_t>(vc.readyFlagNow());
  r[16] = vc.touchEnabled ? 1 : 0;
  r[17] = static_cast<uint8_t>(vc.paramValue("threshold"));
  r[18] = static_cast<uint8_t>(s.modeFlags);
  if (vc.isKym()) {
    // Power-on timer in ticks of 6.19 s.
    put32(r, 60, s.timerStart + static_cast<int32_t>(deviceClock().nowMs() / 6190));
  } else if (s.mcu2) {
    r[29] = 'Q';
    r[30] = static_cast<uint8_t>(s.mcu2->major);
    r[31] = static_cast<uint8_t>(s.mcu2->minor);
    putString(r, 32, s.mcu2->name, 7);
    // 23 characters fill bytes 40 to 62, which leaves byte 63, the last of the report, for the
    // terminator.
    putString(r, 40, s.mcu2->line, 23);
  }
  return r;
}

Report pcbIdAnswer(const VirtualController& vc) {
  const std::string& id = vc.scenario().pcbId;
  Report r{};
  if (vc.isKym()) {
    // The scenario reader has checked the digits; anything else counts as 0.
    auto nibble = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : 0;
    };
    // Two digits make one byte, 12 bytes at most; an odd digit at the end is left out, so "abc"
    // gives only 0xAB.
    for (size_t i = 0; i < 12 && 2 * i + 1 < id.size(); ++i)
      r[i] = static_cast<uint8_t>(nibble(id[2 * i]) << 4 | nibble(id[2 * i + 1]));
  } else if (!id.empty()) {
    const int n = std::min<int>(static_cast<int>(id.size()), 59);
    // One more than the number of characters: an identifier of 4 gives 5. An empty identifier
    // leaves the whole report zero.
    r[0] = static_cast<uint8_t>(n + 1);
    std::memcpy(r.data() + 1, id.data(), static_cast<size_t>(n));
    r[static_cast<size_t>(n + 1)] = 0;
  }
  return r;
}

} // namespace

void installIdentityCommands(VirtualController& vc) {
  vc.onSet(protocol::kIdentity,
           [](VirtualController& c, const Report&) { c.queueAnswers({identityAnswer(c)}); });
  vc.onSet(protocol::kDeviceInfo, [](VirtualController& c, const Report&) {
    c.queueAnswers({c.inLoader() ? Report{} : deviceInfoAnswer(c)});
  });
  vc.onSet(protocol::kTouchEnable, [](VirtualController& c, const Report& req) {
    // Any nonzero byte enables touch; byte 16 of the device information reports the result.
    c.touchEnabled = req[2] != 0;
    c.answerWith(nullptr);
  });
  vc.onSet(protocol::kPcbId,
           [](VirtualController& c, const Report&) { c.queueAnswers({pcbIdAnswer(c)}); });
}
