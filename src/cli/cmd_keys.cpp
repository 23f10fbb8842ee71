// kyctl keys: read, write and check the touch-key region table and its CSV files.
#include "cli/cli.h"

#include "core/keyregions/key_table.h"
#include "core/keyregions/key_transfer.h"
#include "core/link/device_error.h"
#include "core/link/file_writer.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace cli {

namespace {

// Moves the touch-key region table between the controller, CSV files and the terminal. The
// subcommands share one in-memory table: read fills it from the controller, write and check fill
// it from a file through loadChecked, and the same JSON and text printers show it. A file is
// parsed, sorted and checked in full before the controller is opened, so a refused file sends
// nothing. A write counts as done only after the table has been read back and compared equal.
const char* const kColumnNames[kKeyColumns] = {"X1", "X2", "Y1", "Y2", "K1", "K2", "K3", "K4"};

// The plate appears twice, as display text and as the raw byte, and each region carries its key
// names beside the modifier and key code numbers. Regions keep the table's order.
QJsonObject tableJson(const KeyRegionTable& t) {
  QJsonArray regions;
  for (const KeyRegion& r : t.regions)
    regions.append(QJsonObject{{"x1", r.x1},
                               {"y1", r.y1},
                               {"x2", r.x2},
                               {"y2", r.y2},
                               {"modifiers", r.modifiers},
                               {"keyCode", r.keyCode},
                               {"keys", QJsonArray::fromStringList(keyNamesOf(r))}});
  return QJsonObject{
      {"plate", plateTextFor(t.plate)}, {"plateByte", t.plate}, {"regions", regions}};
}

void printTable(const KeyRegionTable& t) {
  printLine("plate " + plateTextFor(t.plate).toStdString() + ", " +
            std::to_string(t.regions.size()) + " regions");
  // The grid is indexed with the region's own index below, so it has to hold its rows in the order
  // of t.regions; sorting it here would break that pairing.
  const KeyGrid g = keyGridFromRegions(t.regions);
  for (size_t i = 0; i < t.regions.size(); ++i) {
    QStringList cells;
    // Empty cells are dropped, so a region with one key prints its coordinates and one name, with
    // no gaps for the unused key columns.
    for (const QString& c : g[i])
      if (!c.isEmpty())
        cells << c;
    printLine(cells.join(QLatin1Char(' ')).toStdString());
  }
}

// Writes the table to path, or to stem_N.ext when path exists: result files are never
// overwritten. The path written; empty and *error when nothing could be written.
QString writeFreshKeyCsv(const QString& path, const QString& plateText, const KeyGrid& grid,
                         QString* error) {
  const QFileInfo fi(path);
  // A path without a suffix gets no extension at all, not a lone dot. For "out/a.b.csv" the parts
  // are the folder "out", the stem "a.b" and the extension ".csv", as completeBaseName cuts at the
  // last dot only.
  const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
  WriteOptions options;
  options.refuseLink = true;
  options.createFolder = false;
  // QFileInfo::path() gives "." for a bare file name; the folder is passed as empty in that case.
  const QString dir = path.contains(QLatin1Char('/')) ? fi.path() : QString();
  return writeFileUnique(dir, fi.completeBaseName(), ext, keyCsvText(plateText, grid), error, {},
                         options);
}

// Loads and checks a CSV file as the dialog's Import does (rows sorted, then the Apply
// check. false after printing what is wrong (with --json also as an object). A file that
// holds no region (none at all, or only a plate line) is refused unless clearing was
// asked for.
bool loadChecked(Context& ctx, const std::string& file, KeyRegionTable* table, int* code,
                 bool clearing = false) {
  // *table is set only when this returns true and *code only when it returns false, so a caller
  // may use just the one that matches.
  const QString path = QString::fromStdString(file);
  KeyCsv csv = readKeyCsv(path);
  if (!csv.opened) {
    *code = fail(DataError, "cannot read " + file + ": " + csv.error.toStdString());
    return false;
  }
  // A parse error is refused even with --clear; clearing lifts only the rule against files without
  // regions. When both apply, the parse error is the reason given.
  if (!csv.error.isEmpty() || (csv.erasesTable() && !clearing)) {
    const QString reason =
        !csv.error.isEmpty()
            ? csv.error
            : QStringLiteral("holds no region: it would erase the controller's table (kyctl "
                             "keys write --clear empties it)");
    // The object is printed in addition to the message from fail, so a JSON reader gets the reason
    // as data.
    if (ctx.json)
      printJson(QJsonObject{{"valid", false}, {"reason", reason}, {"line", csv.errorLine}});
    *code = fail(DataError, file + ": " + reason.toStdString() + "; nothing sent");
    return false;
  }
  // Without a plate line the dialog keeps its plate number, which starts as "A".
  const QString plate = csv.hasPlate ? csv.plateText : QStringLiteral("A");
  // Sorting has to come before the check, because the check's row numbers count sorted rows. The
  // returned list maps each sorted row back to its place in the file and is needed to find the
  // file line.
  const std::vector<int> from = sortKeyRows(csv.grid);
  const KeyTableCheck check = buildKeyRegions(csv.grid, plate);
  // The only way out with true: the caller gets the table the check built, not the raw grid.
  if (check.kind == KeyTableCheck::Ok) {
    *table = check.table;
    return true;
  }
  std::string where;
  QJsonObject err{{"valid", false}, {"reason", check.reason}};
  // A plate error belongs to no row, so its JSON has "plate" in place of row, column and line.
  // Indexing the row list is left to the other branch.
  if (check.kind == KeyTableCheck::PlateError) {
    where = "plate number \"" + plate.toStdString() + "\"";
    err["plate"] = plate;
  } else {
    // Goes from sorted row to file row to file line. If the file's third row sorts first, from[0]
    // is 2, so an error in check.row 0 is reported as row 1 with the line in csv.lines[2].
    const int line = csv.lines[static_cast<size_t>(from[static_cast<size_t>(check.row)])];
    where = "row " + std::to_string(check.row + 1) + ", column " +
            std::to_string(check.column + 1) + " (" + kColumnNames[check.column] + ")";
    // Only a positive line number is worth showing in the text; JSON carries the value as it is.
    if (line > 0)
      where += ", line " + std::to_string(line) + " of the file";
    // Rows and columns count from 0 inside and from 1 in messages and JSON: column 4 is shown as
    // column 5, named K1.
    err["row"] = check.row + 1;
    err["column"] = check.column + 1;
    err["line"] = line;
  }
  if (ctx.json)
    printJson(err);
  *code =
      fail(DataError, file + ": " + where + ": " + check.reason.toStdString() + "; nothing sent");
  return false;
}

int read(Context& ctx, const std::vector<std::string>& args) {
  std::string csvPath;
  for (size_t i = 0; i < args.size(); ++i) {
    // A trailing --csv without a name fails this test and ends in the usage message. If the option
    // is repeated, the last name wins.
    if (args[i] == "--csv" && i + 1 < args.size())
      csvPath = args[++i];
    else
      return fail(UsageError, "usage: kyctl keys read [--csv FILE]");
  }
  if (!ctx.open())
    return DataError;
  KeyRegionReadOperation op;
  const OperationResult r = runOperation(op, ctx.session);
  // The cast gives null both for a result without data and for data of another type, so the test
  // on data below covers the two. The pointer belongs to r, which must outlive its use.
  const auto* data = dynamic_cast<const KeyRegionReadData*>(r.data.get());
  if (!r.ok || !data)
    return fail(DataError,
                r.message.empty() ? std::string("reading key regions failed") : r.message);
  QString written;
  if (!csvPath.empty()) {
    QString error;
    // The rows are sorted in this separate grid only, so the CSV is in sorted order while the
    // printed table keeps the controller's order.
    KeyGrid grid = keyGridFromRegions(data->table.regions);
    sortKeyRows(grid);
    written = writeFreshKeyCsv(QString::fromStdString(csvPath), plateTextFor(data->table.plate),
                               grid, &error);
    // The file is written before anything is printed: a failed write ends the command without
    // showing the table.
    if (written.isEmpty())
      return fail(DataError, "cannot write " + csvPath + ": " + error.toStdString());
  }
  if (ctx.json) {
    QJsonObject o = tableJson(data->table);
    // This is the name really used, which differs from the one asked for when that file already
    // existed.
    if (!written.isEmpty())
      o["csv"] = written;
    printJson(o);
  } else {
    printTable(data->table);
    if (!written.isEmpty())
      printLine("written to " + written.toStdString());
  }
  return Ok;
}

int write(Context& ctx, const std::vector<std::string>& args) {
  const std::string usage =
      "usage: kyctl keys write FILE.csv | kyctl keys write --clear [FILE.csv]";
  // --clear counts only as the first argument. After a file name it is taken for a second file and
  // gives the usage message.
  const bool clearing = !args.empty() && args[0] == "--clear";
  const std::vector<std::string> files(args.begin() + (clearing ? 1 : 0), args.end());
  // What is left must be exactly one file, or none or one with --clear.
  if (files.size() > 1 || (!clearing && files.empty()))
    return fail(UsageError, usage);
  KeyRegionTable table;
  int code = 0;
  // With --clear and no file the default-constructed table is sent. With a file, loadChecked is
  // told of the clearing and accepts one without regions, whose plate number then goes into the
  // empty table.
  if (!files.empty() && !loadChecked(ctx, files[0], &table, &code, clearing))
    return code;
  // A file with regions contradicts --clear; it is refused here, before the controller is opened.
  if (clearing && !table.regions.empty())
    return fail(UsageError, "--clear writes an empty table, but " + files[0] + " holds " +
                                std::to_string(table.regions.size()) + " regions");
  if (!ctx.openApplication())
    return DataError;
  KeyRegionWriteOperation op(table);
  const OperationResult r = runOperation(op, ctx.session);
  if (!r.ok)
    return fail(DataError,
                r.message.empty() ? std::string("writing key regions failed") : r.message);
  // The controller sends no answer to a write: read the table back to know it arrived.
  KeyRegionReadOperation back;
  const OperationResult b = runOperation(back, ctx.session);
  const auto* data = dynamic_cast<const KeyRegionReadData*>(b.data.get());
  // From here on the messages start with "written, but", since the write has already gone out and
  // the controller's table may have changed.
  if (!b.ok || !data)
    return fail(DataError, "written, but reading it back failed: " + b.message);
  if (!(data->table == table))
    return fail(DataError, "written, but the controller's table differs from the file's");
  if (ctx.json) {
    QJsonObject o = tableJson(table);
    // This is the number of regions sent. "verified" can be the constant true because a failed or
    // unequal read-back has already returned.
    o["written"] = static_cast<int>(table.regions.size());
    o["verified"] = true;
    printJson(o);
  } else {
    printLine("wrote " + std::to_string(table.regions.size()) + " regions, plate " +
              plateTextFor(table.plate).toStdString() + "; read back equal");
  }
  return Ok;
}

int check(Context& ctx, const std::vector<std::string>& args) {
  if (args.size() != 1)
    return fail(UsageError, "usage: kyctl keys check FILE.csv");
  KeyRegionTable table;
  int code = 0;
  // The clearing argument keeps its default of false, so a file without regions fails the check
  // just as it would fail a plain write. The context serves only for output here; no controller is
  // opened.
  if (!loadChecked(ctx, args[0], &table, &code))
    return code;
  if (ctx.json) {
    QJsonObject o = tableJson(table);
    o["valid"] = true;
    printJson(o);
  } else {
    printTable(table);
  }
  return Ok;
}

} // namespace

