// kyctl params get/set/export/import as a user runs them: exit codes, messages, files, the wire.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "support/device_catalogue.h"
#include "support/kyctl_run.h"
#include "support/wire_trace_reader.h"

namespace {

// Marks rows in which nothing may be written. It has to lie outside the values the rows expect,
// and since -5 is one of them, a small negative number would be a poor choice.
constexpr int kNoWrite = -1000;

using Run = KyctlRun;

// Relative file names in the arguments, and the FW.ini that an export writes by itself, belong to
// workDir, so cases that handle files pass a folder of their own.
Run kyctl(const QStringList& args, const QString& workDir) {
  return runKyctl(args, workDir);
}

// Parameter-write requests (command 0x0F) in a trace.
QStringList writes(const QString& trace) {
  // Gives one hex string per request in the order of the trace. The cases use the position in this
  // list as the page number.
  return wireHex(wireReports(readWireTrace(trace), "SET", 0x0f));
}

} // namespace

// Cases run kyctl against a simulated controller and judge it by exit code, output and wire trace.
// Code 0 is success, 1 a refused or failed command and 2 wrong usage; a refused write must also
// leave no parameter write in the trace. The folder dir_ lives as long as the test object, so
// files of one case are still there in the next, and traces with a reused name are removed before
// a run.
class TestKyctlParams : public QObject {
  Q_OBJECT

private:
  QTemporaryDir dir_;

  // Writes a controller description and returns its full path, which stays valid for --simulate
  // whatever folder kyctl runs in. The file is closed on return, before kyctl reads it.
  QString scenario(const char* name, const QByteArray& json) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(json);
    return path;
  }

