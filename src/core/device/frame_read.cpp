// Frame, frame-set and point-list reads of both controller variants.
#include "core/device/collect.h"
#include "core/device/frame_codec.h"
#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/link/protocol.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Fetches frames, DAC blocks and touch points from the controller into the facade's buffers.
// Collect sends a request and pulls 64-byte reports, descrambling those of a frame. Collect_KYM
// sends one request and then takes a stream of packets that say what they carry: readPackets()
// receives them and parseKymPacket() files each by kind and number. A successful frame read ends
// by setting frameStride and frameOrigin, which sample() needs to find a node, so the two must
// always fit the data last read. The public reads take operation() first; the packet helpers rely
// on their caller holding it.
constexpr int kPacketFrameBytes = 60;
// One byte less than a frame packet, because byte 4 names the bank and block and the data starts
// at byte 5.
constexpr int kPacketDacBytes = 59;
// Applies to each packet, so a long stream may take longer in total.
constexpr int kKymReadTimeoutMs = 1000;

bool kindOk(uint8_t kind) {
  return kind == 'R' || kind == 'S' || kind == 'U';
}

} // namespace

// Finds a node through the layout the last frame read left behind. An index outside the buffer
// gives 0, and the stored byte is taken as signed.
int8_t Collect::sample(int t, int r) const {
  const long idx = static_cast<long>(t) * frameStride + frameOrigin + r;
  if (idx < 0 || idx >= kFrameBufferSize)
    return 0;
  return static_cast<int8_t>(frameData[static_cast<size_t>(idx)]);
}

int Collect::readFrame(uint8_t kind) {
  const auto op = operation();
  if (!ensureConnected())
    return -1;
  if (!kindOk(kind)) {
    diagPrintf("readFrame: unknown frame kind 0x%02x\n", kind);
    return -1;
  }
  const DeviceInfo& info = *deviceInfo();
  if (info.tx < 0 || info.rx < 0)
    return -1;
  // An 'R' frame carries one extra row and a column on either side. For 30 TX and 16 RX that is 18
  // * 31 = 558 bytes in 9 reports; the other kinds take 16 * 30 = 480 bytes in 8.
  const int border = kind == 'R' ? 1 : 0;
  const long bytes = static_cast<long>(info.rx + 2 * border) * (info.tx + border);
  const long reports = (bytes + 63) / 64;
  // Compares whole reports, not bytes, since the last report is stored in full even when only part
  // of it is frame data.
  if (reports * 64 > kFrameBufferSize) {
    diagPrintf("readFrame: %ld bytes do not fit the frame buffer\n", bytes);
    return -1;
  }
  const uint8_t rid = reportId();
  uint8_t request[64] = {};
  request[0] = rid;
  request[1] = kind;
  // Without the request the controller's answers are not this frame: a failed request
  // fails the read instead of handing out whatever the gets return.
  {
    const DeviceStep step("request");
    if (!setReport(request))
      return -1;
  }
  for (long i = 0; i < reports; ++i) {
    const DeviceStep step("page %d of %d", static_cast<int>(i + 1), static_cast<int>(reports));
    // Each report lands directly in its final place, so no copy is needed; the first two bytes are
    // set for the get and then replaced by the answer.
    uint8_t* slot = frameData.data() + i * 64;
    std::memset(slot, 0, 64);
    slot[0] = rid;
    slot[1] = kind;
    if (!getReport(slot)) {
      diagPrintf("readFrame '%c': get %ld of %ld failed\n", kind, i + 1, reports);
      return -1;
    }
  }
  // Runs only after all reports have arrived. Descrambling is not its own inverse, so a byte must
  // pass through it exactly once.
  for (long i = 0; i < reports * 64; ++i)
    frameData[static_cast<size_t>(i)] =
        framecodec::descramble(kind, frameData[static_cast<size_t>(i)]);
  frameStride = info.rx + 2;
  // For an 'R' frame with 16 RX the stride is 18 and the origin 19: sample(0, 0) skips the border
  // row of 18 bytes and the left border column.
  frameOrigin = info.rx + 3;
  return 1;
}

