// The key-region editor's table as text cells: checks, row order, plate, records, CSV.
#include "core/keyregions/key_table.h"

#include "core/link/file_writer.h"
#include "core/link/regular_file.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

// Holds the editor's table as text and converts it to and from controller records and CSV. Text
// from the user or a file goes through buildKeyRegions, which checks each cell it uses and yields
// the table to send; keyGridFromRegions takes the opposite way. Both that check and keyCsvText
// stop at a row lacking coordinates or X1, so sortKeyRows, which moves rows without X1 to the end,
// belongs before them when a grid may have gaps. readKeyCsv checks only the file's shape and
// leaves the meaning of the cells to buildKeyRegions.
KeyGrid emptyKeyGrid() {
  return KeyGrid(kMaxKeyRegions);
}

// Builds the value digit by digit: "1A0" runs through 1, 26 and 416. Leading zeros are accepted in
// any number, since they never raise the value.
std::optional<uint16_t> parseCoordinateText(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty())
    return std::nullopt;
  uint32_t v = 0;
  for (const QChar c : t) {
    // isDigit also accepts the decimal digits of other scripts, for which subtracting '0' would
    // give nonsense; the limit of 128 keeps ASCII only.
    const int d = c.isDigit() && c.unicode() < 128                   ? c.unicode() - '0'
                  : (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ? c.unicode() - 'a' + 10
                  : (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ? c.unicode() - 'A' + 10
                                                                     : -1;
    if (d < 0)
      return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
    // Checked after each digit, so v is at most 0xFFFF before the next multiplication and a long
    // text cannot wrap around 32 bits into a small, seemingly valid number.
    if (v > 0xFFFF)
      return std::nullopt;
  }
  return static_cast<uint16_t>(v);
}

QString coordinateText(uint16_t value) {
  return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString normalizedKeyText(const QString& text) {
  QString out;
  for (const QChar c : text)
    if (!c.isSpace())
      out += c;
  return out;
}

bool plateTextValid(const QString& text) {
  // The alternatives are 10-59, 1-9, 60 and the three letters, so "0", "07", "61" and "a" all
  // fail.
  static const QRegularExpression re(QStringLiteral("^([1-5][0-9]|[1-9]|60|A|L|R)$"));
  return re.match(text).hasMatch();
}

// Does not judge the text: "12" gives 12 and "L" gives 0x4C, but "300" would give 44.
// buildKeyRegions therefore runs plateTextValid first.
uint8_t plateByteFor(const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok, 10);
  if (ok)
    return static_cast<uint8_t>(n & 0xFF);
  return text.isEmpty() ? 0 : static_cast<uint8_t>(text.at(0).unicode() & 0xFF);
}

QString plateTextFor(uint8_t byte) {
  if (byte >= 1 && byte <= 60)
    return QString::number(byte);
  // The letters' codes are 65, 76 and 82, all above 60, so a byte can never mean both a number and
  // a letter.
  if (byte == 'A' || byte == 'L' || byte == 'R')
    return QString(QLatin1Char(static_cast<char>(byte)));
  return QStringLiteral("A");
}

// Sorts row numbers rather than rows, so the origin of each row is still known afterwards. Rows
// with X1/Y1 of 0100/0200, 0050/0300 and 0100/0010 are ordered 2, 0, 1 by the first pass and 1, 2,
// 0 by the second, which is also what is returned.
std::vector<int> sortKeyRows(KeyGrid& grid) {
  std::vector<int> order(grid.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  // Two stable passes, Y1 first, then X1: the result is ordered by X1, ties by Y1.
  auto byColumn = [&grid](int col) {
    return [&grid, col](int ia, int ib) {
      const QString& a = grid[static_cast<size_t>(ia)][static_cast<size_t>(col)];
      const QString& b = grid[static_cast<size_t>(ib)][static_cast<size_t>(col)];
      // Two empty cells compare as equal, and an empty one is never less than a filled one. The
      // sort needs such a consistent order; it also keeps empty rows in their old sequence.
      if (a.isEmpty() || b.isEmpty())
        return !a.isEmpty() && b.isEmpty(); // rows without the cell last
      return a < b;
    };
  };
  std::stable_sort(order.begin(), order.end(), byColumn(KeyColY1));
  std::stable_sort(order.begin(), order.end(), byColumn(KeyColX1));
  // The rows are copied into a new grid because order refers to positions in the old one, which
  // must stay untouched until the last row is fetched.
  KeyGrid sorted;
  sorted.reserve(grid.size());
  for (const int i : order)
    sorted.push_back(grid[static_cast<size_t>(i)]);
  grid = std::move(sorted);
  return order;
}

KeyGrid keyGridFromRegions(const std::vector<KeyRegion>& regions) {
  KeyGrid g = emptyKeyGrid();
  for (size_t i = 0; i < regions.size() && i < g.size(); ++i) {
    const KeyRegion& r = regions[i];
    KeyRow& row = g[i];
    row[KeyColX1] = coordinateText(r.x1);
    row[KeyColX2] = coordinateText(r.x2);
    row[KeyColY1] = coordinateText(r.y1);
    row[KeyColY2] = coordinateText(r.y2);
    // Limited to the four key columns, so the index below cannot run past the end of the row.
    const QStringList names = keyNamesOf(r, kKeyColumns - KeyColK1);
    for (int k = 0; k < names.size(); ++k)
      row[static_cast<size_t>(KeyColK1 + k)] = names[k];
  }
  return g;
}

// Works in three passes over the rows: completeness, then coordinates, then key names. An
// incomplete row 5 is therefore reported before a bad number in row 0. The later passes rely on
// the first one for the number of rows.
KeyTableCheck buildKeyRegions(const KeyGrid& grid, const QString& plateText) {
  KeyTableCheck c;
  // Empties the regions gathered so far, so a failed check never hands out part of a table.
  auto fail = [&c](KeyTableCheck::Kind kind, int row, int col, const char* reason) {
    c.kind = kind;
    c.row = row;
    c.column = col;
    c.reason = QLatin1String(reason);
    c.table.regions.clear();
    return c;
  };
  if (!plateTextValid(plateText))
    return fail(KeyTableCheck::PlateError, -1, -1, "the plate number must be A, L, R or 1-60");
  c.table.plate = plateByteFor(plateText);

  // The rows that make the table: up to the first row without coordinates.
  int count = 0;
  const int rows = std::min<int>(static_cast<int>(grid.size()), kMaxKeyRegions);
  for (; count < rows; ++count) {
    const KeyRow& row = grid[static_cast<size_t>(count)];
    int filled = 0;
    // Ends up as the rightmost empty coordinate: with X2 and Y1 both missing, the fault is placed
    // at Y1.
    int lastEmpty = -1;
    for (int col = KeyColX1; col <= KeyColY2; ++col) {
      if (row[static_cast<size_t>(col)].isEmpty())
        lastEmpty = col;
      else
        ++filled;
    }
    // Key names in such a row do not count: it ends the table even when its key cells are filled,
    // and the rows below it are not looked at.
    if (filled == 0)
      break;
    if (filled < 4)
      return fail(KeyTableCheck::CellError, count, lastEmpty,
                  "the row's coordinates are incomplete");
    bool anyKey = false;
    for (int col = KeyColK1; col < kKeyColumns; ++col)
      anyKey = anyKey || !row[static_cast<size_t>(col)].isEmpty();
    if (!anyKey)
      return fail(KeyTableCheck::CellError, count, KeyColK1, "the row names no key");
  }

  for (int i = 0; i < count; ++i) {
    const KeyRow& row = grid[static_cast<size_t>(i)];
    uint16_t v[4] = {};
    for (int col = KeyColX1; col <= KeyColY2; ++col) {
      const auto parsed = parseCoordinateText(row[static_cast<size_t>(col)]);
      if (!parsed)
        return fail(KeyTableCheck::CellError, i, col,
                    "not a hexadecimal number 0..ffff (digits 0-9 and a-f only, no 0x)");
      // Indexed by column, which runs X1, X2, Y1, Y2, while the record's fields run x1, y1, x2,
      // y2; hence the assignments by name below.
      v[col] = *parsed;
    }
    KeyRegion r;
    r.x1 = v[KeyColX1];
    r.x2 = v[KeyColX2];
    r.y1 = v[KeyColY1];
    r.y2 = v[KeyColY2];
    if (r.x1 >= r.x2)
      return fail(KeyTableCheck::CellError, i, KeyColX1, "X1 must be less than X2");
    if (r.y1 >= r.y2)
      return fail(KeyTableCheck::CellError, i, KeyColY1, "Y1 must be less than Y2");
    c.table.regions.push_back(r);
  }

  for (int i = 0; i < count; ++i) {
    const KeyRow& row = grid[static_cast<size_t>(i)];
    // The pass before added exactly one region per row, so row i and region i belong together.
    KeyRegion& r = c.table.regions[static_cast<size_t>(i)];
    for (int col = KeyColK1; col < kKeyColumns; ++col) {
      const QString text = normalizedKeyText(row[static_cast<size_t>(col)]);
      if (text.isEmpty())
        continue;
      const KeyEntry* e = findKeyName(text);
      if (!e)
        return fail(KeyTableCheck::KeyError, i, col, "unknown key name");
      // Modifier bits add up while a record has room for one key code: "ctrl", "shift", "a" give
      // modifiers 3 and key code 4.
      if (e->modifier)
        r.modifiers = static_cast<uint8_t>(r.modifiers | e->code);
      else
        r.keyCode = e->code; // the last key named wins
    }
  }
  return c;
}

QByteArray keyCsvText(const QString& plateText, const KeyGrid& grid) {
  QByteArray out = "PlateNum=" + plateText.toUtf8() + ",\r\n";
  const int rows = std::min<int>(static_cast<int>(grid.size()), kMaxKeyRegions);
  for (int i = 0; i < rows; ++i) {
    const KeyRow& row = grid[static_cast<size_t>(i)];
    if (row[KeyColX1].isEmpty())
      break;
    // Stops at column 0 at the latest, since X1 is filled here. With K1 "a", K2 empty and K3 "b",
    // the line ends in "a,,b,", so "b" returns to K3 when read.
    int last = kKeyColumns - 1;
    while (last >= 0 && row[static_cast<size_t>(last)].isEmpty())
      --last;
    for (int col = 0; col <= last; ++col)
      out += row[static_cast<size_t>(col)].toUtf8() + ',';
    out += "\r\n";
  }
  return out;
}

bool writeKeyCsv(const QString& path, const QString& plateText, const KeyGrid& grid,
                 QString* error) {
  // The file the user named: a link or anything but a regular file there is refused.
  WriteOptions options;
  options.refuseLink = true;
  options.createFolder = false;
  return writeFileSafely(path, keyCsvText(plateText, grid), error, options);
}

KeyCsv readKeyCsv(const QString& path) {
  KeyCsv csv;
  csv.grid = emptyKeyGrid();
  csv.lines.assign(csv.grid.size(), 0);
  QByteArray data;
  if (!readRegularFile(path, kMaxKeyCsvBytes, &data, &csv.error))
    return csv;
  csv.opened = true;
  // Leaves opened true and keeps the rows read so far, so callers must ask usable() and not just
  // opened.
  auto refuse = [&csv](int line, const QString& why) {
    csv.error = QStringLiteral("line %1: %2").arg(line).arg(why);
    csv.errorLine = line;
    return csv;
  };
  int r = 0;
  int lineNo = 0;
  for (const QByteArray& line : fileLines(data)) {
    ++lineNo;
    if (line.contains('\0'))
      return refuse(lineNo, QStringLiteral("a NUL byte (this is no key-region CSV file)"));
    const QString text = QString::fromUtf8(line);
    // Such a line takes no table row. When there are several, the last one decides. The text
    // between "=" and the next comma is kept untrimmed, so "PlateNum=A," gives "A".
    if (text.contains(QLatin1String("PlateNum"))) {
      csv.hasPlate = true;
      const int eq = text.indexOf(QLatin1Char('='));
      if (eq < 0) {
        csv.plateText.clear();
      } else {
        const int comma = text.indexOf(QLatin1Char(','), eq + 1);
        csv.plateText = comma < 0 ? text.mid(eq + 1) : text.mid(eq + 1, comma - eq - 1);
      }
      continue;
    }
    QStringList pieces = text.split(QLatin1Char(','));
    // "a,b," holds two cells: the piece after a trailing comma is no cell.
    while (!pieces.isEmpty() && pieces.last().isEmpty())
      pieces.removeLast();
    const bool blank = text.trimmed().isEmpty();
    // Blank lines after the 40th row are harmless and skipped; before that, a blank line takes up
    // a row of its own.
    if (r >= kMaxKeyRegions) {
      if (blank)
        continue;
      return refuse(lineNo, QStringLiteral("more than %1 rows").arg(kMaxKeyRegions));
    }
    if (pieces.size() > kKeyColumns)
      return refuse(lineNo, QStringLiteral("more than %1 columns").arg(kKeyColumns));
    csv.hasRows = csv.hasRows || !blank;
    // Both indexes are within the grid because of the two refusals above.
    for (int i = 0; i < pieces.size(); ++i)
      csv.grid[static_cast<size_t>(r)][static_cast<size_t>(i)] = pieces[i];
    csv.lines[static_cast<size_t>(r)] = lineNo;
    ++r;
  }
  return csv;
}

bool KeyCsv::erasesTable() const {
  if (!usable())
    return false;
  // Sorted on a copy, because a blank first line would otherwise end the check at row 0 and make a
  // filled file look empty.
  KeyGrid sorted = grid;
  sortKeyRows(sorted);
  const KeyTableCheck check = buildKeyRegions(sorted, hasPlate ? plateText : QStringLiteral("A"));
  return check.kind == KeyTableCheck::Ok && check.table.regions.empty();
}
