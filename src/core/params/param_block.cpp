// Parameter tables of both variants and the 0x5E / 0x0F page transfers.
#include "core/params/param_block.h"

#include "core/device/collect.h"
#include "core/device/device_info.h"
#include "core/link/device_error.h"
#include "core/link/protocol.h"

#include <cstdio>
#include <cstring>

namespace {

// The other fields keep their defaults: valid false, value 0 and changed false, so a table row is
// an entry that has not been read yet.
ParamEntry row(const char* name, int32_t type, int32_t min, int32_t max) {
  ParamEntry e;
  e.name = name;
  e.type = type;
  e.min = min;
  e.max = max;
  return e;
}

// The order of these rows is the wire format, because an entry is found in the pages by its index
// alone. Row 25, "threshold", is entry 1 of page 2 (25 = 2 * 12 + 1) and starts at report byte 4 +
// 5 * 1 = 9. Inserting, removing or moving a row shifts each later entry to another place in the
// controller's block.
std::vector<ParamEntry> makeKyTable() {
  std::vector<ParamEntry> t;
  t.reserve(61);
  for (const char* n :
       {"edgeEnhanceLeft", "edgeEnhanceRight", "edgeEnhanceTop", "edgeEnhanceBottom"})
    t.push_back(row(n, ParamDecimal, -127, 127));
  t.push_back(row("eraserEnable", ParamDecimal, 0, 2));
  t.push_back(row("eraserNumber", ParamDecimal, 0, 10));
  t.push_back(row("eraserBirthNum", ParamDecimal, 0, 16));
  t.push_back(row("eraserForbidNum", ParamDecimal, 0, 16));
  t.push_back(row("eraserArea", ParamDecimal, 0, 255));
  t.push_back(row("eraserThresh", ParamDecimal, 0, 127));
  t.push_back(row("CalibrateMode", ParamDecimal, 0, 5));
  for (const char* n : {"left", "right", "top", "bottom"})
    t.push_back(row(n, ParamDecimal, 0, 4095));
  for (const char* n : {"calibrateX1", "calibrateY1", "calibrateX2", "calibrateY2", "calibrateX3",
                        "calibrateY3", "calibrateX4", "calibrateY4"})
    t.push_back(row(n, ParamDecimal, 0, 32767));
  t.push_back(row("FoilSize", ParamDecimal, 1, 300));
  // A character entry is range-checked by character code, here 66 ('B') to 83 ('S'), so the
  // smaller letter must stay the minimum.
  t.push_back(row("bsType", ParamChar, static_cast<int32_t>(BoardType::Base),
                  static_cast<int32_t>(BoardType::Side)));
  t.push_back(row("threshold", ParamDecimal, 4, 120));
  t.push_back(row("maxiTouch", ParamDecimal, 1, 40));
  t.push_back(row("calibrateX5", ParamDecimal, 0, 32767));
  t.push_back(row("calibrateY5", ParamDecimal, 0, 32767));
  t.push_back(row("userP1", ParamDecimal, 0, 32767));
  t.push_back(row("txcon1", ParamHex, 0, 31));
  t.push_back(row("sencon0", ParamHex, 0, 255));
  t.push_back(row("sencon1", ParamHex, 0, 255));
  t.push_back(row("sencon2", ParamHex, 1, 255));
  t.push_back(row("sencon3", ParamHex, 0, 255));
  t.push_back(row("sencon4", ParamHex, 1, 255));
  for (const char* n : {"calibrateX6", "calibrateY6", "calibrateX7", "calibrateY7", "calibrateX8",
                        "calibrateY8", "calibrateX9", "calibrateY9"})
    t.push_back(row(n, ParamDecimal, 0, 32767));
  t.push_back(row("sencon5", ParamHex, 0, 255));
  for (const char* n : {"fvEnh00", "fvEnh10", "fvEnh20", "fvEnh01", "fvEnh11", "fvEnh21", "fvEnh02",
                        "fvEnh12", "fvEnh22"})
    t.push_back(row(n, ParamDecimal, 0, 255));
  t.push_back(row("RxNoise", ParamHex, 0, 255));
  t.push_back(row("BaseLineN0", ParamDecimal, 0, 255));
  t.push_back(row("AntiShakeFirst", ParamDecimal, 0, 255));
  t.push_back(row("AntiShake", ParamDecimal, 0, 255));
  t.push_back(row("MouseRBCount", ParamDecimal, 0, 60000));
  t.push_back(row("MouseEn", ParamDecimal, 0, 255));
  t.push_back(row("Custom", ParamDecimal, 0, 2147483647));
  return t;
}

// This is a separate list and not a subset in KY order: "AntiShake" comes before "AntiShakeFirst"
// here, and "BaseLineN0" is hexadecimal. With 20 entries of 3 bytes a page, row 38, "txStart", is
// entry 18 of page 1 and starts at byte 4 + 3 * 18 = 58.
std::vector<ParamEntry> makeKymTable() {
  std::vector<ParamEntry> t;
  t.reserve(44);
  for (const char* n :
       {"edgeEnhanceLeft", "edgeEnhanceRight", "edgeEnhanceTop", "edgeEnhanceBottom"})
    t.push_back(row(n, ParamDecimal, -100, 100));
  t.push_back(row("CalibrateMode", ParamDecimal, 0, 5));
  for (const char* n : {"calibrateX1", "calibrateY1", "calibrateX2", "calibrateY2", "calibrateX3",
                        "calibrateY3", "calibrateX4", "calibrateY4"})
    t.push_back(row(n, ParamDecimal, 0, 32767));
  t.push_back(row("FoilSize", ParamDecimal, 1, 300));
  t.push_back(row("bsType", ParamChar, static_cast<int32_t>(BoardType::Base),
                  static_cast<int32_t>(BoardType::Side)));
  t.push_back(row("threshold", ParamDecimal, 4, 120));
  t.push_back(row("maxiTouch", ParamDecimal, 1, 40));
  t.push_back(row("userP1", ParamDecimal, 0, 32767));
  t.push_back(row("txcon1", ParamHex, 0, 31));
  t.push_back(row("sencon0", ParamHex, 0, 255));
  t.push_back(row("sencon1", ParamHex, 0, 255));
  t.push_back(row("sencon2", ParamHex, 1, 255));
  t.push_back(row("sencon3", ParamHex, 0, 255));
  t.push_back(row("sencon4", ParamHex, 1, 255));
  t.push_back(row("sencon5", ParamHex, 0, 255));
  for (const char* n : {"fvEnh00", "fvEnh10", "fvEnh20", "fvEnh01", "fvEnh11", "fvEnh21", "fvEnh02",
                        "fvEnh12", "fvEnh22"})
    t.push_back(row(n, ParamDecimal, 0, 255));
  t.push_back(row("RxNoise", ParamHex, 0, 255));
  t.push_back(row("BaseLineN0", ParamHex, 0, 255));
  t.push_back(row("AntiShake", ParamDecimal, 0, 255));
  t.push_back(row("AntiShakeFirst", ParamDecimal, 0, 255));
  for (const char* n : {"txStart", "txCount", "rxStart", "rxCount"})
    t.push_back(row(n, ParamDecimal, 0, 1000));
  // Values travel as 16 bits in this layout and are sign-extended on read, so a held 40000 reads
  // back as 40000 - 65536 = -25536, outside this range.
  t.push_back(row("MouseRBCount", ParamDecimal, 0, 60000));
  t.push_back(row("MouseEn", ParamDecimal, 0, 255));
  return t;
}

} // namespace