int runKeys(Context& ctx, const std::vector<std::string>& args) {
  if (args.empty())
    return fail(UsageError, "usage: kyctl keys read|write|check ... (see kyctl keys --help)");
  // The iterator past the subcommand is valid only because an empty list has already returned.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "read")
    return read(ctx, rest);
  if (args[0] == "write")
    return write(ctx, rest);
  if (args[0] == "check")
    return check(ctx, rest);
  return fail(UsageError, "keys: unknown subcommand " + args[0] + " (read, write or check)");
}

// Nothing calls this object by name: constructing it during static initialisation hands over the
// help text together with runKeys. The help describes the JSON fields and refusals produced above,
// so a change there needs one here.
static const Registration keys({
    {"keys", "read, write and check the touch-key region table",
     "usage: kyctl [OPTIONS] keys read [--csv FILE]\n"
     "       kyctl [OPTIONS] keys write FILE.csv\n"
     "       kyctl [OPTIONS] keys write --clear [FILE.csv]\n"
     "       kyctl [OPTIONS] keys check FILE.csv\n\n"
     "read   reads the controller's key-region table (report ID 9) and prints the plate\n"
     "       number and one line per region: X1 X2 Y1 Y2 (hexadecimal) and its key names.\n"
     "       --csv FILE also saves it in the key-region CSV format (an existing file is\n"
     "       kept: the table goes to FILE_2.csv, …; the name written is printed).\n"
     "write  loads a key-region CSV file as the desktop tool's Import does (rows sorted\n"
     "       by X1 then Y1), checks it, writes it to the controller and reads it back to\n"
     "       compare (a difference exits 1). A file that holds no region (empty, or a\n"
     "       plate line only) is refused: it would erase the controller's table. --clear\n"
     "       writes the empty table (plate A, or the plate of FILE, which must hold no\n"
     "       region).\n"
     "check  loads and checks a CSV file without a controller.\n\n"
     "The check: plate number A, L, R or 1-60; each row up to the first one without\n"
     "coordinates has all four coordinates (hexadecimal digits only, no 0x, 0..ffff),\n"
     "X1 < X2, Y1 < Y2 and at least one key cell, and every key cell names a key (any\n"
     "letter case). A refused file names its row, column and file line and sends nothing\n"
     "(exit 1); so does a file with a NUL byte, more than 40 rows or more than 8\n"
     "columns, or over 1 MB.\n"
     "Lines may end with LF, CR LF or CR.\n"
     "With --json: {plate, plateByte, regions: [{x1, y1, x2, y2, modifiers, keyCode,\n"
     "keys}]} (read adds csv, write adds written and verified, check adds valid); a\n"
     "refused file prints {valid: false, reason, row, column, line} or\n"
     "{valid: false, reason, plate}.\n",
     runKeys, 500},
});

} // namespace cli
