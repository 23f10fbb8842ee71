// Reads "kyctrl.conf" once per process.
#include "core/update/update_config.h"

#include "core/link/diagnostics.h"
#include "core/link/regular_file.h"

#include <mutex>
#include <sstream>

namespace {
// Keeps the pairs of kyctrl.conf in one map for the process. value() looks keys up through map(),
// which reads and parses the file under the mutex on first use; reset() empties the map so that
// the next call reads again.
std::mutex configMutex;
bool loaded = false;
std::map<std::string, std::string> configMap;

std::string trim(const std::string& s) {
  static const char* ws = " \t\n\v\f\r";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos)
    return std::string();
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}
} // namespace

namespace updateConfig {

std::map<std::string, std::string> parse(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so "a = b = c" gives key "a" and value "b = c". Lines without one
    // are skipped.
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    out[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return out;
}

const std::map<std::string, std::string>& map() {
  std::lock_guard<std::mutex> lock(configMutex);
  if (!loaded) {
    // Set before the read, so a missing or refused file is not tried again, nor warned about
    // twice, until reset().
    loaded = true;
    // A few lines; never a FIFO or a device in its place.
    constexpr size_t kMaxConfBytes = 1 << 20;
    std::string text;
    std::string why;
    bool missing = false;
    if (checkRegularFile("kyctrl.conf", kMaxConfBytes, &why, &missing) &&
        readRegularFile("kyctrl.conf", kMaxConfBytes, &text, &why))
      configMap = parse(text);
    else if (!missing)
      warnPrintf("kyctrl.conf: %s; not read\n", why.c_str());
  }
  return configMap;
}

std::string value(const std::string& key) {
  const auto& m = map();
  const auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

void reset() {
  std::lock_guard<std::mutex> lock(configMutex);
  loaded = false;
  configMap.clear();
}

} // namespace updateConfig
