// Parameter files, the loader parameter area and "FW.ini".
#include "core/params/param_files.h"

#include "core/device/collect.h"
#include "core/device/device_info.h"
#include "core/link/device_clock.h"
#include "core/link/device_error.h"
#include "core/link/file_writer.h"
#include "core/link/protocol.h"
#include "core/link/regular_file.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr int kLoaderPageData = 60;
constexpr int kLoaderMaxPages = 32;
// Larger than any parameter file; keeps a wrongly chosen file from filling memory.
constexpr qint64 kParamFileMaxBytes = 1 << 20;

std::string lowerHex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

// Strict forms for file values: whole text, fits 32 bits.
bool parseFileDecimal(const std::string& s, int32_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size())
    return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!paramDecimalDigit(s[i]))
      return false;
    v = v * 10 + (s[i] - '0');
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1)
      return false;
  }
  if (negative)
    v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool parseFileHex(const std::string& s, int32_t* out) {
  size_t i = 0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    i = 2;
  if (i == s.size())
    return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const int d = paramHexDigit(s[i]);
    if (d < 0)
      return false;
    v = v * 16 + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull)
      return false;
  }
  // Negative values are exported as their 32-bit two's complement.
  *out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

const char* typeWord(int32_t type) {
  return type == ParamHex ? "hexadecimal" : "decimal";
}

// File text inside a message: control bytes (a NUL would end the message where it
// is printed) appear as \xNN.
std::string printable(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

} // namespace

// ---- Parameter files ----

std::string formatParamFile(const std::vector<ParamEntry>& params) {
  std::string out;
  for (const ParamEntry& e : params) {
    if (!e.valid)
      continue;
    out += e.name;
    out += " = ";
    if (e.type == ParamHex)
      out += paramUpperHex(e.value);
    else if (e.type == ParamChar)
      out += static_cast<char>(e.value & 0xFF);
    else
      out += std::to_string(e.value);
    out += '\n';
  }
  return out;
}

