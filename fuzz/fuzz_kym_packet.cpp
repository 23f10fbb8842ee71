// Fuzzes the placement of KYM input packets: whatever the controller sends, nothing
// is written outside the facade's buffers (the address sanitizer watches).
#include "core/device/collect.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No controller: the facade's construction reads nothing.
  static Collect_KYM* facade = new Collect_KYM;
  uint8_t packet[64];
  for (size_t off = 0; off < size; off += 64) {
    std::memset(packet, 0, sizeof packet);
    std::memcpy(packet, data + off, size - off < 64 ? size - off : 64);
    uint8_t status = 0;
    const int r = Collect::parseKymPacket(*facade, packet, &status);
    if (r < -4 || r > 0)
      __builtin_trap();
    if (r != -1 && status != packet[1])
      __builtin_trap();
  }
  return 0;
}
