// Parameter files, the loader parameter area and "FW.ini".
#pragma once

#include "core/params/param_block.h"
#include "core/params/param_edit.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// ---- Parameter files ----

// One "NAME = VALUE" line per valid entry, in block order: decimal, upper-case
// hexadecimal (two's complement for negatives) or the character of the low byte.
std::string formatParamFile(const std::vector<ParamEntry>& params);
// Creates or replaces path with formatParamFile (the one writer): false and *error on
// failure, and when path is there but not a regular file (a link, a FIFO, a device).
bool writeParamFile(const std::string& path, const std::vector<ParamEntry>& params,
                    std::string* error);

// Longest line an import accepts (characters, line end excluded).
constexpr int kParamFileMaxLine = 99;

struct ParamImportResult {
  bool ok = false;    // false: the file was refused and the list left unchanged
  bool opened = true; // false: the file could not be read at all
  std::string error;  // why it was refused, naming the file and the line
  int applied = 0;    // lines that set a parameter
  int ignored = 0;    // lines whose key names no parameter (or is empty)
};
// Applies the lines of text to params, all or nothing: a line longer than
// kParamFileMaxLine, a value that is not a valid number for its entry's type, a
// value outside the entry's min..max (unless it equals the value params already
// holds: an exported file always imports), or a text in which no line names a
// parameter refuses the whole text and leaves params unchanged. Keys match names
// exactly; a leading UTF-8 byte-order mark is skipped; `valid` flags are not
// touched. Control bytes of the file appear escaped (\xNN) in the error.
ParamImportResult importParamText(const std::string& text, std::vector<ParamEntry>& params,
                                  const std::string& sourceName = "parameter file");
// Reads path and applies it with importParamText; a file that cannot be read is refused.
ParamImportResult importParamFile(const std::string& path, std::vector<ParamEntry>& params);

// ---- Loader parameter area and firmware information ----

constexpr int kLoaderAreaCapacity = 2108;
using LoaderAreaBuffer = std::array<uint8_t, kLoaderAreaCapacity>;

// Command 0x56 paged read into buffer (capacity bytes). Results: L (>= 0, the
// area's length) on success; -1 not connected or a failed exchange; -2 when L
// exceeds the capacity; -3 after 32 pages without reaching L.
int readLoaderArea(USB_HID& link, uint8_t* buffer, int capacity);

// Writes the firmware-information file at path from the current facade's
// identity and device information, the connection's VID/PID and the loader area
// (length from readLoaderArea; a negative result gives an empty "[LD PARAM]"
// section, 0 writes nothing). 1 written, 0 nothing to write (length 0),
// -1 the file could not be written or there is no facade (*error says which). The
// identity and versions are those of facade (null: none).
int writeFwInfo(Collect* facade, const uint8_t* area, int length, const std::string& path,
                std::string* error);

// ---- Whole operations shared by the main window and kyctl ----

struct ParamExportResult {
  bool ok = false;      // the parameter file was written
  std::string error;    // why not
  int loaderResult = 0; // readLoaderArea's result
  int fwInfoResult = 0; // writeFwInfo's result
  std::string fwInfoError;
};
// Writes the parameter file of facade's block, then reads the loader area into buffer and
// writes the firmware-information file at fwInfoPath.
ParamExportResult exportParams(Collect* facade, const std::string& path,
                               const std::string& fwInfoPath, LoaderAreaBuffer& buffer);

struct ParamFileImport {
  ParamImportResult parse; // the file's outcome; nothing more happens when refused
  int writeResult = 0;     // writeBlock's result (0 when not attempted)
};
// Imports path into a copy of facade's block and, when the file is accepted, stores and
// writes them through writeParamValues (writeResult 1 / -1).
ParamFileImport importParamsToController(Collect* facade, const std::string& path);
