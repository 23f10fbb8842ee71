// The update configuration "kyctrl.conf": trimmed key = value lines, later lines win.
#pragma once

#include <map>
#include <string>

namespace updateConfig {
// Parses configuration text (the file's content).
std::map<std::string, std::string> parse(const std::string& text);
// The process-wide map, read from "kyctrl.conf" in the working folder on first use.
const std::map<std::string, std::string>& map();
// The trimmed value of key; empty when absent.
std::string value(const std::string& key);
// Forgets the map so the next use reads the file again (tests).
void reset();
} // namespace updateConfig
