// Checks of edited parameter values (the table editor, kyctl params set, imports).
#pragma once

#include "core/params/param_block.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// ---- Edited values (the table editor and `kyctl params set`) ----

// Outcome of checking an edited value text against its entry.
enum class ParamEditCheck {
  Ok,           // value holds the parsed number, inside min..max
  BadCharacter, // a character outside 0-9 and "-" (plus a-f/A-F and a leading "0x" or
                // "0X" for hexadecimal)
  OutOfRange,   // parsed, but outside min..max (or not a number that fits 32 bits)
};

// Character helpers shared by edited values and parameter files.
int paramHexDigit(char c); // 0..15, or -1 for a character that is not a hexadecimal digit
bool paramDecimalDigit(char c);
std::string paramUpperHex(int32_t v); // two's complement for negatives

struct ParamEdit {
  ParamEditCheck check = ParamEditCheck::Ok;
  int32_t value = 0;
};

// Whether every character of text is allowed for the entry's type.
bool paramTextCharactersAllowed(const ParamEntry& e, const std::string& text);
// Parses an edited text: hexadecimal entries (after an optional "0x") digit by digit from
// the right, others as a decimal integer (text that is not an integer counts as 0).
// Numbers that do not fit 32 bits, and a hexadecimal text holding "-", give a
// value outside every range so that the range check refuses them.
int64_t parseParamText(const ParamEntry& e, const std::string& text);
// Character check, parse and range check in that order.
ParamEdit checkParamText(const ParamEntry& e, const std::string& text);
// The text put back into a refused cell: upper-case hexadecimal or decimal.
std::string paramRestoreText(const ParamEntry& e);
// name + " should be " + min + " to " + max.
std::string paramRangeMessage(const ParamEntry& e);
// "Successfully changed NAME from OLD to NEW".
std::string paramChangedMessage(const std::string& name, int32_t oldValue, int32_t newValue);

// ---- The one write of the parameter block ----

// Results of writeParamValues.
enum ParamWriteResult {
  ParamWritten = 1,
  ParamWriteFailed = -1,     // writeBlock failed; the block keeps the new values
  ParamBlockIncomplete = -2, // never read completely: nothing stored or sent
  ParamUnknownName = -3,     // a name the block does not hold: nothing stored or sent
};
// Every write of the block goes through here (table edits, the board type, several
// entries at once, imports). A block that was never read completely is refused: its
// missing entries would reach the controller as unreported zeros. Otherwise each value
// is stored into its named entry (marked changed when it differs) and the whole block
// is written, also when no value changed. *unknown names the entry that was not found.
int writeParamValues(Param& block, const std::vector<std::pair<std::string, int32_t>>& values,
                     std::string* unknown = nullptr);

// Stores a checked value into params[index] and writes the whole block (also
// when the value is unchanged, as the table does) through writeParamValues.
struct ParamApplyResult {
  bool changed = false; // the value differed and was stored
  bool written = false; // writeBlock succeeded
  int32_t oldValue = 0;
  int32_t newValue = 0;
};
ParamApplyResult applyParamValue(Param& block, int index, int32_t value);
