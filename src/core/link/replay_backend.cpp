// Replay of a recorded trace: enumeration, opens and exchanges answered in recorded order.
#include "core/link/replay_backend.h"

#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/link/regular_file.h"
#include "core/link/wire_trace.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// Plays a recorded trace back in place of a controller. makeReplayBackend parses the text into a
// list of events, and one Replay, shared by the backend and its handles, walks that list with a
// single cursor under a mutex. Searches, opens and exchanges must come in the recorded order: a
// match moves the cursor on, while a mismatch is reported once and makes later calls fail. An
// exchange goes from ReplayHandle to Replay::exchange, which compares sent reports byte for byte
// and fills in received ones.
struct Event {
  std::string kind; // ENUM OPEN SET GET OUT IN FAIL CLOSE
  std::string arg;  // hex data, "SET"/"GET"/… after FAIL, the OPEN description
  // Filled in for OPEN events; the other kinds leave it at its defaults.
  HidInterfaceInfo info;
};

// A piece of the trace inside a message: a recorded report (128 hexadecimal digits) in
// full, anything longer cut (a damaged trace may hold a line of many megabytes).
std::string quoted(const std::string& s) {
  constexpr size_t kMaxQuoted = 160;
  if (s.size() <= kMaxQuoted)
    return s;
  // A string of 200 characters comes out as its first 160 followed by "... (200 bytes)".
  return s.substr(0, kMaxQuoted) + "... (" + std::to_string(s.size()) + " bytes)";
}

bool parseHex(const std::string& hex, uint8_t out[64]) {
  // 64 bytes at two digits each. Checking the length first keeps the pointer 2 * i inside the
  // string for every i below 64.
  if (hex.size() != 128)
    return false;
  for (int i = 0; i < 64; ++i) {
    unsigned v = 0;
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1)
      return false;
    out[i] = static_cast<uint8_t>(v);
  }
  return true;
}

// "OPEN <path> vid=xxxx pid=xxxx page=xxxx usage=xxxx"; the path may hold blanks.
bool parseOpen(const std::string& rest, HidInterfaceInfo* info) {
  // Searching from the right takes the last " vid=", so the path in front of it may hold blanks,
  // or even the same text.
  const size_t v = rest.rfind(" vid=");
  if (v == std::string::npos)
    return false;
  unsigned vid = 0, pid = 0, page = 0, usage = 0;
  // All four numbers must convert, in this order and in hexadecimal: "vid=3356" gives 0x3356. On a
  // failure *info is left untouched.
  if (std::sscanf(rest.c_str() + v, " vid=%x pid=%x page=%x usage=%x", &vid, &pid, &page, &usage) !=
      4)
    return false;
  info->path = rest.substr(0, v);
  info->vendorId = static_cast<uint16_t>(vid);
  info->productId = static_cast<uint16_t>(pid);
  info->usagePage = static_cast<uint16_t>(page);
  info->usage = static_cast<uint16_t>(usage);
  return true;
}

class Replay {
public:
  explicit Replay(std::vector<Event> events) : events_(std::move(events)) {}

  std::vector<HidInterfaceInfo> enumerate() {
    std::lock_guard<std::mutex> l(m_);
    skipCloses();
    if (broken_)
      return {};
    if (pos_ < events_.size() && events_[pos_].kind == "ENUM") {
      // The search itself is consumed here; an OPEN that follows stays under the cursor for open()
      // to consume.
      ++pos_;
    } else {
      differs(pos_ < events_.size() ? describe(events_[pos_]) : "the end of the recording", "ENUM");
      return {};
    }
    // Opens that failed when recorded name no interface: they are passed over.
    while (pos_ < events_.size() && events_[pos_].kind == "FAIL" && events_[pos_].arg == "OPEN")
      ++pos_;
    // The recording holds only the interface that was opened: the list is that one.
    if (pos_ < events_.size() && events_[pos_].kind == "OPEN")
      return {events_[pos_].info};
    // Without an OPEN next, the recorded search led to no opened controller, so the caller gets an
    // empty list and the replay stays usable.
    return {};
  }