bool writeParamFile(const std::string& path, const std::vector<ParamEntry>& params,
                    std::string* error) {
  // The file the user named: anything but a regular file (or none) there is refused, a
  // link too, so that an export never replaces a FIFO or a device nor writes elsewhere.
  WriteOptions options;
  options.refuseLink = true;
  options.createFolder = false;
  std::string why;
  if (!writeFileSafely(path, formatParamFile(params), &why, options)) {
    if (error)
      *error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

ParamImportResult importParamText(const std::string& text, std::vector<ParamEntry>& params,
                                  const std::string& sourceName) {
  ParamImportResult r;
  std::vector<ParamEntry> next = params;
  // Editors on Windows start UTF-8 files with a byte-order mark; it is not part of
  // the first key.
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int lineNo = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // Files edited on Windows end their lines with CR LF.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const std::string where = sourceName + " line " + std::to_string(lineNo);
    if (static_cast<int>(line.size()) > kParamFileMaxLine) {
      r.error = where + ": longer than " + std::to_string(kParamFileMaxLine) + " characters";
      return r;
    }
    std::string key;
    size_t i = 0;
    for (; i < line.size() && line[i] != ' ' && line[i] != '='; ++i)
      if (line[i] != '\x01')
        key += line[i];
    std::string value;
    for (; i < line.size(); ++i)
      if (line[i] != ' ' && line[i] != '=')
        value += line[i];
    const int idx = key.empty() ? -1 : findParamEntry(next, key);
    if (idx < 0) {
      ++r.ignored;
      continue;
    }
    ParamEntry& e = next[static_cast<size_t>(idx)];
    int32_t v = 0;
    bool ok = true;
    if (e.type == ParamChar)
      v = value.empty() ? 0 : static_cast<unsigned char>(value[0]);
    else if (e.type == ParamHex)
      ok = parseFileHex(value, &v);
    else
      ok = parseFileDecimal(value, &v);
    if (!ok) {
      r.error = where + ": \"" + printable(value) + "\" is not a " + typeWord(e.type) +
                " number for " + e.name;
      return r;
    }
    // The range check of an edited value. A value the controller holds itself
    // (a KYM 16-bit value that reads back negative, a factory setting) may go
    // back unchanged, so that an exported file always imports.
    const int32_t held = params[static_cast<size_t>(idx)].value;
    if ((v < e.min || v > e.max) && v != held) {
      r.error = where + ": " + paramRangeMessage(e) + ", not " + std::to_string(v);
      return r;
    }
    e.value = v;
    ++r.applied;
  }
  if (r.applied == 0) {
    r.error = params.empty() ? sourceName + ": no parameter block has been read from a controller"
                             : sourceName + ": no line names a parameter of this controller";
    return r;
  }
  params.swap(next);
  r.ok = true;
  return r;
}

ParamImportResult importParamFile(const std::string& path, std::vector<ParamEntry>& params) {
  ParamImportResult r;
  r.opened = false;
  std::string data;
  std::string why;
  if (!readRegularFile(path, kParamFileMaxBytes, &data, &why)) {
    r.error = "cannot read " + path + ": " + why;
    return r;
  }
  return importParamText(data, params, path); // opened: the default
}

// ---- Loader parameter area and firmware information ----

int readLoaderArea(USB_HID& link, uint8_t* buffer, int capacity) {
  const auto op = link.operation();
  if (!link.ensureConnected())
    return -1;
  uint8_t* rep = link.sharedReport();
  std::memset(rep, 0, 64);
  rep[0] = link.reportId();
  rep[1] = protocol::kLoaderArea;
  if (!link.setReport(rep))
    return -1;
  for (int gets = 0; gets < kLoaderMaxPages; ++gets) {
    // The previous answer overwrote the buffer; byte 0 of a get selects the report.
    std::memset(rep, 0, 64);
    rep[0] = link.reportId();
    rep[1] = protocol::kLoaderArea;
    if (!link.getReport(rep))
      return -1;
    // The length travels as 16 bits; read unsigned, a "negative" length is just too large.
    const int length = rep[0] | (rep[1] << 8);
    if (length > capacity)
      return -2;
    const int page = static_cast<int8_t>(rep[3]);
    int offset = page * kLoaderPageData;
    for (int k = 0; k < kLoaderPageData && offset < length; ++k, ++offset)
      if (offset >= 0) // a negative page number would write before the buffer
        buffer[offset] = rep[4 + k];
    if (offset >= length)
      return length;
  }
  return -3;
}

int writeFwInfo(Collect* facade, const uint8_t* area, int length, const std::string& path,
                std::string* error) {
  if (length == 0)
    return 0;
  const auto op = facade ? facade->operation() : std::unique_lock<std::recursive_mutex>();
  const DeviceIdentity* u = facade ? &facade->identity() : nullptr;
  const DeviceInfo* info = facade ? &facade->info() : nullptr;
  if (!facade || !u || !info) {
    if (error)
      *error = "writing " + path + ": no controller facade";
    return -1;
  }
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\n"; };
  line("[FW INFO]");
  line("PRODUCT_LINE = " + u->productLine);
  line("LOADER_VER = " + u->loaderName);
  line("USER_NAME = " + u->userFirmwareName);
  line("USER_VER = " + std::to_string(info->userFwMajor) + "." + std::to_string(info->userFwMinor));
  if (u->coreRequired) {
    line("CORE_NAME = " + u->coreFirmwareName);
    line("CORE_VER = " + std::to_string(info->coreFwMajor) + "." +
         std::to_string(info->coreFwMinor));
  }
  if (!(facade->foundVid() == 0x3356 && facade->foundPid() == 0x3003)) {
    line("VID = 0x" + lowerHex(static_cast<uint32_t>(facade->foundVid())));
    line("PID = 0x" + lowerHex(static_cast<uint32_t>(facade->foundPid())));
  }
  line("");
  if (u->mcu2Present) {
    // The second microcontroller may still be starting: ask again before giving up.
    if (u->mcu2VerMajor == 0) {
      facade->readDeviceInfo();
      if (u->mcu2VerMajor == 0) {
        deviceClock().sleepMs(100);
        facade->readDeviceInfo();
      }
    }
    if (u->mcu2Present && u->mcu2VerMajor > 0) {
      line("[MCU2 INFO]");
      line("MCU2_LINE = " + u->mcu2Line);
      line("MCU2_NAME = " + u->mcu2Name);
      line("MCU2_VER = " + std::to_string(u->mcu2VerMajor) + "." + std::to_string(u->mcu2VerMinor));
      line("");
    }
  }
  line("[LD PARAM]");
  // A failed area read (negative length) leaves the section empty.
  const int words = length > 0 ? (length + 3) / 4 : 0;
  for (int i = 0; i < words; ++i) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b) {
      const int at = 4 * i + b;
      // Bytes past the area's end are not the controller's: count them as 0.
      const uint32_t byte = at < length ? area[at] : 0;
      w |= byte << (8 * b);
    }
    line("P" + std::to_string(i) + " = 0x" + lowerHex(w));
  }
  // In the working folder, or where the user named it (kyctl): that folder must exist.
  WriteOptions options;
  options.createFolder = false;
  std::string why;
  if (!writeFileSafely(path, t, &why, options)) {
    if (error)
      *error = "cannot write " + path + ": " + why;
    return -1;
  }
  return 1;
}

// ---- Whole operations ----

ParamExportResult exportParams(Collect* facade, const std::string& path,
                               const std::string& fwInfoPath, LoaderAreaBuffer& buffer) {
  ParamExportResult r;
  Param* p = paramOf(facade);
  if (!p) {
    r.error = "no parameter block";
    return r;
  }
  const auto op = p->operation();
  if (!writeParamFile(path, p->params, &r.error))
    return r;
  r.ok = true;
  const DeviceStep step("loader parameter area (0x56)");
  r.loaderResult = readLoaderArea(*p, buffer.data(), static_cast<int>(buffer.size()));
  r.fwInfoResult = writeFwInfo(facade, buffer.data(), r.loaderResult, fwInfoPath, &r.fwInfoError);
  return r;
}

ParamFileImport importParamsToController(Collect* facade, const std::string& path) {
  ParamFileImport r;
  Param* p = paramOf(facade);
  if (!p) {
    r.parse.error = "no parameter block";
    return r;
  }
  const auto op = p->operation();
  std::vector<ParamEntry> imported = p->params;
  r.parse = importParamFile(path, imported);
  if (!r.parse.ok)
    return r;
  std::vector<std::pair<std::string, int32_t>> values;
  values.reserve(imported.size());
  for (const ParamEntry& e : imported)
    values.emplace_back(e.name, e.value);
  // Only a completely read block goes back to the controller (writeParamValues).
  r.writeResult = writeParamValues(*p, values) == ParamWritten ? 1 : -1;
  return r;
}
