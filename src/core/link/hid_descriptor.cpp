// A small, bounded HID report-descriptor parser and the per-collection listing.
#include "core/link/hid_descriptor.h"

#include <algorithm>
#include <fstream>
#include <unordered_map>

namespace {

// Item types of a short item's prefix (bits 2..3).
constexpr unsigned kTypeMain = 0;
constexpr unsigned kTypeGlobal = 1;
constexpr unsigned kTypeLocal = 2;

// Tags used here (bits 4..7).
constexpr unsigned kMainCollection = 0xA;
constexpr unsigned kMainEndCollection = 0xC;
constexpr unsigned kGlobalUsagePage = 0x0;
constexpr unsigned kGlobalPush = 0xA;
constexpr unsigned kGlobalPop = 0xB;
constexpr unsigned kLocalUsage = 0x0;

constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr uint32_t kCollectionApplication = 0x01;

// Deeper Push nesting than this is not a real descriptor; the kernel allows 4.
constexpr std::size_t kMaxGlobalStack = 16;

} // namespace

std::vector<HidCollectionUsage> parseTopLevelCollections(const uint8_t* data, std::size_t size) {
  std::vector<HidCollectionUsage> out;
  if (!data)
    return out;
  const std::size_t end = std::min(size, kMaxReportDescriptorSize);

  uint16_t usagePage = 0;
  std::vector<uint16_t> pageStack;

  // The first Usage of the current main item; a 4-byte Usage brings its page,
  // a shorter one takes the page in force when the main item comes.
  bool haveUsage = false;
  bool usageHasPage = false;
  uint32_t usageValue = 0;

  std::size_t depth = 0;
  std::size_t pos = 0;
  while (pos < end) {
    const uint8_t prefix = data[pos];
    if (prefix == kLongItemPrefix) {
      // Long item: prefix, data size, tag, data. None of them matter here.
      if (end - pos < 3)
        break;
      const std::size_t itemLength = 3u + data[pos + 1];
      if (end - pos < itemLength)
        break;
      pos += itemLength;
      continue;
    }

    const unsigned sizeCode = prefix & 0x3u;
    const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
    if (end - pos - 1 < dataSize)
      break; // truncated item
    uint32_t value = 0;
    for (std::size_t i = 0; i < dataSize; ++i)
      value |= static_cast<uint32_t>(data[pos + 1 + i]) << (8 * i);
    pos += 1 + dataSize;

    const unsigned type = (prefix >> 2) & 0x3u;
    const unsigned tag = (prefix >> 4) & 0xFu;

    if (type == kTypeGlobal) {
      if (tag == kGlobalUsagePage) {
        usagePage = static_cast<uint16_t>(value & 0xFFFF);
      } else if (tag == kGlobalPush) {
        if (pageStack.size() >= kMaxGlobalStack)
          break;
        pageStack.push_back(usagePage);
      } else if (tag == kGlobalPop) {
        if (pageStack.empty())
          break;
        usagePage = pageStack.back();
        pageStack.pop_back();
      }
    } else if (type == kTypeLocal) {
      if (tag == kLocalUsage && !haveUsage) {
        haveUsage = true;
        usageHasPage = dataSize == 4;
        usageValue = value;
      }
    } else if (type == kTypeMain) {
      if (tag == kMainCollection) {
        if (depth == 0 && value == kCollectionApplication) {
          HidCollectionUsage c;
          if (haveUsage) {
            c.usagePage = usageHasPage ? static_cast<uint16_t>(usageValue >> 16) : usagePage;
            c.usage = static_cast<uint16_t>(usageValue & 0xFFFF);
          } else {
            c.usagePage = usagePage;
          }
          out.push_back(c);
        }
        ++depth;
      } else if (tag == kMainEndCollection) {
        if (depth == 0)
          break; // unbalanced: the rest cannot be trusted
        --depth;
      }
      // Local items last until the next main item.
      haveUsage = false;
      usageHasPage = false;
      usageValue = 0;
    }
    // Reserved item types are skipped.
  }
  return out;
}

