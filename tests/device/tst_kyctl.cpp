// kyctl as a user runs it: exit codes, JSON, the wire trace of a parameter listing.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include "support/kyctl_run.h"
#include "support/wire_trace_reader.h"

namespace {
using Run = KyctlRun;
// Each run in a fresh working folder, so nothing is left behind.
Run kyctl(const QStringList& args) {
  // The folder lives until runKyctl() has returned and is then deleted with its contents. Relative
  // names such as "no-such-folder" are looked up in it, so they are sure to be missing.
  QTemporaryDir dir;
  return runKyctl(args, dir.path());
}
} // namespace

// Runs kyctl with a list of arguments and judges it by exit code, standard output, standard error
// and the files it writes. The codes expected here are 0 for success, 1 for a failed run such as a
// bad scenario or a silent controller, 2 for a wrong command line and 3 for a sensor test whose
// verdict is not OK. Cases that need a file keep it in a temporary folder of their own and pass
// its full path, since the working folder of a run is gone when kyctl() returns.
class TestKyctl : public QObject {
  Q_OBJECT

private slots:
  void infoJson_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("tx");
    QTest::addColumn<bool>("core");
    QTest::newRow("ky") << "ky"
                        << "KY" << 40 << true;
    QTest::newRow("kym") << "kym"
                         << "KYM" << 30 << false;
  }
  void infoJson() {
    QFETCH(QString, profile);
    QFETCH(QString, variant);
    QFETCH(int, tx);
    QFETCH(bool, core);
    const Run r = kyctl({"--simulate=" + profile, "--json", "info"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["variant"].toString(), variant);
    QCOMPARE(o["productLine"].toString(), variant);
    QCOMPARE(o["mode"].toString(), QString("app"));
    QCOMPARE(o["tx"].toInt(), tx);
    QCOMPARE(o["vid"].toInt(), 0x3356);
    QCOMPARE(o["pid"].toInt(), 0x3003);
    QVERIFY(o["fps"].toInt() > 0);
    QVERIFY(o["userFirmware"].isObject());
    QCOMPARE(o["coreFirmware"].isObject(), core);
    // isNull() is false for a key that is missing, so a kym controller has to print coreFirmware
    // with the value null, not leave it out.
    QCOMPARE(o["coreFirmware"].isNull(), !core);
    for (const char* k :
         {"loaderName", "rx", "points", "threshold", "touchEnabled", "pcbId", "maxCoordinate"})
      QVERIFY2(o.contains(k), k);
  }

  // The request column is the start of a SET report in hexadecimal. Both variants use 5e as the
  // second byte, but the first is 03 for KY and 53 for KYM.
  void paramsTrace_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("pages");
    QTest::newRow("ky") << "ky"
                        << "035e" << 6;
    QTest::newRow("kym") << "kym"
                         << "535e" << 4;
  }
  void paramsTrace() {
    QFETCH(QString, profile);
    QFETCH(QString, request);
    QFETCH(int, pages);
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace.txt");
    const Run r = kyctl({"--simulate=" + profile, "--trace", trace, "params"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains("threshold = "));
    QVERIFY(QFile::exists(trace));
    const QStringList sets = wireHex(wireReports(readWireTrace(trace), "SET"));
    // Other SET reports are allowed in the trace; just those that begin with the request are
    // counted, one per page. A page read twice or left out changes the count.
    QCOMPARE(int(std::count_if(sets.begin(), sets.end(),
                               [&](const QString& hex) { return hex.startsWith(request); })),
             pages);
  }

  // With no profile named, --simulate gives a block of 61 entries, the KY size. The order counts
  // as well: edgeEnhanceLeft has to come first.
  void paramsJson() {
    const Run r = kyctl({"--simulate", "--json", "params"});
    QCOMPARE(r.code, 0);
    const QJsonArray a = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(a.size(), 61);
    const QJsonObject first = a[0].toObject();
    QCOMPARE(first["name"].toString(), QString("edgeEnhanceLeft"));
    QCOMPARE(first["min"].toInt(), -127);
    QVERIFY(first.contains("valid") && first.contains("type") && first.contains("value"));
  }

  void touch() {
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace.txt");
    QCOMPARE(kyctl({"--simulate", "--trace", trace, "touch", "off"}).code, 0);
    // The trace has to show the bytes 03 01 00, the last of them being the off state; the exit
    // code alone would not prove that anything was sent.
    QVERIFY(readFile(trace).contains(" SET 030100"));
  }

  void exitCodes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::newRow("no command") << QStringList{} << 2;
    QTest::newRow("unknown command") << QStringList{"--simulate", "frobnicate"} << 2;
    QTest::newRow("bad touch argument") << QStringList{"--simulate", "touch", "maybe"} << 2;
    QTest::newRow("help") << QStringList{"--help"} << 0;
    QTest::newRow("command help") << QStringList{"info", "--help"} << 0;
    // The command line itself is correct, so an unreadable scenario gives 1 and not the 2 of a
    // usage error.
    QTest::newRow("missing scenario file")
        << QStringList{"--simulate=/nonexistent.json", "info"} << 1;
    QTest::newRow("silent controller")
        << QStringList{"--simulate=" KY_TEST_DATA "/unplugged.json", "info"} << 1;
  }
  void exitCodes() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    const Run r = kyctl(args);
    QCOMPARE(r.code, code);
    if (code != 0) {
      QVERIFY(!r.err.isEmpty());
      // A usage error may print several lines, other failures exactly one: trimmed text without a
      // line break inside.
      QVERIFY(r.err.trimmed().count('\n') == 0 || code == 2);
    }
  }

  // What a new user types as the help offers it: a configuration folder that is not there
  // is refused (never made and tested with default limits), and the times the history
  // help names are read.
  void asTheHelpOffers_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err"); // in standard error; empty: standard error empty
    QTest::newRow("--config-dir missing")
        << QStringList{"--simulate", "--config-dir", "no-such-folder", "info"} << 2
        << "no-such-folder does not exist";
    QTest::newRow("--config-dir= missing") << QStringList{"--config-dir=no-such-folder", "history"}
                                           << 2 << "no-such-folder does not exist";
    QTest::newRow("--config-dir naming a file")
        << QStringList{"--config-dir", KY_TEST_DATA "/unplugged.json", "--simulate", "info"} << 2
        << "unplugged.json is not a folder";
    QTest::newRow("--config-dir missing, test")
        << QStringList{"--simulate", "test", "--config-dir", "gone"} << 2 << "gone does not exist";
    // The units h, m and d are read with or without a blank, with or without "ago" and in
    // capitals. The empty last column demands that standard error stays empty.
    for (const char* t : {"2h ago", "30m ago", "7d ago", "2h", "30m", "7d", "2 h ago", "1D AGO"})
      QTest::newRow(qPrintable(QStringLiteral("--since %1").arg(t)))
          << QStringList{"history", "--since", t} << 0 << "";
    QTest::newRow("--until 30m ago") << QStringList{"history", "--until=30m ago"} << 0 << "";
    // w is not among the units, so a phrase of the right shape is still refused, and the message
    // quotes the text as it was typed.
    QTest::newRow("--since 2w ago")
        << QStringList{"history", "--since", "2w ago"} << 2 << "cannot read the time \"2w ago\"";
    QTest::newRow("--since ago") << QStringList{"history", "--since", "ago"} << 2
                                 << "cannot read the time";
    QTest::newRow("--since 2h later")
        << QStringList{"history", "--since", "2h later"} << 2 << "cannot read the time";
  }
  void asTheHelpOffers() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, err);
    const Run r = kyctl(args);
    QCOMPARE(r.code, code);
    if (err.isEmpty())
      QVERIFY2(r.err.isEmpty(), r.err.constData());
    else
      QVERIFY2(QString::fromLocal8Bit(r.err).contains(err), r.err.constData());
  }

  // With --json every exit prints one JSON object: a failure names its error, the step
  // and the exit status, beside what the command had (a test's verdict).
  void jsonOnEveryExit_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("kept"); // a key of the command's own object that stays
    QTest::newRow("unknown command")
        << QStringList{"--json", "--simulate", "frobnicate"} << 2 << "usage"
        << "";
    QTest::newRow("unknown option") << QStringList{"--json", "--frob", "info"} << 2 << "usage"
                                    << "";
    QTest::newRow("no command") << QStringList{"--json"} << 2 << "usage"
                                << "";
    QTest::newRow("bad argument") << QStringList{"--simulate", "--json", "touch", "maybe"} << 2
                                  << "usage"
                                  << "";
    QTest::newRow("silent controller")
        << QStringList{"--json", "--simulate=" KY_TEST_DATA "/unplugged.json", "info"} << 1
        << "info"
        << "";
    // The arguments are well formed and it is the name that cannot be found, so this is a failure
    // of the params step with code 1, not a usage error.
    QTest::newRow("missing parameter")
        << QStringList{"--json", "--simulate", "params", "get", "nosuchname"} << 1 << "params"
        << "";
    // A verdict other than OK is no error: step is empty, so no error text is demanded, yet the
    // code is 3 and the test's own resultText must still be printed.
    QTest::newRow("verdict not OK")
        << QStringList{"--json", "--simulate=" KY_TEST_DATA "/sensortest/open_rx.json", "test"} << 3
        << ""
        << "resultText";
  }
  void jsonOnEveryExit() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, step);
    QFETCH(QString, kept);
    const Run r = kyctl(args);
    QCOMPARE(r.code, code);
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &e);
    // The parser reports anything after the first document as an error, so this also shows that
    // standard output holds exactly one object.
    QVERIFY2(e.error == QJsonParseError::NoError && doc.isObject(), r.out.constData());
    const QJsonObject o = doc.object();
    // A missing key reads as 0, and no row expects 0, so a missing exit fails too.
    QCOMPARE(o["exit"].toInt(), code);
    if (!step.isEmpty()) {
      QVERIFY2(!o["error"].toString().isEmpty(), r.out.constData());
      QVERIFY2(o["step"].toString().startsWith(step), r.out.constData());
      // The same words as the error line on standard error.
      QVERIFY(r.err.contains(o["error"].toString().toUtf8()));
    }
    if (!kept.isEmpty())
      QVERIFY2(o.contains(kept), r.out.constData());
  }

  // A failure in the middle of a device step names that step.
  void jsonNamesTheFailedStep() {
    QTemporaryDir dir;
    const QString scenario = dir.filePath("fault.json");
    QFile f(scenario);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"profile": "ky", "faults": [{"op": "SET", "after": 5}]})");
    // Closing writes out the buffered text; without it kyctl could read an empty or partial file.
    f.close();
    const Run r = kyctl({"--json", "--simulate=" + scenario, "params"});
    QCOMPARE(r.code, 1);
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["exit"].toInt(), 1);
    QVERIFY2(o["error"].toString().endsWith("failed"), r.out.constData());
    // The command is params, so a step equal to that word would tell nothing about where the
    // device work stopped.
    QVERIFY2(!o["step"].toString().isEmpty() && o["step"].toString() != "params",
             r.out.constData());
    QVERIFY(o["error"].toString().startsWith(o["step"].toString()));
  }

  void versionAndHelp() {
    const Run v = kyctl({"--version"});
    QCOMPARE(v.code, 0);
    // Compared whole, with the line end, so a new version number has to be entered here as well.
    QCOMPARE(v.out, QByteArray("kyctl 2.3.5\n"));
    const Run h = kyctl({"--help"});
    QVERIFY(h.out.contains("--version"));
    QVERIFY(h.out.contains("3 a sensor test"));
  }

  // info prints one column of names and one of values, whatever the names' lengths.
  void infoColumnsAlign_data() {
    QTest::addColumn<QString>("profile");
    QTest::newRow("ky") << "ky";
    QTest::newRow("kym") << "kym";
  }
  void infoColumnsAlign() {
    QFETCH(QString, profile);
    const Run r = kyctl({"--simulate=" + profile, "info"});
    QCOMPARE(r.code, 0);
    // No line seen yet. If nothing is printed it stays -1, and if the first line has no blanks
    // before a value it becomes 0; the check after the loop refuses both.
    int column = -1;
    for (const QByteArray& line : r.out.split('\n')) {
      if (line.isEmpty())
        continue;
      // The value starts after the run of blanks that follows the name.
      const int at = QRegularExpression("^\\S+( \\S+)* +").match(line).capturedLength();
      // A name may have several words parted by single blanks, and the match takes the whole run
      // of blanks after them. For "ab cd" and three blanks the length is 5 + 3 = 8, the index of
      // the value's first character.
      if (column < 0)
        column = at;
      QVERIFY2(at == column, line.constData());
    }
    QVERIFY(column > 0);
  }

  // A scenario the reader refuses ends the run with one line naming the key,
  // never with a crash or a huge allocation.
  void badScenario_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("KYM pcbId") << QByteArray(R"({"variant":"KYM","pcbId":"KY40-24-A1"})")
                               << QByteArray("pcbId");
    QTest::newRow("detectNotReady")
        << QByteArray(R"({"detectNotReady":1e9})") << QByteArray("detectNotReady");
    QTest::newRow("panel noise") << QByteArray(R"({"panel":{"noise":2e9}})")
                                 << QByteArray("panel.noise");
    QTest::newRow("faults object")
        << QByteArray(R"({"faults":{"op":"GET"}})") << QByteArray("faults");
    QTest::newRow("tx text") << QByteArray(R"({"tx":"abc"})") << QByteArray("tx");
    QTest::newRow("unknown profile") << QByteArray(R"({"profile":"kyx"})") << QByteArray("profile");
    // A known profile does not stop the other keys from being checked: 300 is above the 255 that
    // tx may have.
    QTest::newRow("profile, then a bad key")
        << QByteArray(R"({"profile":"kym","tx":300})") << QByteArray("tx");
  }
  void badScenario() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, key);
    QTemporaryDir dir;
    QFile f(dir.filePath("bad.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(json);
    f.close();
    const Run r = kyctl({"--simulate=" + f.fileName(), "info"});
    QCOMPARE(r.code, 1);
    // The message has to start with the program, the file and then the key, so for key tx the text
    // after the file name reads ": tx must be".
    QVERIFY2(r.err.startsWith("kyctl: " + f.fileName().toUtf8() + ": " + key + " must be"),
             r.err.constData());
    QCOMPARE(r.err.trimmed().count('\n'), 0);
  }

  // "profile" starts from a built-in profile; the controller's state file holds what the
  // commands changed, once the run has ended.
  void profileAndStateFile_data() {
    // The fragment comes without its braces, so that profileAndStateFile() can add stateFile to
    // the same object.
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("tx");
    QTest::addColumn<bool>("touch");
    QTest::addColumn<int>("threshold");
    // The rows also check what the command left alone: here the threshold stays 30, and in the
    // next row touch stays on.
    QTest::newRow("ky, touch off") << QByteArray(R"("profile":"ky")") << QStringList{"touch", "off"}
                                   << "KY" << 40 << false << 30;
    QTest::newRow("kym with 12 TX lines, threshold set")
        << QByteArray(R"("profile":"kym","tx":12)")
        << QStringList{"params", "set", "threshold", "44"} << "KYM" << 12 << true << 44;
  }
  void profileAndStateFile() {
    QFETCH(QByteArray, scenario);
    QFETCH(QStringList, args);
    QFETCH(QString, variant);
    QFETCH(int, tx);
    QFETCH(bool, touch);
    QFETCH(int, threshold);
    QTemporaryDir dir;
    const QString state = dir.filePath("state.json");
    QFile f(dir.filePath("s.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{" + scenario + ",\"stateFile\":\"" + state.toUtf8() + "\"}");
    f.close();
    const QStringList simulate{"--simulate=" + f.fileName()};
    const Run info = kyctl(simulate + QStringList{"--json", "info"});
    QCOMPARE(info.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(info.out).object();
    QCOMPARE(o["variant"].toString(), variant);
    QCOMPARE(o["tx"].toInt(), tx);
    QCOMPARE(o["pcbId"].toString().isEmpty(), false);
    // The info run has written a state file as well. Removing it proves that it was there and that
    // the file read below comes from the second run.
    QVERIFY(QFile::remove(state));

    QCOMPARE(kyctl(simulate + args).code, 0);
    QFile written(state);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QJsonObject st = QJsonDocument::fromJson(written.readAll()).object();
    QCOMPARE(st["variant"].toString(), variant);
    QCOMPARE(st["mode"].toString(), QString("app"));
    QCOMPARE(st["touchEnabled"].toBool(), touch);
    QCOMPARE(st["params"].toObject()["threshold"].toObject()["value"].toInt(), threshold);
    if (variant == "KYM") // only a KYM block holds the TX count
      QCOMPARE(st["params"].toObject()["txCount"].toObject()["value"].toInt(), tx);
    QVERIFY(st["userFirmware"].toObject().contains("name"));
  }
};

// Makes a QCoreApplication, so the tests run without a display; the .moc file has to be included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKyctl)
#include "tst_kyctl.moc"
