// The virtual controller's own parameter tables (names, types, ranges, block order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One parameter as the controller firmware keeps it. The simulator has its own
// table, apart from the host's, so that a wrong host row fails a test instead of
// being mirrored by the device side.
struct SimParamDef {
  std::string name;
  char type = 'D'; // 'D' decimal, 'H' hexadecimal, 'C' character
  int32_t min = 0;
  int32_t max = 0;
};

// Block (wire) order: 61 KY entries, 44 KYM entries.
const std::vector<SimParamDef>& simParamTable(bool kym);
// Position of name in the variant's block, or -1.
int simParamIndex(bool kym, const std::string& name);
