// Device side: parameter pages (0x5E read, 0x0F write) in the KY and KYM layouts.
#include "sim/virtual_controller.h"

#include "core/link/protocol.h"

#include <cstring>

namespace {

// Serves the controller's parameter block in fixed-size pages, one handler for reads and one for
// writes. Both handlers take the page geometry from the variant and work directly on the
// controller's shared block, so a written page shows up in later reads. A valid byte leads each
// entry, followed by the value with its low byte first.
struct PageLayout {
  int entries;
  int entryBytes;
};

PageLayout layoutOf(const VirtualController& vc) {
  return vc.isKym() ? PageLayout{20, 3} : PageLayout{12, 5};
}

} // namespace

void installParamCommands(VirtualController& vc) {
  vc.onSet(protocol::kParamReadPage, [](VirtualController& c, const Report& req) {
    const PageLayout lay = layoutOf(c);
    const int page = req[2];
    Report r{};
    r[0] = req[0];
    r[1] = protocol::kParamReadPage;
    r[2] = static_cast<uint8_t>(
        c.isKym() && c.scenario().kymReadStatus ? *c.scenario().kymReadStatus : page);
    r[3] = 0;
    auto& block = c.paramBlock();
    for (int k = 0; k < lay.entries; ++k) {
      // With 12 entries a page, the 61 KY entries end on page 5, which holds only index 60; its
      // remaining slots stay zero.
      const size_t idx = static_cast<size_t>(page * lay.entries + k);
      if (idx >= block.size())
        break;
      uint8_t* e = r.data() + 4 + lay.entryBytes * k;
      e[0] = block[idx].valid ? 1 : 0;
      const uint32_t v = static_cast<uint32_t>(block[idx].value);
      for (int b = 0; b < lay.entryBytes - 1; ++b)
        e[1 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    c.queueAnswers({r});
  });
  vc.onSet(protocol::kParamWritePage, [](VirtualController& c, const Report& req) {
    const PageLayout lay = layoutOf(c);
    const int page = req[3];
    auto& block = c.paramBlock();
    for (int k = 0; k < lay.entries; ++k) {
      const size_t idx = static_cast<size_t>(page * lay.entries + k);
      if (idx >= block.size())
        break;
      const uint8_t* e = req.data() + 4 + lay.entryBytes * k;
      block[idx].valid = e[0] != 0;
      // Five-byte entries carry all 32 bits. Three-byte ones carry 16, and the cast restores the
      // sign: FF FF becomes -1, not 65535.
      if (lay.entryBytes == 5)
        block[idx].value = static_cast<int32_t>(e[1] | (e[2] << 8) | (e[3] << 16) |
                                                (static_cast<uint32_t>(e[4]) << 24));
      else
        block[idx].value = static_cast<int16_t>(e[1] | (e[2] << 8));
    }
    c.answerWith(nullptr);
  });
}
