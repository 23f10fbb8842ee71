// Writing the key-region table to the controller and reading it back (report ID 9 output and
// input reports), as long operations: the desktop tool runs them on the device thread,
// kyctl and tests with runOperation.
#pragma once

#include "core/device/long_operation.h"
#include "core/keyregions/key_region.h"

#include <memory>
#include <vector>

// Result codes (OperationResult::code).
enum KeyTransferResult {
  KeyTransferOk = 1,
  KeyTransferWriteFailed = -1,   // a report write failed (the connection is closed)
  KeyTransferReadFailed = -2,    // an input report did not come in time (connection closed)
  KeyTransferBadCount = -3,      // a count outside 0..40 (write: nothing sent; read: in the answer)
  KeyTransferNoAnswer = -4,      // no final packet among the reports the read allows
  KeyTransferMissingPacket = -5, // the final packet came, a data packet before it did not
};

// Bounds of one read: every input report is awaited up to 3000 ms; the read gives up after
// this many reports or this long in all (touch reports of the same interface arrive too).
constexpr int kKeyReadMaxReports = 256;
constexpr int kKeyReadMaxMs = 6000;

// What a successful read publishes (OperationResult::data).
struct KeyRegionReadData : OperationData {
  KeyRegionTable table;
};

class KeyRegionWriteOperation : public LongOperation {
public:
  explicit KeyRegionWriteOperation(KeyRegionTable table);
  std::string name() const override { return "key-region write"; }
  StepResult step(OperationContext& ctx) override;

private:
  KeyRegionTable table_;
  std::vector<KeyReport> packets_;
  size_t next_ = 0;
};

class KeyRegionReadOperation : public LongOperation {
public:
  KeyRegionReadOperation() = default;
  std::string name() const override { return "key-region read"; }
  StepResult step(OperationContext& ctx) override;

private:
  StepResult fail(int code, const std::string& why);
  bool requested_ = false;
  int64_t startMs_ = 0;
  int reports_ = 0;
  int count_ = -1; // the region count the data packets carry
  std::vector<KeyRegion> regions_;
  std::vector<bool> received_; // data packet k at k - 1
};
