// Checks of edited parameter values and the whole-block write of one change.
#include "core/params/param_edit.h"

#include "core/link/usb_hid.h"

#include <cstdio>
#include <limits>

namespace {

// Beyond every entry's range, so that the range check refuses such text.
constexpr int64_t kNotAValue = std::numeric_limits<int64_t>::min();
constexpr int64_t kTooLarge = std::numeric_limits<int64_t>::max();

// A hexadecimal value may be written with the "0x" (or "0X") it is often given with; the
// digits follow it.
std::string withoutHexPrefix(const ParamEntry& e, const std::string& text) {
  // Something must follow the prefix: "0x1F" becomes "1F", but a bare "0x" stays whole and is
  // refused for its "x".
  if (e.type == ParamHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return text.substr(2);
  return text;
}

} // namespace

int paramHexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool paramDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string paramUpperHex(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(v));
  return buf;
}

// Looks at single characters only, not at their order: "5-3" passes here and is left to the
// parser, and so does an empty text.
bool paramTextCharactersAllowed(const ParamEntry& e, const std::string& text) {
  for (char c : withoutHexPrefix(e, text)) {
    if (paramDecimalDigit(c) || c == '-')
      continue;
    if (e.type == ParamHex && paramHexDigit(c) >= 0)
      continue;
    return false;
  }
  return true;
}

// For "1F" the F gives 15 and the 1 gives 1 << 4 = 16, together 31. The result is 64 bits wide so
// that numbers too large for an entry reach the range check unwrapped.
int64_t parseParamText(const ParamEntry& e, const std::string& given) {
  const std::string text = withoutHexPrefix(e, given);
  if (e.type == ParamHex) {
    // Digit by digit from the right, each worth 16 times the one to its right.
    int64_t value = 0;
    int position = 0;
    for (auto it = text.rbegin(); it != text.rend(); ++it, ++position) {
      const int d = paramHexDigit(*it);
      if (d < 0)
        return kNotAValue;
      // Zeros are skipped before the length test, so leading zeros do no harm: "000000001" is 1,
      // though it has nine digits.
      if (d == 0)
        continue;
      // Eight digits fill 32 bits. "FFFFFFFF" still parses, as 4294967295 and not as -1, and the
      // range check then refuses it.
      if (position >= 8)
        return kTooLarge;
      value += static_cast<int64_t>(d) << (4 * position);
    }
    return value;
  }
  // Decimal: an optional "-" and digits; anything else counts as 0.
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative)
    i = 1;
  // An empty text or a lone "-" counts as 0, which passes only where the entry's range includes 0.
  if (i == text.size())
    return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!paramDecimalDigit(text[i]))
      return 0;
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, so value cannot overflow. The limit is 2147483648, one above the
    // largest int32, so that "-2147483648" can be parsed.
    if (value > std::numeric_limits<int32_t>::max() + int64_t(1))
      return negative ? kNotAValue : kTooLarge;
  }
  return negative ? -value : value;
}

ParamEdit checkParamText(const ParamEntry& e, const std::string& text) {
  ParamEdit r;
  if (!paramTextCharactersAllowed(e, text)) {
    r.check = ParamEditCheck::BadCharacter;
    return r;
  }
  const int64_t v = parseParamText(e, text);
  if (v < e.min || v > e.max) {
    r.check = ParamEditCheck::OutOfRange;
    return r;
  }
  // The cast loses nothing, because v lies between two int32 bounds. For a refused text value
  // stays 0, so callers must look at check first.
  r.value = static_cast<int32_t>(v);
  return r;
}

std::string paramRestoreText(const ParamEntry& e) {
  return e.type == ParamHex ? paramUpperHex(e.value) : std::to_string(e.value);
}

// The bounds are decimal for hexadecimal entries too: "txcon1" reads "should be 0 to 31", while
// its largest input is 1F.
std::string paramRangeMessage(const ParamEntry& e) {
  return e.name + " should be " + std::to_string(e.min) + " to " + std::to_string(e.max);
}

std::string paramChangedMessage(const std::string& name, int32_t oldValue, int32_t newValue) {
  return "Successfully changed " + name + " from " + std::to_string(oldValue) + " to " +
         std::to_string(newValue);
}

// Works in two passes, first finding all names and then storing, so an unknown name late in the
// list cannot leave the block half changed. Ranges are not checked here.
int writeParamValues(Param& block, const std::vector<std::pair<std::string, int32_t>>& values,
                     std::string* unknown) {
  const auto op = block.operation();
  if (static_cast<int>(block.params.size()) != block.blockSize())
    return ParamBlockIncomplete;
  std::vector<size_t> indices;
  indices.reserve(values.size());
  for (const auto& v : values) {
    const int idx = findParamEntry(block.params, v.first);
    if (idx < 0) {
      if (unknown)
        *unknown = v.first;
      return ParamUnknownName;
    }
    indices.push_back(static_cast<size_t>(idx));
  }
  for (size_t i = 0; i < values.size(); ++i) {
    ParamEntry& e = block.params[indices[i]];
    // If a name is given twice, the later value wins. The changed mark is only set here, never
    // cleared, not even after a successful write.
    if (e.value != values[i].second) {
      e.value = values[i].second;
      e.changed = true;
    }
  }
  return block.writeBlock(block.params) > 0 ? ParamWritten : ParamWriteFailed;
}

ParamApplyResult applyParamValue(Param& block, int index, int32_t value) {
  const auto op = block.operation();
  ParamApplyResult r;
  if (index < 0 || index >= static_cast<int>(block.params.size()))
    return r;
  const ParamEntry& e = block.params[static_cast<size_t>(index)];
  // Copied now because e refers into block.params, where the call below overwrites the value.
  const int32_t old = e.value;
  const int w = writeParamValues(block, {{e.name, value}});
  if (w == ParamBlockIncomplete || w == ParamUnknownName)
    return r;
  // From here on the value has been stored, so changed can be true while written is false.
  r.oldValue = old;
  r.newValue = value;
  r.changed = value != old;
  r.written = w == ParamWritten;
  return r;
}