  bool open(const std::string& path) {
    std::lock_guard<std::mutex> l(m_);
    if (broken_ || pos_ >= events_.size())
      return false;
    // The path must equal the recorded one, which enumerate() handed out. Anything else counts as
    // a departure from the recording and ends the replay.
    if (events_[pos_].kind != "OPEN" || events_[pos_].info.path != path) {
      differs(describe(events_[pos_]), "OPEN " + path);
      return false;
    }
    ++pos_;
    // A new number for each successful open makes handles from earlier opens stale: their
    // exchanges fail without moving the cursor.
    ++generation_;
    return true;
  }

  // kind: SET or OUT (the request is recorded), GET or IN (the answer is recorded).
  bool exchange(int gen, const char* kind, uint8_t report[64]) {
    std::lock_guard<std::mutex> l(m_);
    if (broken_ || gen != generation_)
      return false;
    skipCloses();
    // Counted before the checks, so the first exchange is number 1 in the message of differs().
    // Calls on a stale handle are not counted.
    ++exchanges_;
    const bool request = kind[0] == 'S' || kind[0] == 'O';
    if (pos_ >= events_.size()) {
      differs("the end of the recording",
              std::string(kind) + (request ? " " + wiretrace::hex64(report) : ""));
      return false;
    }
    const Event& e = events_[pos_];
    // A failed GET or IN was recorded as a lone FAIL, since there were no bytes to record.
    // Repeating that failure follows the recording, so broken_ stays clear.
    if (!request && e.kind == "FAIL" && e.arg == kind) {
      ++pos_;
      return false;
    }
    if (e.kind != kind) {
      differs(describe(e), std::string(kind) + (request ? " " + wiretrace::hex64(report) : ""));
      return false;
    }
    // The report must equal the recorded one in all 64 bytes, report ID included; one changed byte
    // ends the replay.
    if (request) {
      uint8_t recorded[64];
      if (!parseHex(e.arg, recorded) || std::memcmp(recorded, report, 64) != 0) {
        differs(describe(e), std::string(kind) + " " + wiretrace::hex64(report));
        return false;
      }
      // A request is traced before it is sent, so its failure is a second event: SET followed by
      // FAIL SET. Both are consumed in this one call.
      ++pos_;
      // A request that failed when it was recorded fails again.
      if (pos_ < events_.size() && events_[pos_].kind == "FAIL" && events_[pos_].arg == kind) {
        ++pos_;
        return false;
      }
      return true;
    }
    // The recorded answer is decoded straight into the caller's buffer.
    if (!parseHex(e.arg, report)) {
      differs(describe(e), kind);
      return false;
    }
    ++pos_;
    return true;
  }

  int generation() {
    std::lock_guard<std::mutex> l(m_);
    return generation_;
  }

private:
  // Called with m_ already held. A closed handle makes no call on Replay, so CLOSE events have no
  // counterpart and are stepped over.
  void skipCloses() {
    while (pos_ < events_.size() && events_[pos_].kind == "CLOSE")
      ++pos_;
  }
  static std::string describe(const Event& e) {
    if (e.kind == "OPEN")
      return "OPEN " + quoted(e.info.path);
    return e.arg.empty() ? e.kind : e.kind + " " + quoted(e.arg);
  }
  // Called with m_ held. Setting broken_ is final: once the cursor and the program disagree, later
  // answers would belong to other requests.
  void differs(const std::string& expected, const std::string& got) {
    broken_ = true;
    const std::string text = "replay: exchange " + std::to_string(exchanges_) +
                             " differs: expected " + expected + " got " + got;
    warnPrintf("%s\n", text.c_str());
    noteDeviceFailure(text);
  }

  std::mutex m_;
  std::vector<Event> events_;
  // Index of the next event to be matched; it only grows, and equals events_.size() at the end of
  // the recording.
  size_t pos_ = 0;
  int exchanges_ = 0;
  int generation_ = 0;
  bool broken_ = false;
};

