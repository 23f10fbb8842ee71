// Fuzzes the report-descriptor parser and the per-collection listing built on it.
#include "core/link/hid_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<HidCollectionUsage> collections = parseTopLevelCollections(data, size);
  // Every listed collection costs at least a two-byte Collection item.
  const size_t seen = size < kMaxReportDescriptorSize ? size : kMaxReportDescriptorSize;
  if (collections.size() > seen / 2)
    __builtin_trap();
  if (parseTopLevelCollections(data, size) != collections)
    __builtin_trap();

  // The same bytes as one interface's descriptor: one entry per collection, or the
  // entry itself when none was found.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::vector<HidInterfaceInfo> listed = expandCollections(
      {{"/dev/hidraw0", 0x3356, 0x3003, 0x000D, 0x0004}},
      [&](const std::string&) -> std::optional<std::vector<uint8_t>> { return bytes; });
  if (listed.size() != (collections.empty() ? 1 : collections.size()))
    __builtin_trap();

  // And as a device path.
  const std::string sysfs = hidrawReportDescriptorPath(std::string(data, data + size));
  if (!sysfs.empty() && sysfs.find("..") != std::string::npos)
    __builtin_trap();
  return 0;
}