std::vector<HidInterfaceInfo> expandCollections(const std::vector<HidInterfaceInfo>& interfaces,
                                                const ReportDescriptorReader& readDescriptor) {
  std::vector<HidInterfaceInfo> out;
  out.reserve(interfaces.size());
  // Per path: true when its entries came from its descriptor.
  std::unordered_map<std::string, bool> expanded;
  for (const HidInterfaceInfo& info : interfaces) {
    const auto seen = expanded.find(info.path);
    if (seen != expanded.end()) {
      if (!seen->second)
        out.push_back(info);
      continue;
    }
    std::vector<HidCollectionUsage> collections;
    if (readDescriptor && !info.path.empty()) {
      if (const auto bytes = readDescriptor(info.path))
        collections = parseTopLevelCollections(*bytes);
    }
    expanded.emplace(info.path, !collections.empty());
    if (collections.empty()) {
      out.push_back(info);
      continue;
    }
    for (const HidCollectionUsage& c : collections) {
      HidInterfaceInfo entry = info;
      entry.usagePage = c.usagePage;
      entry.usage = c.usage;
      out.push_back(entry);
    }
  }
  return out;
}

std::string hidrawReportDescriptorPath(const std::string& devicePath) {
  static const std::string prefix = "/dev/hidraw";
  if (devicePath.size() <= prefix.size() || devicePath.compare(0, prefix.size(), prefix) != 0)
    return {};
  const std::string number = devicePath.substr(prefix.size());
  // hidraw minors are below 64; a few digits are plenty and keep the name sane.
  if (number.size() > 6 ||
      !std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return {};
  return "/sys/class/hidraw/hidraw" + number + "/device/report_descriptor";
}

std::string hidrawSysfsDevicePath(const std::string& devicePath) {
  const std::string descriptor = hidrawReportDescriptorPath(devicePath);
  if (descriptor.empty())
    return {};
  return descriptor.substr(0, descriptor.size() - std::string("/report_descriptor").size());
}

namespace {

bool isDigits(const std::string& s, size_t from, size_t to) {
  if (from >= to)
    return false;
  for (size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9')
      return false;
  return true;
}

// "B-P[.P…]" : bus number, dash, port numbers separated by dots.
bool isPortChain(const std::string& s) {
  const size_t dash = s.find('-');
  if (dash == std::string::npos || !isDigits(s, 0, dash))
    return false;
  size_t from = dash + 1;
  while (true) {
    const size_t dot = s.find('.', from);
    const size_t end = dot == std::string::npos ? s.size() : dot;
    if (!isDigits(s, from, end))
      return false;
    if (dot == std::string::npos)
      return true;
    from = dot + 1;
  }
}

} // namespace

std::string usbPortOfSysfsPath(const std::string& resolvedPath) {
  std::string found;
  size_t from = 0;
  while (from <= resolvedPath.size()) {
    size_t slash = resolvedPath.find('/', from);
    if (slash == std::string::npos)
      slash = resolvedPath.size();
    const std::string part = resolvedPath.substr(from, slash - from);
    // A USB interface: "<port chain>:<configuration>.<interface>".
    const size_t colon = part.find(':');
    if (colon != std::string::npos) {
      const std::string tail = part.substr(colon + 1);
      const size_t dot = tail.find('.');
      if (dot != std::string::npos && isDigits(tail, 0, dot) &&
          isDigits(tail, dot + 1, tail.size()) && isPortChain(part.substr(0, colon)))
        found = part.substr(0, colon); // the innermost interface wins
    }
    from = slash + 1;
  }
  return found;
}

std::optional<std::vector<uint8_t>> readReportDescriptorFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open())
    return std::nullopt;
  std::vector<uint8_t> bytes(kMaxReportDescriptorSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::streamsize got = in.gcount();
  // A short read ends with eof; bad() is a read error (a directory, a vanished device).
  if (got <= 0 || in.bad())
    return std::nullopt;
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}
