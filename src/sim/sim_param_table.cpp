// The parameter tables of the virtual controller, one row per parameter as the
// controller documentation lists them: the KY place and range, then the KYM place
// (-1 when KYM has no such parameter) with its type and range.
#include "sim/sim_param_table.h"

#include <algorithm>
#include <limits>

namespace {

// Both controller variants share one row list, from which two block-ordered vectors are made.
// build() takes one side of each row, leaves out rows placed at -1 on that side, and sorts the
// rest by place. simParamTable() builds both vectors on first use and keeps them, and
// simParamIndex() searches them by name. The stored place is dropped after sorting, so a
// parameter's position in the vector is its block position. That works only while the places of
// each side run from 0 without a gap or a repeat.
struct Row {
  // Lookup key in simParamIndex(), and the name that scenario overrides are matched against, so
  // the spelling counts to the letter.
  const char* name;
  int kyIndex; // -1: KYM only
  // Left at 0, like the range, in rows that exist only for KYM; build() skips such rows before it
  // reads them.
  char kyType;
  int32_t kyMin, kyMax;
  int kymIndex; // -1: KY only
  // Kept apart from kyType because the variants can differ: BaseLineN0 is 'D' on KY and 'H' on
  // KYM.
  char kymType;
  int32_t kymMin, kymMax;
};

// Upper limit of Custom, whose range ends only where the int32_t value does.
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// clang-format off
constexpr Row kRows[] = {
  {"edgeEnhanceLeft",    0, 'D', -127, 127,       0, 'D', -100, 100},
  {"edgeEnhanceRight",   1, 'D', -127, 127,       1, 'D', -100, 100},
  {"edgeEnhanceTop",     2, 'D', -127, 127,       2, 'D', -100, 100},
  {"edgeEnhanceBottom",  3, 'D', -127, 127,       3, 'D', -100, 100},
  {"eraserEnable",       4, 'D', 0, 2,           -1, 0, 0, 0},
  {"eraserNumber",       5, 'D', 0, 10,          -1, 0, 0, 0},
  {"eraserBirthNum",     6, 'D', 0, 16,          -1, 0, 0, 0},
  {"eraserForbidNum",    7, 'D', 0, 16,          -1, 0, 0, 0},
  {"eraserArea",         8, 'D', 0, 255,         -1, 0, 0, 0},
  {"eraserThresh",       9, 'D', 0, 127,         -1, 0, 0, 0},
  {"CalibrateMode",     10, 'D', 0, 5,            4, 'D', 0, 5},
  {"left",              11, 'D', 0, 4095,        -1, 0, 0, 0},
  {"right",             12, 'D', 0, 4095,        -1, 0, 0, 0},
  {"top",               13, 'D', 0, 4095,        -1, 0, 0, 0},
  {"bottom",            14, 'D', 0, 4095,        -1, 0, 0, 0},
  {"calibrateX1",       15, 'D', 0, 32767,        5, 'D', 0, 32767},
  {"calibrateY1",       16, 'D', 0, 32767,        6, 'D', 0, 32767},
  {"calibrateX2",       17, 'D', 0, 32767,        7, 'D', 0, 32767},
  {"calibrateY2",       18, 'D', 0, 32767,        8, 'D', 0, 32767},
  {"calibrateX3",       19, 'D', 0, 32767,        9, 'D', 0, 32767},
  {"calibrateY3",       20, 'D', 0, 32767,       10, 'D', 0, 32767},
  {"calibrateX4",       21, 'D', 0, 32767,       11, 'D', 0, 32767},
  {"calibrateY4",       22, 'D', 0, 32767,       12, 'D', 0, 32767},
  {"FoilSize",          23, 'D', 1, 300,         13, 'D', 1, 300},
  {"bsType",            24, 'C', 66, 83,         14, 'C', 66, 83},
  {"threshold",         25, 'D', 4, 120,         15, 'D', 4, 120},
  {"maxiTouch",         26, 'D', 1, 40,          16, 'D', 1, 40},
  {"calibrateX5",       27, 'D', 0, 32767,       -1, 0, 0, 0},
  {"calibrateY5",       28, 'D', 0, 32767,       -1, 0, 0, 0},
  {"userP1",            29, 'D', 0, 32767,       17, 'D', 0, 32767},
  {"txcon1",            30, 'H', 0, 31,          18, 'H', 0, 31},
  {"sencon0",           31, 'H', 0, 255,         19, 'H', 0, 255},
  {"sencon1",           32, 'H', 0, 255,         20, 'H', 0, 255},
  {"sencon2",           33, 'H', 1, 255,         21, 'H', 1, 255},
  {"sencon3",           34, 'H', 0, 255,         22, 'H', 0, 255},
  {"sencon4",           35, 'H', 1, 255,         23, 'H', 1, 255},
  {"calibrateX6",       36, 'D', 0, 32767,       -1, 0, 0, 0},
  {"calibrateY6",       37, 'D', 0, 32767,       -1, 0, 0, 0},
  {"calibrateX7",       38, 'D', 0, 32767,       -1, 0, 0, 0},
  {"calibrateY7",       39, 'D', 0, 32767,       -1, 0, 0, 0},
  {"calibrateX8",       40, 'D', 0, 32767,       -1, 0, 0, 0},
  {"calibrateY8",       41, 'D', 0, 32767,       -1, 0, 0, 0},
  {"calibrateX9",       42, 'D', 0, 32767,       -1, 0, 0, 0},
  {"calibrateY9",       43, 'D', 0, 32767,       -1, 0, 0, 0},
  {"sencon5",           44, 'H', 0, 255,         24, 'H', 0, 255},
  {"fvEnh00",           45, 'D', 0, 255,         25, 'D', 0, 255},
  {"fvEnh10",           46, 'D', 0, 255,         26, 'D', 0, 255},
  {"fvEnh20",           47, 'D', 0, 255,         27, 'D', 0, 255},
  {"fvEnh01",           48, 'D', 0, 255,         28, 'D', 0, 255},
  {"fvEnh11",           49, 'D', 0, 255,         29, 'D', 0, 255},
  {"fvEnh21",           50, 'D', 0, 255,         30, 'D', 0, 255},
  {"fvEnh02",           51, 'D', 0, 255,         31, 'D', 0, 255},
  {"fvEnh12",           52, 'D', 0, 255,         32, 'D', 0, 255},
  {"fvEnh22",           53, 'D', 0, 255,         33, 'D', 0, 255},
  {"RxNoise",           54, 'H', 0, 255,         34, 'H', 0, 255},
  {"BaseLineN0",        55, 'D', 0, 255,         35, 'H', 0, 255},
  {"AntiShakeFirst",    56, 'D', 0, 255,         37, 'D', 0, 255},
  {"AntiShake",         57, 'D', 0, 255,         36, 'D', 0, 255},
  {"MouseRBCount",      58, 'D', 0, 60000,       42, 'D', 0, 60000},
  {"MouseEn",           59, 'D', 0, 255,         43, 'D', 0, 255},
  {"Custom",            60, 'D', 0, kInt32Max,   -1, 0, 0, 0},
  {"txStart",           -1, 0, 0, 0,             38, 'D', 0, 1000},
  {"txCount",           -1, 0, 0, 0,             39, 'D', 0, 1000},
  {"rxStart",           -1, 0, 0, 0,             40, 'D', 0, 1000},
  {"rxCount",           -1, 0, 0, 0,             41, 'D', 0, 1000},
};
// clang-format on

std::vector<SimParamDef> build(bool kym) {
  // The place travels beside the definition because SimParamDef has no field for it, and the sort
  // needs it.
  std::vector<std::pair<int, SimParamDef>> placed;
  for (const Row& r : kRows) {
    // The same flag must choose place, type and range together; for edgeEnhanceLeft it gives
    // -127..127 on KY and -100..100 on KYM.
    const int at = kym ? r.kymIndex : r.kyIndex;
    if (at < 0)
      continue;
    SimParamDef d;
    d.name = r.name;
    d.type = kym ? r.kymType : r.kyType;
    d.min = kym ? r.kymMin : r.kyMin;
    d.max = kym ? r.kymMax : r.kyMax;
    placed.emplace_back(at, d);
  }
  // Needed for KYM, where row order is not block order: AntiShakeFirst (37) stands before
  // AntiShake (36), and MouseRBCount (42) before txStart (38). The KY rows are already in order.
  // Places within one side are unique, so the unstable sort cannot swap equal keys.
  std::sort(placed.begin(), placed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SimParamDef> out;
  for (auto& p : placed)
    out.push_back(std::move(p.second));
  return out;
}

} // namespace

// The first call builds both tables, whichever variant it asks for. Initialisation of
// function-local statics is thread-safe, and the returned reference stays valid until the program
// ends, so callers may hold it without copying.
const std::vector<SimParamDef>& simParamTable(bool kym) {
  static const std::vector<SimParamDef> ky = build(false);
  static const std::vector<SimParamDef> kymTable = build(true);
  return kym ? kymTable : ky;
}

// Linear search with an exact, case-sensitive match. "threshold" gives 25 for KY and 15 for KYM,
// while "txStart" gives -1 for KY. Check for -1 before using the result as a vector index, since a
// cast to size_t would make it huge.
int simParamIndex(bool kym, const std::string& name) {
  const std::vector<SimParamDef>& t = simParamTable(kym);
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].name == name)
      return static_cast<int>(i);
  return -1;
}
