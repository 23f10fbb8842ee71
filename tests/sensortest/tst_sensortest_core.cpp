// Sensor test core without a controller: configuration files, thresholds, result lists and
// classification, report texts, file names, panel records, the map picture.
#include "core/sensortest/configuration.h"
#include "core/sensortest/map_picture.h"
#include "core/sensortest/panel_record.h"
#include "core/sensortest/result_matrix.h"
#include "core/sensortest/sensor_reports.h"
#include "core/sensortest/sensor_thresholds.h"
#include "support/test_files.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Helper for the list tests: fills whole TX lines first and whole RX columns afterwards, so where
// a marked line and a marked column cross, the column's value stays. Indices count from 0, while
// the lists under test print from 1: {{2, 1}, {3, 1}} with {{6, 1}} marks the lines printed as TX3
// and TX4 and the column printed as RX7.
ResultMatrix lines(int L, int C, std::initializer_list<std::pair<int, uint8_t>> fullLines,
                   std::initializer_list<std::pair<int, uint8_t>> fullColumns = {}) {
  // Both loops write inside L × C only as long as the caller's indices do; nothing is checked
  // here.
  ResultMatrix m(L, C);
  for (const auto& [t, v] : fullLines)
    for (int c = 0; c < C; ++c)
      m.set(t, c, v);
  for (const auto& [c, v] : fullColumns)
    for (int t = 0; t < L; ++t)
      m.set(t, c, v);
  return m;
}

} // namespace

// Each private slot is a test of its own, and the class has no data members, so no test depends on
// another having run. A slot ending in "_data" fills the table for the slot of the same name,
// which Qt Test then runs once per row. QTEST compares with the column of the given name, which is
// why the bodies do not fetch the expected columns themselves. Tests that touch files work in a
// QTemporaryDir, removed when the test returns.
class TestSensortestCore : public QObject {
  Q_OBJECT

private slots:
  // ---- Configuration ----

  void firstStartWritesEveryDefault() {
    QTemporaryDir dir;
    { Configuration c(dir.path(), nullptr); }
    // Read after the block above has destroyed the Configuration, so that whatever it wrote up to
    // the end of its life is in the file.
    const QByteArray test = readFile(dir.filePath("Test.ini"));
    QVERIFY(test.contains("[W516]"));
    // The order of the sections can only be seen in the raw bytes: childGroups() below lists KYM
    // first although W516 stands first in the file.
    QVERIFY(test.indexOf("[W516]") < test.indexOf("[KYM]"));
    // QSettings writes the "/" of a sub-group as a backslash and a blank as "%20", so the key
    // "tx/Edge Start" appears in the file as tx\Edge%20Start. Searches in the raw text have to use
    // that form.
    QVERIFY(test.contains("tx\\Edge%20Start=2"));
    QVERIFY(test.contains("rx\\ChipEdge%20Ratio=5"));
    QSettings ini(dir.filePath("Test.ini"), QSettings::IniFormat);
    QCOMPARE(ini.childGroups(), QStringList({"KYM", "W516"}));
    ini.beginGroup("W516");
    // allKeys() counts from the current group downwards, so the 26 covers the rx and tx keys of
    // W516 together. A key added to or removed from the defaults changes this number or the 19 of
    // KYM below.
    QCOMPARE(ini.allKeys().size(), 26);
    ini.endGroup();
    ini.beginGroup("KYM");
    QCOMPARE(ini.allKeys().size(), 19);
    const QByteArray soft = readFile(dir.filePath("Soft.ini"));
    QVERIFY(soft.contains("[Software]"));
    QVERIFY(soft.contains("BarcodeLen\\Max%20Len=99"));
  }

