// The KY and KYM image writers.
#include "core/update/firmware_write.h"

#include "core/device/collect.h"
#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/link/firmware_constants.h"
#include "core/link/protocol.h"

#include <algorithm>
#include <cstring>

namespace {
// Reports per step: a step stays short (about 0.1 s at 1 ms per exchange).
constexpr int kReportsPerStep = 128;
// This wait is handed back as a step's delay instead of being slept here. With three polls, a part
// whose copy is never confirmed costs about 3 s before the writer goes on.
constexpr int kCopyPollWaitMs = 1000;
constexpr int kCopyPolls = 3;

// Adding b - 1 before the truncating division counts a partly filled last report: 130 bytes at 64
// per report give 193 / 64 = 3, while 128 bytes give exactly 2. Holds for a >= 0 and b > 0.
int ceilDiv(int a, int b) {
  return (a + b - 1) / b;
}
} // namespace

int sendEnterLoader(USB_HID& link) {
  const auto op = link.operation();
  uint8_t r[64];
  std::memset(r, firmware::kLoaderGuard, sizeof r);
  r[0] = link.reportId();
  r[1] = protocol::kEnterLoader;
  return link.setReport(r) ? 1 : -1;
}

FirmwareWriter::FirmwareWriter(USB_HID& link, const Collect& facade, updateParam& u)
    : u_(u), id_(facade.identity()), kym_(facade.isKym()), link_(link) {
  const bool kym = kym_;
  parts_.push_back({&u_.userImage, "user", UpdatePart::User,
                    kym ? protocol::kKymPartUser : protocol::kKyCommitUser, -1});
  if (id_.coreRequired)
    parts_.push_back({&u_.coreImage, "core", UpdatePart::Core,
                      kym ? protocol::kKymPartCore : protocol::kKyCommitCore, -2});
  for (const Part& p : parts_)
    bytesTotal_ += std::max(p.image->imageLength, 0) * (kym ? 1 : 2);
}

int FirmwareWriter::percent() const {
  if (bytesTotal_ <= 0)
    return finished() ? 100 : 0;
  return static_cast<int>(std::min<int64_t>(100, bytesDone_ * 100 / bytesTotal_));
}

UpdateProgress FirmwareWriter::progress() const {
  UpdateProgress r;
  // A failed writer is also in Done but does not report Finish: it falls through and keeps showing
  // where the writing stopped.
  if (state_ == State::Done && failure_.empty()) {
    r.phase = UpdatePhase::Finish;
    return r;
  }
  // No part has moved bytes yet. The KYM erase moves none that could be counted, so it reports -1
  // instead of a percentage.
  if (lastPart_ < 0) {
    r.phase = kym_ ? UpdatePhase::Erase : UpdatePhase::Write;
    r.part = parts_.empty() ? UpdatePart::User : parts_[0].part;
    r.percent = kym_ ? -1 : 0;
    return r;
  }
  // The part that moved bytes last, so that a part's 100 % is shown before the next one.
  const Part& p = parts_[static_cast<size_t>(lastPart_)];
  // The floor of 1 keeps the division below defined for an empty image. On KY, sending a 1000-byte
  // part ends at 1000 * 100 / 2000 = 50 %, and the read-back fills the other half under the same
  // Write phase.
  const int64_t total = std::max<int64_t>(1, std::max(p.image->imageLength, 1) * (kym_ ? 1 : 2));
  r.phase = UpdatePhase::Write;
  r.part = p.part;
  r.percent = static_cast<int>(partDone_ * 100 / total);
  return r;
}

// Call this while partIndex_ still names the part the bytes belong to, as kymBlock() does before
// it advances the index. The part's own count restarts with the first bytes of a new part, while
// bytesDone_ runs on over all parts.
void FirmwareWriter::moved(int bytes) {
  if (lastPart_ != static_cast<int>(partIndex_)) {
    lastPart_ = static_cast<int>(partIndex_);
    partDone_ = 0;
  }
  partDone_ += bytes;
  bytesDone_ += bytes;
}

FirmwareWriter::Step FirmwareWriter::fail(const std::string& why) {
  // The code must be chosen before state_ becomes Done. In Finish, partIndex_ is already past the
  // last part, so the states that concern the whole update take -1 without indexing parts_.
  const int code = state_ == State::Validate || state_ == State::KymErase || state_ == State::Finish
                       ? -1
                       : parts_[partIndex_].failCode;
  const std::string device = lastDeviceError();
  failure_ = device.empty() ? why : why + " (" + device + ")";
  state_ = State::Done;
  Step s;
  s.done = true;
  s.result = code;
  return s;
}