// Inside this constructor virtual calls still resolve to Param, so the read uses the KY table. The
// result is not kept: after a failed read params is simply empty.
Param::Param() : Param(Layout{12, 5, 4}) {
  readBlock(params);
}

Param::Param(Unread) : Param(Layout{12, 5, 4}) {}

Param::Param(const Layout& layout) : layout_(layout) {
  params.reserve(61);
}

// Reads and writes both ask this before anything is sent. A mismatch would not show up in the
// transfer itself, since both layouts fill the same 64-byte report and differ only in how it is
// divided.
bool Param::fitsController(bool forWrite) const {
  // A block that no facade keeps (a tool's, a test's) is not checked.
  const Collect* f = owner();
  if (!f)
    return true;
  const DeviceIdentity& id = f->identity();
  // Stage 0 means that no identity is known yet, so productLine cannot be compared.
  if (id.controllerStage == 0) {
    if (!forWrite)
      return true;
    noteDeviceFailure("the controller was not identified: no block is written to it");
    return false;
  }
  const bool kymController = id.productLine == "KYM";
  if (kymController == kymLayout())
    return true;
  noteDeviceFailure(std::string("the block has the ") + (kymLayout() ? "KYM" : "KY") +
                    " layout, the controller is a " + (kymController ? "KYM" : "KY") +
                    ": nothing " + (forWrite ? "written" : "read"));
  return false;
}

