// hidapi-based HID platform layer (the hidraw flavour on Linux).
#include "core/link/hidapi_backend.h"

#include "core/link/hid_descriptor.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

class HidapiHandle : public HidHandle {
public:
  explicit HidapiHandle(hid_device* d) : dev_(d) {}
  ~HidapiHandle() override { hid_close(dev_); }
  HidapiHandle(const HidapiHandle&) = delete;
  HidapiHandle& operator=(const HidapiHandle&) = delete;

  // Feature reports go out as control transfers that the kernel bounds itself
  // (the USB core gives up after 5 s). A device that went away makes the call
  // fail at once: hidraw answers -1 (ENODEV) without touching the bus, and a
  // transfer in flight at unplug ends with an error, never a hang.
  //
  // Byte 0 is the report ID. All collections of an interface share one hidraw
  // node, so the ID is what routes the exchange to the vendor collection's
  // reports: 3 for usage 1, 0x53 for usage 0x53, both on page 0xFF00.
  bool setFeature(const uint8_t report[64]) override {
    return hid_send_feature_report(dev_, report, 64) >= 0;
  }
  bool getFeature(uint8_t report[64]) override {
    uint8_t buf[65] = {};
    buf[0] = report[0];
    const int n = hid_get_feature_report(dev_, buf, sizeof buf);
    if (n < 0)
      return false;
    // hidraw returns the report ID first when the device uses numbered reports;
    // a short answer leaves the rest zero.
    std::memcpy(report, buf, 64);
    return true;
  }
  // hidapi has no write time-out. hidraw writes are synchronous and bounded by
  // the kernel (5 s on USB, interrupt OUT or SET_REPORT alike); an unplugged
  // device fails at once. Waiting here longer than the caller's time-out is
  // therefore only possible on a device that is present and stalls its endpoint.
  bool writeOutput(const uint8_t report[64], int /*timeoutMs*/) override {
    return hid_write(dev_, report, 64) == 64;
  }
  // Waits at most timeoutMs (never unbounded: a negative time-out would make
  // hidapi block). A vanished device wakes the wait with an error.
  bool readInput(uint8_t report[64], int timeoutMs) override {
    uint8_t buf[65] = {};
    const int n = hid_read_timeout(dev_, buf, sizeof buf, timeoutMs < 0 ? 0 : timeoutMs);
    if (n <= 0)
      return false; // error or time-out
    std::memset(report, 0, 64);
    std::memcpy(report, buf, static_cast<size_t>(n > 64 ? 64 : n));
    return true;
  }

private:
  hid_device* dev_;
};

#ifdef __linux__
// The interface's report descriptor as the kernel exports it. The file is world
// readable, so this works before any udev rule grants access to the node.
std::optional<std::vector<uint8_t>> readSysfsReportDescriptor(const std::string& devicePath) {
  const std::string file = hidrawReportDescriptorPath(devicePath);
  if (file.empty())
    return std::nullopt;
  return readReportDescriptorFile(file);
}

// The USB port chain of a hidraw node, from its sysfs parents ("" when it has none).
std::string hidrawUsbPort(const std::string& devicePath) {
  const std::string link = hidrawSysfsDevicePath(devicePath);
  if (link.empty())
    return {};
  char resolved[PATH_MAX];
  if (!::realpath(link.c_str(), resolved))
    return {};
  return usbPortOfSysfsPath(resolved);
}
#endif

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
#ifdef __linux__
    for (HidInterfaceInfo& info : out)
      info.port = hidrawUsbPort(info.path);
    // hidapi before 0.14 reports only the first top-level collection of each
    // hidraw node, so a controller whose vendor collection comes after its
    // digitizer would never be found. The descriptor lists them all; with a
    // newer hidapi, which already lists each one, the result is the same.
    return expandCollections(out, readSysfsReportDescriptor);
#else
    // Elsewhere hidapi already lists every top-level collection.
    return out;
#endif
  }

  std::unique_ptr<HidHandle> open(const std::string& path, int* osError) override {
    errno = 0;
    hid_device* d = hid_open_path(path.c_str());
    if (!d) {
      int error = errno;
#ifdef __linux__
      // hidapi's own error handling after the failed open may overwrite errno; the node's
      // own answer says whether the device is missing or this user may not open it.
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd >= 0)
        ::close(fd);
      else
        error = errno;
#endif
      if (osError)
        *osError = error;
      return nullptr;
    }
    return std::make_unique<HidapiHandle>(d);
  }
};

} // namespace

std::unique_ptr<HidBackend> makeHidapiBackend() {
  return std::make_unique<HidapiBackend>();
}