private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void setChecks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // standard output on success, standard error on refusal
    QTest::addColumn<int>("written");  // value expected in the controller afterwards, -1: no write
    QTest::newRow("range") << "threshold"
                           << "121" << 1 << "kyctl: threshold should be 4 to 120\n"
                           << kNoWrite;
    QTest::newRow("letter") << "threshold"
                            << "4o" << 1 << "not a valid decimal value" << kNoWrite;
    QTest::newRow("change") << "threshold"
                            << "40" << 0 << "Successfully changed threshold from 30 to 40\n"
                            << 40;
    // Setting the value already held prints nothing but still sends the block, so the row expects
    // 30 on the wire, not kNoWrite.
    QTest::newRow("same value: written, no message") << "threshold"
                                                     << "30" << 0 << "" << 30;
    QTest::newRow("-5") << "edgeEnhanceLeft"
                        << "-5" << 0 << "Successfully changed edgeEnhanceLeft from 0 to -5\n"
                        << -5;
    // This entry is read as hexadecimal while the message shows decimal numbers: FF is reported as
    // 255, and the starting value 31 is the 1f that "params get" prints.
    QTest::newRow("hex FF") << "sencon2"
                            << "FF" << 0 << "Successfully changed sencon2 from 31 to 255\n"
                            << 255;
    QTest::newRow("hex 0 refused") << "sencon2"
                                   << "0" << 1 << "sencon2 should be 1 to 255" << kNoWrite;
    // Hexadecimal values as they are often written: with 0x, in either case.
    QTest::newRow("hex 0x7f") << "sencon2"
                              << "0x7f" << 0 << "Successfully changed sencon2 from 31 to 127\n"
                              << 127;
    QTest::newRow("hex 0X7F") << "sencon2"
                              << "0X7F" << 0 << "Successfully changed sencon2 from 31 to 127\n"
                              << 127;
    QTest::newRow("hex 7f") << "sencon2"
                            << "7f" << 0 << "Successfully changed sencon2 from 31 to 127\n"
                            << 127;
    QTest::newRow("hex 0x1f, the value it has") << "sencon2"
                                                << "0x1f" << 0 << "" << 31;
    QTest::newRow("hex 0x alone refused")
        << "sencon2"
        << "0x" << 1 << "\"0x\" is not a valid hexadecimal value" << kNoWrite;
    QTest::newRow("hex x7f refused")
        << "sencon2"
        << "x7f" << 1 << "\"x7f\" is not a valid hexadecimal value" << kNoWrite;
    // The minus sign after the prefix is accepted as part of a number, so the refusal comes from
    // the range and not from the syntax.
    QTest::newRow("hex 0x-1 refused") << "sencon2"
                                      << "0x-1" << 1 << "sencon2 should be 1 to 255" << kNoWrite;
    QTest::newRow("0x on a decimal entry refused")
        << "threshold"
        << "0x20" << 1 << "not a valid decimal value" << kNoWrite;
    // The board type travels as a character code: 83 is "S" and the starting 66 is "B". The export
    // case shows the same value as the letter.
    QTest::newRow("board type by name")
        << "bsType"
        << "Side" << 0 << "Successfully changed bsType from 66 to 83\n"
        << 83;
    // Parameter names are case-sensitive, so the capital letter makes this an unknown name.
    QTest::newRow("unknown name") << "Threshold"
                                  << "40" << 1 << "no parameter named Threshold" << kNoWrite;
  }
  void setChecks() {
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, written);
    const QString trace = dir_.filePath("set.trace");
    // All rows share this trace name. A file left by the previous row could make a refused command
    // look as if it had written something.
    QFile::remove(trace);
    const Run r =
        kyctl({"--simulate=ky", "--trace", trace, "params", "set", name, value}, dir_.path());
    QCOMPARE(r.code, code);
    // Success output is compared whole, so an unexpected extra line fails. For a refusal it is
    // enough that the error contains the text.
    if (code == 0)
      QCOMPARE(QString::fromLatin1(r.out), text);
    else
      QVERIFY2(QString::fromLatin1(r.err).contains(text), r.err.constData());
    const QStringList w = writes(trace);
    if (written == kNoWrite) {
      QVERIFY(w.isEmpty());
      return;
    }
    // Changing one parameter sends the complete block, which for KY is six pages.
    QCOMPARE(w.size(), 6);
    // The value travels in the entry of its page (KY: 12 entries of 5 bytes).
    const QMap<QString, int> index{
        {"threshold", 25}, {"edgeEnhanceLeft", 0}, {"sencon2", 33}, {"bsType", 24}};
    // The quotient by 12 is the page and the remainder the entry in it. Threshold, entry 25, is
    // page 2, entry 1, and starts at byte 4 + 5 * 1 = 9, after the page's first four bytes.
    const int i = index.value(name);
    const QByteArray page = QByteArray::fromHex(w[i / 12].toLatin1());
    const int at = 4 + 5 * (i % 12);
    QCOMPARE(int(page[at]), 1);
    // The value follows the entry's first byte as four bytes, lowest first, in two's complement:
    // -5 travels as fb ff ff ff. Each byte goes through quint8 because a plain char may be signed
    // and would spread its sign over the higher bits.
    const qint32 v = qint32(quint8(page[at + 1]) | quint8(page[at + 2]) << 8 |
                            quint8(page[at + 3]) << 16 | quint32(quint8(page[at + 4])) << 24);
    QCOMPARE(v, written);
  }

  // Every controller of the catalogue: a value at the top of its range is written
  // (KYM MouseRBCount 60000 travels as its 16 bits), one above it is refused with
  // nothing written. One in its loader has no firmware to take a block: nothing written.
  void catalogueSet_data() { addCatalogueRows(); }
  void catalogueSet() {
    QFETCH(QString, device);
    const Scenario s = catalogueScenario(device);
    const bool kym = s.variant == "KYM";
    const QString simulate = "--simulate=" + deviceCataloguePath(device);
    const QString trace = dir_.filePath("catalogue.trace");
    QFile::remove(trace);
    Run r =
        kyctl({simulate, "--trace", trace, "params", "set", "MouseRBCount", "60000"}, dir_.path());
    // This branch ends the case, because the page checks below need a controller that took the
    // write.
    if (s.mode == "loader") {
      QCOMPARE(r.code, 1);
      QVERIFY2(r.err.contains("the controller is in its loader: update its firmware first"),
               r.err.constData());
      QVERIFY(writes(trace).isEmpty());
      return;
    }
    QCOMPARE(r.code, 0);
    const QStringList w = writes(trace);
    // Both kinds fill 64 bytes per page: KY with 12 entries of 5 bytes, KYM with 20 entries of 3
    // bytes, each after 4 leading bytes. That is why the same parameter sits on different pages.
    QCOMPARE(w.size(), kym ? 4 : 6);
    // MouseRBCount: KY entry 58 (page 4, entry 10), KYM entry 42 (page 2, entry 2).
    const QByteArray page = QByteArray::fromHex(w[kym ? 2 : 4].toLatin1());
    const QByteArray entry = kym ? page.mid(4 + 3 * 2, 3) : page.mid(4 + 5 * 10, 5);
    // 60000 is EA60 in hexadecimal and is sent low byte first after the leading 01. KYM has room
    // for just these two bytes, KY adds two zero bytes. The value is above 32767, so treating the
    // 16 bits as signed would spoil it.
    QCOMPARE(entry.toHex(), QByteArray(kym ? "0160ea" : "0160ea0000"));

    QFile::remove(trace);
    // The limits differ by kind, so each gets the first number above its own: 101 for KYM, 128 for
    // KY.
    r = kyctl({simulate, "--trace", trace, "params", "set", "edgeEnhanceLeft", kym ? "101" : "128"},
              dir_.path());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(kym ? "edgeEnhanceLeft should be -100 to 100"
                                : "edgeEnhanceLeft should be -127 to 127"),
             r.err.constData());
    QVERIFY(writes(trace).isEmpty());
  }

  void get() {
    Run r = kyctl({"--simulate=ky", "params", "get", "sencon2"}, dir_.path());
    QCOMPARE(r.code, 0);
    // The plain output of a hexadecimal entry has no 0x prefix; 1f is 31.
    QCOMPARE(r.out, QByteArray("1f\n"));
    r = kyctl({"--simulate=ky", "--json", "params", "get", "threshold"}, dir_.path());
    QCOMPARE(r.code, 0);
    // The JSON form gives the value as a number together with its limits, the same 4 and 120 that
    // the range error of "set" names.
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["value"].toInt(), 30);
    QCOMPARE(o["min"].toInt(), 4);
    QCOMPARE(o["max"].toInt(), 120);
    // A KY-only parameter is not in a KYM block.
    r = kyctl({"--simulate=kym", "params", "get", "eraserArea"}, dir_.path());
    QCOMPARE(r.code, 1);
  }

  void usage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("get without name") << QStringList{"params", "get"};
    QTest::newRow("set without value") << QStringList{"params", "set", "threshold"};
    QTest::newRow("export without file") << QStringList{"params", "export"};
    QTest::newRow("unknown subcommand") << QStringList{"params", "frobnicate"};
    // The export file is given here; what is missing is the name that has to follow --fw-info.
    QTest::newRow("fw-info without file") << QStringList{"params", "export", "a.ini", "--fw-info"};
  }
  void usage() {
    QFETCH(QStringList, args);
    const Run r = kyctl(QStringList{"--simulate=ky"} + args, dir_.path());
    // Wrong usage ends with 2, which sets it apart from the 1 of a well-formed command that is
    // refused.
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.startsWith("kyctl: "));
  }

  void help() {
    // Help needs no controller, so --simulate is left out. Asking about "set" also shows the line
    // for "export".
    const Run r = kyctl({"params", "set", "--help"}, dir_.path());
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains("params export FILE"));
    QVERIFY(r.out.contains("FW.ini"));
  }

  // Export writes the file and FW.ini in the working folder; importing the file
  // into a controller that holds other values writes the exported ones.
  void exportThenImport() {
    const QString work = dir_.filePath("roundtrip");
    QDir().mkpath(work);
    // The values are chosen to differ from the simulated defaults and to cover the ways of writing
    // them: decimal 44, negative -9, board type 83 as S and 200 as hexadecimal C8.
    const QString from = scenario("from.json", R"({"variant": "KY", "params": {"threshold": 44,
        "edgeEnhanceLeft": -9, "bsType": 83, "sencon1": 200}, "loaderArea": "0102030405060708090a"})");
    Run r = kyctl({"--simulate=" + from, "params", "export", "p.ini"}, work);
    QCOMPARE(r.code, 0);
    const QByteArray file = readFile(work + "/p.ini");
    QVERIFY(file.contains("\nthreshold = 44\n"));
    QVERIFY(file.contains("edgeEnhanceLeft = -9\n"));
    QVERIFY(file.contains("\nbsType = S\n"));
    QVERIFY(file.contains("\nsencon1 = C8\n"));
    // The ten loader bytes are grouped by four, lowest byte first, and printed without leading
    // zeros: 01 02 03 04 gives 0x4030201, and the last two, 09 0a, give 0xa09.
    QVERIFY(readFile(work + "/FW.ini")
                .endsWith("[LD PARAM]\nP0 = 0x4030201\nP1 = 0x8070605\nP2 = 0xa09\n"));

    // --fw-info puts it elsewhere.
    r = kyctl({"--simulate=" + from, "params", "export", "q.ini", "--fw-info", "other.ini"}, work);
    QCOMPARE(r.code, 0);
    QVERIFY(readFile(work + "/other.ini").startsWith("[FW INFO]\n"));

    const QString trace = dir_.filePath("import.trace");
    // The target is the plain simulated KY, whose threshold is 30, so a 44 on the wire can only
    // come from the file.
    r = kyctl({"--simulate=ky", "--trace", trace, "params", "import", "p.ini"}, work);
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith("imported 61 parameters"));
    const QStringList w = writes(trace);
    QCOMPARE(w.size(), 6);
    const QByteArray page2 = QByteArray::fromHex(w[2].toLatin1());
    QCOMPARE(int(quint8(page2[4 + 5 * 1])), 1); // threshold: entry 25 = page 2, entry 1
    // Byte 5 + 5 * 1 = 10 is the lowest value byte of entry 1, right after its leading 1 at byte
    // 9. Both values checked here are below 256, so that byte holds them completely.
    QCOMPARE(int(quint8(page2[5 + 5 * 1])), 44);
    QCOMPARE(int(quint8(page2[5 + 5 * 0])), 83); // bsType
  }

  // A refused file writes nothing and says why on one line, whole.
  void importRefused_data() {
    QTest::addColumn<QString>("simulate");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("letter in a number")
        << "ky" << QByteArray("threshold = 50\nFoilSize = 1O0\n") << QByteArray("bad.ini line 2");
    QTest::newRow("threshold 500") << "ky" << QByteArray("threshold = 50\nthreshold = 500\n")
                                   << QByteArray("bad.ini line 2: threshold should be 4 to 120");
    QTest::newRow("KYM threshold 70000")
        << "kym" << QByteArray("threshold = 70000\n")
        << QByteArray("bad.ini line 1: threshold should be 4 to 120");
    // The letter is taken by its character code: X is 88, above the 83 of S, so the error is one
    // of range.
    QTest::newRow("bsType X") << "ky" << QByteArray("bsType = X\n")
                              << QByteArray("bsType should be 66 to 83");
    // The capital letter makes the name unknown. The file is refused because no line in it names a
    // parameter.
    QTest::newRow("nothing to import")
        << "ky" << QByteArray("Threshold = 50\n") << QByteArray("no line names a parameter");
    // The length is given because the text contains a NUL byte, at which QByteArray would
    // otherwise stop. The message must show that byte as \x00, so that the error is not cut short
    // there.
    QTest::newRow("NUL byte") << "ky" << QByteArray("FoilSize = 1\0x\n", 15)
                              << QByteArray("\"1\\x00x\" is not a decimal number");
  }
  void importRefused() {
    QFETCH(QString, simulate);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, error);
    const QString work = dir_.filePath("refused");
    QDir().mkpath(work);
    QFile f(work + "/bad.ini");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    // The file object stays alive until the end of the case, so it is closed by hand to get the
    // text onto the disk before kyctl reads it.
    f.close();
    const QString trace = dir_.filePath("refused.trace");
    QFile::remove(trace);
    const Run r =
        kyctl({"--simulate=" + simulate, "--trace", trace, "params", "import", "bad.ini"}, work);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(error), r.err.constData());
    // The statement that nothing was written has to be the last thing the user reads; the empty
    // trace below proves it true.
    QVERIFY2(r.err.trimmed().endsWith("nothing written"), r.err.constData());
    QVERIFY(writes(trace).isEmpty());
  }

  void importMissingFile() {
    // Shares the folder of importRefused, which only ever creates bad.ini there, so missing.ini
    // does not exist.
    const QString work = dir_.filePath("refused");
    QDir().mkpath(work);
    const Run r = kyctl({"--simulate=ky", "params", "import", "missing.ini"}, work);
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains("cannot read missing.ini"));
  }
};

QTEST_GUILESS_MAIN(TestKyctlParams)
#include "tst_kyctl_params.moc"