// Files one packet in the facade by its kind, the low 7 bits of the status byte. Negative results
// refuse it: -1 wrong report ID, -2 or -3 number too high for the target, -4 unknown block. The
// status is passed out because its top bit can mark the end of a stream, which the caller judges.
int Collect::parseKymPacket(Collect& f, const uint8_t p[64], uint8_t* status) {
  if (p[0] != protocol::kKymReportId)
    return -1;
  *status = p[1];
  const int kind = p[1] & 0x7F;
  // The packet number, high byte first; times the payload size it gives the target offset, so a
  // packet is placed correctly whatever the order of arrival.
  const long n = p[2] * 256L + p[3];
  switch (kind) {
  case 1:
  case 2:
    if (n * kPacketFrameBytes + 64 > kFrameBufferSize)
      return -2;
    std::memcpy(f.frameData.data() + n * kPacketFrameBytes, p + 4, kPacketFrameBytes);
    return 0;
  case 3: {
    // In a header packet byte 2 holds the bank in its top bit and the block below it, so n has no
    // meaning for this kind.
    const int bank = p[2] >> 7;
    const int b = p[2] & 0x7F;
    if (b >= kDacBlockCount)
      return -4;
    f.dacBanks[static_cast<size_t>(bank)][static_cast<size_t>(b)].setHeader(p + 4);
    return 0;
  }
  case 4: {
    const int bank = p[4] >> 7;
    const int b = p[4] & 0x7F;
    if (n * kPacketDacBytes + 64 > kDacDataSize)
      return -3;
    if (b >= kDacBlockCount)
      return -4;
    DacBlock& block = f.dacBanks[static_cast<size_t>(bank)][static_cast<size_t>(b)];
    std::memcpy(block.data.data() + n * kPacketDacBytes, p + 5, kPacketDacBytes);
    return 0;
  }
  case 5:
    // Lets packet numbers 0 to 2 through: 2 * 60 + 64 = 184 fits, 3 * 60 + 64 = 244 does not.
    if (n * kPacketFrameBytes + 64 > 216)
      return -2;
    std::memcpy(f.txShortData.data() + n * kPacketFrameBytes, p + 4, kPacketFrameBytes);
    return 0;
  case 6:
    // Lets packet numbers 0 to 4 through, the last one needing 4 * 60 + 64 = 304.
    if (n * kPacketFrameBytes + 64 > 336)
      return -2;
    std::memcpy(f.rxShortData.data() + n * kPacketFrameBytes, p + 4, kPacketFrameBytes);
    return 0;
  default:
    return 0; // kinds the host does not use
  }
}

// Receives packets until onStatus recognises the end and returns 1. The limit keeps a stream
// without an end mark from being read forever. Failures are -2 for a read that brought nothing, -3
// for a refused packet and -6 for a missing end.
int Collect::readPackets(long limit, const std::function<bool(uint8_t)>& onStatus) {
  uint8_t packet[64];
  for (long i = 0; i < limit; ++i) {
    std::memset(packet, 0, sizeof packet);
    if (!readReport(packet, kKymReadTimeoutMs))
      return -2;
    uint8_t status = 0;
    const int placed = parseKymPacket(*this, packet, &status);
    if (placed < 0) {
      diagPrintf("KYM packet %ld refused (%d)\n", i, placed);
      noteDeviceFailure("packet " + std::to_string(i + 1) + " refused (" + std::to_string(placed) +
                        "), read failed (-3)");
      closeDevice();
      return -3;
    }
    // Asked only after the packet is stored, because the end packet carries data too.
    if (onStatus(status))
      return 1;
  }
  noteDeviceFailure("no end packet after " + std::to_string(limit) + " packets (-6)");
  return -6;
}

// Returns 1 when the data are ready, 0 when the time is up and -1 when a query fails. It sleeps
// before the first query, since the caller has just seen dataReady at 0. Only the sleeps count
// towards the limit, not the time the queries take.
int Collect_KYM::waitForFrameData() {
  const DeviceStep step("waiting for frame data (0x50)");
  for (int waited = 0; waited < kFrameReadyWaitMs; waited += kFrameReadyPollMs) {
    deviceClock().sleepMs(kFrameReadyPollMs);
    if (readDeviceInfo() < 0)
      return -1;
    if (deviceInfo()->dataReady != 0)
      return 1;
  }
  return 0;
}