FirmwareWriter::Step FirmwareWriter::next(State s, int delayMs) {
  state_ = s;
  Step r;
  r.delayMs = delayMs;
  return r;
}

// Runs the handler of the current state, which picks its successor. Once Done, further calls
// return done with result 0, even after a failure, so the caller must keep the result of the first
// step that reports done.
FirmwareWriter::Step FirmwareWriter::step() {
  switch (state_) {
  case State::Validate:
    return validate();
  case State::KymErase:
    return kymErase();
  case State::KyBegin:
    return kyBegin();
  case State::KyData:
    return kyData();
  case State::KyReadBegin:
    return kyReadBegin();
  case State::KyRead:
    return kyRead();
  case State::KyCompare:
    return kyCompare();
  case State::KyCommit:
    return kyCommit();
  case State::KyCopyPoll:
    return kyCopyPoll();
  case State::KymBlock:
    return kymBlock();
  case State::Finish:
    return finish();
  case State::Done:
    break;
  }
  Step s;
  s.done = true;
  return s;
}

int FirmwareWriter::runToEnd() {
  // Held across all steps and the waits between them, so others wait for the device lock until the
  // writing ends. The operations opened inside the steps nest within this one.
  const auto op = link_.operation();
  for (;;) {
    const Step s = step();
    if (s.done)
      return s.result;
    deviceClock().sleepMs(s.delayMs);
  }
}

// Nothing is sent before every part, the block size and the required core are known good:
// a refusal after the erase would leave the controller without firmware.
FirmwareWriter::Step FirmwareWriter::validate() {
  const DeviceStep step("checking the images");
  if (parts_.empty() || u_.userImage.imageLength <= 0)
    return fail("no user image is loaded");
  if (id_.coreRequired && u_.coreImage.imageLength <= 0)
    return fail("the controller needs a core part and no core image is loaded");
  for (size_t i = 0; i < parts_.size(); ++i) {
    const FirmwareImage& img = *parts_[i].image;
    // The second test matters as much as the limit: the senders copy imageLength bytes straight
    // out of imageBytes, and a length beyond the vector would read past its end.
    if (img.imageLength > firmware::kMaxPartBytes ||
        static_cast<size_t>(img.imageLength) > img.imageBytes.size()) {
      diagPrintf("size too large!\n");
      // fail() looks up a part's code only outside Validate, so index and state are both set
      // first: an oversized core image then gives -2 instead of -1.
      partIndex_ = i;
      state_ = State::KyBegin; // so the failure names the part
      return fail(std::string(parts_[i].name) + " image of " + std::to_string(img.imageLength) +
                  " bytes is larger than " + std::to_string(firmware::kMaxPartBytes));
    }
  }
  // kymBlock() advances by this size. With a block size of 0 its end test, position_ * b < len,
  // would hold for ever.
  if (kym_ && id_.blockSize < firmware::kMinKymBlockSize) {
    diagPrintf("mcu memory is too small!\n");
    return fail("the loader's block size " + std::to_string(id_.blockSize) + " is below " +
                std::to_string(firmware::kMinKymBlockSize));
  }
  partIndex_ = 0;
  return kym_ ? next(State::KymErase) : next(State::KyBegin);
}

// Resets the per-part counters and enters the protocol's first state for partIndex_, or Finish
// when no part is left. Callers advance partIndex_ beforehand; the first KY part comes straight
// from validate() and relies on the initial member values.
FirmwareWriter::Step FirmwareWriter::startPart() {
  position_ = 0;
  copyPolls_ = 0;
  copyWaited_ = false;
  if (partIndex_ >= parts_.size())
    return next(State::Finish);
  packet_.fill(0);
  return next(kym_ ? State::KymBlock : State::KyBegin);
}

// ---- KY ----

FirmwareWriter::Step FirmwareWriter::kyBegin() {
  const auto op = link_.operation();
  const DeviceStep step(std::string("writing the ") + parts_[partIndex_].name + " part");
  if (!link_.ensureConnected())
    return fail(std::string(parts_[partIndex_].name) + " part: the loader cannot be opened");
  uint8_t buf[64] = {};
  if (link_.sendCommandLong(protocol::kFirmwareBegin, length(), buf) < 0)
    return fail(std::string(parts_[partIndex_].name) + " part: write begin (0x0B) failed");
  position_ = 0;
  return next(State::KyData);
}

