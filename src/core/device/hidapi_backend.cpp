// hidapi-based HID platform layer.
#include "hidapi_backend.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>

namespace {

class HidapiHandle : public HidHandle {
public:
  explicit HidapiHandle(hid_device* d) : dev_(d) {}
  ~HidapiHandle() override { hid_close(dev_); }

  // A vanished device makes hidapi return -1 at once: the feature calls end
  // with an error instead of waiting.
  bool setFeature(const uint8_t report[64]) override {
    return hid_send_feature_report(dev_, report, 64) >= 0;
  }
  bool getFeature(uint8_t report[64]) override {
    uint8_t buf[65] = {};
    buf[0] = report[0];
    const int n = hid_get_feature_report(dev_, buf, sizeof buf);
    if (n < 0)
      return false;
    // hidraw returns the report ID first when the device uses numbered reports.
    std::memcpy(report, buf, 64);
    return true;
  }
  bool writeOutput(const uint8_t report[64], int /*timeoutMs*/) override {
    // hidraw writes complete or fail without waiting for the device's poll.
    return hid_write(dev_, report, 64) == 64;
  }
  bool readInput(uint8_t report[64], int timeoutMs) override {
    uint8_t buf[65] = {};
    const int n = hid_read_timeout(dev_, buf, sizeof buf, timeoutMs);
    if (n <= 0)
      return false;  // error or time-out
    std::memset(report, 0, 64);
    std::memcpy(report, buf, static_cast<size_t>(n > 64 ? 64 : n));
    return true;
  }

private:
  hid_device* dev_;
};

class HidapiBackend : public HidBackend {
public:
  HidapiBackend() { hid_init(); }
  ~HidapiBackend() override { hid_exit(); }

  std::vector<HidInterfaceInfo> enumerate() override {
    std::vector<HidInterfaceInfo> out;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next) {
      HidInterfaceInfo info;
      info.path = d->path ? d->path : "";
      info.vendorId = d->vendor_id;
      info.productId = d->product_id;
      info.usagePage = d->usage_page;
      info.usage = d->usage;
      out.push_back(info);
    }
    hid_free_enumeration(list);
    return out;
  }

  std::unique_ptr<HidHandle> open(const std::string& path, int* osError) override {
    errno = 0;
    hid_device* d = hid_open_path(path.c_str());
    if (!d) {
      if (osError)
        *osError = errno;
      return nullptr;
    }
    return std::make_unique<HidapiHandle>(d);
  }
};

}  // namespace

std::unique_ptr<HidBackend> makeHidapiBackend() { return std::make_unique<HidapiBackend>(); }