int Collect_KYM::readFrame(uint8_t kind) {
  const auto op = operation();
  if (!ensureConnected())
    return -1;
  if (!kindOk(kind))
    return -1;
  const DeviceInfo& info = *deviceInfo();
  if (static_cast<long>(info.tx) * info.rx + 64 > kFrameBufferSize)
    return -1;
  if (info.dataReady == 0) {
    // Data the controller says are not ready are not data (a flat frame would pass a test
    // and fill its record with zeros): ask again until they are, for a bounded time.
    const int r = waitForFrameData();
    if (r < 0)
      return -1;
    if (r == 0) {
      noteDeviceFailure("the controller's frame data never became ready (waited " +
                        std::to_string(kFrameReadyWaitMs) + " ms)");
      return -2;
    }
  }
  const int tx = info.tx;
  const int rx = info.rx;
  // Checked again because the wait reads the device information anew, and the panel counts may
  // differ from those tested above.
  if (tx < 0 || rx < 0 || static_cast<long>(tx) * rx + 64 > kFrameBufferSize)
    return -1;
  const long cells = static_cast<long>(tx) * rx;
  uint8_t* request = sharedReport();
  std::memset(request, 0, 64);
  request[0] = protocol::kKymReportId;
  request[1] = kind;
  if (!setReport(request))
    return -1;
  // The limit is the packet count for the panel, with one to spare when cells divide evenly: 600
  // cells allow 11 packets. The end is a frame packet, kind 1 or 2, with the top status bit set.
  const int r = readPackets(cells / kPacketFrameBytes + 1, [](uint8_t s) {
    return (s & 0x80) && ((s & 0x7F) == 1 || (s & 0x7F) == 2);
  });
  if (r < 0)
    return r;
  if (info.modeFlags != 0 && rx >= 1) {
    // Rows arrived RX - 1 bytes wide; spread them to full width from the end backwards.
    for (int j = tx - 1; j >= 0; --j) {
      // The last column has no data in this mode and becomes 0. With 2 TX and 4 RX, a b c d e f
      // becomes a b c 0 d e f 0; going forwards would overwrite d before it was moved.
      frameData[static_cast<size_t>(j * rx + rx - 1)] = 0;
      for (int k = rx - 2; k >= 0; --k)
        frameData[static_cast<size_t>(j * rx + k)] =
            frameData[static_cast<size_t>(j * (rx - 1) + k)];
    }
  }
  frameStride = rx;
  // KYM frames have no border, so node (t, r) is simply at t * rx + r.
  frameOrigin = 0;
  return 1;
}