  // Starts from a file with one number, one "Invalid" and everything else absent, then checks the
  // values in use and afterwards the text on disk.
  void existingValuesKeptMissingOnesAdded() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("Test.ini"),
                      "[W516]\ntx\\Edge%20Start=4\nrx\\Open%20Low=Invalid\n"));
    Configuration c(dir.path(), nullptr);
    QCOMPARE(c.entryValue("W516", "tx", "Edge Start").toInt(), 4);
    QCOMPARE(c.entryValue("W516", "rx", "Open Low").toInt(), 105); // "Invalid": the default
    QCOMPARE(c.entryValue("KYM", "tx", "Max Value"), QVariant(0)); // no such KYM entry
    QCOMPARE(c.entryValue("KYM", "rx", "Short Max").toInt(), 20);
    // The Configuration is still alive here, so its values have to be brought to disk before the
    // raw file is read.
    c.sync();
    const QByteArray text = readFile(dir.filePath("Test.ini"));
    QVERIFY(text.contains("tx\\Edge%20Start=4"));
    // The word "Invalid" is replaced in the file by the default. Other text that is no number
    // stays as written, see numbersInTestIni.
    QVERIFY(text.contains("rx\\Open%20Low=105"));
    QVERIFY(text.contains("rx\\Detect%20Num=500"));
  }

  // A file with lines the settings store cannot read (it would drop them when it writes
  // the file), or no regular file at all, is never written: warnings name the file and the
  // line, the readable values are used and the values in use go to "<file>.new".
  void unreadableFilesAreNeverRewritten_data() {
    // Each row spoils one of the two files and gives the one value that must still be right: the
    // readable lines before or after the bad one count, and with nothing readable the default
    // does.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // "<folder>" and "<fifo>" put those there
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("value"); // W516 tx "Edge Start", or Soft.ini "Max Len"
    QTest::newRow("text line") << "Test.ini"
                               << QByteArray("[W516]\ntx\\Edge%20Start=4\nthreshold higher\n")
                               << "Test.ini line 3: no \"key=value\" line" << 4;
    // The length is given because a QByteArray built from a plain C string ends at the first NUL.
    // 8 + 17 + 2 = 27 bytes come before the NULs, so 30 keeps three of them.
    QTest::newRow("NUL bytes") << "Test.ini"
                               << QByteArray("[W516]\r\ntx\\Edge%20Start=4\r\n\0\0\0\0\r\n", 30)
                               << "Test.ini line 3: holds a NUL byte" << 4;
    QTest::newRow("CR line ends, open section")
        << "Test.ini" << QByteArray("[W516]\rtx\\Edge%20Start=4\r[KYM\r")
        << "Test.ini line 3: a section line without" << 4;
    QTest::newRow("value without key")
        << "Soft.ini" << QByteArray("[Software]\n=3\nBarcodeLen\\Max%20Len=20\n")
        << "Soft.ini line 2: a value without a key" << 20;
    // Nothing can be read from a folder or a FIFO, so these two rows expect the defaults: 2 for
    // "Edge Start", 99 for "Max Len".
    QTest::newRow("folder") << "Test.ini" << QByteArray("<folder>")
                            << "Test.ini: not a regular file (a folder)" << 2;
    QTest::newRow("FIFO") << "Soft.ini" << QByteArray("<fifo>")
                          << "Soft.ini: not a regular file (a FIFO)" << 99;
  }
  void unreadableFilesAreNeverRewritten() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    QFETCH(int, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    // The two placeholders put something other than a regular file at the path. The FIFO also
    // catches a reader that opens before it looks: a blocking open for reading waits for a writer,
    // and this test has none.
    if (content == "<folder>")
      QVERIFY(QDir().mkpath(path));
    else if (content == "<fifo>")
      QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
      QVERIFY(writeFile(path, content));
    {
      Configuration c(dir.path(), nullptr);
      const QStringList w = c.warnings();
      // filter() looks for the text anywhere in a warning, so the row needs only the telling part.
      // Exactly one match also rules out reporting the same line twice.
      QVERIFY2(w.filter(warning).size() == 1, qPrintable(w.join('\n')));
      QCOMPARE(file == "Test.ini" ? c.entryValue("W516", "tx", "Edge Start").toInt()
                                  : c.barcodeMaxLen(),
               value);
      c.setBarcodeMaxLen(30); // a later change goes beside the file as well
      // The check of the ".new" file below expects tx "Edge Start" to be 5, so this relies on
      // entry 0 being that key. Putting another entry first in the list breaks the Test.ini rows.
      c.storeTestEntry(c.testEntries[0], 5);
    }
    // After the block the Configuration is gone, and with it the last chance to write: the folder
    // or FIFO must not have become a file, and a text file must be the same byte for byte.
    if (content.startsWith('<'))
      QVERIFY(!QFileInfo(path).isFile());
    else
      QCOMPARE(readFile(path), content);
    // Holds the changes made above, 5 or 30, and not just the values read at the start.
    const QByteArray side = readFile(path + ".new");
    QVERIFY2(side.contains(file == "Test.ini" ? "tx\\Edge%20Start=5" : "Max%20Len=30"),
             side.constData());
    // The other file was sound: completed in place as always.
    const QString other = dir.filePath(file == "Test.ini" ? "Soft.ini" : "Test.ini");
    // Only the spoilt file is diverted. The other one must have received its defaults directly,
    // with no ".new" beside it.
    QVERIFY(readFile(other).contains(file == "Test.ini" ? "Max%20Len" : "Edge%20Start"));
    QVERIFY(!QFile::exists(other + ".new"));
  }

  // A Test.ini value that is no number is taken as missing when the file is read: the
  // key's default is used (never 0), a warning names the file, section and key, and the
  // file keeps its text. Numbers are read as written; fractions and values out of range
  // are the thresholds' to round and limit (with their own warnings).
  void numbersInTestIni_data() {
    // The "warned" column stands for the warnings of the Configuration only. Rounding and clamping
    // happen later in loadThresholdPair, so "12.5" gives 13 and 1e999 gives 1000000 with "warned"
    // false.
    QTest::addColumn<QByteArray>("text"); // of W516 rx "Open Thresh" (default 12)
    QTest::addColumn<int>("used");
    QTest::addColumn<bool>("warned");
    QTest::newRow("12a") << QByteArray("12a") << 12 << true;
    QTest::newRow("x5") << QByteArray("x5") << 12 << true;
    QTest::newRow("empty") << QByteArray("") << 12 << true;
    // Numbers are decimal only: "0x10" is neither 16 nor 0 but gives the default 12.
    QTest::newRow("hexadecimal") << QByteArray("0x10") << 12 << true;
    // QSettings splits an unquoted value at the comma, so this arrives as a list of two texts and
    // not as one text; it must not be read as 12 or as 12.5.
    QTest::newRow("list") << QByteArray("12,5") << 12 << true;
    QTest::newRow("spaces around") << QByteArray(" 7 ") << 7 << false;
    QTest::newRow("exponent") << QByteArray("1e3") << 1000 << false;
    QTest::newRow("fraction rounds") << QByteArray("12.5") << 13 << false;
    QTest::newRow("negative") << QByteArray("-3") << -3 << false;
    QTest::newRow("overflow clamps") << QByteArray("99999999999999999999") << 1000000 << false;
    QTest::newRow("beyond a double") << QByteArray("1e999") << 1000000 << false;
  }
  void numbersInTestIni() {
    QFETCH(QByteArray, text);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    const QString path = dir.filePath("Test.ini");
    QVERIFY(writeFile(path, "[W516]\nrx\\Open%20Thresh=" + text + "\n"));
    // Taken before the Configuration opens the file and through the same parser as the comparison
    // at the end, so that a value which QSettings reads as a list is compared with a list.
    const QVariant written = QSettings(path, QSettings::IniFormat).value("W516/rx/Open Thresh");
    {
      Configuration c(dir.path(), nullptr);
      // Called without a warning list, so that rounding and clamping leave no trace in the counts
      // checked below.
      const ThresholdPair t = loadThresholdPair(c.section("W516"));
      QTEST(t.x.openThreshRx, "used");
      // Ends just before the value, which makes the same search fit each row, and begins with the
      // path, which proves that the warning names the file.
      const QString warning = path + ": [W516] rx/Open Thresh = \"";
      QCOMPARE(c.warnings().filter(warning).size(), warned ? 1 : 0);
      // The warning must be in the general list and in the one for Test.ini values;
      // barcodeLengthsInSoftIni checks that the second list stays empty for Soft.ini.
      QCOMPARE(int(c.testValueWarnings().size()), warned ? 1 : 0);
      if (warned)
        QVERIFY2(c.warnings().filter("the default 12 is used").size() == 1,
                 qPrintable(c.warnings().join('\n')));
      // kyctl analyse --config reads the file the same way.
      QTEST(loadThresholdPair(readTestSection(path, "W516")).x.openThreshRx, "used");
    }
    // The file keeps what was written (the other keys are added), not the default.
    QSettings after(path, QSettings::IniFormat);
    // Even a refused text such as "12a" has to survive the run, while "Open Low", absent from the
    // file, must have been added with 105.
    QCOMPARE(after.value("W516/rx/Open Thresh"), written);
    QCOMPARE(after.value("W516/rx/Open Low").toInt(), 105);
  }

  // The barcode lengths of Soft.ini are whole numbers 0..99 (what their spin boxes show):
  // anything else is taken as missing, with a warning.
  void barcodeLengthsInSoftIni_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("used");
    QTest::addColumn<bool>("warned");
    // The fallback depends on the key: "Min Len" goes to 0 and "Max Len" to 99, the widest range.
    QTest::newRow("min 12a") << "Min Len" << QByteArray("12a") << 0 << true;
    QTest::newRow("max x5") << "Max Len" << QByteArray("x5") << 99 << true;
    QTest::newRow("max empty") << "Max Len" << QByteArray("") << 99 << true;
    // Unlike the thresholds, a length is neither rounded nor clamped: 7.5 does not become 8, -4
    // does not become 0, and each gives 99.
    QTest::newRow("max fraction") << "Max Len" << QByteArray("7.5") << 99 << true;
    QTest::newRow("max negative") << "Max Len" << QByteArray("-4") << 99 << true;
    QTest::newRow("max above 99") << "Max Len" << QByteArray("150") << 99 << true;
    QTest::newRow("max overflow") << "Max Len" << QByteArray("99999999999") << 99 << true;
    // The text after the number is not cut off as a comment; the whole value is refused and 99 is
    // used, not 8.
    QTest::newRow("max with a comment") << "Max Len" << QByteArray("8 ; short") << 99 << true;
    QTest::newRow("min spaces around") << "Min Len" << QByteArray(" 3 ") << 3 << false;
    // The form does not matter as long as the value is whole: 1e1 is 10.
    QTest::newRow("max exponent") << "Max Len" << QByteArray("1e1") << 10 << false;
  }
  void barcodeLengthsInSoftIni() {
    QFETCH(QString, key);
    QFETCH(QByteArray, text);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    const QString path = dir.filePath("Soft.ini");
    // Turns the key into the form it has in the file, "Max Len" into "Max%20Len"; with a plain
    // blank the test would not write what QSettings writes.
    QByteArray name = key.toLatin1();
    name.replace(' ', "%20");
    QVERIFY(writeFile(path, "[Software]\nBarcodeLen\\" + name + "=" + text + "\n"));
    Configuration c(dir.path(), nullptr);
    QTEST(key == "Min Len" ? c.barcodeMinLen() : c.barcodeMaxLen(), "used");
    const QStringList w = c.warnings().filter(path + ": [Software] BarcodeLen/" + key + " = ");
    QVERIFY2(w.size() == (warned ? 1 : 0), qPrintable(c.warnings().join('\n')));
    // A bad length is reported in the general list only, whether or not the row expects a warning.
    QVERIFY(c.testValueWarnings().empty());
  }

  // The file holds a single key, so 25 of the 26 entries must come from the defaults: the reader
  // returns a complete section, and callers may use at() on its keys.
  void sectionAndStandaloneReader() {
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("Test.ini"), "[W516]\nrx\\Planeness%20Bad=150\n"));
    const ConfigSection s = readTestSection(dir.filePath("Test.ini"), "W516");
    QCOMPARE(s.size(), size_t(26));
    QCOMPARE(s.at("rx/Planeness Bad").toInt(), 150);
    QCOMPARE(s.at("tx/Edge Start").toInt(), 2);
    // Reading writes nothing.
    QVERIFY(!readFile(dir.filePath("Test.ini")).contains("Edge"));
  }

  // ---- Thresholds ----

  void thresholdsFromSection_data() {
    // Each row changes one key and still states all three thresholds, so a change that spills over
    // to another one shows. The untouched values are the defaults: edge start 2, ratio 5.0, open
    // low 105.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("edgeStart");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("openLow");
    QTest::addColumn<int>("warnings");
    // Fractions (what the configuration editor writes) round to the nearest integer,
    // values beyond the integer range clamp; both with a warning.
    QTest::newRow("text 12.5 rounds") << "rx/Open Low" << QVariant("12.5") << 2 << 5.0 << 13 << 1;
    QTest::newRow("number 12.5 rounds") << "rx/Open Low" << QVariant(12.5) << 2 << 5.0 << 13 << 1;
    QTest::newRow("text 104.4 rounds down")
        << "rx/Open Low" << QVariant("104.4") << 2 << 5.0 << 104 << 1;
    // A decimal point alone is no reason for a warning: 1.0 is whole, nothing is lost by the
    // conversion, and the count stays 0.
    QTest::newRow("text 1.0 is 1") << "rx/Open Low" << QVariant("1.0") << 2 << 5.0 << 1 << 0;
    // Text that is no number is taken as missing: the default, with a warning.
    QTest::newRow("text abc takes the default")
        << "rx/Open Low" << QVariant("abc") << 2 << 5.0 << 105 << 1;
    QTest::newRow("text 12a takes the default")
        << "rx/Open Low" << QVariant("12a") << 2 << 5.0 << 105 << 1;
    QTest::newRow("empty text takes the default")
        << "rx/Open Low" << QVariant("") << 2 << 5.0 << 105 << 1;
    QTest::newRow("spaces around") << "rx/Open Low" << QVariant(" 12 ") << 2 << 5.0 << 12 << 0;
    QTest::newRow("exponent") << "rx/Open Low" << QVariant("1e3") << 2 << 5.0 << 1000 << 0;
    QTest::newRow("negative kept") << "rx/Open Low" << QVariant("-7") << 2 << 5.0 << -7 << 0;
    QTest::newRow("text beyond the integer range clamps")
        << "rx/Open Low" << QVariant("99999999999999999999") << 2 << 5.0 << 1000000 << 1;
    // The bounds are plus and minus 1000000, far inside the range of an int. The value is passed
    // as a double, so the clamp has to come before any conversion to int.
    QTest::newRow("-2^31 clamps") << "rx/Open Low" << QVariant(-2147483648.0) << 2 << 5.0
                                  << -1000000 << 1;
    // Rounds to 2, which is also the default; only the warning count shows that the value was
    // looked at.
    QTest::newRow("edge start 2.4 rounds")
        << "tx/Edge Start" << QVariant("2.4") << 2 << 5.0 << 105 << 1;
    // The ratio is a real number: 2.5 is kept as it is and gives no warning, where "Open Low"
    // would be rounded.
    QTest::newRow("ratio as text")
        << "rx/ChipEdge Ratio" << QVariant("2.5") << 2 << 2.5 << 105 << 0;
    QTest::newRow("ratio 0 falls back")
        << "rx/ChipEdge Ratio" << QVariant(0) << 2 << 5.0 << 105 << 1;
    QTest::newRow("ratio abc falls back")
        << "rx/ChipEdge Ratio" << QVariant("abc") << 2 << 5.0 << 105 << 1;
    // Out of its own range "Edge Start" goes back to the default 2 and is not moved to the nearest
    // bound: -1 does not become 0, although 0 itself is a valid value.
    QTest::newRow("edge start -1 falls back")
        << "tx/Edge Start" << QVariant(-1) << 2 << 5.0 << 105 << 1;
    QTest::newRow("edge start 300 falls back")
        << "tx/Edge Start" << QVariant(300) << 2 << 5.0 << 105 << 1;
    QTest::newRow("edge start 0 kept") << "tx/Edge Start" << QVariant(0) << 0 << 5.0 << 105 << 0;
  }
  void thresholdsFromSection() {
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QTemporaryDir dir;
    Configuration c(dir.path(), nullptr);
    // A copy of the complete default section. Setting the key here bypasses the file and its check
    // of numbers, so the loader sees the raw value, be it text or a number.
    ConfigSection s = c.section("W516");
    s[key] = value;
    std::vector<std::string> warnings;
    const ThresholdPair t = loadThresholdPair(s, &warnings);
    QTEST(t.x.edgeStart, "edgeStart");
    QTEST(t.x.chipEdgeRatio, "ratio");
    QTEST(t.x.openLow, "openLow");
    QTEST(int(warnings.size()), "warnings");
    // These three do not depend on the changed key and must hold in each row. The roughness floor
    // is where the two passes differ: 5 for x, 8 for y.
    QCOMPARE(t.x.roughnessFloor, 5);
    QCOMPARE(t.y.roughnessFloor, 8);
    QCOMPARE(t.x.chipLimits[2].lastColumn, 240);
  }

  // Both ends of the range belong to it (3 and 5 characters pass for 3..5), and an empty barcode
  // passes even with the rule switched on.
  void barcodeLengthRule_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("minLen");
    QTest::addColumn<int>("maxLen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("off") << false << 3 << 5 << "abcdefgh" << true;
    QTest::newRow("empty") << true << 3 << 5 << "" << true;
    QTest::newRow("too short") << true << 3 << 5 << "ab" << false;
    QTest::newRow("shortest") << true << 3 << 5 << "abc" << true;
    QTest::newRow("longest") << true << 3 << 5 << "abcde" << true;
    QTest::newRow("too long") << true << 3 << 5 << "abcdef" << false;
    // 9 and 4 are read as 4..9, so six characters pass. Taken literally, no length could be at
    // least 9 and at most 4, and each barcode would be refused.
    QTest::newRow("min above max swapped") << true << 9 << 4 << "abcdef" << true;
  }
  void barcodeLengthRule() {
    QFETCH(bool, enabled);
    QFETCH(int, minLen);
    QFETCH(int, maxLen);
    QFETCH(QString, text);
    QTEST(barcodeLengthAccepted(text, enabled, minLen, maxLen), "accepted");
    // The pattern and the function express the same rule twice and must agree. match() also
    // accepts a hit inside a longer text, so the pattern has to be anchored itself, or "abcdef"
    // would pass for 3..5. It knows nothing of the on/off switch, hence the condition below.
    const QRegularExpression re(barcodeLengthPattern(minLen, maxLen));
    if (enabled)
      QTEST(re.match(text).hasMatch(), "accepted");
  }

  // ---- Result matrix ----

  void classification_data() {
    // The lengths are given explicitly because the cells contain zero bytes, at which a plain C
    // string would end.
    QTest::addColumn<QByteArray>("cells"); // 3 × 4, index order
    QTest::addColumn<int>("planenessNum");
    QTest::addColumn<QString>("text");
    QTest::newRow("good") << QByteArray(12, 0) << 30 << "OK";
    // The first of these marks in index order decides, not a ranking of the faults: here the open
    // node at index 1 comes before the short one at index 9, and the next row swaps them.
    QTest::newRow("open before short")
        << QByteArray("\0\1\0\0\0\0\0\0\0\2\0\0", 12) << 30 << "Open ciruit";
    QTest::newRow("short before open")
        << QByteArray("\0\2\0\0\0\0\0\0\0\1\0\0", 12) << 30 << "Short ciruit";
    // The limit itself is still good: with planenessNum 3, three slight nodes give "OK" and the
    // fourth gives "Out Flatness".
    QTest::newRow("N slight") << QByteArray("\3\3\3\0\0\0\0\0\0\0\0\0", 12) << 3 << "OK";
    QTest::newRow("N+1 slight") << QByteArray("\3\3\3\3\0\0\0\0\0\0\0\0", 12) << 3
                                << "Out Flatness";
    // A single severe node is enough; planenessNum, here 30, does not apply to it.
    QTest::newRow("severe") << QByteArray("\0\0\0\0\4\0\0\0\0\0\0\0", 12) << 30 << "Out Flatness";
    // 0xfe at index 2 comes before the open node at index 9 and turns the verdict into "Failed".
    QTest::newRow("deviation") << QByteArray("\0\0\xfe\0\0\0\0\0\0\1\0\0", 12) << 30 << "Failed";
  }
  void classification() {
    QFETCH(QByteArray, cells);
    QFETCH(int, planenessNum);
    ResultMatrix m(3, 4);
    for (int i = 0; i < 12; ++i)
      m.setIndex(i, static_cast<uint8_t>(cells[i]));
    QTEST(classifyResult(m, planenessNum), "text");
  }

  // Before the expansion a marked TX line is one cell in column 0 and a marked RX column one cell
  // in row 0. Cell (0, 0) belongs to both, and the high bits tell them apart: with them it stands
  // for the column, without them for the line.
  void lineExpansion() {
    ResultMatrix m(5, 6);
    m.set(2, 0, 1);    // TX line 2 open
    // The low four bits are the value to spread: 0x12 fills column 3 with 2, and 0x40 below fills
    // column 4 with 0, which also wipes the 3 at (4, 4).
    m.set(0, 3, 0x12); // RX column 3 short
    m.set(4, 4, 3);
    m.set(0, 4, 0x40); // RX column 4 cleared
    m.set(0, 0, 0x11); // column 0 open (high bits set)
    expandLines(m);
    for (int t = 0; t < 5; ++t) {
      QCOMPARE(int(m.at(t, 3)), 2);
      QCOMPARE(int(m.at(t, 4)), 0);
      QCOMPARE(int(m.at(t, 0)), 1);
    }
    QCOMPARE(int(m.at(2, 5)), 1);
    QCOMPARE(int(m.at(1, 5)), 0);
    ResultMatrix row0(3, 3);
    row0.set(0, 0, 2); // no high bits: line 0
    expandLines(row0);
    QCOMPARE(int(row0.at(0, 2)), 2);
    // Had the mark been taken for column 0, this cell would be 2 as well.
    QCOMPARE(int(row0.at(2, 0)), 0);
  }

  void listsOfLines_data() {
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("columnCount");
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("openList");
    QTest::addColumn<QString>("shortList");
    // Indices 2 and 3 are joined to "TX3-4", and index 6 becomes "RX7". The comma and blank after
    // the last entry belong to the text.
    QTest::newRow("open lines and column") << 13 << 13 << 0 << "TX3-4, RX7, "
                                           << "";
    QTest::newRow("open then short share the start") << 20 << 13 << 1 << "TX5-6, "
                                                     << "TX5-6, ";
    // Column 12 is the last of 13: a run that reaches the edge of the panel must still be listed
    // though no good column follows to end it.
    QTest::newRow("single short column") << 13 << 13 << 2 << ""
                                         << "RX13, ";
  }
  void listsOfLines() {
    QFETCH(int, lineCount);
    QFETCH(int, columnCount);
    QFETCH(int, variant);
    ResultMatrix m;
    if (variant == 0)
      m = lines(lineCount, columnCount, {{2, 1}, {3, 1}}, {{6, 1}});
    else if (variant == 1)
      m = lines(lineCount, columnCount, {{2, 1}, {3, 1}, {4, 2}, {5, 2}});
    else
      m = lines(lineCount, columnCount, {}, {{12, 2}});
    // A single slight node that lies on none of the marked lines and columns of the three
    // variants, so it must appear in the list of uneven nodes each time, counted from 1 as (8,9).
    m.set(7, 8, 3);
    const ResultLists l = ::reportLists(m);
    QTEST(l.openList, "openList");
    QTEST(l.shortList, "shortList");
    QCOMPARE(l.unevenList, QStringLiteral("(8,9), "));
  }

  // The text names at most four nodes but counts them all. The dots are there with exactly four
  // nodes too, and a fifth one changes only the number in front.
  void tableListsShowFourNodes() {
    ResultMatrix four(13, 13);
    for (int c = 0; c < 4; ++c)
      four.set(0, c, 3);
    QCOMPARE(tableLists(four).unevenList,
             QStringLiteral("4 Points:(1,1), (1,2), (1,3), (1,4), ..."));
    ResultMatrix five = four;
    // A severe node (4) goes into the same list as the slight ones (3).
    five.set(2, 2, 4);
    QCOMPARE(tableLists(five).unevenList,
             QStringLiteral("5 Points:(1,1), (1,2), (1,3), (1,4), ..."));
    // Twelve characters are just "Unevenness:" and the opening bracket; the nodes after it are not
    // compared.
    QCOMPARE(resultReasonText(::reportLists(five)).left(12), QStringLiteral("Unevenness:("));
    QVERIFY(tableLists(ResultMatrix(13, 13)).empty());
  }

  // ---- Report texts (byte for byte, transcribed from the report layout) ----

  void reportTextSinglePass() {
    // Compares whole texts, so each tab, blank and line end counts, also the tabs at the ends of
    // lines. The panel is 2 TX × 3 RX with different values in each cell, so swapped axes would
    // show.
    PassReport pass;
    pass.lines = 2;
    pass.columns = 3;
    // Stored TX line by TX line: 130, 131, 132 belong to TX1. The report prints one row per RX, so
    // its first row reads 130 and 133.
    pass.frame = {130, 131, 132, 133, 134, 135};
    pass.result = ResultMatrix(2, 3);
    pass.uniformityDeviation = QStringLiteral("7");
    ChipFrame chip;
    chip.type = 1;
    chip.rows = 2;
    chip.cols = 4;
    // Pins count from 0, and endPin is one past the last connected pin: 1 and 3 of 4 columns leave
    // pins 1 and 2 connected, printed as Rx2-Rx3, with Rx1 and Rx4 as reference pins.
    chip.startPin = 1;
    chip.endPin = 3;
    chip.rowEnd = 2;
    chip.data = {200, 140, 141, 70, 201, 142, 143, 71};
    pass.dacBanks = {{chip}};
    ReportContext ctx;
    ctx.userFirmwareName = "touch_a";
    ctx.userMajor = 2;
    ctx.userMinor = 7;
    ctx.coreFirmwareName = "c1";
    ctx.coreMajor = 1;
    ctx.coreMinor = 4;
    ctx.statusTx = 2;
    ctx.statusRx = 3;
    // The averages in the report come from these: (120 + 121 + 40) / 3 = 93.6667 with four
    // decimals, and (100 + 90) / 2 = 95 without any.
    ctx.rxShort = {120, 121, 40};
    ctx.txShort = {100, 90};
    const ReportTexts r = buildReportTexts(pass, ctx);

    const QByteArray E = "\r\n";
    const QByteArray dash = "--------\t--------\t--------\t" + E;
    const QByteArray dbl = "========\t========\t========\t" + E;
    const QByteArray sep = ";            ";
    const QByteArray report =
        dash + "Test Result" + E + dash + "Everything is Ok!" + E + "Uniformity deviation: " + E +
        "\t\t7" + E + dash + "Total TX Count : 2" + sep + "Total RX Count : 3" + sep +
        "Tool Version:  KYController 2.3.5" + sep + "User Version: touch_a_2.7" + sep +
        "Core Version: c1_1.4\t" + E +
        // details
        dash + "Test Result Details" + E + "\t" + E + "\tData range: {1, 2, 3, 4}" + E +
        "\tNumerical meaning: " + E + "\t\t1: Open circuit" + sep + "2: Short circuit" + sep +
        "3: Continuous slight unevenness" + sep + "4: Severe unevenness" + E + dbl + "\tTX1\tTX2" +
        E + "RX1\t0\t0\t" + E + "RX2\t0\t0\t" + E + "RX3\t0\t0\t" + E + E +
        // ADC
        dash + "TP ADC Values" + E + "\t" + E + "\tData range: [0, 255]" + E +
        "\tCorrect range of values: Around 130" + E + "\tNumerical meaning: touch data" + E +
        "\tExtra: Due to the algorithm, the entire row of rx is 0, which means that the rx is the "
        "edge of the chip pin." +
        E + dbl + "\tTX1\tTX2" + E + "RX1\t130\t133\t" + E + "RX2\t131\t134\t" + E +
        "RX3\t132\t135\t" + E + E +
        // DAC
        dash + "TP DAC Values" + E + "\t" + E + "\tData range: [0, 255]" + E +
        "\tCorrect range of values: Around [110, 150]" + E + "\tNumerical meaning: test data" + E +
        "\tExtra: " + E + "\t\tChip0: " + E +
        "\t\t\tRX: \tReference pin(No connected pin): Rx1, Rx4;      Valid pin: Rx2-Rx3" + E + dbl +
        "\tTX1\tTX2" + E + "RX1\t200\t201\t" + E + "RX2\t140\t142\t" + E + "RX3\t141\t143\t" + E +
        "RX4\t70\t71\t" + E + E +
        // short values
        dash + "RX Short Value " + E + E + "\tAverage value: 93.6667" + E +
        "\tDescription: Rx that differs too much from the average value is a short circuit" + E +
        dbl + "RX1\t120" + E + "RX2\t121" + E + "RX3\t40" + E + E + dash + "TX Short Value " + E +
        E + "\tAverage value: 95" + E +
        "\tDescription: Tx that differs too much from the average value is a short circuit" + E +
        dbl + "\tTX1\tTX2\t" + E + "\t100\t90\t" + E;
    QCOMPARE(r.report, report);

    const QByteArray upload =
        QByteArray("*,").repeated(272) + E + "ADC,========,========," + E + "130,133," + E +
        "131,134," + E + "132,135," + E + "--------,--------," + E +
        "DAC1,========,========,========," + E + "200,201," + E + "140,142," + E + "141,143," + E +
        "70,71," + E + "--------,--------,--------," + E +
        "RXShortValue,========,========,========," + E + "120,121,40," + E + "--------,--------," +
        E + "TXShortValue,========,========,========," + E + "100,90," + E + "--------,--------," +
        E;
    QCOMPARE(r.upload, upload);
    QCOMPARE(r.adcSpecText, QStringLiteral("1;3;2"));
    // One bank, then its 4 pins and 2 rows. The ADC text above has the panel's 3 RX and 2 TX
    // instead, since reference pins are not part of the ADC frame.
    QCOMPARE(r.dacSpecText, QStringLiteral("1;4;2"));
    QCOMPARE(r.dacResultText,
             QStringLiteral("['RX: Reference pin(No connected pin): Rx1, Rx4;      Valid pin: "
                            "Rx2-Rx3','end',]"));
    QVERIFY(r.resultReason.isEmpty());

    // Two banks (KYM): "Exchange TX and RX" between the sections, the second counted on
    // from the first; an empty second bank repeats the first's pins and rows.
    pass.dacBanks = {{chip}, {}};
    const ReportTexts two = buildReportTexts(pass, ctx);
    // The empty bank still takes its place: the count is 2, and the pair 4;2 stands there twice.
    QCOMPARE(two.dacSpecText, QStringLiteral("2;4;2;4;2"));
    QVERIFY(two.report.contains("\t\tRX4\t70\t71\t\r\n\r\nExchange TX and RX\r\n") ||
            two.report.contains("RX4\t70\t71\t\r\n\r\nExchange TX and RX\r\n"));
    QVERIFY(two.upload.contains("DAC2,"));
    QVERIFY(two.dacResultText.endsWith("'end','end',]"));
  }

  // Two equal chips in one bank: the pin numbers run on across chips. The second chip starts after
  // the 10 columns of the first, so its pins 2 to 6 are printed as Rx13-Rx17 and its spare pins 7
  // to 9 as Rx18-Rx20.
  void reportWithReferencePinsAndNoCore() {
    PassReport pass;
    pass.lines = 1;
    pass.columns = 1;
    pass.result = ResultMatrix(1, 1);
    ChipFrame a;
    a.rows = 1;
    a.cols = 10;
    a.startPin = 2; // two reference pins
    a.endPin = 7;   // three spare pins
    a.data.assign(10, 100);
    pass.dacBanks = {{a, a}};
    ReportContext ctx;
    ctx.userFirmwareName = "u";
    const ReportTexts r = buildReportTexts(pass, ctx);
    QVERIFY(r.report.contains(
        "\t\tChip1: \r\n\t\t\tRX: \tReference pin(No connected pin): Rx11-Rx12, Rx18-Rx20;      "
        "Valid pin: Rx13-Rx17\r\n"));
    // Without a core firmware name the whole entry is left out and the line ends right after the
    // user version.
    QVERIFY(r.report.contains("User Version: u_0.0\r\n"));
    QVERIFY(!r.report.contains("Core Version"));
    // No values to average: the average is 0, not a division by zero.
    QVERIFY(r.report.contains("\tAverage value: 0\r\n"));
  }

  // ---- Names and files ----

  void sanitisedNames_data() {
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("name");
    QTest::newRow("kept") << "AB-12_x.y"
                          << "AB-12_x.y";
    // The C++ literal holds a single backslash, so each of the three characters becomes one
    // underscore.
    QTest::newRow("spaces and slashes") << "a b/c\\d"
                                        << "a_b_c_d";
    QTest::newRow("leading dot") << ".hidden"
                                 << "_hidden";
    // Only the leading dot is replaced, the second one stays, and the slash becomes an underscore.
    // The result can no longer lead out of the folder.
    QTest::newRow("parent folder") << "../x"
                                   << "_._x";
    // Replaced per character and not per UTF-8 byte: two characters give two underscores.
    QTest::newRow("not ASCII") << QString::fromUtf8("条码7") << "__7";
    QTest::newRow("long") << QString(70, 'k') << QString(64, 'k');
    QTest::newRow("empty") << ""
                           << "";
  }
  void sanitisedNames() {
    QFETCH(QString, barcode);
    QTEST(testfiles::sanitiseName(barcode), "name");
  }

  // A stem counts as free only if no file of any of the kinds has it, so that the files of one set
  // can share their name. Numbering begins at 2.
  void uniqueNames() {
    QTemporaryDir dir;
    const QStringList kinds = {".xls", ".png"};
    QCOMPARE(testfiles::uniqueStem(dir.path(), "r", kinds), QStringLiteral("r"));
    QVERIFY(writeFile(dir.filePath("r.png"), "x")); // any of the set takes the name
    QCOMPARE(testfiles::uniqueStem(dir.path(), "r", kinds), QStringLiteral("r_2"));
    QVERIFY(writeFile(dir.filePath("r_2.xls"), "x"));
    QCOMPARE(testfiles::uniqueStem(dir.path(), "r", kinds), QStringLiteral("r_3"));
  }

  // ---- Panel records ----

  void recordRoundTrip() {
    PanelRecord r;
    r.tx = 2;
    r.rx = 3;
    r.method = "two-pass";
    r.userFirmwareName = "RZKT4";
    r.userMajor = 1;
    r.userMinor = 9;
    // Characters outside ASCII, to show that saving and loading keep the encoding.
    r.barcode = QString::fromUtf8("条码 7");
    r.uframe = {1, 2, 3, 4, 5, 6};
    r.uframeY = {9, 8, 7, 6, 5, 4};
    ChipFrame c;
    c.type = 1;
    c.rows = 2;
    c.cols = 2;
    c.startPin = 1;
    c.endPin = 2;
    c.data = {10, 11, 12, 13};
    r.chipFrames = {c};
    r.chipFramesY = {c, c};
    r.rxShort = {1, 2, 3, 4};
    r.rxShortValid = true;
    r.detectionResult = -1;
    r.config["rx/ChipEdge Ratio"] = 2.5;
    r.config["tx/Edge Start"] = 3;
    r.resultText = "Failed";
    QTemporaryDir dir;
    const QString path = dir.filePath("r.panel.json");
    QVERIFY(savePanelRecord(r, path));
    std::string error;
    const auto back = loadPanelRecord(path, &error);
    // Checked before the first use of the result; the message says why loading was refused.
    QVERIFY2(back, error.c_str());
    QCOMPARE(back->uframe, r.uframe);
    QCOMPARE(back->uframeY, r.uframeY);
    QCOMPARE(back->chipFramesY.size(), size_t(2));
    QCOMPARE(back->chipFrames[0].data, c.data);
    QCOMPARE(back->userFirmwareName, QStringLiteral("RZKT4"));
    QCOMPARE(back->userMinor, 9);
    QCOMPARE(back->coreFirmwareName, QString());
    QCOMPARE(back->barcode, r.barcode);
    QCOMPARE(back->detectionResult, -1);
    QCOMPARE(back->config.at("rx/ChipEdge Ratio").toDouble(), 2.5);
    const QJsonObject o = panelRecordToJson(r);
    // In the JSON the firmware name and both version numbers are one text, which loading has to
    // take apart again, as the checks above show.
    QCOMPARE(o["userFirmware"].toString(), QStringLiteral("RZKT4 1.9"));
    QCOMPARE(o["uframeY"].toArray().size(), 2); // TX rows, as the controller sent it
  }

  void badRecordsRefused_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    QTest::newRow("format") << QByteArray(R"({"format":"x"})") << "not a panel record";
    QTest::newRow("version") << QByteArray(R"({"format":"kycontroller-panel-record","version":2})")
                             << "version 2";
    // A valid beginning up to and including the comma. Each row after it adds one fault, so the
    // refusal can have only that cause.
    const QByteArray head = R"({"format":"kycontroller-panel-record","version":1,"variant":"KY",)";
    QTest::newRow("rows") << head + R"("tx":2,"rx":2,"uframe":[[1,2]]})"
                          << "uframe must hold 2";
    QTest::newRow("value") << head + R"("tx":1,"rx":2,"uframe":[[1,300]]})"
                           << "0..255";
    // With tx and rx 0 no uframe is needed, so the reading gets as far as the chip frames.
    QTest::newRow("chip data")
        << head + R"("tx":0,"rx":0,"chipFrames":[{"type":1,"rows":2,"cols":2,)"
                  R"("startPin":0,"endPin":2,"rowStart":0,"rowEnd":2,"data":[[1,2]]}]})"
        << "chipFrames[0].data must hold 2 rows";
    QTest::newRow("tx") << head + R"("tx":-1,"rx":2})"
                        << "tx must be";
  }
  void badRecordsRefused() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    std::string why;
    QVERIFY(!panelRecordFromJson(QJsonDocument::fromJson(json).object(), &why));
    // The message must name the place or the rule; a refusal for another reason fails the test.
    QVERIFY2(QString::fromStdString(why).contains(error), why.c_str());
  }

  // ---- Margins per limit ----

  // The sign of a margin says the comparison's outcome, also at the limit itself; the
  // extreme stays, wherever it was.
  void marginSignIsTheOutcome_data() {
    QTest::addColumn<int>("rule"); // 0 above, 1 below, 2 reaches, 3 falls to
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("past");
    for (int rule = 0; rule < 4; ++rule)
      for (int d : {-1, 0, 1}) {
        // The rules differ only at the limit itself: with d = 0 "above" and "below" are not past
        // it, "reaches" and "falls to" are.
        const bool past = rule == 0 ? d > 0 : rule == 1 ? d < 0 : rule == 2 ? d >= 0 : d <= 0;
        QTest::addRow("rule %d, limit %+d", rule, d) << rule << 20 + d << past;
      }
  }
  void marginSignIsTheOutcome() {
    QFETCH(int, rule);
    QFETCH(int, value);
    QFETCH(bool, past);
    MarginRecorder rec;
    const LimitKey k = LimitKey::ShortMaxRx;
    const MarginRecorder::Where w = MarginRecorder::column(4);
    // Each call both records the margin and returns the outcome of the comparison.
    const bool outcome = rule == 0   ? rec.above(k, value, 20, w)
                         : rule == 1 ? rec.below(k, value, 20, w)
                         : rule == 2 ? rec.reaches(k, value, 20, w)
                                     : rec.fallsTo(k, value, 20, w);
    QCOMPARE(outcome, past);
    const std::vector<LimitMargin> m = rec.margins();
    QCOMPARE(m.size(), size_t(1));
    // At 20 against 20 the plain difference is 0 for all four rules, yet the margin must be
    // negative for the two that count the limit as past.
    QCOMPARE(m[0].margin < 0, past);
    QCOMPARE(m[0].value, double(value));
    QCOMPARE(m[0].limit, 20.0);
    QCOMPARE(m[0].where, QStringLiteral("RX5"));
  }

  // One entry per key remains, the one with the smallest margin. Against 50 the values 30, 70 and
  // 60 leave 20, -20 and -10, so 70 from the x pass stays, although the y pass came later.
  void marginKeepsTheExtremeAndNamesThePanelsLines() {
    MarginRecorder rec;
    rec.setPass('x', false);
    rec.above(LimitKey::PlanenessBad, 30, 50, MarginRecorder::node(2, 7));
    rec.above(LimitKey::PlanenessBad, 70, 50, MarginRecorder::node(3, 8));
    rec.setPass('y', true); // the y pass's lines are RX lines
    rec.above(LimitKey::PlanenessBad, 60, 50, MarginRecorder::node(4, 9));
    rec.reaches(LimitKey::ShortMaxTx, 5, 30, MarginRecorder::line(4));
    const std::vector<LimitMargin> m = rec.margins();
    QCOMPARE(m.size(), size_t(2));
    QCOMPARE(m[0].key, QStringLiteral("tx/Short Max"));
    QCOMPARE(m[0].where, QStringLiteral("RX5"));
    QCOMPARE(m[0].pass, QStringLiteral("y"));
    QCOMPARE(m[1].key, QStringLiteral("rx/Planeness Bad"));
    QCOMPARE(m[1].margin, -20.0);
    QCOMPARE(m[1].where, QStringLiteral("TX4/RX9"));
    QCOMPARE(m[1].pass, QStringLiteral("x"));
  }

  // A record keeps its margins and limits; one written before it did reads with none; a
  // damaged list is refused.
  void recordMarginsAndLimits() {
    PanelRecord r;
    r.tx = 6;
    r.rx = 6;
    // The margin is stored and not worked out again on loading: 20 - 3 would be 17, but 16.5 must
    // come back.
    r.margins = {{"rx/Short Max", 3, 20, 16.5, "RX2", ""},
                 {"Roughness Ratio", 9, 4.4, -4.6, "TX1", "x"}};
    r.limits = {{"rx/Short Max", 20}, {"rx/ChipEdge Ratio", 2.5}};
    std::string why;
    const auto back = panelRecordFromJson(panelRecordToJson(r), &why);
    QVERIFY2(back, why.c_str());
    QVERIFY(back->margins == r.margins);
    QCOMPARE(back->limits.at("rx/ChipEdge Ratio").toDouble(), 2.5);
    // The hash must not change on the way through JSON, whatever number type the values have
    // afterwards.
    QCOMPARE(limitsHash(back->limits), limitsHash(r.limits));
    QCOMPARE(limitsHash(r.limits).size(), 12);
    ConfigSection other = r.limits;
    other["rx/Short Max"] = 21;
    QVERIFY(limitsHash(other) != limitsHash(r.limits));

    // Imitates an older record by removing both keys: missing lists are read as empty, while a
    // list that is there but damaged is refused below.
    QJsonObject old = panelRecordToJson(r);
    old.remove("margins");
    old.remove("limits");
    const auto oldBack = panelRecordFromJson(old, &why);
    QVERIFY2(oldBack, why.c_str());
    QVERIFY(oldBack->margins.empty());
    QVERIFY(oldBack->limits.empty());

    // The first entry has text for a number, the second has no key. The message must give the
    // index of the damaged entry.
    for (const char* bad : {R"({"key":"a","value":"x","limit":1,"margin":1})",
                            R"({"value":1,"limit":1,"margin":1})"}) {
      QJsonObject o = panelRecordToJson(r);
      o["margins"] = QJsonArray{QJsonDocument::fromJson(bad).object()};
      QVERIFY(!panelRecordFromJson(o, &why));
      QVERIFY2(QString::fromStdString(why).contains("margins[0]"), why.c_str());
    }
  }

  // ---- The map picture ----

  void mapPicture() {
    ResultMatrix m(6, 7);
    m.set(2, 3, kNodeShort);
    m.set(4, 6, kNodeOpen);
    m.set(5, 0, kNodeDeviation);
    const QByteArray png = renderMapPng(m);
    // The eight bytes that begin each PNG file.
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QImage img;
    QVERIFY(img.loadFromData(png, "PNG"));
    const int pitch = 16, origin = 50;
    // Seven RX nodes span 6 steps across and six TX nodes 5 steps down, so the picture is 50 + 96
    // + 30 = 176 wide and 50 + 80 + 30 = 160 high.
    QCOMPARE(img.width(), origin + 6 * pitch + 30);
    QCOMPARE(img.height(), origin + 5 * pitch + 30);
    // RX runs to the right and TX downwards. Two pixels past a node's position lie inside its
    // square: node (2, 3) is read at x = 50 + 48 + 2 = 100 and y = 50 + 32 + 2 = 84.
    auto at = [&](int t, int r) {
      return img.pixel(origin + r * pitch + 2, origin + t * pitch + 2);
    };
    // QColor made from a pixel value ignores its alpha part, so the colours compare equal without
    // it.
    QCOMPARE(QColor(at(2, 3)), QColor(0xFF0000));
    QCOMPARE(QColor(at(4, 6)), QColor(0x9932CC));
    QCOMPARE(QColor(at(5, 0)), QColor(0x808080));
    QCOMPARE(QColor(at(0, 0)), QColor(Qt::white));
  }
};

// The generated moc file has to be included after this because the Q_OBJECT class is declared in a
// source file and not in a header.
QTEST_MAIN(TestSensortestCore)
#include "tst_sensortest_core.moc"
