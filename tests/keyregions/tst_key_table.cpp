// Key-region records, key names, cell checks, row order, the Apply check, CSV files, packets.
#include "core/keyregions/key_region.h"
#include "core/keyregions/key_table.h"
#include "support/test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks the key-region code from the cells of a table up to the packets for the controller,
// without a controller attached. The helpers below build rows and grids from literals and turn
// packets into hex lines, so that expected values can be read in the test itself or in a golden
// file. Cells are parsed and sorted, buildKeyRegions turns them into records or names the first
// fault, and the records become bytes. The CSV tests go through real files in a temporary folder.
// No state is shared between tests. KeyGrid is registered as a metatype because the applyCheck
// rows carry whole grids through QFETCH.
Q_DECLARE_METATYPE(KeyGrid)

namespace {

// Cells are given in column order: X1, X2, Y1, Y2, then the key cells K1 to K4. Cells not given
// stay empty, so a short list is a row with its last columns blank. At most eight fit.
KeyRow row(std::initializer_list<const char*> cells) {
  KeyRow r;
  int i = 0;
  for (const char* c : cells)
    r[static_cast<size_t>(i++)] = QString::fromUtf8(c);
  return r;
}

// Rows not given stay as emptyKeyGrid made them, which is why a test can list only the rows it
// cares about and still pass a full grid.
KeyGrid grid(std::initializer_list<KeyRow> rows) {
  KeyGrid g = emptyKeyGrid();
  int i = 0;
  for (const KeyRow& r : rows)
    g[static_cast<size_t>(i++)] = r;
  return g;
}

// One lower-case hex line for each packet, the form in which the golden files are compared.
QStringList hexLines(const std::vector<KeyReport>& packets) {
  QStringList out;
  for (const KeyReport& p : packets)
    out << QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(p.data()), static_cast<int>(p.size())).toHex());
  return out;
}

// Expected lines come from the keyregions folder of the test data, so a change to the packet
// layout has to be made there too.
QStringList golden(const char* name) {
  return readFileLines(QStringLiteral(KY_TEST_DATA "/keyregions/") + QLatin1String(name));
}

} // namespace

