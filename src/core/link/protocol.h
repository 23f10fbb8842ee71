// The controller protocol's report IDs and command codes, named once for the host and the
// virtual controller alike.
#pragma once

#include <cstdint>

// A request carries the report ID in byte 0 and the command code in byte 1; its answer
// (a Get Feature of the same report ID, or KYM input reports) follows the command. A
// frame read has no code of its own: the frame kind 'R', 'S' or 'U' is the command.
namespace protocol {

// ---- Report IDs and the collections that carry them ----
constexpr uint16_t kUsagePage = 0xFF00;      // the vendor page of the controller's collections
constexpr uint8_t kKyReportId = 0x03;        // KY controllers: feature reports (usage 1)
constexpr uint16_t kKyUsage = 0x01;          // the collection of KY feature reports
constexpr uint8_t kKymReportId = 0x53;       // KYM controllers: feature, output, input reports
constexpr uint16_t kKymUsage = 0x53;         // the collection of KYM reports
constexpr uint8_t kKeyRegionReportId = 0x09; // touch-key region output and input reports

// ---- Commands ----
constexpr uint8_t kTouchEnable = 0x01;       // touch output on (byte 2 = 1) or off (0)
constexpr uint8_t kCalibrationStart = 0x02;  // starts the calibration
constexpr uint8_t kCalibrationWrite = 0x03;  // the calibration record, bytes 2..11
constexpr uint8_t kFirmwareBegin = 0x0B;     // loader: a part's length, before its data
constexpr uint8_t kFirmwareData = 0x0C;      // loader: firmware data (KY feature, KYM output)
constexpr uint8_t kPartControl = 0x0D;       // loader: erase, commit or finish (byte 2, below)
constexpr uint8_t kParamWritePage = 0x0F;    // one page of the parameter block written
constexpr uint8_t kScanDirection = 0x11;     // test mode's scan direction (byte 2: 0 or 1)
constexpr uint8_t kDetectionStart = 0x13;    // starts the short-circuit detection read
constexpr uint8_t kDeviceInfo = 0x50;        // device information (counts, versions, flags)
constexpr uint8_t kPointList = 0x51;         // the current touch points
constexpr uint8_t kCalibrationStatus = 0x54; // the calibration's target and progress
constexpr uint8_t kLoaderArea = 0x56;        // loader parameter area, paged
constexpr uint8_t kPcbId = 0x57;             // the PCB identifier
constexpr uint8_t kEnterLoader = 0x59;       // restart into the loader (guard in bytes 2..63)
constexpr uint8_t kReadBackBegin = 0x5A;     // loader: read the written part back
constexpr uint8_t kCopyStatus = 0x5C;        // loader (KY): has the part been copied ('c')?
constexpr uint8_t kIdentity = 0x5D;          // identity strings, mode word, loader details
constexpr uint8_t kParamReadPage = 0x5E;     // one page of the parameter block read
constexpr uint8_t kFrameSetHeader = 0x60;    // frame set (DAC table): a block's header
constexpr uint8_t kFrameSetData = 0x61;      // frame set (DAC table): the blocks' data
constexpr uint8_t kDetectionData = 0x63;     // KY detection: the data, once ready
constexpr uint8_t kSerialLog = 0x64;         // the controller's serial-port log
// On the touch-key region report ID the same codes mean other things.
constexpr uint8_t kKeyRegionWrite = 0x63; // key regions sent to the controller
constexpr uint8_t kKeyRegionRead = 0x64;  // key regions asked of the controller
constexpr uint8_t kKeyRegionLast = 99;    // packet number (byte 2) of the last packet

// ---- Byte 2 of kPartControl ----
constexpr uint8_t kKymErase = 0;     // KYM: erase before the packets
constexpr uint8_t kKymFinish = 1;    // KYM: the update is done, restart
constexpr uint8_t kKyCommitCore = 2; // KY: copy the staged core part
constexpr uint8_t kKyCommitUser = 3; // KY: copy the staged user part
constexpr uint8_t kKyFinish = 4;     // KY: the update is done, restart

// ---- Part codes of KYM firmware data packets (byte 3 of kFirmwareData) ----
constexpr uint8_t kKymPartCore = 4;
constexpr uint8_t kKymPartUser = 5;

} // namespace protocol
