// kyctl params: list, read, change, export and import the parameter block.
#include "cli/cli.h"

#include "core/device/collect.h"
#include "core/link/device_error.h"
#include "core/params/param_block.h"
#include "core/params/param_files.h"

#include <QJsonArray>
#include <QJsonObject>

namespace cli {

namespace {

// Lists, reads, changes, exports and imports the controller's parameters by name. The subcommands
// work on the block the facade read while the session was opened, and openBlock is the common
// gate: it refuses a missing or incomplete block and, for set and import, asks for the application
// firmware. Single values are looked up through reportedEntry; changes, exports and imports then
// go through the session. Each subcommand turns its result into an exit status and prints JSON or
// plain text.
QJsonObject entryJson(const ParamEntry& e) {
  return QJsonObject{{"name", QString::fromStdString(e.name)},
                     {"value", e.value},
                     {"text", QString::fromStdString(paramValueText(e))},
                     {"type", e.type},
                     {"min", e.min},
                     {"max", e.max},
                     {"valid", e.valid}};
}

// The block of the controller, read by the facade at set-up; nullptr after printing why.
// A block about to be written needs the application firmware.
Param* openBlock(Context& ctx, bool forWriting = false) {
  if (!(forWriting ? ctx.openApplication() : ctx.open()))
    return nullptr;
  Param* p = paramOf(ctx.session.facade());
  // The number of entries must equal the block's declared size; a partly read block is treated
  // like none. The pointer returned belongs to the facade, so callers must not delete it.
  if (!p || static_cast<int>(p->params.size()) != p->blockSize()) {
    failStep("reading the parameter block failed");
    return nullptr;
  }
  return p;
}

// Index of a parameter the controller reports, or -1 after printing why not.
int reportedEntry(const Param& p, const std::string& name) {
  const int idx = findParamEntry(p.params, name);
  if (idx < 0) {
    fail(DataError, "no parameter named " + name + " in this controller's block");
    return -1;
  }
  // An entry may be in the block and still be marked as not reported. Such entries are refused for
  // get and set, left out of the text list, and shown in the JSON list with "valid" false.
  if (!p.params[static_cast<size_t>(idx)].valid) {
    fail(DataError, "the controller does not report " + name);
    return -1;
  }
  return idx;
}

int list(Context& ctx) {
  const Param* p = openBlock(ctx);
  if (!p)
    return DataError;
  if (ctx.json) {
    QJsonArray a;
    for (const ParamEntry& e : p->params)
      a.append(entryJson(e));
    printJson(a);
    return Ok;
  }
  // The text list shows only reported entries, whereas the JSON list above has the whole block.
  for (const ParamEntry& e : p->params)
    if (e.valid)
      printLine(e.name + " = " + paramValueText(e));
  return Ok;
}

int get(Context& ctx, const std::string& name) {
  const Param* p = openBlock(ctx);
  if (!p)
    return DataError;
  const int idx = reportedEntry(*p, name);
  if (idx < 0)
    return DataError;
  // The index was checked by reportedEntry, so it lies inside params. Text output is the bare
  // value without the name; JSON has the limits and type as well.
  const ParamEntry& e = p->params[static_cast<size_t>(idx)];
  if (ctx.json)
    printJson(entryJson(e));
  else
    printLine(paramValueText(e));
  return Ok;
}

int set(Context& ctx, const std::string& name, std::string text) {
  Param* p = openBlock(ctx, true);
  if (!p)
    return DataError;
  const int idx = reportedEntry(*p, name);
  if (idx < 0)
    return DataError;
  const ParamEntry& e = p->params[static_cast<size_t>(idx)];
  // The board type is chosen by name in the desktop tool; accept its names and
  // characters here too, and check their codes like any other value.
  if (e.type == ParamChar) {
    // The order of the two steps matters. A board name first becomes its one-character code, and
    // the step below then turns that character into a decimal number for the check.
    for (const BoardTypeName& b : kBoardTypes)
      if (text == b.name)
        text = std::string(1, static_cast<char>(b.type));
    // A single character that is no digit is replaced by its code, so "A" becomes "65". A single
    // digit stays as typed: "7" means the value 7, not the character code 55.
    if (text.size() == 1 && !(text[0] >= '0' && text[0] <= '9'))
      text = std::to_string(static_cast<unsigned char>(text[0]));
  }
  // The text is checked against this entry's type and limits before anything is sent. A message
  // about a bad character quotes the text as it stands after the conversions above.
  const ParamEdit edit = checkParamText(e, text);
  if (edit.check == ParamEditCheck::BadCharacter)
    return fail(DataError, "\"" + text + "\" is not a valid " +
                               (e.type == ParamHex ? "hexadecimal" : "decimal") + " value for " +
                               name);
  if (edit.check == ParamEditCheck::OutOfRange)
    return fail(DataError, paramRangeMessage(e));
  // The session is given the name and the checked number, not the index. The result carries the
  // old and new values, so the output does not depend on the entry after the write.
  const ParamApplyResult r = ctx.session.setParam(name, edit.value);
  if (!r.written)
    return failStep("writing the parameter block failed");
  // JSON reports the outcome either way through "changed"; in text mode an unchanged value prints
  // nothing and still exits with Ok.
  if (ctx.json)
    printJson(QJsonObject{{"name", QString::fromStdString(name)},
                          {"old", r.oldValue},
                          {"value", r.newValue},
                          {"changed", r.changed}});
  else if (r.changed)
    printLine(paramChangedMessage(name, r.oldValue, r.newValue));
  return Ok;
}

int exportFile(Context& ctx, const std::string& path, const std::string& fwInfoPath) {
  // Called only for its checks and its message; the export itself goes through the session.
  if (!openBlock(ctx))
    return DataError;
  const ParamExportResult r = ctx.session.exportParams(path, fwInfoPath);
  if (!r.ok)
    return fail(DataError, r.error);
  // By this point the parameter file exists, so later failures say what was written and still exit
  // with an error. A negative result means a failure, while 0 means no firmware information was
  // written and is not an error.
  if (r.fwInfoResult < 0)
    return fail(DataError, "parameters written to " + path + ", but " + r.fwInfoError);
  // FW.ini keeps its empty "[LD PARAM]" section when the loader area could not be read;
  // the export is then not complete, and kyctl says so.
  if (r.loaderResult < 0)
    return fail(DataError, "parameters written to " + path + ", firmware information written to " +
                               fwInfoPath + " without the loader parameter area: " +
                               deviceErrorOr("loader parameter area (0x56): read failed (" +
                                             std::to_string(r.loaderResult) + ")"));
  std::string area;
  if (r.loaderResult < 0)
    area = "loader parameter area not read (" + std::to_string(r.loaderResult) + ")";
  else
    area = "loader parameter area " + std::to_string(r.loaderResult) + " bytes";
  if (ctx.json) {
    // "fwInfo" is null when no firmware file was written. "loaderArea" is the byte count, so a
    // result of 256 appears as 256 here and as "256 bytes" in the text.
    printJson(
        QJsonObject{{"file", QString::fromStdString(path)},
                    {"fwInfo", r.fwInfoResult > 0 ? QJsonValue(QString::fromStdString(fwInfoPath))
                                                  : QJsonValue()},
                    {"loaderArea", r.loaderResult}});
  } else {
    printLine("parameters written to " + path);
    printLine(r.fwInfoResult > 0
                  ? "firmware information written to " + fwInfoPath + " (" + area + ")"
                  : "no firmware information written (" + area + ")");
  }
  return Ok;
}

int importFile(Context& ctx, const std::string& path) {
  // The controller and its firmware mode are checked before the file is read, so without a
  // suitable controller a faulty file is not reported.
  if (!openBlock(ctx, true))
    return DataError;
  // One call parses and writes. The parse result has to be looked at first, because a file that
  // failed to parse wrote nothing; ignored lines are only counted and do not fail the import.
  const ParamFileImport r = ctx.session.importParams(path);
  if (!r.parse.ok)
    return fail(DataError, r.parse.error + "; nothing written");
  if (r.writeResult < 0)
    return failStep("writing the parameter block failed");
  if (ctx.json)
    printJson(QJsonObject{{"file", QString::fromStdString(path)},
                          {"applied", r.parse.applied},
                          {"ignored", r.parse.ignored}});
  else
    printLine("imported " + std::to_string(r.parse.applied) + " parameters from " + path + " (" +
              std::to_string(r.parse.ignored) + " lines ignored)");
  return Ok;
}

} // namespace

int runParams(Context& ctx, const std::vector<std::string>& args) {
  // With no arguments the command lists the block. The subcommands below want an exact argument
  // count, so "params get" without a name ends at the last usage message.
  if (args.empty())
    return list(ctx);
  const std::string& sub = args[0];
  if (sub == "get" && args.size() == 2)
    return get(ctx, args[1]);
  if (sub == "set" && args.size() == 3)
    return set(ctx, args[1], args[2]);
  if (sub == "import" && args.size() == 2)
    return importFile(ctx, args[1]);
  if (sub == "export") {
    std::string path;
    std::string fwInfo = "FW.ini";
    // The file name and --fw-info may come in either order. The option takes the next argument
    // whatever it looks like, while a second file name, an empty one or one starting with "-" is
    // refused.
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--fw-info") {
        if (i + 1 >= args.size())
          return fail(UsageError, "--fw-info needs a file name");
        fwInfo = args[++i];
      } else if (path.empty() && !args[i].empty() && args[i][0] != '-') {
        path = args[i];
      } else {
        return fail(UsageError, "unknown params export argument " + args[i]);
      }
    }
    // Reached, for example, by "params export --fw-info F.ini", which names only the second file.
    if (path.empty())
      return fail(UsageError, "params export needs a file name");
    return exportFile(ctx, path, fwInfo);
  }
  return fail(UsageError, "unknown params arguments (see kyctl params --help)");
}

} // namespace cli