class ReplayHandle : public HidHandle {
public:
  // Shares ownership of the Replay, so the handle may outlive the backend that opened it.
  ReplayHandle(std::shared_ptr<Replay> r, int gen) : r_(std::move(r)), gen_(gen) {}
  bool setFeature(const uint8_t report[64]) override {
    // exchange() takes a writable buffer because it serves both directions, hence the copy of the
    // const report.
    uint8_t copy[64];
    std::memcpy(copy, report, 64);
    return r_->exchange(gen_, "SET", copy);
  }
  bool getFeature(uint8_t report[64]) override { return r_->exchange(gen_, "GET", report); }
  // The timeout is ignored, here and in readInput: a recorded answer or failure comes back at
  // once.
  bool writeOutput(const uint8_t report[64], int) override {
    uint8_t copy[64];
    std::memcpy(copy, report, 64);
    return r_->exchange(gen_, "OUT", copy);
  }
  bool readInput(uint8_t report[64], int) override { return r_->exchange(gen_, "IN", report); }

private:
  std::shared_ptr<Replay> r_;
  int gen_;
};

class ReplayBackend : public HidBackend {
public:
  explicit ReplayBackend(std::shared_ptr<Replay> r) : r_(std::move(r)) {}
  std::vector<HidInterfaceInfo> enumerate() override { return r_->enumerate(); }
  std::unique_ptr<HidHandle> open(const std::string& path, int* osError) override {
    if (!r_->open(path)) {
      if (osError)
        *osError = 2;
      return nullptr;
    }
    return std::make_unique<ReplayHandle>(r_, r_->generation());
  }

private:
  std::shared_ptr<Replay> r_;
};

} // namespace

std::unique_ptr<HidBackend> makeReplayBackend(const std::string& tracePath, std::string* error) {
  // A trace holds one line of about 150 bytes per exchange: 64 MB is hours of traffic.
  constexpr size_t kMaxTraceBytes = 64u << 20;
  std::string text;
  std::string why;
  if (!readRegularFile(tracePath, kMaxTraceBytes, &text, &why)) {
    *error = "cannot read the trace " + tracePath + ": " + why;
    return nullptr;
  }
  std::istringstream in(std::move(text));
  std::vector<Event> events;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so the number in an error message is the one a text editor
    // shows.
    ++lineNo;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      continue;
    // "t=<ms> KIND rest"
    const size_t sp = line.find(' ');
    if (line.rfind("t=", 0) != 0 || sp == std::string::npos) {
      *error = tracePath + " line " + std::to_string(lineNo) + " is not a trace line";
      return nullptr;
    }
    const size_t sp2 = line.find(' ', sp + 1);
    Event e;
    // For "t=12 SET 01ab", sp is 4 and sp2 is 8: kind takes the 3 characters from 5 and arg the
    // rest from 9. Without a second blank, as in "t=12 CLOSE", arg stays empty.
    e.kind = line.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1);
    e.arg = sp2 == std::string::npos ? std::string() : line.substr(sp2 + 1);
    if (e.kind == "OPEN" && !parseOpen(e.arg, &e.info)) {
      *error = tracePath + " line " + std::to_string(lineNo) + ": unreadable OPEN";
      return nullptr;
    }
    static const char* const kinds[] = {"ENUM", "OPEN", "SET", "GET", "OUT", "IN", "FAIL", "CLOSE"};
    bool known = false;
    for (const char* k : kinds)
      known = known || e.kind == k;
    // Refusing an unknown kind at load time reports its line number, rather than a mismatch in the
    // middle of a replay.
    if (!known) {
      *error = tracePath + " line " + std::to_string(lineNo) + ": unknown event " + quoted(e.kind);
      return nullptr;
    }
    events.push_back(std::move(e));
  }
  if (events.empty()) {
    *error = tracePath + " holds no exchange";
    return nullptr;
  }
  return std::make_unique<ReplayBackend>(std::make_shared<Replay>(std::move(events)));
}