Param::~Param() = default;

// The cast relies on the ParamBlock slot holding nothing but Param objects; an empty slot stays
// nullptr.
Param* paramOf(const Collect* facade) {
  return facade ? static_cast<Param*>(facade->companion(CompanionSlot::ParamBlock)) : nullptr;
}

// Built on first use and kept until the program ends, so callers may hold the reference. The
// initialisation of a function-local static is thread-safe.
const std::vector<ParamEntry>& kyParamTable() {
  static const std::vector<ParamEntry> t = makeKyTable();
  return t;
}

const std::vector<ParamEntry>& kymParamTable() {
  static const std::vector<ParamEntry> t = makeKymTable();
  return t;
}

// blockSize() and pageCount() are computed from this table, so an override changes the length of
// the transfers as well as the names.
const std::vector<ParamEntry>& Param::table() const {
  return kyParamTable();
}

// Starting from the bare table drops values and flags that an earlier read or write left in
// working.
void Param::buildTable() {
  working = table();
}

// Each page is requested with a set and fetched with a get, then decoded into working. The
// caller's list is replaced only after the last page, so a failure halfway leaves it as it was.
int Param::readPages(std::vector<ParamEntry>& list, int8_t* lastByte2) {
  // Held until the method returns, so that the set and get pairs of all pages stay together as one
  // operation.
  const auto op = operation();
  if (!fitsController(false))
    return -1;
  buildTable();
  if (!ensureConnected())
    return -1;
  const int n = blockSize();
  uint8_t rep[64];
  for (int p = 0; p < pageCount(); ++p) {
    const DeviceStep step("reading parameter page %d of %d", p + 1, pageCount());
    // The previous answer is still in the buffer, so the request is built anew for each page.
    std::memset(rep, 0, sizeof rep);
    rep[0] = reportId();
    rep[1] = protocol::kParamReadPage;
    rep[2] = static_cast<uint8_t>(p);
    // A page whose request failed is a failed read of that page: the get that follows
    // would return another page's answer, and a block built from it must never be
    // written back.
    if (!setReport(rep) || !getReport(rep))
      return -1;
    for (int k = 0; k < layout_.entriesPerPage; ++k) {
      // The 61 KY entries fill pages 0 to 4, and page 5 holds only entry 60. The 44 KYM entries
      // end in page 2; page 3 would start at index 60, so the loop stops there at once.
      const int idx = p * layout_.entriesPerPage + k;
      if (idx >= n)
        break;
      // Four header bytes come first, then the entries. Both layouts use 60 bytes (12 * 5 or 20 *
      // 3), so the last entry ends exactly at byte 64.
      const uint8_t* e = rep + 4 + layout_.entryBytes * k;
      if (e + layout_.entryBytes > rep + 64)
        break;
      ParamEntry& entry = working[static_cast<size_t>(idx)];
      // The first byte of an entry tells whether the controller reports it. An unreported entry
      // keeps the table's value 0 and is marked invalid, but it still occupies its index.
      if (e[0] != 0) {
        entry.value = layout_.valueBytes == 4 ? readLe32(e + 1) : readLe16(e + 1);
        entry.valid = true;
      } else {
        entry.valid = false;
      }
    }
    // Overwritten on each page, so the last page's byte remains. The signed cast makes refusals
    // negative: 0xFF becomes -1.
    if (lastByte2)
      *lastByte2 = static_cast<int8_t>(rep[2]);
  }
  // A KYM controller that refuses the read says so in the last page's byte 2: the
  // pages then hold no block, and nothing of it may be used or written back.
  if (lastByte2 && *lastByte2 < 0) {
    noteDeviceFailure("the controller refused the read (status " + std::to_string(*lastByte2) +
                      ")");
    // The transfer itself succeeded, hence 1; the refusal reaches the caller through *lastByte2,
    // and list stays untouched.
    return 1;
  }
  list.assign(working.begin(), working.begin() + n);
  return 1;
}