// Reads blocks one after the other, each as a header exchange followed by its data, until one
// fails or is not valid. A block that ends the loop this way gets type 0. The result is 1 as soon
// as one block is complete, so a caller has to look at the types to see how many came.
int Collect::readFrameSet(DacBlock* blocks, uint8_t* raw) {
  const auto op = operation();
  if (!blocks || !ensureConnected())
    return -1;
  static std::array<uint8_t, kDacRawSize> scratch;
  // The raw buffer is also the working area the blocks are copied from, so one is needed even when
  // the caller wants none.
  if (!raw)
    raw = scratch.data();
  const uint8_t rid = reportId();
  long p = 0;
  int completed = 0;
  auto putRaw = [&](long at, const uint8_t* src) {
    // Every slot is bounded by the raw buffer; what lies beyond it is dropped.
    if (at >= kDacRawSize)
      return;
    std::memcpy(raw + at, src, static_cast<size_t>(std::min<long>(64, kDacRawSize - at)));
  };
  for (int i = 0; i < kDacBlockCount; ++i) {
    const DeviceStep step("block %d", i + 1);
    DacBlock& block = blocks[i];
    uint8_t buf[64] = {};
    buf[0] = rid;
    buf[1] = protocol::kFrameSetHeader;
    buf[2] = static_cast<uint8_t>(i);
    if (!setReport(buf) || !getReport(buf)) {
      block.type = 0; // never leave a stale block of an earlier read in the list
      break;
    }
    // The header goes where the block's data will start, and the first data report overwrites it.
    // It stays in the raw buffer only when no data follow.
    putRaw(p, buf);
    block.setHeader(buf);
    const long length = static_cast<long>(block.rows) * block.cols;
    const bool valid = block.type >= 1 && block.type <= 3 && block.rows >= 10 &&
                       block.rows <= 152 && length >= 100 && length <= kDacRawSize;
    // The length check on p keeps the whole block inside the raw buffer, which the copy into
    // block.data further down depends on.
    if (!valid || p + length > kDacRawSize) {
      if (valid)
        diagPrintf("readFrameSet: block %d does not fit behind %ld bytes\n", i, p);
      block.type = 0;
      break;
    }
    uint8_t request[64] = {};
    request[0] = rid;
    request[1] = protocol::kFrameSetData;
    if (!setReport(request)) {
      block.type = 0;
      break;
    }
    bool ok = true;
    // Whole reports are read even for a partial end: 100 bytes take two reports, and the 28
    // surplus bytes are overwritten by the next block's header, as p moves by length only.
    for (long got = 0; got < length; got += 64) {
      std::memset(buf, 0, sizeof buf);
      buf[0] = rid;
      if (!getReport(buf)) {
        ok = false;
        break;
      }
      putRaw(p + got, buf);
    }
    if (!ok) {
      block.type = 0; // a half-read block is not part of the table
      break;
    }
    std::memcpy(block.data.data(), raw + p,
                static_cast<size_t>(std::min<long>(length, kDacDataSize)));
    p += length;
    ++completed;
    // The block just finished still counts when the connection is gone.
    if (!isConnected())
      break;
  }
  return completed > 0 ? 1 : -1;
}

// Takes headers and data from one packet stream into the facade's own banks, then copies bank 0 to
// the caller. Unlike readFrame() it does not wait for data: anything but dataReady 1 gives -2 at
// once.
int Collect_KYM::readFrameSet(DacBlock* blocks, uint8_t* /*raw*/) {
  const auto op = operation();
  if (!blocks || !ensureConnected())
    return -1;
  const DeviceInfo& info = *deviceInfo();
  if (info.dataReady != 1)
    return -2;
  DacTable& bank0 = dacBanks[0];
  // Clears the types first, so a block the stream brings no header for cannot pass as one from an
  // earlier read.
  for (DacBlock& b : bank0)
    b.type = 0;
  uint8_t* request = sharedReport();
  std::memset(request, 0, 64);
  request[0] = protocol::kKymReportId;
  request[1] = protocol::kFrameSetData;
  if (!setReport(request))
    return -1;
  const long cells = static_cast<long>(std::max<int>(info.tx, 0)) * std::max<int>(info.rx, 0);
  // The end is a block data packet, kind 4, with the top status bit set. The limit leaves room for
  // two panels' worth of data: 600 cells allow 2 * 10 + 2 = 22 packets.
  const int r = readPackets(2 * (cells / kPacketDacBytes) + 2, [](uint8_t s) { return s == 0x84; });
  if (r < 0)
    return r;
  // A caller may pass bank 0 itself, which is then already filled.
  if (blocks != bank0.data())
    std::copy(bank0.begin(), bank0.end(), blocks);
  return 1;
}

int Collect::readPointList() {
  const auto op = operation();
  uint8_t a[64] = {};
  if (!ensureConnected() || queryFeature(protocol::kPointList, a) < 0)
    return -1;
  PointList& list = *pointList();
  // At most 15 points fit one answer.
  const int count = std::min<int>(a[0], 15);
  list.count = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i) {
    list.points[static_cast<size_t>(i)].x = readLe16(a + 1 + 4 * i);
    list.points[static_cast<size_t>(i)].y = readLe16(a + 3 + 4 * i);
  }
  return 1;
}
