// Writing the key-region table to the controller and reading it back (report ID 9).
#include "core/keyregions/key_transfer.h"

#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/link/protocol.h"
#include "core/link/usb_hid.h"

#include <algorithm>
#include <cstring>

namespace {

// Runs the two transfers as step-by-step operations: each call to step moves at most one report
// and then asks to be called again or finishes with a result. Writing builds its packets on the
// first call and sends them in order, the final one last. Reading sends one request, then gathers
// data packets until the final packet arrives, and hands out a table only when that packet agrees
// with what was gathered. Progress between calls lives in the members, and any failure ends the
// operation.
OperationResult failure(int code, const std::string& why) {
  OperationResult r;
  r.code = code;
  r.message = why;
  return r;
}

} // namespace

KeyRegionWriteOperation::KeyRegionWriteOperation(KeyRegionTable table) : table_(std::move(table)) {}

StepResult KeyRegionWriteOperation::step(OperationContext& ctx) {
  USB_HID& link = ctx.link();
  const auto op = link.operation();
  // Marks the first call. Even an empty table yields a final packet, so the list is never empty
  // again and the setup runs once.
  if (packets_.empty()) {
    const int n = static_cast<int>(table_.regions.size());
    // Refused before connecting, because keyWritePackets would silently cut the table at 40 and
    // the controller would get an incomplete one.
    if (n < 0 || n > kMaxKeyRegions)
      return StepResult::finish(
          failure(KeyTransferBadCount, "writing key regions: " + std::to_string(n) +
                                           " regions (at most 40); nothing sent"));
    const ScopedStep step("writing key regions");
    // Like every other device operation it connects first: a connection that an earlier
    // failure closed is opened again instead of failing the first packet.
    if (!link.ensureConnected())
      return StepResult::finish(failure(KeyTransferWriteFailed, step.errorOr("no controller")));
    packets_ = keyWritePackets(table_.regions, table_.plate);
  }
  const KeyReport& packet = packets_[next_];
  const bool final = next_ + 1 == packets_.size();
  {
    // The final packet is not counted in the text: 8 regions make three packets, named "packet 1
    // of 2", "packet 2 of 2" and "final packet".
    const DeviceStep step(final ? std::string("writing key regions: final packet")
                                : "writing key regions: packet " + std::to_string(next_ + 1) +
                                      " of " + std::to_string(packets_.size() - 1));
    if (!link.writeReport(packet.data(), kKeyWriteTimeoutMs))
      return StepResult::finish(
          failure(KeyTransferWriteFailed, deviceErrorOr("writing key regions: OUT failed")));
  }
  ++next_;
  // Counts the packet just sent, so three packets report 33, 66 and 100.
  ctx.progress(static_cast<int>(next_ * 100 / packets_.size()), "writing key regions");
  if (next_ < packets_.size())
    return StepResult::again(0);
  OperationResult r;
  r.ok = true;
  r.code = KeyTransferOk;
  return StepResult::finish(r);
}

StepResult KeyRegionReadOperation::fail(int code, const std::string& why) {
  return StepResult::finish(failure(code, "reading key regions: " + why));
}