FirmwareWriter::Step FirmwareWriter::kyData() {
  const auto op = link_.operation();
  const DeviceStep step(std::string("writing the ") + parts_[partIndex_].name + " part");
  const int len = length();
  const int reports = ceilDiv(len, firmware::kKyDataBytesPerReport);
  const int end = std::min(reports, position_ + kReportsPerStep);
  for (; position_ < end; ++position_) {
    uint8_t r[64] = {};
    r[0] = link_.reportId();
    r[1] = protocol::kFirmwareData;
    const int offset = position_ * firmware::kKyDataBytesPerReport;
    const int n = std::min(firmware::kKyDataBytesPerReport, len - offset);
    // The last report is padded with zeros: nothing from beyond the image goes out.
    std::memcpy(r + 4, bytes() + offset, static_cast<size_t>(n));
    if (!link_.setReport(r))
      return fail(std::string(parts_[partIndex_].name) + " part: data report " +
                  std::to_string(position_ + 1) + " of " + std::to_string(reports) + " failed");
    moved(n);
  }
  return position_ < reports ? next(State::KyData) : next(State::KyReadBegin);
}

FirmwareWriter::Step FirmwareWriter::kyReadBegin() {
  const auto op = link_.operation();
  const DeviceStep step(std::string("reading the ") + parts_[partIndex_].name + " part back");
  if (!link_.ensureConnected() || link_.sendCommandByte(protocol::kReadBackBegin, 0) < 0)
    return fail(std::string(parts_[partIndex_].name) + " part: read-back (0x5A) failed");
  readBack_.assign(static_cast<size_t>(ceilDiv(length(), 64) * 64), 0);
  position_ = 0;
  return next(State::KyRead);
}

FirmwareWriter::Step FirmwareWriter::kyRead() {
  const auto op = link_.operation();
  const DeviceStep step(std::string("reading the ") + parts_[partIndex_].name + " part back");
  const int len = length();
  const int reports = ceilDiv(len, firmware::kKyReadBackBytesPerReport);
  const int end = std::min(reports, position_ + kReportsPerStep);
  for (; position_ < end; ++position_) {
    uint8_t r[64] = {};
    r[0] = link_.reportId();
    if (!link_.getReport(r))
      return fail(std::string(parts_[partIndex_].name) + " part: read-back report " +
                  std::to_string(position_ + 1) + " of " + std::to_string(reports) + " failed");
    std::memcpy(readBack_.data() + position_ * 64, r, 64);
    // Counts image bytes only, without the padding of the last report: 130 bytes count as 64, 64
    // and 2, so the part ends at exactly 100 %.
    moved(std::min(64, len - position_ * 64));
  }
  return position_ < reports ? next(State::KyRead) : next(State::KyCompare);
}

// Works on memory alone and needs no device operation. It stands before the commit, so a part that
// differs is never committed; bytes after the image's length are ignored.
FirmwareWriter::Step FirmwareWriter::kyCompare() {
  const int len = length();
  for (int i = 0; i < len; ++i) {
    if (readBack_[static_cast<size_t>(i)] != bytes()[i]) {
      diagPrintf("i=%d , %d %d\n", i, readBack_[static_cast<size_t>(i)], bytes()[i]);
      return fail(std::string(parts_[partIndex_].name) + " part: read-back differs at byte " +
                  std::to_string(i) + " (read " +
                  std::to_string(readBack_[static_cast<size_t>(i)]) + ", image " +
                  std::to_string(bytes()[i]) + ")");
    }
  }
  return next(State::KyCommit);
}

FirmwareWriter::Step FirmwareWriter::kyCommit() {
  const auto op = link_.operation();
  const DeviceStep step(std::string("committing the ") + parts_[partIndex_].name + " part");
  if (!link_.ensureConnected() ||
      link_.sendCommandByte(protocol::kPartControl, parts_[partIndex_].code) < 0)
    return fail(std::string(parts_[partIndex_].name) + " part: commit (0x0D) failed");
  copyPolls_ = 0;
  copyWaited_ = false;
  return kyCopyPoll();
}

