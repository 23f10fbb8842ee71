// Writing firmware images into a controller that runs its loader: KY (feature reports
// with full read-back, commit and copy status) and KYM (erase, packets, block
// acknowledgements), in bounded steps.
#pragma once

#include "core/device/device_identity.h"
#include "core/update/update_param.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Collect;

// Sends EnterLoader with the loader-entry guard in bytes 2..63: 1 / -1.
int sendEnterLoader(USB_HID& link);

// The image writer of one update. Every step() is one whole device operation (it holds
// the device lock for its own exchanges only) and does a bounded piece of the work, so
// progress can be shown and other code never waits long for the lock. Everything that
// can be checked is checked in the first step, before the first command that changes
// the controller's flash.
class FirmwareWriter {
public:
  struct Step {
    bool done = false;
    int delayMs = 0; // before the next step
    int result = 0;  // when done: >= 0 written, -1 user part failed, -2 core part failed
  };

  // Writes the images of u over link into the controller behind facade (the KYM protocol
  // on a KYM facade, else KY); the identity the facade read says whether a core part goes
  // too and the KYM block size (the writer keeps a copy). link and u must outlive the
  // writer; the facade need not.
  FirmwareWriter(USB_HID& link, const Collect& facade, updateParam& u);
  Step step();
  // Runs the steps to the end, waiting on the device clock (a cancelled update).
  int runToEnd();

  bool started() const { return state_ != State::Validate; }
  bool finished() const { return state_ == State::Done; }
  // 0..100 of the bytes to move.
  int percent() const;
  // Where the writing is: Erase (KYM, before the first block), Write with the part that
  // moved bytes last and its percentage, Finish once done.
  UpdateProgress progress() const;
  // Why the writer failed, in words ("user part: read-back differs at byte 17 ...").
  const std::string& failure() const { return failure_; }

private:
  enum class State {
    Validate,
    KymErase,
    KyBegin,
    KyData,
    KyReadBegin,
    KyRead,
    KyCompare,
    KyCommit,
    KyCopyPoll,
    KymBlock,
    Finish,
    Done
  };
  struct Part {
    FirmwareImage* image = nullptr;
    const char* name = "";
    UpdatePart part = UpdatePart::User;
    uint8_t code = 0; // KY commit argument or KYM part code
    int failCode = -1;
  };

  Step fail(const std::string& why);
  Step next(State s, int delayMs = 0);
  Step startPart();
  Step validate();
  Step kymErase();
  Step kyBegin();
  Step kyData();
  Step kyReadBegin();
  Step kyRead();
  Step kyCompare();
  Step kyCommit();
  Step kyCopyPoll();
  Step kymBlock();
  Step finish();
  void moved(int bytes);
  int length() const { return parts_[partIndex_].image->imageLength; }
  const uint8_t* bytes() const { return parts_[partIndex_].image->imageBytes.data(); }

  updateParam& u_;
  const DeviceIdentity id_; // a copy: the writer never reads a facade that may be replaced
  bool kym_;
  USB_HID& link_; // the connection the images go over, as the operation was handed it
  State state_ = State::Validate;
  std::vector<Part> parts_;
  size_t partIndex_ = 0;
  int position_ = 0; // reports sent or read, or KYM block index, within the current stage
  int copyPolls_ = 0;
  bool copyWaited_ = false;
  std::vector<uint8_t> readBack_;
  std::array<uint8_t, 64> packet_{}; // the KYM packet keeps what earlier packets left
  int64_t bytesTotal_ = 0;
  int64_t bytesDone_ = 0;
  int lastPart_ = -1; // the part that moved bytes last, and how many
  int64_t partDone_ = 0;
  std::string failure_;
};