int Param::readBlock(std::vector<ParamEntry>& list) {
  return readPages(list, nullptr);
}

// Sends the whole block, as there is no write of a single entry. Values go out as given, without a
// range check, so callers must have checked them.
int Param::writeBlock(const std::vector<ParamEntry>& list) {
  const auto op = operation();
  // A block of the other variant's layout would put every entry in the wrong place.
  if (!fitsController(true))
    return -1;
  // A longer list is cut to the block size. With a shorter one all pages are still sent, and the
  // places without an entry go out as zeros with flag 0.
  const size_t n = std::min(list.size(), static_cast<size_t>(blockSize()));
  working.assign(list.begin(), list.begin() + static_cast<long>(n));
  if (!ensureConnected())
    return -1;
  uint8_t rep[64];
  const int pages = pageCount();
  for (int p = 0; p < pages; ++p) {
    const DeviceStep step("writing parameter page %d of %d", p + 1, pages);
    std::memset(rep, 0, sizeof rep);
    rep[0] = reportId();
    rep[1] = protocol::kParamWritePage;
    // Byte 2 marks the final page and byte 3 carries the page number, whereas a read request has
    // the page number in byte 2.
    rep[2] = p == pages - 1 ? 1 : 0;
    rep[3] = static_cast<uint8_t>(p);
    for (int k = 0; k < layout_.entriesPerPage; ++k) {
      const size_t idx = static_cast<size_t>(p * layout_.entriesPerPage + k);
      if (idx >= working.size())
        break;
      uint8_t* e = rep + 4 + layout_.entryBytes * k;
      if (e + layout_.entryBytes > rep + 64)
        break;
      // The value is sent even when the flag is 0, so the flag alone tells an unreported entry
      // from a real zero.
      e[0] = working[idx].valid ? 1 : 0;
      if (layout_.valueBytes == 4)
        writeLe32(e + 1, working[idx].value);
      else
        writeLe16(e + 1, working[idx].value);
    }
    // Pages sent before a failure are not taken back, and the page with the final mark is then
    // never sent.
    if (!setReport(rep))
      return -1;
  }
  return 1;
}

// The read has to happen here and not in the base constructor: only now do table() and readBlock()
// resolve to the KYM versions.
Param_KYM::Param_KYM() : Param(Layout{20, 3, 2}) {
  params.reserve(44);
  readBlock(params);
}

Param_KYM::Param_KYM(Unread) : Param(Layout{20, 3, 2}) {
  params.reserve(44);
}

const std::vector<ParamEntry>& Param_KYM::table() const {
  return kymParamTable();
}

// A negative result means that list was not replaced, whether a transfer failed or the controller
// refused. Zero or more means that it holds the new block.
int Param_KYM::readBlock(std::vector<ParamEntry>& list) {
  int8_t last = 0;
  if (readPages(list, &last) < 0)
    return -1;
  return last;
}

std::string paramValueText(const ParamEntry& e) {
  char buf[32];
  switch (e.type) {
  case ParamHex:
    // The unsigned cast prints a negative value as its 32 bits: -1 becomes "ffffffff".
    std::snprintf(buf, sizeof buf, "%x", static_cast<uint32_t>(e.value));
    return buf;
  case ParamChar:
    return std::string(1, static_cast<char>(e.value & 0xFF));
  default:
    return std::to_string(e.value);
  }
}

// The comparison is case-sensitive, and the first match wins if a name occurs twice.
int findParamEntry(const std::vector<ParamEntry>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name)
      return static_cast<int>(i);
  return -1;
}
