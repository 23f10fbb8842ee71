// kyctl params: the parameter block.
#include "cli.h"

#include "core/device/collect.h"
#include "core/params/param_block.h"

#include <QJsonArray>
#include <QJsonObject>

namespace cli {

int runParams(Context& ctx, const std::vector<std::string>& args) {
  if (!args.empty())
    return fail(UsageError, "unknown params arguments (see kyctl params --help)");
  if (!ctx.open())
    return DataError;
  const Param* p = currentParam();
  if (!p || p->params.empty())
    return fail(DataError, "reading the parameter block failed");
  if (ctx.json) {
    QJsonArray a;
    for (const ParamEntry& e : p->params)
      a.append(QJsonObject{{"name", QString::fromStdString(e.name)},
                           {"value", e.value},
                           {"type", e.type},
                           {"min", e.min},
                           {"max", e.max},
                           {"valid", e.valid}});
    printJson(a);
    return Ok;
  }
  for (const ParamEntry& e : p->params)
    if (e.valid)
      printLine(e.name + " = " + paramValueText(e));
  return Ok;
}

}  // namespace cli