StepResult KeyRegionReadOperation::step(OperationContext& ctx) {
  USB_HID& link = ctx.link();
  const auto op = link.operation();
  if (!requested_) {
    requested_ = true;
    const ScopedStep step("reading key regions: request");
    if (!link.ensureConnected())
      return StepResult::finish(failure(KeyTransferWriteFailed, step.errorOr("no controller")));
    const KeyReport request = keyReadRequest();
    if (!link.writeReport(request.data(), kKeyWriteTimeoutMs))
      return StepResult::finish(
          failure(KeyTransferWriteFailed, step.errorOr("reading key regions: OUT failed")));
    // Taken after the request went out, so the time spent connecting does not use up the time
    // allowed for the answer.
    startMs_ = deviceClock().nowMs();
    ctx.progress(0, "reading key regions");
    return StepResult::again(0);
  }
  // Bounds the wait by count and by time, because a steady stream of touch reports would keep each
  // single read successful and the operation would never end. The time is checked between reads,
  // so the last read can run past it.
  if (reports_ >= kKeyReadMaxReports || deviceClock().nowMs() - startMs_ > kKeyReadMaxMs)
    return fail(KeyTransferNoAnswer,
                "no answer among " + std::to_string(reports_) + " input reports");
  KeyReport in{};
  {
    const DeviceStep step("reading key regions: answer");
    if (!link.readReport(in.data(), kKeyReadTimeoutMs))
      return StepResult::finish(
          failure(KeyTransferReadFailed, deviceErrorOr("reading key regions: IN failed")));
  }
  // Counted before the ID is looked at, so foreign reports use up the limit too.
  ++reports_;
  // The touch reports of the same interface arrive here too: only report ID 9 counts.
  if (in[0] != protocol::kKeyRegionReportId)
    return StepResult::again(0);
  // Same layout as in keyWritePackets: byte 2 is the packet number, byte 3 the number of regions
  // in the whole table.
  const int n = in[3];
  const int k = in[2];
  // A final packet with n = 0 needs no data packets: the checks below pass and the result is an
  // empty table with its plate.
  if (k == protocol::kKeyRegionLast) {
    if (n > kMaxKeyRegions)
      return fail(KeyTransferBadCount,
                  "the controller reports " + std::to_string(n) + " regions (at most 40)");
    const int packets = keyPacketCount(n);
    // A negative count_ means that no data packet has been accepted yet.
    if (n > 0 && count_ < 0)
      return fail(KeyTransferMissingPacket,
                  "data packet 1 of " + std::to_string(packets) + " missing");
    if (n > 0 && count_ != n)
      return fail(KeyTransferMissingPacket, "the data packets carried " + std::to_string(count_) +
                                                " regions, the final packet " + std::to_string(n));
    // Equal counts do not prove completeness, as count_ is set by whichever data packet comes
    // first. They do ensure that received_ has one flag for each packet asked about here.
    for (int i = 0; i < packets; ++i)
      if (!received_[static_cast<size_t>(i)])
        return fail(KeyTransferMissingPacket, "data packet " + std::to_string(i + 1) + " of " +
                                                  std::to_string(packets) + " missing");
    auto data = std::make_shared<KeyRegionReadData>();
    data->table.regions.assign(regions_.begin(), regions_.begin() + n);
    data->table.plate = in[4];
    OperationResult r;
    r.ok = true;
    r.code = KeyTransferOk;
    r.data = data;
    return StepResult::finish(r);
  }
  const int packets = keyPacketCount(n);
  // A packet outside these ranges is skipped without failing; with n = 8, k = 3 is ignored as
  // there are just two. The same test keeps the indexes below within both vectors.
  if (n >= 1 && n <= kMaxKeyRegions && k >= 1 && k <= packets) {
    if (count_ != n) {
      // A new count starts the table over: records of another count do not belong to it.
      count_ = n;
      regions_.assign(static_cast<size_t>(n), KeyRegion{});
      received_.assign(static_cast<size_t>(packets), false);
    }
    const int first = kKeyRecordsPerPacket * (k - 1);
    const int records = std::min(kKeyRecordsPerPacket, n - first);
    // Packets may come in any order, since the position follows from k; a repeated one overwrites
    // its own records.
    for (int i = 0; i < records; ++i)
      regions_[static_cast<size_t>(first + i)] =
          KeyRegion::fromBytes(&in[static_cast<size_t>(4 + kKeyRecordBytes * i)]);
    received_[static_cast<size_t>(k - 1)] = true;
    const int got = static_cast<int>(std::count(received_.begin(), received_.end(), true));
    // Divides by one more than the data packets, leaving the last share for the final packet: with
    // two of them, 33 and then 66.
    ctx.progress(got * 100 / (packets + 1), "reading key regions");
  }
  return StepResult::again(0);
}
