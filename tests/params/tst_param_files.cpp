// Parameter edits, parameter files, the loader parameter area and the firmware-information file.
#include "support/device_catalogue.h"
#include "support/device_rig.h"

#include "core/device/collect.h"
#include "core/params/param_files.h"
#include "core/session/device_session.h"

#include <QDir>
#include <QtTest>

namespace {

// Hands back a copy, so a test can set value on it without touching the table. A misspelt name
// ends the run here instead of indexing with a negative number.
ParamEntry entryNamed(const std::vector<ParamEntry>& table, const char* name) {
  const int i = findParamEntry(table, name);
  if (i < 0)
    qFatal("no parameter %s", name);
  return table[size_t(i)];
}

// The name must be in the list: the index is used without a check, unlike in entryNamed.
int valueOf(const std::vector<ParamEntry>& list, const char* name) {
  return list[size_t(findParamEntry(list, name))].value;
}

// Counts the SET reports of one command that the simulator has recorded. Tests that open a session
// first call clearExchanges(), so the traffic of the opening does not count.
int setsOf(const VirtualController& vc, uint8_t cmd) {
  return countExchanges(vc, 'S', cmd);
}

// Opens the simulated controller the way kyctl does (facade of its variant, set up).
std::unique_ptr<DeviceSession> openSession() {
  auto s = std::make_unique<DeviceSession>();
  if (!s->openForCommandLine())
    qFatal("the simulated controller did not answer");
  // Callers hold this pointer in a local for the length of the test, even where they reach the
  // controller only through currentFacade() or currentParam().
  return s;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table of rows for the
// slot of the same name, and init() and cleanup() run around each row. The text checks at the top
// need no controller: they work on a fresh copy of a parameter table. From the loader area on, a
// test builds a Scenario, starts a simulator from it, and then checks both the returned result and
// the reports the simulator recorded.
class TestParamFiles : public QObject {
  Q_OBJECT

private:
  USB_HID link_; // the connection the loader-area reads go over
  // One folder serves the whole run, so a file written by one test is still there for the next.
  // Tests that depend on a file being absent remove it first.
  QTemporaryDir dir_;
  QString oldCwd_;

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Must be read before the first init() changes the working folder, since cleanup() returns to
    // it.
    oldCwd_ = QDir::currentPath();
  }
  void init() {
    // FW.ini goes to the working folder: keep it inside the test's own folder.
    QDir::setCurrent(dir_.path());
    // fwInfoMcu2 compares the time slept with an exact number of milliseconds, which takes a clock
    // that counts waits instead of measuring them.
    deviceClock().setVirtual(true);
  }
  void cleanup() {
    // A failed check leaves a test at once, so exportImportRoundTrip may not reach its own
    // close(). Closing here keeps its trace from running on into the next row.
    wiretrace::close();
    QDir::setCurrent(oldCwd_);
  }

  // ---- Edited values ----

  void editChecks_data() {
    // The value column counts only for rows expected to be Ok; refused rows carry a 0 that is not
    // compared.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("check"); // ParamEditCheck
    QTest::addColumn<int>("value");
    // The enum travels through the table as int, which needs no metatype declaration.
    const int ok = int(ParamEditCheck::Ok), bad = int(ParamEditCheck::BadCharacter),
              range = int(ParamEditCheck::OutOfRange);
    QTest::newRow("threshold 40") << "threshold"
                                  << "40" << ok << 40;
    QTest::newRow("threshold lower bound") << "threshold"
                                           << "4" << ok << 4;
    QTest::newRow("threshold 121") << "threshold"
                                   << "121" << range << 0;
    QTest::newRow("threshold 3") << "threshold"
                                 << "3" << range << 0;
    // Empty text is no bad character: it reads as 0, and is refused here only because 0 lies below
    // the minimum of 4.
    QTest::newRow("threshold empty counts as 0") << "threshold"
                                                 << "" << range << 0;
    QTest::newRow("letter in decimal") << "threshold"
                                       << "4x" << bad << 0;
    QTest::newRow("hex letters in decimal") << "threshold"
                                            << "1f" << bad << 0;
    QTest::newRow("blank") << "threshold"
                           << " 40" << bad << 0;
    QTest::newRow("-5") << "edgeEnhanceLeft"
                        << "-5" << ok << -5;
    // One below the lower bound of -127.
    QTest::newRow("-128 below") << "edgeEnhanceLeft"
                                << "-128" << range << 0;
    // A minus after the first digit is no bad character either. The whole text reads as 0, neither
    // 5 nor 2, and 0 is within -127 to 127.
    QTest::newRow("misplaced minus counts as 0") << "edgeEnhanceLeft"
                                                 << "5-3" << ok << 0;
    QTest::newRow("decimal overflow refused") << "calibrateX1"
                                              << "99999999999" << range << 0;
    QTest::newRow("int32 max") << "Custom"
                               << "2147483647" << ok << 2147483647;
    // This is 2 to the power 31. Wrapped into 32 bits it would turn into -2147483648, so the
    // overflow has to be noticed while the digits are read.
    QTest::newRow("int32 max + 1") << "Custom"
                                   << "2147483648" << range << 0;
    QTest::newRow("hex ff") << "sencon2"
                            << "ff" << ok << 255;
    QTest::newRow("hex FF") << "sencon2"
                            << "FF" << ok << 255;
    QTest::newRow("hex mixed case") << "sencon2"
                                    << "1F" << ok << 31;
    QTest::newRow("hex leading zeros") << "sencon2"
                                       << "00a" << ok << 10;
    // The minimum of sencon2 is above 0, whereas sencon0 accepts 0 to 255. The text itself is a
    // proper hexadecimal number.
    QTest::newRow("hex 0 below min") << "sencon2"
                                     << "0" << range << 0;
    // Hexadecimal 100 is 256, one past the largest byte value.
    QTest::newRow("hex 100 above") << "sencon2"
                                   << "100" << range << 0;
    QTest::newRow("hex minus refused") << "sencon0"
                                       << "-1" << range << 0;
    // Ten digits, of which the last eight are 00000001. Cut to 32 bits the value would be 1, which
    // sencon0 accepts, so the length must be refused before any truncation.
    QTest::newRow("hex too long") << "sencon0"
                                  << "1000000001" << range << 0;
    QTest::newRow("hex g") << "sencon2"
                           << "g" << bad << 0;
    QTest::newRow("hex 0x prefix") << "sencon2"
                                   << "0x1f" << ok << 31;
    QTest::newRow("hex 0X prefix") << "sencon2"
                                   << "0X1F" << ok << 31;
    // Once the prefix is taken off nothing is left, and that is an error rather than the 0 that
    // empty text gives for a decimal entry.
    QTest::newRow("hex prefix alone") << "sencon2"
                                      << "0x" << bad << 0;
    // The prefix is taken off once only, so the second x is an ordinary bad character.
    QTest::newRow("hex prefix twice") << "sencon2"
                                      << "0x0x1" << bad << 0;
    QTest::newRow("hex prefix on a decimal entry") << "threshold"
                                                   << "0x10" << bad << 0;
  }
  void editChecks() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, check);
    QFETCH(int, value);
    // The temporary from toLatin1() lives until the end of this statement, long enough for the
    // lookup. Storing its constData() pointer for later would leave it dangling.
    const ParamEntry e = entryNamed(kyParamTable(), name.toLatin1().constData());
    const ParamEdit r = checkParamText(e, text.toStdString());
    QCOMPARE(int(r.check), check);
    if (r.check == ParamEditCheck::Ok)
      QCOMPARE(r.value, value);
  }

  void messagesAndRestoreText() {
    ParamEntry t = entryNamed(kyParamTable(), "threshold");
    QCOMPARE(QString::fromStdString(paramRangeMessage(t)), QString("threshold should be 4 to 120"));
    t.value = 30;
    QCOMPARE(QString::fromStdString(paramRestoreText(t)), QString("30"));
    // The two texts of a hexadecimal entry differ in case: for 0xab the restore text is AB and the
    // value text is ab.
    ParamEntry h = entryNamed(kyParamTable(), "sencon2");
    h.value = 0xab;
    QCOMPARE(QString::fromStdString(paramRestoreText(h)), QString("AB"));
    QCOMPARE(QString::fromStdString(paramValueText(h)), QString("ab"));
    ParamEntry e = entryNamed(kyParamTable(), "edgeEnhanceLeft");
    QCOMPARE(QString::fromStdString(paramRangeMessage(e)),
             QString("edgeEnhanceLeft should be -127 to 127"));
    QCOMPARE(QString::fromStdString(paramChangedMessage("threshold", 30, 40)),
             QString("Successfully changed threshold from 30 to 40"));
  }

  // ---- Parameter files ----

  void formatForms() {
    // Starts with no entry valid, so the exact comparison below also shows that entries not marked
    // valid are left out of the file.
    std::vector<ParamEntry> list = kyParamTable();
    for (ParamEntry& e : list)
      e.valid = false;
    // Marks an entry valid and gives it a value, which is what makes it appear in the text.
    auto set = [&list](const char* name, int v) {
      ParamEntry& e = list[size_t(findParamEntry(list, name))];
      e.valid = true;
      e.value = v;
    };
    set("edgeEnhanceLeft", -5);
    set("bsType", 'S');
    set("threshold", 40);
    set("sencon2", 0xab);
    set("RxNoise", -5); // a negative hexadecimal value: its 32-bit two's complement
    QCOMPARE(QString::fromStdString(formatParamFile(list)),
             QString("edgeEnhanceLeft = -5\nbsType = S\nthreshold = 40\nsencon2 = AB\n"
                     "RxNoise = FFFFFFFB\n"));
  }

  // Each row is one line of a file. Together they fix where a key ends, which characters may
  // separate it from its value, and how the value is read for decimal, hexadecimal and character
  // entries.
  void importKeys_data() {
    QTest::addColumn<QByteArray>("line"); // bytes: QString would drop a byte-order mark
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value"); // -1000: the line leaves the entry alone
    QTest::newRow("blanks around =") << QByteArray("threshold = 40") << "threshold" << 40;
    QTest::newRow("no blanks") << QByteArray("threshold=40") << "threshold" << 40;
    QTest::newRow("blank before only") << QByteArray("threshold =40") << "threshold" << 40;
    QTest::newRow("blank instead of =") << QByteArray("threshold 40") << "threshold" << 40;
    QTest::newRow("CR LF line end") << QByteArray("threshold = 40\r") << "threshold" << 40;
    QTest::newRow("code 1 dropped from key")
        << QByteArray("\x01threshold = 40") << "threshold" << 40;
    // Names are matched with their case. A line whose key matches nothing is skipped and is not an
    // error.
    QTest::newRow("capital T ignored") << QByteArray("Threshold = 40") << "threshold" << -1000;
    // The key ends at the first blank, so a leading blank leaves it empty and the line names no
    // entry.
    QTest::newRow("leading blank: empty key")
        << QByteArray(" threshold = 40") << "threshold" << -1000;
    QTest::newRow("prefix of a name") << QByteArray("thresh = 40") << "threshold" << -1000;
    QTest::newRow("negative decimal")
        << QByteArray("edgeEnhanceLeft = -5") << "edgeEnhanceLeft" << -5;
    QTest::newRow("hex upper") << QByteArray("sencon2 = FF") << "sencon2" << 255;
    QTest::newRow("hex lower") << QByteArray("sencon2 = ff") << "sencon2" << 255;
    QTest::newRow("hex with 0x") << QByteArray("sencon2 = 0x1F") << "sencon2" << 31;
    // A character entry holds the code of its character: S is 83.
    QTest::newRow("character") << QByteArray("bsType = S") << "bsType" << 83;
    QTest::newRow("character first only") << QByteArray("bsType = Side") << "bsType" << 83;
    // The last escape stops at the t because t is no hexadecimal digit. Before a key starting with
    // a to f the literal would have to be split, or the escape would swallow the letter.
    QTest::newRow("byte-order mark before the first key")
        << QByteArray("\xEF\xBB\xBFthreshold = 40") << "threshold" << 40;
  }
  void importKeys() {
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QFETCH(int, value);
    std::vector<ParamEntry> list = kyParamTable();
    // No row expects -1000 as an imported value, so an entry still holding it was not touched.
    for (ParamEntry& e : list)
      e.value = -1000;
    // Some rows import bsType itself. The last check then shows that giving an entry a value does
    // not mark it valid.
    list[size_t(findParamEntry(list, "bsType"))].valid = false;
    // A second line that always applies: a file with nothing to import is refused.
    const ParamImportResult r = importParamText(line.toStdString() + "\nuserP1 = 7\n", list);
    QVERIFY2(r.ok, r.error.c_str());
    QCOMPARE(valueOf(list, name.toLatin1().constData()), value);
    // The userP1 line always counts as one; the line of the row adds the second only when its key
    // was recognised.
    QCOMPARE(r.applied, value == -1000 ? 1 : 2);
    // Flags stay as they were.
    QVERIFY(!list[size_t(findParamEntry(list, "bsType"))].valid);
  }

  // A refused file changes nothing, even lines before the bad one.
  void importRefusals_data() {
    // The error column is a piece of the message, not all of it, and kym selects the parameter
    // table.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("kym");
    // The key part takes 9 characters and the digits 91, which makes 100, one more than allowed.
    QTest::newRow("line of 100 characters") << "threshold = 40\nuserP1 = " + QString(91, '1') + "\n"
                                            << "line 2: longer than 99" << false;
    // An unknown key is normally skipped, but the length limit applies to such a line as well.
    QTest::newRow("long unknown line")
        << "threshold = 40\n" + QString(100, '#') << "line 2" << false;
    // The value ends in a capital letter O, not in a zero.
    QTest::newRow("letter in decimal")
        << "threshold = 40\nFoilSize = 4O\n"
        << "line 2: \"4O\" is not a decimal number for FoilSize" << false;
    QTest::newRow("trailing junk") << "threshold = 40#x\n"
                                   << "line 1" << false;
    QTest::newRow("empty decimal") << "threshold =\n"
                                   << "line 1" << false;
    QTest::newRow("decimal overflow") << "Custom = 2147483648\n"
                                      << "line 1" << false;
    QTest::newRow("bad hex digit") << "threshold = 40\nsencon2 = G1\n"
                                   << "\"G1\" is not a hexadecimal number for sencon2" << false;
    // Nine digits need 33 bits, so the value is refused rather than cut to its low half.
    QTest::newRow("hex beyond 32 bits") << "sencon2 = 1FFFFFFFF\n"
                                        << "line 1" << false;
    QTest::newRow("hex minus") << "sencon2 = -1\n"
                               << "line 1" << false;
    // The same checks as an edited value: the range of the entry.
    QTest::newRow("threshold 500") << "threshold = 40\nthreshold = 500\n"
                                   << "line 2: threshold should be 4 to 120" << false;
    QTest::newRow("maxiTouch 0") << "maxiTouch = 0\n"
                                 << "line 1: maxiTouch should be 1 to 40" << false;
    QTest::newRow("edgeEnhanceLeft -1000") << "edgeEnhanceLeft = -1000\n"
                                           << "edgeEnhanceLeft should be -127 to 127" << false;
    // The bounds are the codes of B (66) and S (83); X is 88.
    QTest::newRow("bsType X") << "bsType = X\n"
                              << "bsType should be 66 to 83" << false;
    QTest::newRow("character empty") << "bsType =\n"
                                     << "bsType should be 66 to 83" << false;
    QTest::newRow("sencon0 FFFFFFFF") << "sencon0 = FFFFFFFF\n"
                                      << "sencon0 should be 0 to 255" << false;
    // The text reads as -5, the same form an export writes for a negative value. It is refused
    // here because the entry holds its minimum; with -5 already held it would be accepted.
    QTest::newRow("hex two's complement") << "RxNoise = FFFFFFFB\n"
                                          << "RxNoise should be 0 to 255" << false;
    QTest::newRow("KYM threshold 70000") << "threshold = 70000\n"
                                         << "line 1: threshold should be 4 to 120" << true;
    // The range depends on the table: KY allows -127 to 127 for this entry, so 101 would pass
    // there.
    QTest::newRow("KYM edge beyond its range") << "edgeEnhanceLeft = 101\n"
                                               << "edgeEnhanceLeft should be -100 to 100" << true;
    QTest::newRow("KYM MouseRBCount 60001") << "MouseRBCount = 60001\n"
                                            << "MouseRBCount should be 0 to 60000" << true;
    // Nothing to import is not a success.
    QTest::newRow("no known key") << "Threshold = 40\n# comment\n\n"
                                  << "no line names a parameter" << false;
    QTest::newRow("empty file") << ""
                                << "no line names a parameter" << false;
    // The name is looked up in the table of the connected variant. Here it matches nothing, which
    // leaves the file without a single usable line.
    QTest::newRow("KY-only name on KYM") << "eraserArea = 3\n"
                                         << "no line names a parameter" << true;
    // Bytes that would cut or garble the message are shown escaped.
    QTest::newRow("NUL in a value") << QString::fromLatin1("FoilSize = 1\0"
                                                           "2x\n",
                                                           15)
                                    << "\"1\\x002x\" is not a decimal number for FoilSize" << false;
    QTest::newRow("control byte in a value") << "sencon2 = 1\x1b\n"
                                             << "\"1\\x1b\" is not a hexadecimal number" << false;
  }
  // Runs one refused text and checks the message, then that no entry of the list has changed,
  // whichever line was the bad one.
  void importRefusals() {
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(bool, kym);
    std::vector<ParamEntry> list = kym ? kymParamTable() : kyParamTable();
    // A value equal to the one already held passes even outside its range. An entry holding 0, for
    // example, would let the row "maxiTouch = 0" through, so each entry starts inside its range.
    for (ParamEntry& e : list)
      e.value = e.min; // a block the controller could hold
    const std::vector<ParamEntry> before = list;
    // Bytes and size are handed over together so that a NUL inside the text reaches the parser. In
    // the NUL row the given length of 15 is 12 characters, the NUL and "2x"; the line end falls
    // outside it, so that row also covers a last line without one.
    const QByteArray bytes = text.toLatin1();
    const ParamImportResult r =
        importParamText(std::string(bytes.constData(), size_t(bytes.size())), list, "p.ini");
    QVERIFY(!r.ok);
    // Set although the content was refused: it separates a bad file from one that could not be
    // read, where importUnreadableFile expects false.
    QVERIFY(r.opened);
    QVERIFY2(QString::fromStdString(r.error).contains(error), r.error.c_str());
    QVERIFY2(QString::fromStdString(r.error).startsWith("p.ini"), r.error.c_str());
    // A raw NUL would cut the message short wherever it is shown through c_str().
    QCOMPARE(r.error.find('\0'), std::string::npos);
    for (size_t i = 0; i < list.size(); ++i)
      QCOMPARE(list[i].value, before[i].value);
  }

  // A value outside the range that the controller itself holds (a KYM 16-bit value
  // read back negative, a factory setting) goes back unchanged: export then import
  // of the same file must work.
  void importKeepsTheControllersOwnValue_data() {
    QTest::addColumn<bool>("kym");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("text");
    // 60000 does not fit a signed 16-bit number and reads back as 60000 - 65536 = -5536.
    QTest::newRow("KYM MouseRBCount 60000 reads -5536")
        << true << "MouseRBCount" << -5536 << "-5536";
    QTest::newRow("KY hex held negative") << false << "RxNoise" << -5 << "FFFFFFFB";
    // 0 lies below the minimum of 4, yet it must pass because the entry already holds it.
    QTest::newRow("KY threshold held at 0") << false << "threshold" << 0 << "0";
  }
  void importKeepsTheControllersOwnValue() {
    QFETCH(bool, kym);
    QFETCH(QString, name);
    QFETCH(int, held);
    QFETCH(QString, text);
    std::vector<ParamEntry> list = kym ? kymParamTable() : kyParamTable();
    const QByteArray n = name.toLatin1();
    list[size_t(findParamEntry(list, n.constData()))].value = held;
    ParamImportResult r =
        importParamText((name + " = " + text + "\n").toStdString(), list, "p.ini");
    QVERIFY2(r.ok, r.error.c_str());
    QCOMPARE(valueOf(list, n.constData()), held);
    // Any other value outside the range is still refused.
    r = importParamText((name + " = " + QString::number(held - 1) + "\n").toStdString(), list,
                        "p.ini");
    // The texts tried are -5537, -6 and -1. None equals the held value and none lies within the
    // range of its entry, so the exception covers the held value alone.
    QVERIFY(!r.ok);
  }

  // Without a controller there is no block: nothing is imported, and the message
  // says why rather than blaming the file.
  void importWithoutBlock() {
    std::vector<ParamEntry> none;
    const ParamImportResult r = importParamText("threshold = 40\n", none, "p.ini");
    QVERIFY(!r.ok);
    QCOMPARE(QString::fromStdString(r.error),
             QString("p.ini: no parameter block has been read from a controller"));
    QVERIFY(none.empty());
  }

  void importLongestLineAccepted() {
    std::vector<ParamEntry> list = kyParamTable();
    // The limit applies to the line as it stands, blanks included. The blanks before the value are
    // skipped, so the 7 at the very end is still found.
    const std::string line = "userP1 = " + std::string(89, ' ') + "7"; // 99 characters
    QCOMPARE(int(line.size()), kParamFileMaxLine);
    const ParamImportResult r = importParamText(line + "\n", list);
    QVERIFY2(r.ok, r.error.c_str());
    QCOMPARE(valueOf(list, "userP1"), 7);
  }

  void importFileFixture() {
    std::vector<ParamEntry> list = kyParamTable();
    const ParamImportResult r =
        importParamFile(QString(KY_TEST_DATA "/params_mixed.ini").toStdString(), list);
    QVERIFY2(r.ok, r.error.c_str());
    // Skipped lines are counted separately and do not make the import fail as long as at least one
    // line applies.
    QCOMPARE(r.applied, 4);
    QCOMPARE(r.ignored, 3);
    QCOMPARE(valueOf(list, "threshold"), 55);
    QCOMPARE(valueOf(list, "sencon1"), 0xC3);
    QCOMPARE(valueOf(list, "bsType"), int('S'));
    QCOMPARE(valueOf(list, "edgeEnhanceTop"), -12);
  }

  void importUnreadableFile() {
    std::vector<ParamEntry> list = kyParamTable();
    ParamImportResult r = importParamFile(dir_.filePath("missing.ini").toStdString(), list);
    QVERIFY(!r.ok);
    QVERIFY(QString::fromStdString(r.error).startsWith("cannot read "));
    // The file never opened, so the caller can tell this from a refused content.
    QVERIFY(!r.opened);
    // A folder is not a parameter file either.
    r = importParamFile(dir_.path().toStdString(), list);
    QVERIFY(!r.ok);
  }

  // ---- Loader parameter area ----

  void loaderAreaPages_data() {
    // A page carries 60 bytes, the 64 of a report less 4 leading ones. 130 bytes therefore take
    // pages of 60, 60 and 10, while 60 bytes fit one page exactly and must not cause a second get.
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("gets");
    QTest::addColumn<int>("usage"); // of the vendor collection: report ID 3 or 0x53
    // Every get selects the report with byte 0; the virtual controller refuses a
    // get whose byte 0 still holds the previous answer's length.
    QTest::newRow("10 bytes, one page") << 10 << 1 << 1;
    QTest::newRow("exactly one page") << 60 << 1 << 1;
    QTest::newRow("three pages") << 130 << 3 << 1;
    QTest::newRow("three pages, report ID 0x53") << 130 << 3 << 0x53;
    QTest::newRow("capacity") << kLoaderAreaCapacity << 36 << 1; // beyond 32 pages: -3
  }
  // Fills the simulated area with a known pattern, reads it back and compares the length, the
  // number of gets and each byte.
  void loaderAreaPages() {
    QFETCH(int, length);
    QFETCH(int, gets);
    QFETCH(int, usage);
    Scenario s = builtinScenario("ky");
    s.usage = usage;
    QJsonArray bytes;
    // The pattern repeats only after 256 bytes, and the same position one page later differs by 60
    // * 7 = 420, which is 164 modulo 256. A page stored twice or in the wrong place therefore
    // shows up.
    for (int i = 0; i < length; ++i)
      bytes.append((i * 7 + 3) & 0xFF);
    s.raw["loaderArea"] = bytes;
    auto vc = freshSimulator(s);
    LoaderAreaBuffer buf{};
    const int r = readLoaderArea(link_, buf.data(), int(buf.size()));
    const int getCount = countExchanges(*vc, 'G', 0x56);
    // The reader gives up after 32 gets even though the area would fit the buffer. There is no
    // complete content to compare, so the row ends here.
    if (gets > 32) {
      QCOMPARE(r, -3);
      QCOMPARE(getCount, 32);
      return;
    }
    QCOMPARE(r, length);
    QCOMPARE(getCount, gets);
    for (int i = 0; i < length; ++i)
      QCOMPARE(int(buf[size_t(i)]), (i * 7 + 3) & 0xFF);
    // The buffer starts zeroed, so a byte stored beyond the announced length would show here. The
    // index stays inside the buffer because the row that fills it has already returned.
    QCOMPARE(int(buf[size_t(length)]), 0);
  }

  // Pins the negative results apart: -2 when the area exceeds the buffer, and -1 when a get fails
  // or no controller is there. The third, -3 for an area that does not complete, is covered by the
  // page tests.
  void loaderAreaFailures() {
    // Larger than the buffer.
    Scenario s = builtinScenario("ky");
    // A string here is read as hexadecimal digits, so this gives one byte more than the buffer
    // holds, each 0xab.
    s.raw["loaderArea"] = QString(QString("ab").repeated(kLoaderAreaCapacity + 1));
    auto vc = freshSimulator(s);
    LoaderAreaBuffer buf{};
    QCOMPARE(readLoaderArea(link_, buf.data(), int(buf.size())), -2);
    // Still 0 and not 0xab: an area that is too large is refused before anything is stored.
    QCOMPARE(int(buf[0]), 0);

    // A failed get closes the connection.
    s = builtinScenario("ky");
    s.faults.push_back({SimFault::Get, 0, 1});
    vc = freshSimulator(s);
    QCOMPARE(readLoaderArea(link_, buf.data(), int(buf.size())), -1);
    QVERIFY(!connection().connected);

    // No controller.
    vc = freshSimulator(builtinScenario("ky"));
    vc->unplug();
    QCOMPARE(readLoaderArea(link_, buf.data(), int(buf.size())), -1);
    // Without a controller the reader returns before it sends a page request.
    QCOMPARE(setsOf(*vc, 0x56), 0);
  }

  // A controller that repeats page 0 never completes the area; one that sends a
  // negative page number must not make the host write before its buffer.
  void loaderAreaBadPages() {
    auto vc = freshSimulator(builtinScenario("ky"));
    // Replaces the controller's own answer to the page request. Byte 0 announces 200 bytes, byte 3
    // is the page number and the data starts at byte 4. Page 0 brings only 60 of the 200 bytes
    // however often it comes, so the reader must stop by its own limit.
    vc->onSet(0x56, [](VirtualController& c, const Report&) {
      c.answerWith([](Report& a) {
        a[0] = 200;
        a[3] = 0;
        a[4] = 0x11;
      });
    });
    LoaderAreaBuffer buf{};
    QCOMPARE(readLoaderArea(link_, buf.data(), int(buf.size())), -3);

    // Queues a page numbered -1 ahead of the proper page 0. Used as an offset, -1 would put 60
    // bytes of 0xEE directly before the area.
    vc->onSet(0x56, [](VirtualController& c, const Report&) {
      Report neg{}, first{};
      neg[0] = first[0] = 8;
      neg[3] = 0xFF; // page -1
      for (int k = 4; k < 64; ++k)
        neg[size_t(k)] = 0xEE;
      first[3] = 0;
      for (int k = 4; k < 12; ++k)
        first[size_t(k)] = uint8_t(k);
      c.queueAnswers({neg, first});
    });
    // Leaves 60 bytes on either side of the area, so a write one page too early lands in memory
    // the test owns and can inspect.
    std::array<uint8_t, kLoaderAreaCapacity + 120> guarded{};
    uint8_t* area = guarded.data() + 60; // 60 bytes of guard before the area
    // The page with the bad number is passed over, and the good one behind it still completes the
    // 8 bytes.
    QCOMPARE(readLoaderArea(link_, area, kLoaderAreaCapacity), 8);
    for (int i = 0; i < 60; ++i)
      QCOMPARE(int(guarded[size_t(i)]), 0);
    // Bytes 4 to 11 of the page hold their own index, so the area must run from 4 to 11.
    QCOMPARE(int(area[0]), 4);
    QCOMPARE(int(area[7]), 11);
  }

  // ---- Firmware-information file ----

  void fwInfoKy() {
    Scenario s = builtinScenario("ky");
    // Ten bytes are two full words of four and a half-filled third, which tests how the last word
    // is padded.
    s.raw["loaderArea"] = QString("01020304 05060708 090a");
    auto vc = freshSimulator(s);
    auto session = openSession();
    LoaderAreaBuffer buf{};
    buf.fill(0xCC); // stale bytes of an earlier, longer read
    const int len = readLoaderArea(link_, buf.data(), int(buf.size()));
    QCOMPARE(len, 10);
    std::string error;
    QCOMPARE(writeFwInfo(currentFacade(), buf.data(), len, "FW.ini", &error), 1);
    const DeviceIdentity* u = deviceIdentity();
    const DeviceInfo* d = deviceInfo();
    // The CORE lines expected below are written only for a controller with a core part.
    QVERIFY(u->coreRequired);
    // Words are little-endian and printed without leading zeros: 01 02 03 04 gives 0x4030201. The
    // last word has only 09 and 0a, so it must read 0xa09, with no 0xCC from the old buffer in its
    // upper half. The three names are filled in by one arg() call; each later call fills the
    // lowest marker left, so their order must follow %4 to %8.
    const QString expected =
        QString("[FW INFO]\nPRODUCT_LINE = %1\nLOADER_VER = %2\nUSER_NAME = %3\nUSER_VER = %4.%5\n"
                "CORE_NAME = %6\nCORE_VER = %7.%8\n\n[LD PARAM]\n"
                "P0 = 0x4030201\nP1 = 0x8070605\nP2 = 0xa09\n")
            .arg(QString::fromStdString(u->productLine), QString::fromStdString(u->loaderName),
                 QString::fromStdString(u->userFirmwareName))
            .arg(d->userFwMajor)
            .arg(d->userFwMinor)
            .arg(QString::fromStdString(u->coreFirmwareName))
            .arg(d->coreFwMajor)
            .arg(d->coreFwMinor);
    QCOMPARE(readFileText("FW.ini"), expected);
  }

  void fwInfoVidPid_data() {
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<bool>("lines");
    // For this pair of IDs the file has no VID and PID lines. The next row keeps the PID and
    // changes only the VID, which is enough to bring them back.
    QTest::newRow("3356/3003: none") << 0x3356 << 0x3003 << false;
    QTest::newRow("other VID") << 0x0547 << 0x3003 << true;
    QTest::newRow("other VID and PID") << 0x1101 << 0x0010 << true;
  }
  void fwInfoVidPid() {
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(bool, lines);
    Scenario s = builtinScenario("ky");
    s.vid = uint16_t(vid);
    s.pid = uint16_t(pid);
    auto vc = freshSimulator(s);
    auto session = openSession();
    LoaderAreaBuffer buf{};
    const int len = readLoaderArea(link_, buf.data(), int(buf.size()));
    QVERIFY(len > 0);
    QCOMPARE(writeFwInfo(currentFacade(), buf.data(), len, "FW.ini", nullptr), 1);
    const QString text = readFileText("FW.ini");
    // The numbers are lower-case hexadecimal without padding, so 0x0547 appears as 0x547 and
    // 0x0010 as 0x10.
    QCOMPARE(text.contains(QString("\nVID = 0x%1\nPID = 0x%2\n").arg(vid, 0, 16).arg(pid, 0, 16)),
             lines);
    // The comparison above would also come out false if the lines were there in another format.
    // This one makes sure that no VID line exists at all.
    QCOMPARE(text.contains("VID ="), lines);
  }

  void fwInfoMcu2_data() {
    QTest::addColumn<int>("major");
    QTest::addColumn<bool>("section");
    QTest::addColumn<int>("extraReads");
    QTest::addColumn<int>("sleptMs");
    QTest::newRow("major 3") << 3 << true << 0 << 0;
    // A major version of 0 counts as not reported yet. The writer asks twice more, waiting 100 ms
    // in total, and leaves the section out if the answer is still 0.
    QTest::newRow("major 0: two more reads") << 0 << false << 2 << 100;
  }
  void fwInfoMcu2() {
    QFETCH(int, major);
    QFETCH(bool, section);
    QFETCH(int, extraReads);
    QFETCH(int, sleptMs);
    Scenario s = builtinScenario("ky");
    s.mcu2 = SimMcu2{"m2", "TPL", major, 9};
    auto vc = freshSimulator(s);
    auto session = openSession();
    QVERIFY(deviceIdentity()->mcu2Present);
    // Drops the reports sent while opening, so that only requests made by writeFwInfo are counted.
    vc->clearExchanges();
    // The clock adds up over the whole run, so only the difference matters.
    const int64_t slept = deviceClock().totalSleptMs();
    const uint8_t area[4] = {1, 0, 0, 0};
    QCOMPARE(writeFwInfo(currentFacade(), area, 4, "FW.ini", nullptr), 1);
    QCOMPARE(setsOf(*vc, 0x50), extraReads);
    QCOMPARE(int(deviceClock().totalSleptMs() - slept), sleptMs);
    const QString text = readFileText("FW.ini");
    const QString mcu2 =
        QString("\n[MCU2 INFO]\nMCU2_LINE = TPL\nMCU2_NAME = m2\nMCU2_VER = %1.9\n\n"
                "[LD PARAM]\nP0 = 0x1\n")
            .arg(major);
    QCOMPARE(text.contains(mcu2), section);
    // Catches a partial section, which the comparison with the full text would miss in the row
    // that expects none.
    QCOMPARE(text.contains("MCU2"), section);
  }

  // A second microcontroller that reports its version only on a later read.
  void fwInfoMcu2LateVersion() {
    Scenario s = builtinScenario("ky");
    // Major version 0 makes the session open without a usable version, which is what leads
    // writeFwInfo to ask again.
    s.mcu2 = SimMcu2{"m2", "TPL", 0, 1};
    auto vc = freshSimulator(s);
    auto session = openSession();
    int reads = 0;
    // Installed after the session is open, so it answers only the repeated reads. Its line and
    // name, L and m, differ from the TPL and m2 of the scenario; finding them in the file shows
    // that the section comes from the repeated read.
    vc->onSet(0x50, [&reads](VirtualController& c, const Report&) {
      Report a{};
      a[2] = 40;
      a[4] = 24;
      a[29] = 'Q';
      a[30] = ++reads >= 2 ? 4 : 0; // the second re-read finds version 4
      a[31] = 1;
      a[32] = 'm';
      a[40] = 'L';
      c.queueAnswers({a});
    });
    const uint8_t area[4] = {};
    QCOMPARE(writeFwInfo(currentFacade(), area, 4, "FW.ini", nullptr), 1);
    // The second answer carries a version, so no third request follows.
    QCOMPARE(reads, 2);
    QVERIFY(readFileText("FW.ini").contains(
        "[MCU2 INFO]\nMCU2_LINE = L\nMCU2_NAME = m\nMCU2_VER = 4.1\n"));
  }

  void fwInfoLengths() {
    auto vc = freshSimulator(builtinScenario("kym"));
    auto session = openSession();
    const uint8_t area[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // An earlier test may have left this file in the shared folder, and the check below needs it
    // gone.
    QFile::remove("FW.ini");
    // Length 0 means there is nothing to write: the result is 0 and no file is created.
    QCOMPARE(writeFwInfo(currentFacade(), area, 0, "FW.ini", nullptr), 0);
    QVERIFY(!QFile::exists("FW.ini"));
    // These are the error results of readLoaderArea. The firmware lines are still written, and the
    // loader section keeps its heading but has no P lines.
    for (int failed : {-1, -2, -3}) {
      QCOMPARE(writeFwInfo(currentFacade(), area, failed, "FW.ini", nullptr), 1);
      QVERIFY(readFileText("FW.ini").endsWith("\n[LD PARAM]\n"));
    }
    // No CORE lines for a controller without a core part.
    QVERIFY(!readFileText("FW.ini").contains("CORE_"));
    std::string error;
    // The folder does not exist, so the file cannot be created. That gives -1 and a message,
    // distinct from the 0 for an empty area.
    QCOMPARE(writeFwInfo(currentFacade(), area, 8,
                         dir_.filePath("no/such/folder/FW.ini").toStdString(), &error),
             -1);
    QVERIFY(QString::fromStdString(error).startsWith("cannot write "));
  }

  // ---- Whole operations ----

  // Every controller of the catalogue: export, then import of the same file writes
  // back exactly the pages it read.
  void exportImportRoundTrip_data() { addCatalogueRows(); }
  // Exports from a simulated controller, imports the same file and compares at two levels: the
  // pages on the wire, and the block the controller holds afterwards.
  void exportImportRoundTrip() {
    QFETCH(QString, device);
    const int readCmd = 0x5e;
    const int writeCmd = 0x0f;
    Scenario s = catalogueScenario(device);
    const QString profile = s.variant == "KYM" ? "kym" : "ky";
    // One value for each written form: signed decimal, character, hexadecimal and a larger
    // decimal.
    s.params["edgeEnhanceLeft"] = -17;
    s.params["bsType"] = 'S';
    s.params["sencon1"] = 0xC3;
    s.params["RxNoise"] = 0x7F;
    s.params["calibrateX1"] = 12345;
    s.params["MouseRBCount"] = 60000; // on KYM a 16-bit value that reads back negative
    // An invalid entry must be missing from the exported file and must still be invalid after the
    // import.
    s.invalidParams = {"sencon3"};
    auto vc = freshSimulator(s);
    auto session = openSession();
    // A copy, because the import writes to the block that paramBlock() returns.
    std::vector<VirtualController::SimParam> before = vc->paramBlock();

    const QString trace = dir_.filePath("round.trace");
    QFile::remove(trace);
    // Opened after the session is up: the block is read during the opening too, and those pages
    // would make more reads than pageCount() below.
    QVERIFY(wiretrace::open(trace.toStdString()));
    LoaderAreaBuffer buf{};
    const QString file = dir_.filePath("round.ini");
    const ParamExportResult ex = exportParams(currentFacade(), file.toStdString(), "FW.ini", buf);
    QVERIFY2(ex.ok, ex.error.c_str());
    QVERIFY(ex.loaderResult > 0);
    QCOMPARE(ex.fwInfoResult, 1);
    QVERIFY(!readFileText(file).contains("sencon3"));
    QVERIFY(readFileText(file).contains("sencon1 = C3\n"));
    QVERIFY(readFileText(file).contains("bsType = S\n"));

    // Read the block afresh so the trace holds the pages as the controller sends them.
    Param* p = currentParam();
    QVERIFY(p->readBlock(p->params) >= 0);
    const ParamFileImport im = importParamsToController(currentFacade(), file.toStdString());
    // The trace has to be closed before readWireTrace() reads it back, or its last reports might
    // still be unwritten.
    wiretrace::close();
    QVERIFY2(im.parse.ok, im.parse.error.c_str());
    QCOMPARE(im.writeResult, 1);

    // The reports whose own byte 1 is the command (a page read answers with it too).
    const WireTrace traced = readWireTrace(trace);
    const QStringList reads = wireHex(wireReports(traced, "GET", readCmd));
    const QStringList writes = wireHex(wireReports(traced, "SET", writeCmd));
    // The import writes the whole block once, one SET for each page, matching the single fresh
    // read.
    QCOMPARE(writes.size(), p->pageCount());
    QCOMPARE(reads.size(), p->pageCount());
    // The strings have two digits for each byte, so mid(8) drops the first four bytes, where a
    // request and an answer may differ.
    for (int i = 0; i < writes.size(); ++i)
      QCOMPARE(writes[i].mid(8), reads[i].mid(8)); // entry bytes 4..63 of each page
    const auto& after = vc->paramBlock();
    QCOMPARE(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      QCOMPARE(after[i].valid, before[i].valid);
      // KYM stores 16 bits: 60000 comes back as its low half.
      QCOMPARE(after[i].value,
               profile == "kym" ? int32_t(int16_t(before[i].value)) : before[i].value);
    }
  }

  void importRefusedWritesNothing_data() {
    QTest::addColumn<QByteArray>("content");
    // The good first line must not take effect: threshold has to stay at 30 although 99 is within
    // its range.
    QTest::newRow("bad hex digits") << QByteArray("threshold = 99\nsencon2 = zz\n");
    QTest::newRow("out of range") << QByteArray("threshold = 99\nthreshold = 500\n");
    QTest::newRow("no parameter named") << QByteArray("Threshold = 99\n");
    // With the mark removed nothing remains, so this must be refused like an empty file.
    QTest::newRow("only a byte-order mark") << QByteArray("\xEF\xBB\xBF");
  }
  void importRefusedWritesNothing() {
    QFETCH(QByteArray, content);
    auto vc = freshSimulator(builtinScenario("ky"));
    auto session = openSession();
    const QString file = dir_.filePath("bad.ini");
    QFile f(file);
    // Opened without the Text flag, so the bytes, the byte-order mark among them, reach the file
    // unchanged.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Writes out what is still buffered before the import opens the file by name.
    f.close();
    vc->clearExchanges();
    const ParamFileImport im = importParamsToController(currentFacade(), file.toStdString());
    QVERIFY(!im.parse.ok);
    QVERIFY(im.parse.opened);
    // 0 says that no write was tried; a successful import gives 1.
    QCOMPARE(im.writeResult, 0);
    QCOMPARE(setsOf(*vc, 0x0F), 0);
    // Both sides must be untouched: the host's copy of the block and the value in the controller.
    QCOMPARE(valueOf(currentParam()->params, "threshold"), 30);
    QCOMPARE(vc->paramValue("threshold"), 30);
  }

  // Applies single values to a block that has been read, then tries the same on an incomplete
  // block, which must send nothing.
  void applyValue() {
    auto vc = freshSimulator(builtinScenario("ky"));
    auto session = openSession();
    Param* p = currentParam();
    const int idx = findParamEntry(p->params, "threshold");
    vc->clearExchanges();
    // The same value again still writes the whole block, but changes nothing.
    ParamApplyResult r = applyParamValue(*p, idx, 30);
    QVERIFY(r.written);
    QVERIFY(!r.changed);
    // The block of this controller takes six pages, and one changed entry still sends them all.
    QCOMPARE(setsOf(*vc, 0x0F), 6);
    r = applyParamValue(*p, idx, 40);
    QVERIFY(r.written && r.changed);
    QCOMPARE(r.oldValue, 30);
    QCOMPARE(vc->paramValue("threshold"), 40);
    // The entry itself is marked as changed too, not just the result of the call.
    QVERIFY(p->params[size_t(idx)].changed);

    // A block that was never read completely is not sent.
    p->params.resize(10);
    vc->clearExchanges();
    // Index 5 exists among the ten entries left, so the refusal comes from the size of the block
    // and not from the index.
    r = applyParamValue(*p, 5, 1);
    QVERIFY(!r.written);
    QCOMPARE(setsOf(*vc, 0x0F), 0);
  }
};

// Supplies a main() without a GUI application, so the test runs without a display. The include
// below is needed because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestParamFiles)
#include "tst_param_files.moc"
