// Reading the identities of every accepted controller.
#include "core/device/controller_list.h"

#include "core/device/device_identity.h"
#include "core/device/device_info.h"
#include "core/link/protocol.h"
#include "core/link/usb_hid.h"

#include <cstdio>
#include <cstring>

namespace {

std::string text(const uint8_t a[64], int offset) {
  const char* p = reinterpret_cast<const char*>(a + offset);
  return std::string(p, strnlen(p, static_cast<size_t>(64 - offset)));
}

// One query (a set then a get of the same report) on the handle.
bool query(HidHandle& h, uint8_t reportId, uint8_t command, uint8_t answer[64]) {
  uint8_t r[64] = {};
  r[0] = reportId;
  r[1] = command;
  if (!h.setFeature(r))
    return false;
  std::memcpy(answer, r, 64);
  return h.getFeature(answer);
}

std::string version(const std::string& name, int major, int minor) {
  if (name.empty())
    return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, " %d.%d", major, minor);
  return name + buf;
}

// The PCB identifier of a KY answer: a length byte, then the text and its zero byte; of
// a KYM answer: 12 bytes as 24 hexadecimal digits.
std::string decodePcb(const uint8_t a[64], bool kym) {
  if (kym) {
    static const char digits[] = "0123456789ABCDEF";
    std::string id;
    for (int i = 0; i < 12; ++i) {
      id += digits[a[i] >> 4];
      id += digits[a[i] & 15];
    }
    return id;
  }
  const int n = a[0];
  if (n < 1 || n > 60 || a[n] != 0)
    return {};
  return text(a, 1);
}

// Identity, device information and PCB identifier of one controller; false on no answer.
bool readListing(HidHandle& h, uint8_t reportId, ControllerListing* l) {
  uint8_t a[64] = {};
  if (!query(h, reportId, protocol::kIdentity, a) || !isAcceptedIdentity(a))
    return false;
  const std::string mode = text(a, 32);
  l->productLine = text(a, 20);
  const bool app = mode == "app";
  const std::string userName = app ? text(a, 40) : std::string();
  const std::string coreName = app ? text(a, 50) : std::string();
  if (app) {
    uint8_t info[64] = {};
    if (!query(h, reportId, protocol::kDeviceInfo, info))
      return false;
    DeviceInfo d;
    d.copyFrom(info);
    l->userFirmware = version(userName, d.userFwMajor, d.userFwMinor);
    l->coreFirmware = version(coreName, d.coreFwMajor, d.coreFwMinor);
  }
  uint8_t pcb[64] = {};
  if (!query(h, reportId, protocol::kPcbId, pcb))
    return false;
  l->pcbId = decodePcb(pcb, l->productLine == "KYM");
  l->read = true;
  return true;
}

} // namespace

std::string probePcbId(HidHandle& handle, uint8_t reportId) {
  ControllerListing l;
  return readListing(handle, reportId, &l) ? l.pcbId : std::string();
}

std::vector<ControllerListing> listControllers() {
  std::vector<ControllerListing> out;
  visitControllers(
      [&out](const AcceptedController& a, HidHandle* h, bool mine, const std::string& problem) {
        ControllerListing l;
        l.path = a.info.path;
        l.port = a.info.port;
        l.vid = a.info.vendorId;
        l.pid = a.info.productId;
        l.loader = a.match.deviceMode == kDeviceModeLoader;
        l.mine = mine;
        l.problem = problem;
        if (h && !readListing(*h, a.match.reportId, &l)) {
          l.problem = "no identity answer";
          l.answerFailed = true;
        }
        out.push_back(l);
      });
  return out;
}

void selectController(const std::string& selector) {
  setPcbIdProbe([](HidHandle& h, const HidInterfaceInfo&, uint8_t reportId) {
    return probePcbId(h, reportId);
  });
  setDeviceSelector(selector);
}
