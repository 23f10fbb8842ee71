// The key-region editor's table as text cells: cell checks, row order, the plate number,
// records built from the cells and cells from records, and the CSV file.
#pragma once

#include "core/keyregions/key_region.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// Columns of the table: X1, X2, Y1, Y2, K1..K4.
enum KeyColumn { KeyColX1 = 0, KeyColX2 = 1, KeyColY1 = 2, KeyColY2 = 3, KeyColK1 = 4 };
constexpr int kKeyColumns = 8;

// 40 rows of 8 cells; an empty text is an empty cell.
using KeyRow = std::array<QString, kKeyColumns>;
using KeyGrid = std::vector<KeyRow>;
KeyGrid emptyKeyGrid();

// ---- Cells ----
// A coordinate cell: hexadecimal digits only (0-9, a-f, A-F; blanks around them allowed),
// no "0x", no sign, at most 0xFFFF: the form the table shows and its CSV files hold.
std::optional<uint16_t> parseCoordinateText(const QString& text);
// Four lower-case hexadecimal digits (0x1A0 → "01a0").
QString coordinateText(uint16_t value);
// A key cell with every white-space character removed (its letter case kept).
QString normalizedKeyText(const QString& text);

// ---- Plate number ----
// "A", "L", "R" or 1..60 without leading zeros.
bool plateTextValid(const QString& text);
// The byte sent: the number for 1..60, else the character code of the first character.
uint8_t plateByteFor(const QString& text);
// The text shown for a received byte: 1..60 as a number, 0x41/0x4C/0x52 as A/L/R, else "A".
QString plateTextFor(uint8_t byte);

// ---- Rows ----
// Sorted by X1 text, ties by Y1 text (character by character, which is the numeric
// order of the four-digit form); rows without X1 last; otherwise stable. Returns, for
// each row after sorting, the row it came from.
std::vector<int> sortKeyRows(KeyGrid& grid);
// Rows of the records (the four-digit form and the key names); the other rows empty.
KeyGrid keyGridFromRegions(const std::vector<KeyRegion>& regions);

// ---- Records from the cells (the Apply check) ----
struct KeyTableCheck {
  enum Kind {
    Ok,
    PlateError, // the plate number is not valid
    CellError,  // a coordinate cell or a row is wrong (row, column)
    KeyError,   // a key cell names no key (row, column)
  };
  Kind kind = Ok;
  int row = -1; // 0-based
  int column = -1;
  QString reason; // for the command line: what is wrong with the cell
  KeyRegionTable table;
};
// Rows from row 0 until the first row without coordinates (at most 40): all four
// coordinates and at least one key cell each, X1 < X2, Y1 < Y2, every key cell a known
// name (any letter case, blanks ignored). The first fault found is reported; nothing of a
// faulty table may be sent.
KeyTableCheck buildKeyRegions(const KeyGrid& grid, const QString& plateText);

// ---- CSV file ----
// The file's text: "PlateNum=" + plate + ",", then one line per row up to the first row
// without X1: each cell up to the row's last filled one followed by "," (empty cells
// keep their place as an empty piece). Lines end with CR LF.
QByteArray keyCsvText(const QString& plateText, const KeyGrid& grid);
// Written by the one writer; false and *error when it could not be written, also when
// path is a link or not a regular file.
bool writeKeyCsv(const QString& path, const QString& plateText, const KeyGrid& grid,
                 QString* error);

// The largest file read: a full table is about 2 kB.
constexpr qint64 kMaxKeyCsvBytes = 1 << 20;

struct KeyCsv {
  bool opened = false;    // the file was read (a regular file of at most kMaxKeyCsvBytes)
  QString error;          // why it was not read, or what in it is refused (naming the line)
  int errorLine = 0;      // the refused line (1-based), 0 when not a line's fault
  bool hasPlate = false;  // a "PlateNum" line was found
  bool hasRows = false;   // some other line holds a cell
  QString plateText;      // its text; empty (invalid) when the line has no "="
  KeyGrid grid;           // the cells as they stand in the file, unchecked
  std::vector<int> lines; // the file line (1-based) of each row, 0 for rows past the file
  // Its rows pass the Apply check but hold no region (no row, or only a plate line):
  // loading it would erase the controller's table, which takes an explicit request.
  bool erasesTable() const;
  bool usable() const { return opened && error.isEmpty(); }
};
// Reads a CSV file: plate line anywhere, one row per other line. Lines end with LF, CR LF
// or CR. Refused (error set, nothing of the file to be used): a NUL byte, a row past the
// 40th or a cell past the eighth column (naming the line).
KeyCsv readKeyCsv(const QString& path);