FirmwareWriter::Step FirmwareWriter::kyCopyPoll() {
  if (!copyWaited_) {
    copyWaited_ = true;
    return next(State::KyCopyPoll, kCopyPollWaitMs);
  }
  copyWaited_ = false;
  ++copyPolls_;
  {
    const auto op = link_.operation();
    ScopedStep step(std::string("copy status of the ") + parts_[partIndex_].name + " part");
    uint8_t a[64] = {};
    if (link_.ensureConnected() && link_.queryFeature(protocol::kCopyStatus, a) > 0 &&
        a[0] == 'c') {
      diagPrintf("copy tmp bin OK\n");
      ++partIndex_;
      return startPart();
    }
    // An unanswered or unconfirmed poll is expected of some loaders: it is polled again
    // or passed over below, and is no cause of a later failure.
    step.dismiss();
  }
  if (copyPolls_ < kCopyPolls)
    return kyCopyPoll();
  // Some loaders copy slowly or do not answer the copy status at all. The part was read
  // back intact and committed: the writing goes on, and whether the controller starts
  // the new application after the finish decides the update.
  warnPrintf("copy of the %s part not confirmed after %d polls; going on\n",
             parts_[partIndex_].name, kCopyPolls);
  ++partIndex_;
  return startPart();
}

// ---- KYM ----

FirmwareWriter::Step FirmwareWriter::kymErase() {
  const auto op = link_.operation();
  const DeviceStep step("erasing (0x0D 0)");
  if (!link_.ensureConnected()) {
    diagPrintf("up clear err ret=%d\n", -1);
    return fail("erase: the loader cannot be opened");
  }
  const int r = link_.sendCommandByte(protocol::kPartControl, protocol::kKymErase);
  if (r < 0) {
    diagPrintf("up clear err ret=%d\n", r);
    return fail("erase (0x0D 0) failed");
  }
  return startPart();
}

FirmwareWriter::Step FirmwareWriter::kymBlock() {
  const auto op = link_.operation();
  const Part& part = parts_[partIndex_];
  const int len = length();
  const int b = id_.blockSize;
  const int index = position_;
  const DeviceStep step(std::string("writing the ") + part.name + " part, block " +
                        std::to_string(index));
  const int blockStart = index * b;
  const int blockLen = std::min(b, len - blockStart);
  if (!link_.ensureConnected())
    return fail(std::string(part.name) + " part: the loader cannot be opened");
  for (int off = 0; off < blockLen; off += firmware::kKymPacketBytes) {
    const int n = std::min(firmware::kKymPacketBytes, blockLen - off);
    packet_[0] = protocol::kKymReportId;
    packet_[1] = protocol::kFirmwareData;
    packet_[2] = off + n >= blockLen ? 1 : 0;
    packet_[3] = part.code;
    writeLe16(packet_.data() + 4, index);
    writeLe32(packet_.data() + 8, off);
    writeLe32(packet_.data() + 12, off + n);
    std::memcpy(packet_.data() + 16, bytes() + blockStart + off, static_cast<size_t>(n));
    if (!link_.writeReport(packet_.data(), kDefaultTransferTimeoutMs))
      return fail(std::string(part.name) + " part: packet at offset " +
                  std::to_string(blockStart + off) + " failed");
  }
  uint8_t expected[64];
  link_.buildXorBlock(bytes() + blockStart, blockLen, expected, 64, index);
  uint8_t ack[64] = {};
  ack[0] = protocol::kKymReportId;
  if (!link_.readReport(ack, blockLen / 64 + 3000))
    return fail(std::string(part.name) + " part: no acknowledgement for block " +
                std::to_string(index));
  if (link_.blocksDiffer(ack, expected, 64))
    return fail(std::string(part.name) + " part: the acknowledgement of block " +
                std::to_string(index) + " differs");
  moved(blockLen);
  ++position_;
  if (static_cast<int64_t>(position_) * b < len)
    return next(State::KymBlock);
  ++partIndex_;
  return startPart();
}

// ---- Both ----

FirmwareWriter::Step FirmwareWriter::finish() {
  const auto op = link_.operation();
  const DeviceStep step("finishing (0x0D)");
  if (!link_.ensureConnected())
    return fail("finish: the loader cannot be opened");
  const int r = link_.sendCommandByte(protocol::kPartControl,
                                      kym_ ? protocol::kKymFinish : protocol::kKyFinish);
  if (r < 0)
    return fail("finish (0x0D) failed");
  state_ = State::Done;
  Step s;
  s.done = true;
  s.result = r;
  return s;
}
