// Fuzzes the parameter-file import: any text is either applied whole or refused whole.
#include "core/params/param_block.h"
#include "core/params/param_files.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto* table : {&kyParamTable(), &kymParamTable()}) {
    std::vector<ParamEntry> params = *table;
    for (size_t i = 0; i < params.size(); ++i)
      params[i].value = static_cast<int32_t>(i * 7);
    const std::vector<ParamEntry> before = params;
    const ParamImportResult r = importParamText(text, params);
    if (params.size() != before.size())
      __builtin_trap();
    bool changed = false;
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].name != before[i].name || params[i].valid != before[i].valid)
        __builtin_trap();
      changed |= params[i].value != before[i].value;
    }
    // A refusal leaves the list as it was and says why.
    if (!r.ok && (changed || r.error.empty()))
      __builtin_trap();
  }
  return 0;
}