// Qt Test pairs a slot with its rows by name: keyNames runs once for each row of keyNames_data.
// Renaming one slot of a pair means renaming the other.
class TestKeyTable : public QObject {
  Q_OBJECT

private slots:
  // For an ordinary key the code is a key code; for a modifier it is a bit of the modifier byte.
  // The two overlap: "a" and "alt" both have 4, and just the flag tells them apart.
  void keyNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("modifier");
    QTest::newRow("a") << "a" << 4 << false;
    QTest::newRow("z") << "z" << 29 << false;
    QTest::newRow("1") << "1" << 30 << false;
    QTest::newRow("9") << "9" << 38 << false;
    // The zero comes after nine in the codes, not before one: 1 to 9 are 30 to 38 and 0 is 39.
    QTest::newRow("0") << "0" << 39 << false;
    QTest::newRow("f1") << "f1" << 58 << false;
    QTest::newRow("f12") << "f12" << 69 << false;
    QTest::newRow("win") << "win" << 8 << true;
    QTest::newRow("ctrl") << "ctrl" << 1 << true;
    QTest::newRow("shift") << "shift" << 2 << true;
    QTest::newRow("alt") << "alt" << 4 << true;
    QTest::newRow("enter") << "enter" << 40 << false;
    QTest::newRow("esc") << "esc" << 41 << false;
    QTest::newRow("backspace") << "backspace" << 42 << false;
    QTest::newRow("tab") << "tab" << 43 << false;
    QTest::newRow("space") << "space" << 44 << false;
    QTest::newRow("insert") << "insert" << 73 << false;
    QTest::newRow("home") << "home" << 74 << false;
    QTest::newRow("pageup") << "pageup" << 75 << false;
    QTest::newRow("delete") << "delete" << 76 << false;
    QTest::newRow("end") << "end" << 77 << false;
    QTest::newRow("pagedown") << "pagedown" << 78 << false;
    QTest::newRow("right") << "right" << 79 << false;
    QTest::newRow("left") << "left" << 80 << false;
    QTest::newRow("down") << "down" << 81 << false;
    QTest::newRow("up") << "up" << 82 << false;
    // The lookup ignores letter case, so names typed by a user or read from a file need no folding
    // first.
    QTest::newRow("any case") << "PageDown" << 78 << false;
  }
  void keyNames() {
    QFETCH(QString, name);
    const KeyEntry* e = findKeyName(name);
    // The pointer is null for an unknown name; QVERIFY leaves the test here before it is used.
    QVERIFY(e);
    QTEST(int(e->code), "code");
    QTEST(e->modifier, "modifier");
  }
  // The position of an entry matters as well as its code, so a new key cannot simply be inserted
  // in the middle.
  void keyTableOrder() {
    QCOMPARE(keyTable().size(), size_t(26 + 9 + 12 + 1 + 4 + 15));
    // The letters, the digits 1 to 9 and the function keys take 26 + 9 + 12 = 47 entries, indexes
    // 0 to 46, so "0" stands at 47 and the modifiers begin at 48.
    QCOMPARE(QString::fromLatin1(keyTable()[47].name), QStringLiteral("0"));
    QCOMPARE(QString::fromLatin1(keyTable()[48].name), QStringLiteral("win"));
    QVERIFY(!findKeyName(QStringLiteral("f13")));
    QVERIFY(!findKeyName(QString()));
  }

  // The way back from a stored record to names: modifiers first, in the order win, ctrl, shift,
  // alt, then the key.
  void namesOfRecord_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("names");
    // 3 is ctrl (1) plus shift (2), and key code 6 is "c".
    QTest::newRow("ctrl+shift+c") << 3 << 6 << QStringList{"ctrl", "shift", "c"};
    // 15 sets all four modifier bits, which fill the four key cells and leave none for "c".
    QTest::newRow("all four and a key: the key does not fit")
        << 15 << 6 << QStringList{"win", "ctrl", "shift", "alt"};
    QTest::newRow("no key") << 4 << 0 << QStringList{"alt"};
    // 0x30 holds none of the bits 1, 2, 4 and 8, and 200 is not a code in the key table. Both are
    // skipped without an error.
    QTest::newRow("unknown bits and code show nothing") << 0x30 << 200 << QStringList{};
    QTest::newRow("f12") << 0 << 69 << QStringList{"f12"};
  }
  void namesOfRecord() {
    QFETCH(int, modifiers);
    QFETCH(int, key);
    KeyRegion r;
    r.modifiers = static_cast<uint8_t>(modifiers);
    r.keyCode = static_cast<uint8_t>(key);
    QTEST(keyNamesOf(r), "names");
  }

  // A coordinate is plain hexadecimal of 16 bits. Signs, prefixes and inner blanks are refused,
  // though a lenient number parser might take them.
  void coordinateCells_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: refused
    QTest::newRow("1a0") << "1a0" << 0x1a0;
    QTest::newRow("upper case") << "01A0" << 0x1a0;
    QTest::newRow("ffff") << "ffff" << 0xffff;
    QTest::newRow("blanks around") << " 20 " << 0x20;
    // The cell holds the digits the table shows, not a C literal.
    QTest::newRow("0x prefix") << "0x1a0" << -1;
    QTest::newRow("0X prefix") << "0X400" << -1;
    // The limit is on the value, not on the number of digits: six digits pass here, while the five
    // of "10000" are 0x10000, one above ffff.
    QTest::newRow("leading zeros") << "000001" << 1;
    QTest::newRow("10000") << "10000" << -1;
    QTest::newRow("minus") << "-1" << -1;
    QTest::newRow("plus") << "+1" << -1;
    QTest::newRow("not hex") << "12g" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("only 0x") << "0x" << -1;
    QTest::newRow("blank inside") << "1 0" << -1;
  }
  void coordinateCells() {
    QFETCH(QString, text);
    QFETCH(int, value);
    const auto v = parseCoordinateText(text);
    // The -1 in the value column stands for a refused cell, so a value of 0 or more means that a
    // number must come back.
    QCOMPARE(v.has_value(), value >= 0);
    if (v)
      QCOMPARE(int(*v), value);
    // Shown text has four lower-case digits, padded with zeros, whatever form was typed.
    QCOMPARE(coordinateText(0x1a0), QStringLiteral("01a0"));
    // Key names lose blanks inside as well as around them, unlike coordinates, where "1 0" is
    // refused. Letter case is kept.
    QCOMPARE(normalizedKeyText(QStringLiteral(" Ct rl\t")), QStringLiteral("Ctrl"));
  }

  // Valid plates are the numbers 1 to 60 without a leading zero and the capital letters A, L and
  // R. A number is stored as its value and a letter as its character code, so the two kinds cannot
  // collide: 60 is 0x3C and A is 0x41.
  void plate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("byte");
    QTest::newRow("60") << "60" << true << 0x3C;
    QTest::newRow("1") << "1" << true << 1;
    QTest::newRow("A") << "A" << true << 0x41;
    QTest::newRow("L") << "L" << true << 0x4C;
    QTest::newRow("R") << "R" << true << 0x52;
    QTest::newRow("0") << "0" << false << 0;
    // Refused texts still give a byte, here 61, and "05" gives 5. The byte alone does not tell
    // whether the text was valid; plateTextValid has to be asked.
    QTest::newRow("61") << "61" << false << 61;
    QTest::newRow("05") << "05" << false << 5;
    QTest::newRow("a") << "a" << false << int('a');
    QTest::newRow("empty") << "" << false << 0;
  }
  void plate() {
    QFETCH(QString, text);
    QTEST(plateTextValid(text), "valid");
    QTEST(int(plateByteFor(text)), "byte");
  }
  // A stored byte that is no valid plate is shown as "A", so showing a byte and converting it back
  // may change it: 61 becomes "A", which is 0x41.
  void plateShown() {
    QCOMPARE(plateTextFor(60), QStringLiteral("60"));
    QCOMPARE(plateTextFor(0x52), QStringLiteral("R"));
    QCOMPARE(plateTextFor(0x4C), QStringLiteral("L"));
    QCOMPARE(plateTextFor(0), QStringLiteral("A"));
    QCOMPARE(plateTextFor(61), QStringLiteral("A"));
    QCOMPARE(plateTextFor('Z'), QStringLiteral("A"));
  }

  // By X1, ties by Y1; rows without X1 last; the rest stable.
  void rowOrder() {
    KeyGrid g = grid({row({"0200", "0300", "0010", "0020", "a"}), row({}),
                      row({"0100", "0300", "0030", "0040", "b"}), row({"", "", "0001", "", "x"}),
                      row({"0100", "0300", "0010", "0020", "c"})});
    // The result maps each new position to the old row, which lets a caller carry along data kept
    // beside the grid, such as line numbers.
    const std::vector<int> from = sortKeyRows(g);
    QCOMPARE(g[0][KeyColK1], QStringLiteral("c"));
    QCOMPARE(g[1][KeyColK1], QStringLiteral("b"));
    QCOMPARE(g[2][KeyColK1], QStringLiteral("a"));
    QVERIFY(g[3][KeyColX1].isEmpty());
    // Rows 2 and 4 share X1 0100, so Y1 decides: 0010 from row 4 comes before 0030 from row 2. Row
    // 0 with X1 0200 follows.
    QCOMPARE(from[0], 4);
    QCOMPARE(from[1], 2);
    QCOMPARE(from[2], 0);
    // Rows without X1 keep the order of the Y1 pass: the one with a Y1 first.
    QCOMPARE(from[3], 3);
    QCOMPARE(from[4], 1);
  }

  // Row and column of a fault count from 0, and -1 means that no cell is to blame, as with a bad
  // plate or a good table.
  void applyCheck_data() {
    QTest::addColumn<KeyGrid>("cells");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    const KeyRow ok = row({"01a0", "0400", "0020", "0100", "ctrl", "c"});
    QTest::newRow("bad plate") << grid({ok}) << "0" << int(KeyTableCheck::PlateError) << -1 << -1;
    // The second row lacks X2, so the fault is at row 1, column 1.
    QTest::newRow("X2 missing: last empty column")
        << grid({ok, row({"01a0", "", "0020", "0100", "c"})}) << "A"
        << int(KeyTableCheck::CellError) << 1 << 1;
    // When several coordinates are empty the last one is named: columns 1 and 3 are empty here and
    // 3 is expected.
    QTest::newRow("X2 and Y2 missing: Y2 reported")
        << grid({row({"01a0", "", "0020", "", "c"})}) << "A" << int(KeyTableCheck::CellError) << 0
        << 3;
    // A region needs at least one key name; the fault points to column 4, the first key cell.
    QTest::newRow("no key cell") << grid({row({"01a0", "0400", "0020", "0100"})}) << "A"
                                 << int(KeyTableCheck::CellError) << 0 << 4;
    QTest::newRow("coordinate not hex (from a file)")
        << grid({ok, row({"01a0", "04z0", "0020", "0100", "c"})}) << "A"
        << int(KeyTableCheck::CellError) << 1 << 1;
    QTest::newRow("coordinate with a sign") << grid({row({"-1", "0400", "0020", "0100", "c"})})
                                            << "A" << int(KeyTableCheck::CellError) << 0 << 0;
    // Equal bounds are refused too, and the lower bound is the cell reported.
    QTest::newRow("X1 not below X2") << grid({row({"0400", "0400", "0020", "0100", "c"})}) << "A"
                                     << int(KeyTableCheck::CellError) << 0 << 0;
    QTest::newRow("Y1 not below Y2") << grid({row({"0100", "0400", "0200", "0100", "c"})}) << "A"
                                     << int(KeyTableCheck::CellError) << 0 << 2;
    // An unknown name has a kind of its own, KeyError, and points to the key cell itself: column 5
    // holds "kk".
    QTest::newRow("unknown key name")
        << grid({ok, row({"01a0", "0400", "0020", "0100", "ctrl", "kk"})}) << "A"
        << int(KeyTableCheck::KeyError) << 1 << 5;
    QTest::newRow("fine") << grid({ok}) << "R" << int(KeyTableCheck::Ok) << -1 << -1;
  }
  void applyCheck() {
    QFETCH(KeyGrid, cells);
    QFETCH(QString, plate);
    const KeyTableCheck c = buildKeyRegions(cells, plate);
    QTEST(int(c.kind), "kind");
    QTEST(c.row, "row");
    QTEST(c.column, "col");
    // A failed check hands over no regions, not even the good rows before the fault, so a partial
    // table cannot be sent by mistake.
    if (c.kind != KeyTableCheck::Ok)
      QVERIFY(c.table.regions.empty());
  }

  void applyBuildsRecords() {
    // Rows 0..2 filled, row 3 empty: only three regions, whatever follows row 3.
    const KeyGrid g = grid({row({"01a0", "0400", "0020", "0100", "Ctrl", " c "}),
                            row({"0500", "0600", "0010", "0020", "shift", "alt", "win", "f5"}),
                            row({"0001", "0002", "0003", "0004", "a", "b"}), row({}),
                            row({"0700", "0800", "0010", "0020", "zz"})});
    // Row 4 holds the unknown name "zz". The check still succeeds because reading stops at the
    // empty row 3.
    const KeyTableCheck c = buildKeyRegions(g, QStringLiteral("60"));
    QCOMPARE(int(c.kind), int(KeyTableCheck::Ok));
    QCOMPARE(c.table.plate, uint8_t(0x3C));
    QCOMPARE(c.table.regions.size(), size_t(3));
    const KeyRegion& r0 = c.table.regions[0];
    QCOMPARE(int(r0.x1), 0x1a0);
    QCOMPARE(int(r0.x2), 0x400);
    QCOMPARE(int(r0.y1), 0x20);
    QCOMPARE(int(r0.y2), 0x100);
    QCOMPARE(int(r0.modifiers), 1); // any letter case counts
    QCOMPARE(int(r0.keyCode), 6);
    // The order of the names in the cells does not matter for modifiers: shift 2, alt 4 and win 8
    // are joined to 14.
    QCOMPARE(int(c.table.regions[1].modifiers), 2 | 4 | 8);
    // Function keys count up from f1 at 58, so f5 is 62.
    QCOMPARE(int(c.table.regions[1].keyCode), 62);
    QCOMPARE(int(c.table.regions[2].keyCode), 5); // the last key named wins
    // An empty table is a table of no regions.
    const KeyTableCheck empty = buildKeyRegions(emptyKeyGrid(), QStringLiteral("A"));
    QCOMPARE(int(empty.kind), int(KeyTableCheck::Ok));
    QVERIFY(empty.table.regions.empty());
  }

  void recordBytes() {
    // The record holds x1, y1, x2, y2, while the cells run X1, X2, Y1, Y2. Mixing the two orders
    // swaps coordinates without a compile error.
    KeyRegion r{0x01a0, 0x0020, 0x0400, 0x0100, 3, 6};
    uint8_t b[10];
    r.toBytes(b);
    // Each coordinate is stored low byte first: 0x01a0 becomes a0 01. The modifier byte and the
    // key code close the ten bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b), 10).toHex(),
             QByteArray("a0012000000400010306"));
    QCOMPARE(KeyRegion::fromBytes(b), r);
  }

  // Seven regions are one more than a packet holds, so the golden file covers the split. X1
  // differs in each region, which makes a lost or repeated one visible.
  void packets() {
    std::vector<KeyRegion> seven;
    for (int i = 0; i < 7; ++i)
      seven.push_back(KeyRegion{static_cast<uint16_t>(0x01a0 + i), 0x0020, 0x0400, 0x0100, 1, 6});
    QCOMPARE(hexLines(keyWritePackets(seven, 'A')), golden("write_7_regions.out"));
    QCOMPARE(hexLines(keyWritePackets({}, 'R')), golden("write_empty.out"));
    QCOMPARE(hexLines({keyReadRequest()}), golden("read_request.out"));
    // Six regions go into a packet: 40 need seven packets, the last with four, and 6 still fit in
    // one.
    QCOMPARE(keyPacketCount(40), 7);
    QCOMPARE(keyPacketCount(6), 1);
  }

  void csvText() {
    const KeyGrid g = grid({row({"01a0", "0400", "0020", "0100", "ctrl", "c"}),
                            row({"0500", "0600", "0010", "0020", "", "alt"}), row({}),
                            row({"0700", "0800", "0010", "0020", "a"})});
    // Writing stops at the first empty row, so the 0700 row after it is not in the text. An empty
    // K1 before "alt" keeps its comma, or "alt" would move to another column; empty cells at the
    // end of a row are left out.
    QCOMPARE(
        keyCsvText(QStringLiteral("A"), g),
        QByteArray("PlateNum=A,\r\n01a0,0400,0020,0100,ctrl,c,\r\n0500,0600,0010,0020,,alt,\r\n"));
  }

  // Saved and loaded again, every value is back in its column (an empty K cell included).
  void csvRoundTrip() {
    QTemporaryDir dir;
    const QString path = dir.filePath("keys.csv");
    const KeyGrid g = grid({row({"01a0", "0400", "0020", "0100", "", "shift", "", "c"}),
                            row({"0500", "0600", "0010", "0020", "f1"})});
    QString error;
    QVERIFY(writeKeyCsv(path, QStringLiteral("L"), g, &error));
    const KeyCsv csv = readKeyCsv(path);
    QVERIFY(csv.opened);
    QVERIFY(csv.hasPlate);
    QCOMPARE(csv.plateText, QStringLiteral("L"));
    QVERIFY(csv.grid == g);
    QCOMPARE(csv.lines[0], 2);
    // The folder does not exist, so the file cannot be created; the reason must come back in the
    // error text.
    QVERIFY(!writeKeyCsv(dir.filePath("no/such/folder/keys.csv"), QStringLiteral("A"), g, &error));
    QVERIFY(!error.isEmpty());
  }

  void csvReading() {
    QTemporaryDir dir;
    const QString path = dir.filePath("in.csv");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // LF and CR LF lines, a blank line, eight cells and empty pieces after them, the plate
    // line last.
    f.write("0100,0200,0010,0020,a,\n\r\n0001,0002,0003,0004,a,b,c,d,,\r\nPlateNum=R,\r\n");
    // Closed before reading, so that the buffered bytes are in the file when readKeyCsv opens it.
    f.close();
    KeyCsv csv = readKeyCsv(path);
    QCOMPARE(csv.plateText, QStringLiteral("R"));
    QCOMPARE(csv.grid[0][KeyColK1], QStringLiteral("a"));
    QVERIFY(csv.grid[0][5].isEmpty()); // a trailing comma gives no cell
    QVERIFY(csv.grid[1] == KeyRow{});  // the blank line took a row
    QCOMPARE(csv.grid[2][7], QStringLiteral("d"));
    QCOMPARE(csv.lines[2], 3);
    sortKeyRows(csv.grid);
    QCOMPARE(csv.grid[0][KeyColX1], QStringLiteral("0001"));
    QVERIFY(csv.grid[2][KeyColX1].isEmpty()); // the blank row sorted to the end

    // A plate line without "=" leaves a plate number that Apply refuses.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("PlateNum A\n");
    f.close();
    csv = readKeyCsv(path);
    // The malformed line still counts as a plate line; it is not taken for a row of cells.
    QVERIFY(csv.hasPlate);
    QVERIFY(!plateTextValid(csv.plateText));

    // A row past the 40th is refused by its line, never dropped; blank lines past it are
    // no rows.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int i = 0; i < 40; ++i)
      f.write(QByteArray::number(i) + ",\n");
    f.write("\n\n");
    f.close();
    csv = readKeyCsv(path);
    QVERIFY(csv.usable());
    // Reading keeps the text as it stands: "39" is neither padded nor checked here.
    QCOMPARE(csv.grid[39][0], QStringLiteral("39"));
    QVERIFY(f.open(QIODevice::Append));
    f.write("40,\n");
    f.close();
    csv = readKeyCsv(path);
    QVERIFY(csv.opened);
    QCOMPARE(csv.errorLine, 43);
    QVERIFY(!csv.usable());
    csv = readKeyCsv(dir.filePath("missing.csv"));
    // A file that cannot be opened is told apart from one that was read and refused, where opened
    // stays true and errorLine is set.
    QVERIFY(!csv.opened);
    QVERIFY(!csv.error.isEmpty());
  }
};

// Runs without an application object, so a test added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestKeyTable)
#include "tst_key_table.moc"
