// The fixed descrambling step of KY frame bytes, in one place for host and virtual controller.
#pragma once

#include <cstdint>

namespace framecodec {

// Fixed by the controller family's firmware: every frame byte is stored as
// ((wire + kAddend) mod 256) XOR mask; kind 'R' uses kMaskR, the other kinds its complement.
constexpr uint8_t kAddend = 0x3B;
constexpr uint8_t kMaskR = 0xA6;

constexpr uint8_t maskFor(uint8_t kind) {
  return kind == 'R' ? kMaskR : static_cast<uint8_t>(~kMaskR);
}

constexpr uint8_t descramble(uint8_t kind, uint8_t wire) {
  return static_cast<uint8_t>(static_cast<uint8_t>(wire + kAddend) ^ maskFor(kind));
}

// The inverse, as the controller applies it before sending.
constexpr uint8_t scramble(uint8_t kind, uint8_t sample) {
  return static_cast<uint8_t>(static_cast<uint8_t>(sample ^ maskFor(kind)) - kAddend);
}

static_assert(descramble('R', scramble('R', 0x80)) == 0x80, "codec must round-trip");
static_assert(descramble('U', scramble('U', 0x01)) == 0x01, "codec must round-trip");

} // namespace framecodec
