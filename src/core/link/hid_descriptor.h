// HID report descriptors: the top-level collections of an interface, and the
// per-collection listing built from them.
#pragma once

#include "core/link/hid_backend.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The kernel never hands out more than this (HID_MAX_DESCRIPTOR_SIZE); longer
// input is read only up to here.
constexpr std::size_t kMaxReportDescriptorSize = 4096;

struct HidCollectionUsage {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  bool operator==(const HidCollectionUsage& o) const {
    return usagePage == o.usagePage && usage == o.usage;
  }
};

// The (usage page, usage) of every top-level Application collection, in order.
// Reads at most kMaxReportDescriptorSize bytes and never past `size`; malformed
// or truncated input yields the collections parsed before the fault.
std::vector<HidCollectionUsage> parseTopLevelCollections(const uint8_t* data, std::size_t size);
inline std::vector<HidCollectionUsage> parseTopLevelCollections(const std::vector<uint8_t>& d) {
  return parseTopLevelCollections(d.data(), d.size());
}

// Reads one interface's report descriptor; nullopt when it cannot be read.
using ReportDescriptorReader =
    std::function<std::optional<std::vector<uint8_t>>(const std::string& path)>;

// Turns a listing that may hold only the first collection of each interface into
// one entry per top-level collection. For each path (read once, at its first
// entry) whose descriptor can be read and names at least one collection, that
// path's entries are replaced, at the place of its first entry, by one entry per
// collection with the path, vendor and product ID of that first entry. Entries
// whose descriptor cannot be read are kept as they are.
std::vector<HidInterfaceInfo> expandCollections(const std::vector<HidInterfaceInfo>& interfaces,
                                                const ReportDescriptorReader& readDescriptor);

// The first kMaxReportDescriptorSize bytes of a descriptor file; nullopt when the
// file cannot be opened or read, or is empty.
std::optional<std::vector<uint8_t>> readReportDescriptorFile(const std::string& file);

// "/dev/hidrawN" -> "/sys/class/hidraw/hidrawN/device/report_descriptor"; empty
// for any other path, so a path can never lead the read elsewhere in sysfs.
std::string hidrawReportDescriptorPath(const std::string& devicePath);
// "/dev/hidrawN" -> "/sys/class/hidraw/hidrawN/device" (the HID device in sysfs, whose
// parents are the USB interface and device); empty for any other path.
std::string hidrawSysfsDevicePath(const std::string& devicePath);
// The USB port chain ("1-3.2") of a resolved sysfs path of a HID device: the name of its
// USB interface ("1-3.2:1.0") before the colon. Empty when no component is a USB
// interface (a Bluetooth or virtual HID device).
std::string usbPortOfSysfsPath(const std::string& resolvedPath);
