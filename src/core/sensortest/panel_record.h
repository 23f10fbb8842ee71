// The panel record: everything an analysis needs of one test, kept as "<report>.panel.json".
#pragma once

#include "core/device/dac_block.h"
#include "core/sensortest/configuration.h"
#include "core/sensortest/margin_recorder.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One chip frame as the controller sent it: the header words and rows × cols samples.
struct ChipFrame {
  int type = 0;
  int rows = 0;
  int cols = 0;
  int startPin = 0; // first valid pin
  int endPin = 0;   // end pin (exclusive)
  int rowStart = 0;
  int rowEnd = 0;
  std::vector<uint8_t> data; // row-major, rows × cols

  // Sample of row r, column c; 0 outside the data.
  int at(int r, int c) const {
    if (r < 0 || c < 0 || c >= cols)
      return 0;
    const size_t i = static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c);
    return i < data.size() ? data[i] : 0;
  }
};

// What is wrong with the headers of one list of chip frames, "" when nothing: a chip whose
// pin range (startPin..endPin) does not lie within its columns, whose row range
// (rowStart..rowEnd, the end exclusive) does not lie within the panel's `panelRows` lines,
// or whose columns over its rows (the larger of its own, the last chip's and the panel's)
// exceed what one chip frame holds. Names the chip (from 0) and the field. Whatever it
// accepts, the analyses need memory in proportion to the panel only.
std::string chipFrameProblem(const std::vector<ChipFrame>& chips, int panelRows);

// The chip frames of a DAC table (up to the end of its list).
std::vector<ChipFrame> chipFramesOf(const DacBlock* blocks);

struct PanelRecord {
  QString variant = QStringLiteral("KY"); // "KY" or "KYM"
  QString method = QStringLiteral("single-pass");
  int tx = 0;
  int rx = 0;
  // Firmware names and versions as the controller reported them.
  QString userFirmwareName;
  int userMajor = 0;
  int userMinor = 0;
  QString coreFirmwareName; // empty: the controller has no core firmware
  int coreMajor = 0;
  int coreMinor = 0;
  QString barcode;             // as typed
  QString time;                // ISO 8601
  std::vector<uint8_t> uframe; // TX × RX samples as read (KYM: the 'S' frame)
  std::vector<ChipFrame> chipFrames;
  // Two-pass y pass: the U frame as read (TX × RX like uframe; the analysis transposes
  // it) and the chip frames with the RX lines along their rows. KYM: bank 1.
  std::vector<uint8_t> uframeY;
  std::vector<ChipFrame> chipFramesY;
  std::vector<uint8_t> rxShort;
  bool rxShortValid = false;
  std::vector<uint8_t> txShort;
  bool txShortValid = false;
  int detectionResult = 0; // the detection read's result (1 success; 0 not read)
  ConfigSection config;    // the Test.ini section the test used
  QString resultText;
  QString resultReason;
  // What the verdict was read from: per limit key the extreme of the test, and the limits
  // in force (the section as the method read it, after defaults). Empty in records of
  // before they were kept.
  std::vector<LimitMargin> margins;
  ConfigSection limits;

  QString userFirmwareText() const; // "<name> <major>.<minor>"
  QString coreFirmwareText() const; // empty without a core firmware
};

QJsonObject panelRecordToJson(const PanelRecord& record);
// Reads a record; nothing and *error when it is not one this program can analyse.
std::optional<PanelRecord> panelRecordFromJson(const QJsonObject& o, std::string* error);
// Written by the one writer (UTF-8 JSON); false and *error (why) when it cannot be written.
bool savePanelRecord(const PanelRecord& record, const QString& path, QString* error = nullptr);
std::optional<PanelRecord> loadPanelRecord(const QString& path, std::string* error);
