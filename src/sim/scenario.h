// Scenarios of the virtual controller: built-in profiles and JSON scenario files.
#pragma once

#include <QJsonObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct SimFault {
  enum Op { Set, Get, Out, In, Unplug, Replug };
  Op op = Set;
  int after = 0; // the (after+1)-th exchange of that kind is the first to fail
  int count = 1; // how many fail (Set/Get/Out/In only)
  // Set/Get/Out/In: only exchanges of this command count (byte 1 of a set or output; a
  // get or input counts for the command of the last set). -1: every exchange counts.
  int command = -1;
};

struct SimFirmware {
  std::string name;
  int major = 0;
  int minor = 0;
};

struct SimMcu2 {
  std::string name;
  std::string line;
  int major = 0;
  int minor = 0;
};

struct Scenario {
  std::string variant = "KY"; // "KY" or "KYM"
  uint16_t vid = 0x3356;
  uint16_t pid = 0x3003; // application mode; loader mode enumerates as 0x5003
  int usage = 1;         // 1 → report ID 3, 0x53 → report ID 0x53
  bool vendorCollectionFirst = false;
  std::string identity = "Mirelvatone Product";
  std::string productLine = "KY";
  std::string loaderName = "L1";
  std::string mode = "app"; // "app" or "loader"
  SimFirmware userFirmware;
  std::optional<SimFirmware> coreFirmware;
  int tx = 40;
  int rx = 24;
  int fps = 120;
  int threshold = 30;
  int points = 10;
  int resolution = 16; // 8, 16 or 32 (coordinate resolution code)
  bool touchEnabled = true;
  int dataReady = 1;
  // "dataReadyAfterMs": with dataReady 0, the flag rises this many device-clock
  // milliseconds after the controller starts (-1: it never rises by itself).
  int dataReadyAfterMs = -1;
  int modeFlags = 0;
  int timerStart = 100; // KYM power-on timer at start
  int blockSize = 2048; // KYM loader block size
  std::optional<SimMcu2> mcu2;
  std::string pcbId;
  std::map<std::string, int> params;
  std::vector<std::string> invalidParams;
  std::optional<int> kymReadStatus; // byte 2 of KYM parameter read answers
  std::vector<SimFault> faults;
  int latencyMs = 0; // per exchange, real clock only
  // "openError": the system error with which opening the controller's interface fails
  // (13 = EACCES: present, but this user may not open it, as without the package's udev
  // rule); 0 opens normally. The interface is still enumerated.
  int openError = 0;
  // Where the controller writes its state when it goes away (empty: nowhere): the
  // parameter block, touch output, scan direction, mode, firmware and stored tables, as
  // JSON. Scripts that compare runs read it (scripts/fault-sweep).
  std::string stateFile;
  // "path" and "port" of an entry of "controllers": where the controller enumerates and
  // its USB port chain. Also the names of its use lock.
  std::string path = "sim:controller";
  std::string port = "sim-1";
  // "controllers": [ {...}, {...} ] presents several controllers at once, each entry a
  // scenario of its own (a "profile" and any other key) plus "path" and "port" (defaults
  // "sim:controller<N>" and "sim-<N>", N from 1). Paths and ports must differ; a scenario
  // with "controllers" has no other key. Parsed, the scenario is the first entry and holds
  // them all here, in order; empty for a scenario of one controller.
  std::vector<Scenario> controllers;
  // The whole JSON object, for keys read by the panel and other device modules.
  QJsonObject raw;
};

// "ky", "kym" or a JSON file path. false and *error on failure.
bool loadScenario(const std::string& nameOrPath, Scenario* out, std::string* error);
bool parseScenario(const QByteArray& json, Scenario* out, std::string* error);
// Checks the sensor-test keys of a scenario ("sensorTest"); false and *error naming the key.
bool checkSensorTestKeys(const QJsonObject& scenario, std::string* error);
Scenario builtinScenario(const std::string& name);
// Device modules check their own scenario keys (parseScenario refuses a scenario they refuse).
// The calibration module (sim_calibration.cpp) reads "calibration" (the target sequence)
// and the accuracy check's touches:
//   "verifyOffset": [dx, dy]   each verification touch lands at its target plus this, in
//                              screen pixels (-10000..10000; default [0, 0])
//   "verifyMisclicks": N       the first N touches land half a screen away (0..100)
//   "verifyScreen": [W, H]     the screen the targets are on (default [1920, 1080])
// With "verifyOffset" or "verifyMisclicks" present the point list (0x51) answers these
// touches instead of "touches".
bool checkCalibrationScenario(const QJsonObject& raw, std::string* error);
bool checkKeyRegionScenario(const QJsonObject& raw, std::string* error);
